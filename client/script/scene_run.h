// The core's scripted-run state.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "client/audio/mixer.h"
#include "client/core/input.h"

namespace kh::script {

// Stand-in: the scene runner gives the run its steps, outputs and counters; the core reads
// these fields of it.
struct SceneRun {
    std::optional<std::string_view> keys;                         // the scene's [keys] text
    std::vector<std::pair<std::string_view, std::string_view>> extras;  // (name, value)
    std::optional<input::PointerPos> pointer;                     // the scene's pointer
    std::vector<audio::SoundLogEntry> sounds;                     // the frames' sound logs
};

}  // namespace kh::script

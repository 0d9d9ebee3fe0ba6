// The scene's mixed-sound report: the text of "{}-audio.txt".
#pragma once

#include <string>
#include <string_view>

#include "client/shell/scene.h"

namespace kh::script {

// Stands in until the scene sound report is built with its own tests: the header, one
// "blocks" line per run of equal seconds and the "tail" line of the second being filled.
std::string mixed_sound_prints(const sdl::SoundFingerprint& sound, std::string_view scene);

}  // namespace kh::script

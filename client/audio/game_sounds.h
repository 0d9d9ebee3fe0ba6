// The in-game sound player: the sound events of a step turned into names, their files read
// through the game data once and kept, and played as the running game's sounds (kind 17).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/audio/mixer.h"
#include "client/audio/sound_names.h"

namespace kh::install {
class GameData;
}

namespace kh::audio {

class GameSounds {
  public:
    explicit GameSounds(install::GameData& data) : data_(data) {}

    // Plays what each event names (unit voices in the voices category, the rest as
    // effects) and returns the notice codes to show, in order.
    std::vector<std::uint16_t> play(GameSoundState& state,
                                    std::span<const world::SoundEvent> events, const TileView& view,
                                    Audio& audio);

  private:
    // Nothing when the file is missing or does not decode; that is remembered too.
    const std::optional<Sound>& sound(const std::string& name);

    install::GameData& data_;
    std::map<std::string, std::optional<Sound>> cache_;
};

}  // namespace kh::audio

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
#include "formats/install.h"

namespace kh::audio {

// One game's sounds: built at the game's start, dropped with it.
class GameSounds {
  public:
    explicit GameSounds(install::GameData data) : data_(std::move(data)) {}

    // Plays the item's sound, when it names one whose file reads and decodes: unit voices
    // in the voices category, the rest as effects.
    void play_item(const SoundChoice& item, Audio& audio);
    // Plays what each event names and returns the notice codes to show, in order.
    std::vector<std::uint16_t> play(std::span<const world::SoundEvent> events, const TileView& view,
                                    Audio& audio);

    GameSoundState state;
    bool silenced = false;  // the game's cues and events are dropped unplayed

  private:
    // Nothing when the file is missing or does not decode; that is remembered too.
    const std::optional<Sound>& sound(const std::string& name);

    install::GameData data_;
    std::map<std::string, std::optional<Sound>> cache_;
};

}  // namespace kh::audio

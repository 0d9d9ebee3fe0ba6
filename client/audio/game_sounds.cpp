/*
 * Turns a step's sound events into playback: each event becomes a choice under the current state,
 * and a named choice goes through the file cache to the mixer. A notice code is collected whether
 * or not its sound can be played.
 */
#include "client/audio/game_sounds.h"

namespace kh::audio {

// try_emplace puts an empty entry in first, so a failed read or decode leaves it empty and is not
// tried again. The returned reference stays valid, as map nodes do not move and nothing erases
// them.
const std::optional<Sound>& GameSounds::sound(const std::string& name) {
    auto [it, added] = cache_.try_emplace(name);
    if (added) {
        if (auto bytes = data_.read(sound_file(name))) it->second = Sound::from_wav(*bytes);
    }
    return it->second;
}

void GameSounds::play_item(const SoundChoice& item, Audio& audio) {
    if (!item.name) return;
    const std::optional<Sound>& found = sound(*item.name);
    if (!found) return;
    const float volume = float(item.volume) / 255.0f;
    const std::int32_t gain = gain_of_byte(item.volume);
    if (item.voice) {
        audio.play(*found, volume, gain, PlayMode::Other, kGameKind, 0);
    } else {
        audio.play_from(*found, volume, gain, PlayMode::Other, kGameKind, 0);
    }
}

std::vector<std::uint16_t> GameSounds::play(std::span<const world::SoundEvent> events,
                                            const TileView& view, Audio& audio) {
    std::vector<std::uint16_t> notices;
    for (const world::SoundEvent& event : events) {
        const SoundChoice choice = sound_names_for_event(state, event, view);
        if (choice.notice) notices.push_back(choice.notice_code);
        play_item(choice, audio);
    }
    return notices;
}

}  // namespace kh::audio

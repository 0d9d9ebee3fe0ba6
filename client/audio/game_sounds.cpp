#include "client/audio/game_sounds.h"

#include "formats/install.h"

namespace kh::audio {

const std::optional<Sound>& GameSounds::sound(const std::string& name) {
    auto [it, added] = cache_.try_emplace(name);
    if (added) {
        if (auto bytes = data_.read(sound_file(name))) it->second = Sound::from_wav(*bytes);
    }
    return it->second;
}

std::vector<std::uint16_t> GameSounds::play(GameSoundState& state,
                                            std::span<const world::SoundEvent> events,
                                            const TileView& view, Audio& audio) {
    std::vector<std::uint16_t> notices;
    for (const world::SoundEvent& event : events) {
        const SoundChoice choice = sound_names_for_event(state, event, view);
        if (choice.notice) notices.push_back(choice.notice_code);
        if (!choice.name) continue;
        const std::optional<Sound>& found = sound(*choice.name);
        if (!found) continue;
        const float volume = float(choice.volume) / 255.0f;
        const std::int32_t gain = gain_of_byte(choice.volume);
        if (choice.voice) {
            audio.play(*found, volume, gain, PlayMode::Other, kGameKind, 0);
        } else {
            audio.play_from(*found, volume, gain, PlayMode::Other, kGameKind, 0);
        }
    }
    return notices;
}

}  // namespace kh::audio

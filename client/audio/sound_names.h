// The game's sound names: which file of "Gamesfx\" a sound event of the simulation plays,
// at what volume, and the notice shown to players who play without sound.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "sim/world/events.h"

namespace kh::audio {

// Two base names (human, orc; equal when the names do not differ by race) and a variant
// count: variant v is the base name followed by min(v, count - 1) + 1, or the base name
// itself when the count is 0.
struct NameSet {
    std::string_view human;
    std::string_view orc;
    std::uint8_t count = 0;
};

struct UnitSounds {
    std::optional<NameSet> selected;     // a click
    std::optional<NameSet> annoyed;      // repeated clicks
    std::optional<NameSet> acknowledge;  // an order
    std::optional<NameSet> ready;        // trained or finished
};

// Kept by the in-game screen across a game.
struct GameSoundState {
    std::map<std::uint32_t, std::string> armed{};  // by unit id: weapon and work sounds
    std::int32_t random = 0;
    // The settings' option bits masked with 0x40007: bits 0-2 switch the sound categories
    // 1, 2 and 4 on; bit 18 asks for notices even while sound plays.
    std::uint32_t options = 0;
    std::uint8_t effects_volume = 0;  // 0-255
    bool fog = false;                 // positional sounds in unseen places are heard
    std::uint8_t terrain = 0;         // 0-3: picks the critter's sounds
    std::uint8_t race = 0;            // 0 human, 1 orc
};

struct SoundChoice {
    std::optional<std::string> name;
    std::uint8_t volume = 0;
    bool notice = false;
    std::uint16_t notice_code = 0;  // 75-79
    bool voice = false;             // a unit voice (the voices category), else an effect
    friend bool operator==(const SoundChoice&, const SoundChoice&) = default;
};

// The part of the map the player sees, in tiles; both edges count as inside.
struct TileView {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
};

SoundChoice sound_names_for_event(GameSoundState& state, const world::SoundEvent& event,
                                  const TileView& view);

// Types 0-56; every other type has none.
UnitSounds unit_sounds(std::uint8_t type);

// A random variant of the set for the state's race (advancing the state when the set has
// two variants or more).
std::string pick_variant(GameSoundState& state, const NameSet& set);
std::string variant_name(const NameSet& set, std::uint8_t race, std::uint32_t variant);

// The archive name of a sound name: "Gamesfx\" + name + ".wav", and "Sfx\Button.wav" for
// "Button".
std::string sound_file(std::string_view name);

}  // namespace kh::audio

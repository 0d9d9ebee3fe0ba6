// The settings screen's working copy of the values it edits, the value lists its rows offer
// and the one step that applies the copy to the settings, the live extras and the mixer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "client/audio/mixer.h"
#include "client/core/extras.h"
#include "client/core/settings.h"

namespace kh::settings {

// Value slots: 0-31 the extras by catalogue index, then the four plain settings and the six
// mod slots.
inline constexpr std::size_t kSlotCount = 42;
inline constexpr std::uint8_t kWindowSlot = 32;       // 0 window, 1 full screen
inline constexpr std::uint8_t kMouseLockSlot = 33;    // 0 off, 1 on
inline constexpr std::uint8_t kIntroVideoSlot = 34;   // bit 9 of `bits`
inline constexpr std::uint8_t kUpdateCheckSlot = 35;  // 0 off, 1 on
inline constexpr std::uint8_t kFirstModSlot = 36;     // 0 none, else a place in `mod_names` from 1
inline constexpr std::size_t kModSlots = 6;
inline constexpr std::uint32_t kIntroVideoBit = 0x200;

// What the screen changes, applied only on OK.
struct SettingsEdits {
    std::vector<std::string> key_lines;
    std::vector<std::string> mod_names;  // the mods folder's folder names, in listing order
    std::array<bool, kSlotCount> touched{};
    std::array<std::uint8_t, kSlotCount> values{};
    bool keys_changed = false;
};

}  // namespace kh::settings

namespace kh::extras {

// A value of a row with the label the screen shows for it.
struct Choice {
    std::uint8_t value = 0;
    std::string label;
    friend bool operator==(const Choice&, const Choice&) = default;
};

// The kinds of settings rows the lists are asked for: 0 an extra, 1 Window, 2 to 4 the
// plain switches, 5 a mod slot.
inline constexpr std::uint8_t kExtraRow = 0;
inline constexpr std::uint8_t kWindowRow = 1;
inline constexpr std::uint8_t kModRow = 5;

// A row's values in list order. An extra's index past the catalogue stops the program: the
// screen never asks for one. A mod slot gets "None" alone; the screen adds the mods.
std::vector<Choice> value_choices(std::uint8_t row_kind, std::uint8_t row, std::uint8_t current);

// Writes every touched slot into the settings (extras also into the live values), parses
// changed key lines, rebuilds the mod list when a mod slot was touched, and always sets the
// mixer's three volumes from the live values.
void apply_page(const settings::SettingsEdits& edits, settings::Settings& settings,
                ExtraValues& live, audio::SharedMixer& mixer);

}  // namespace kh::extras

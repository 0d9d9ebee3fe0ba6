/*
 * Builds the value lists for the settings rows and carries an edited page over into the stored
 * settings, the live extras and the mixer. Lists are chosen by row kind and, for an extra, by the
 * kind of its catalogue row. On apply, changed key lines come first, then the touched slots in
 * slot order, then the mod list as a whole. The volumes are read from the live values after all of
 * that, so a volume edited on the page reaches the mixer in the same call.
 */
#include "client/core/extras_page.h"

#include <algorithm>
#include <string_view>

#include "base/result.h"

namespace kh::extras {
namespace {

using Labels = std::array<std::string_view, 5>;

// The labels the screen shows for each choice extra's values, by catalogue index; empty for
// the switches and percentages.
constexpr std::array<Labels, kCount> kChoiceLabels = {{
    {"Off", "Hovered", "Selected", "Always"},         // health-bars
    {},                                               // idle-worker
    {"Off", "Clock", "Clock and APM"},                // game-clock
    {},                                               // group-bar
    {},                                               // smart-attack-move
    {},                                               // volume-voices
    {},                                               // volume-effects
    {},                                               // volume-music
    {"Automatic", "Whole numbers", "Sharp (fills)"},  // scaling
    {},                                               // rally-points
    {},                                               // production-queue
    {"9 (original)", "12", "18", "Unlimited"},        // selection-limit
    {"Off", "1 more", "2 more", "3 more"},            // speed-levels
    {},                                               // minimap-ping
    {},                                               // shift-queue
    {"Off", "Save from menu", "Always save"},         // auto-replay
    {"Off", "16:10", "16:9", "Auto"},                 // widescreen
    {"Off", "Mouse wheel"},                           // map-zoom
    {"Pan", "Pan, no glide", "Selection box"},        // touch-drag
    {"On", "Off"},                                    // touch-smart-tap
    {"Pan", "Box corners", "Off"},                    // touch-two-finger
    {"Auto (phones)", "On", "Off"},                   // touch-pinch
    {"Normal", "Long", "Longer"},                     // touch-hold
    {"Medium", "Small", "Large"},                     // touch-buttons
    {},                                               // touch-swap-bars
    {"On", "Off"},                                    // touch-menu-tap
    {"Normal", "Slow", "Fast"},                       // pad-speed
    {"On", "Off"},                                    // pad-acceleration
    {"Normal", "Small", "Large"},                     // pad-dead-zone
    {},                                               // pad-swap
    {"On", "Off"},                                    // pad-hide-touch
    {"Automatic", "Keyboard and mouse", "Touch", "Controller", "Controller and touch"},  // controls
}};

// Catalogue indexes of the three volume rows. They index the live values directly, so moving those
// rows in the catalogue means changing these numbers and the label table together.
constexpr std::uint8_t kVoices = 5;
constexpr std::uint8_t kEffects = 6;
constexpr std::uint8_t kMusic = 7;

std::vector<Choice> off_on() { return {{0, "Off"}, {1, "On"}}; }

// Offers 0 to 100 in steps of ten and keeps the current value selectable when it lies between two
// steps. With 45 the list has 12 entries and runs 40%, 45%, 50%.
std::vector<Choice> percent_choices(std::uint8_t current) {
    std::vector<std::uint8_t> values;
    for (std::uint8_t v = 0; v <= 100; v += 10) values.push_back(v);
    // Inserting at the upper bound keeps the list ascending: 45 goes in front of 50, and a value
    // above 100 goes to the end. A multiple of ten is already there and is not added twice.
    if (std::ranges::find(values, current) == values.end())
        values.insert(std::ranges::upper_bound(values, current), current);
    std::vector<Choice> choices;
    for (std::uint8_t v : values) choices.push_back({v, std::to_string(v) + "%"});
    return choices;
}

// Only a percentage row looks at the current value; switches and choices have fixed lists.
std::vector<Choice> extra_choices(const Row& row, std::uint8_t current) {
    switch (row.kind) {
        case Kind::Switch:
            return off_on();
        case Kind::Percent:
            return percent_choices(current);
        case Kind::Choice:
            break;
    }
    std::vector<Choice> choices;
    for (std::size_t i = 0; i < row.choices().size(); ++i) {
        // A choice's value is its position in the row, so labels and catalogue texts must keep the
        // same order. Positions the table leaves out are empty views and fall back to the
        // catalogue's own text. The table has room for five labels, which is the most choices a
        // row may have.
        std::string_view label = kChoiceLabels[row.index][i];
        choices.push_back(
            {static_cast<std::uint8_t>(i), std::string(label.empty() ? row.choices()[i] : label)});
    }
    return choices;
}

}  // namespace

std::vector<Choice> value_choices(std::uint8_t row_kind, std::uint8_t row, std::uint8_t current) {
    switch (row_kind) {
        case kExtraRow:
            // Checked before the index is used, since both the catalogue and the label table are
            // read by it.
            KH_VERIFY_THAT(row < kCount, "an extras row is one of the catalogue");
            return extra_choices(catalogue()[row], current);
        case kWindowRow:
            return {{0, "Window"}, {1, "Full screen"}};
        case kModRow:
            return {{0, "None"}};
        // The plain switches land here, as does a row kind with no constant of its own.
        default:
            return off_on();
    }
}

namespace {

// Writes one plain value, with anything but 0 counting as on for the four settings after the
// extras. An extra goes to both the stored and the live values; the other slots have no live copy.
// Mod slots match no branch, because their values mean nothing without the name list.
void apply_slot(std::size_t slot, std::uint8_t value, settings::Settings& settings,
                ExtraValues& live) {
    if (slot < kCount) {
        settings.extras[slot] = value;
        live[slot] = value;
    } else if (slot == settings::kWindowSlot) {
        settings.fullscreen = value != 0;
    } else if (slot == settings::kMouseLockSlot) {
        settings.mouse_lock = value != 0;
    } else if (slot == settings::kIntroVideoSlot) {
        // Sets or clears this one bit and keeps the other bits of the word.
        settings.bits = value != 0 ? settings.bits | settings::kIntroVideoBit
                                   : settings.bits & ~settings::kIntroVideoBit;
    } else if (slot == settings::kUpdateCheckSlot) {
        settings.update_check = value != 0;
    }
}

// Reads all six slots, touched or not, so the untouched ones must hold their current values too.
// With names a and b and slots 2, 0, 2, 1, 0, 0 the result is b, a: slot order is kept and a
// repeated mod counts once.
std::vector<std::string> mods_of_slots(const settings::SettingsEdits& edits) {
    std::vector<std::string> mods;
    for (std::size_t i = 0; i < settings::kModSlots; ++i) {
        const std::uint8_t k = edits.values[settings::kFirstModSlot + i];
        // Places count from 1, so 0 has to be skipped before 1 is subtracted, and a place past the
        // end of the list names no mod.
        if (k == 0 || k > edits.mod_names.size()) continue;
        const std::string& name = edits.mod_names[k - 1];
        if (std::ranges::find(mods, name) == mods.end()) mods.push_back(name);
    }
    return mods;
}

}  // namespace

void apply_page(const settings::SettingsEdits& edits, settings::Settings& settings,
                ExtraValues& live, audio::SharedMixer& mixer) {
    if (edits.keys_changed) {
        // The map and its warnings come from the same parse and are replaced together, so the
        // warnings describe the map in use.
        keymap::Parsed parsed = keymap::parse(edits.key_lines);
        settings.key_map = std::move(parsed.map);
        settings.key_warnings = std::move(parsed.warnings);
    }
    bool mods_touched = false;
    for (std::size_t slot = 0; slot < settings::kSlotCount; ++slot) {
        if (!edits.touched[slot]) continue;
        // A touched mod slot is only noted here. The list depends on all six slots and is built
        // once after the loop.
        if (slot >= settings::kFirstModSlot)
            mods_touched = true;
        else
            apply_slot(slot, edits.values[slot], settings, live);
    }
    if (mods_touched) settings.mods = mods_of_slots(edits);
    mixer.locked([&](audio::Mixer& m) {
        m.set_category_volumes(live[kVoices], live[kEffects], live[kMusic]);
    });
}

}  // namespace kh::extras

// The optional improvements: the fixed catalogue of 32 extras, their values, the texts of
// values and their parsing, the [extras] section of the settings file, and the helpers
// through which scenes, the command line and network games set or describe them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/world/rules.h"

namespace kh::extras {

enum class Kind : std::uint8_t { Switch = 0, Choice = 1, Percent = 2 };

// Who the value concerns.
enum class Scope : std::uint8_t {
    Client = 0,  // this player only
    Shared = 1,  // drawn by the client but the same for every player of a network game
    Rules = 2,   // part of the game rules: changes the simulation
};

inline constexpr std::size_t kCount = 32;

struct Row {
    Kind kind = Kind::Switch;
    std::string_view key;
    std::string_view title;
    std::string_view help;
    std::array<std::string_view, 5> choice_names{};
    std::uint8_t choice_count = 0;
    Scope scope = Scope::Client;
    std::uint8_t index = 0;  // its place in ExtraValues
    std::uint8_t default_value = 0;

    std::span<const std::string_view> choices() const {
        return {choice_names.data(), choice_count};
    }
};

// One value per catalogue row, by the row's index: a switch 0 or 1, a choice's index, or a
// percent 0-100.
using ExtraValues = std::array<std::uint8_t, kCount>;

// A one-run change of one extra: `set` 0 puts it back to its default, 1 uses `value`.
struct ExtraOverride {
    std::uint8_t index = 0;
    std::uint8_t set = 0;
    std::uint8_t value = 0;
    friend bool operator==(const ExtraOverride&, const ExtraOverride&) = default;
};

// The 32 rows in catalogue order; a row's index equals its place.
std::span<const Row> catalogue();

// The row whose key is exactly `key`, or null.
const Row* find_row(std::string_view key);

// 100 for the three volume rows, 0 for every other.
ExtraValues defaults();

// "on"/"off" for a switch (non-zero is on), the choice's name (the first name for an
// index past the list), the number for a percent (above 100 shown as 100).
std::string value_text(const Row& row, std::uint8_t value);

// The value a text names for the row, after trimming: "1", "on", "yes", "true" and "0",
// "off", "no", "false" for a switch; a choice's exact name; a decimal percent with an
// optional "+". Nothing for any other text.
std::optional<std::uint8_t> parse_value(const Row& row, std::string_view text);

// "on, off", the choice names joined by ", ", or "0 to 100".
std::string allowed_text(const Row& row);

// The value one click further, as the lobby steps an extra: a switch toggles, a choice
// wraps to its first, a percent goes on by 25 (75 and above to 100, 100 and above to 0).
std::uint8_t next_value(const Row& row, std::uint8_t value);

// "[extras]", then per row a comment line "# key: title (allowed)" and "key=value".
std::string write_section(const ExtraValues& values);

// Turns built-in (name, value text) pairs into overrides; "default" resets an extra. A name
// or value the catalogue does not know stops the program: these pairs are never typed.
std::vector<ExtraOverride> overrides_from_pairs(
    std::span<const std::pair<std::string_view, std::string_view>> pairs);

// Writes each override in order: its value when set, else the row's default.
void apply_overrides(ExtraValues& values, std::span<const ExtraOverride> overrides);

// The shared rows whose value differs from the default, as (key, value), in row order.
std::vector<std::pair<std::string, std::uint8_t>> changed_values(std::span<const Row> rows,
                                                                 const ExtraValues& values);

// The same rows as "key value-text" words for lobbies and game descriptions.
std::vector<std::string> describe(std::span<const Row> rows, const ExtraValues& values);

// The game-rule rows (rally points, production queue, selection limit, speed levels, queued
// orders) as the world takes them.
world::Extras world_extras(const ExtraValues& values);
// The other way, over `values`: a running game's rules as its rows show them. A selection
// limit goes to its nearest row value at or below it (unset, 255, is unlimited); speed levels
// past 3 show 3.
ExtraValues with_game_rules(ExtraValues values, const world::Extras& rules);

}  // namespace kh::extras

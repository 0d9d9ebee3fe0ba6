/*
 * Holds the table of extras and everything that reads it: parsing and printing values, writing the
 * settings section, applying overrides, and converting to and from the world's rules. Values
 * travel as a plain byte array, and a row gives each byte its meaning through its kind, names and
 * default. The functions index that array by `row.index` and the table by place, which works
 * because the two are checked to be equal at compile time. Text going in passes through
 * `parse_value`, and text coming out through `value_text`.
 */
#include "client/core/extras.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/decimal.h"
#include "base/result.h"
#include "base/utf8.h"

namespace kh::extras {
namespace {

using Names = std::array<std::string_view, 5>;

// The three makers fill Row by position, so a change to the order of its fields must be repeated
// in each of them. The last 0 is the default: a switch starts off.
constexpr Row make_switch(std::uint8_t index, std::string_view key, std::string_view title,
                          Scope scope, std::string_view help) {
    return {Kind::Switch, key, title, help, {}, 0, scope, index, 0};
}

// The default is 0, the first name, so the order of the names decides what a player gets without
// choosing. That is why some rows list "on" before "off".
constexpr Row make_choice(std::uint8_t index, std::string_view key, std::string_view title,
                          Scope scope, Names names, std::string_view help) {
    // Rows with fewer than five names leave empty views at the end, and counting the non-empty
    // ones gives the length: {"auto", "integer", "sharp"} gives 3. Names must be listed without
    // gaps, since `choices` takes the first `count` entries.
    const auto count = static_cast<std::uint8_t>(
        std::ranges::count_if(names, [](std::string_view n) { return !n.empty(); }));
    return {Kind::Choice, key, title, help, names, count, scope, index, 0};
}

// A percent starts at 100 and is always a Client row, so it takes no scope argument.
constexpr Row make_percent(std::uint8_t index, std::string_view key, std::string_view title,
                           std::string_view help) {
    return {Kind::Percent, key, title, help, {}, 0, Scope::Client, index, 100};
}

constexpr Scope C = Scope::Client;
constexpr Scope S = Scope::Shared;
constexpr Scope R = Scope::Rules;

// The catalogue: key, title, kind with its choices, scope and help text of every extra.
constexpr std::array<Row, kCount> kRows = {
    make_choice(0, "health-bars", "Health bars", S, {"off", "hovered", "selected", "always"},
                "Hit point bars over units: only those under the pointer, only selected ones, "
                "or all"),
    make_switch(1, "idle-worker", "Idle worker button", C,
                "An idle-worker button at the top of the screen and the F6 key: select your "
                "next idle worker"),
    make_choice(2, "game-clock", "Game clock", C, {"off", "clock", "clock-apm"},
                "The game clock over the map view, with or without your actions per minute"),
    make_switch(3, "group-bar", "Control group bar", C,
                "A strip over the map view's top left listing your control groups with their "
                "sizes: click one to recall it"),
    make_switch(4, "smart-attack-move", "Smart attack-move", S,
                "A right-click on open ground with only fighting units selected attack-moves "
                "there instead of moving"),
    make_percent(5, "volume-voices", "Unit voices",
                 "Unit voices, in percent of the sound volume (100 leaves them as the game sets "
                 "them)"),
    make_percent(6, "volume-effects", "Sound effects",
                 "Sound effects, in percent of the sound volume"),
    make_percent(7, "volume-music", "Music", "Music, in percent of the music volume"),
    make_choice(8, "scaling", "Scaling", C, {"auto", "integer", "sharp"},
                "How the picture fits the window: automatic (whole-number scales unless they "
                "leave wide borders, then any size drawn sharp bilinear), only whole-number "
                "scales, or always any size, sharp (touch platforms always use sharp)"),
    make_switch(9, "rally-points", "Rally points", R,
                "Right-click with a training building selected to set a rally point: the units "
                "it trains go there"),
    make_switch(10, "production-queue", "Production queue", R,
                "Buildings queue up to five jobs, paid when queued; Cancel removes the last"),
    make_choice(11, "selection-limit", "Selection limit", R, {"9", "12", "18", "unlimited"},
                "How many units you can select and command at once: nine as in the original, "
                "12, 18 or no limit"),
    make_choice(12, "speed-levels", "Extra game speeds", R, {"off", "1", "2", "3"},
                "Game speeds above Fastest, 1 to 3 more levels (Enhanced rules only)"),
    make_switch(13, "minimap-ping", "Minimap ping", C,
                "Alt-click on the minimap pings that place on your allies' minimaps, and shows "
                "their pings on yours"),
    make_switch(14, "shift-queue", "Shift-queued orders", R,
                "Hold Shift while giving a move, attack, attack-move, patrol, repair, harvest or "
                "build order to add it to the unit's order queue (up to 8) instead of replacing "
                "its order"),
    make_choice(15, "auto-replay", "Record replays", C, {"off", "menu", "always"},
                "Record every game: `menu` keeps the recording so the game menu can save it, "
                "`always` also writes each game's replay to the replays folder of the data "
                "directory as it is played"),
    make_choice(16, "widescreen", "Widescreen", S, {"off", "16:10", "16:9", "auto"},
                "A wider game screen, the extra width being map: 16:10, 16:9, or auto to match "
                "the window (on touch it hides the side buttons, groups and Shift/Ctrl/Alt "
                "among them; menus and videos stay 4:3)"),
    make_choice(17, "map-zoom", "Magnifying zoom", C, {"off", "wheel"},
                "`wheel`: the mouse wheel over the map view magnifies it up to 4 times around "
                "the pointer and back to the normal view, never showing more map than the "
                "original does (on touch devices the pinch is `touch-pinch`)"),
    make_choice(18, "touch-drag", "One-finger drag", C, {"pan", "pan-no-glide", "box"},
                "Touch only. A finger dragged on the map scrolls it (`pan` glides on after a "
                "flick, `pan-no-glide` stops where the finger lifts); hold it still a moment "
                "first to draw a selection box instead. `box`: a drag draws the box at once, as "
                "the mouse does"),
    make_choice(19, "touch-smart-tap", "Tap to order", C, {"on", "off"},
                "Touch only. With your units selected, a tap on the ground, an enemy or a "
                "resource orders them there, as a right click does; a tap on your own unit or "
                "building selects it. `off`: every tap is a left click"),
    make_choice(20, "touch-two-finger", "Two-finger drag", C, {"pan", "box", "off"},
                "Touch only. Two fingers dragged together scroll the map (`pan`), are the "
                "corners of a selection box (`box`), or do nothing (`off`; a pinch still zooms "
                "if it is on)"),
    make_choice(21, "touch-pinch", "Pinch zoom", C, {"auto", "on", "off"},
                "Touch only. Spreading two fingers magnifies the map view up to 4 times. "
                "`auto`: on for phones (a screen whose short side is under 90 mm), off for "
                "tablets"),
    make_choice(22, "touch-hold", "Hold time", C, {"normal", "long", "longer"},
                "Touch only. How long a finger is held still before a drag draws a box, and "
                "before it right-clicks: `normal` 0.3 and 0.45 seconds, `long` 0.4 and 0.6, "
                "`longer` 0.5 and 0.75"),
    make_choice(23, "touch-buttons", "Button size", C, {"medium", "small", "large"},
                "Touch only. The size of the side bars' buttons: `medium` 9 mm, `small` 7 mm, "
                "`large` 11 mm (smaller when a bar is too narrow)"),
    make_switch(24, "touch-swap-bars", "Swap side bars", C,
                "Touch only. The control-group buttons go on the left and the menu, pause and "
                "modifier buttons on the right"),
    make_choice(25, "touch-menu-tap", "Three-finger menu", C, {"on", "off"},
                "Touch only. A tap of three fingers at once opens the game menu (the Menu "
                "button always does)"),
    make_choice(26, "pad-speed", "Pointer speed", C, {"normal", "slow", "fast"},
                "Controller only. How fast the left stick moves the pointer (holding the left "
                "trigger doubles it)"),
    make_choice(27, "pad-acceleration", "Acceleration", C, {"on", "off"},
                "Controller only. A small push on the left stick moves the pointer slowly for "
                "aiming and a full push fast; it also slows over units and buttons. `off`: the "
                "speed follows the push evenly"),
    make_choice(28, "pad-dead-zone", "Stick dead zone", C, {"normal", "small", "large"},
                "Controller only. How far a stick moves before it counts: raise it if the "
                "pointer drifts on its own"),
    make_switch(29, "pad-swap", "Swap confirm and back", C,
                "Controller only. The right face button clicks and the bottom one right-clicks, "
                "for pads with Nintendo's layout"),
    make_choice(30, "pad-hide-touch", "Hide touch controls", C, {"on", "off"},
                "Controller and touch mode. While a controller is connected the touch screen's "
                "side bars hide (taps still work, and the shoulder buttons are Shift and Ctrl)"),
    make_choice(31, "controls", "Controls", C, {"auto", "mouse", "touch", "pad", "pad-touch"},
                "Which devices work the game; the keyboard always does. `auto`: every device "
                "there is. `mouse`: keyboard and mouse only. `touch`: fingers. `pad`: "
                "controller. `pad-touch`: both. A missing device falls back to `auto`"),
};

// Compares each row's written index with its position in the table.
constexpr bool indices_are_places() {
    for (std::size_t i = 0; i < kRows.size(); ++i)
        if (kRows[i].index != i) return false;
    return true;
}
// Inserting or moving a row without renumbering the others stops the build here. Without this, a
// value could be read with one row and stored under another.
static_assert(indices_are_places());

// The match is exact and case-sensitive: "on" gives 1, "On" gives nothing.
std::optional<std::uint8_t> parse_switch(std::string_view text) {
    for (const std::string_view on : {"1", "on", "yes", "true"})
        if (text == on) return 1;
    for (const std::string_view off : {"0", "off", "no", "false"})
        if (text == off) return 0;
    return std::nullopt;
}

// The value is the name's position in the row, so "selected" for health-bars gives 2. Searching
// `choices` rather than the whole array keeps an empty text from matching an unused slot.
std::optional<std::uint8_t> parse_choice(const Row& row, std::string_view text) {
    const auto names = row.choices();
    const auto found = std::ranges::find(names, text);
    if (found == names.end()) return std::nullopt;
    return static_cast<std::uint8_t>(found - names.begin());
}

// Zero is a valid result here, so callers must test the optional and not the number.
std::optional<std::uint8_t> parse_percent(std::string_view text) {
    const auto value = decimal::parse_unsigned<std::uint8_t>(text);
    if (!value || *value > 100) return std::nullopt;
    return value;
}

// Decides for both `changed_values` and `describe`, so the two list the same rows. Rules rows are
// left out as well as Client ones; they reach the world through `world_extras`.
bool kept_for_others(const Row& row, const ExtraValues& values) {
    return row.scope == Scope::Shared && values[row.index] != row.default_value;
}

}  // namespace

// The table is static, so this span and the pointers from `find_row` stay valid for the whole run.
std::span<const Row> catalogue() { return kRows; }

const Row* find_row(std::string_view key) {
    const auto found = std::ranges::find(kRows, key, &Row::key);
    return found == kRows.end() ? nullptr : &*found;
}

// Starting from these values and applying overrides gives a complete set, since each index has a
// row.
ExtraValues defaults() {
    ExtraValues values{};
    for (const Row& row : kRows) values[row.index] = row.default_value;
    return values;
}

// Values out of range still give a text that `parse_value` accepts for the same row: 7 for
// health-bars gives "off", and 250 for a percent gives "100".
std::string value_text(const Row& row, std::uint8_t value) {
    switch (row.kind) {
        case Kind::Switch:
            return value != 0 ? "on" : "off";
        case Kind::Choice:
            return std::string(value < row.choice_count ? row.choice_names[value]
                                                        : row.choice_names[0]);
        case Kind::Percent:
            return fmt::format("{}", std::min<std::uint8_t>(value, 100));
    }
    // Reached only if `kind` holds something other than the three enumerators; the same goes for
    // the last return of the other switches on it.
    return {};
}

// The same text can mean different things by row: "off" is 0 for a switch but 1 for
// touch-smart-tap, whose first name is "on". Likewise "12" is choice 1 of selection-limit.
std::optional<std::uint8_t> parse_value(const Row& row, std::string_view text) {
    text = utf8::trim(text);
    switch (row.kind) {
        case Kind::Switch:
            return parse_switch(text);
        case Kind::Choice:
            return parse_choice(row, text);
        case Kind::Percent:
            return parse_percent(text);
    }
    return std::nullopt;
}

std::string allowed_text(const Row& row) {
    switch (row.kind) {
        case Kind::Switch:
            return "on, off";
        case Kind::Choice:
            return fmt::format("{}", fmt::join(row.choices(), ", "));
        case Kind::Percent:
            return "0 to 100";
    }
    return {};
}

// The result is in range for the row even if `value` was not.
std::uint8_t next_value(const Row& row, std::uint8_t value) {
    switch (row.kind) {
        case Kind::Switch:
            return value == 0 ? 1 : 0;
        case Kind::Choice:
            // Guards the remainder below against division by zero.
            if (row.choice_count == 0) return 0;
            // The sum is computed as int, so 255 becomes 256 rather than wrapping before the
            // remainder. For four choices, 3 goes to 4 % 4 = 0.
            return static_cast<std::uint8_t>((value + 1) % row.choice_count);
        case Kind::Percent:
            // Steps from where the value stands, not from multiples of 25: 60 goes to 85, then to
            // 100, then to 0.
            if (value < 75) return static_cast<std::uint8_t>(value + 25);
            return value < 100 ? 100 : 0;
    }
    return 0;
}

namespace {

// Each row's comment line: the same text on every write, so it is made once.
const std::array<std::string, kCount>& comment_lines() {
    // A function-local static is built on the first call and, by the language's rules, only once
    // even if threads race to it. The reference returned stays valid until the program ends.
    static const std::array<std::string, kCount> lines = [] {
        std::array<std::string, kCount> out;
        for (std::size_t i = 0; i < kCount; ++i) {
            const Row& row = kRows[i];
            // The newline is part of the stored text, so `write_section` can append its key
            // directly. A finished line reads "# health-bars: Health bars (off, hovered, selected,
            // always)".
            out[i] = fmt::format("# {}: {} ({})\n", row.key, row.title, allowed_text(row));
        }
        return out;
    }();
    return lines;
}

}  // namespace

// Rows at their default are written too, so the section lists the full catalogue with its allowed
// values. `comments[i]` belongs to the same row as `kRows[i]` because `comment_lines` fills its
// array in table order.
std::string write_section(const ExtraValues& values) {
    std::string out = "[extras]\n";
    const auto& comments = comment_lines();
    for (std::size_t i = 0; i < kCount; ++i) {
        const Row& row = kRows[i];
        out += comments[i];
        out += row.key;
        out += '=';
        out += value_text(row, values[row.index]);
        out += '\n';
    }
    return out;
}

// The overrides keep the order of the pairs, and a name may occur twice; the later one then wins
// in `apply_overrides`.
std::vector<ExtraOverride> overrides_from_pairs(
    std::span<const std::pair<std::string_view, std::string_view>> pairs) {
    std::vector<ExtraOverride> out;
    for (const auto& [name, text] : pairs) {
        const Row* row = find_row(name);
        // The code below dereferences `row`, so it relies on this check not returning.
        if (!row) KH_VERIFY_THAT(false, fmt::format("no extra named {}", name).c_str());
        // Tested before `parse_value`, so the word works for rows of each kind. It must match
        // exactly, whereas other texts are trimmed first.
        if (text == "default") {
            // With `set` 0 the value is not read by `apply_overrides`, which looks the default up
            // itself.
            out.push_back({row->index, 0, row->default_value});
            continue;
        }
        const auto value = parse_value(*row, text);
        if (!value)
            KH_VERIFY_THAT(false, fmt::format("{} is not a value of {}", text, name).c_str());
        out.push_back({row->index, 1, *value});
    }
    return out;
}

// Extras without an override keep what `values` already holds, so this can be laid over settings
// as well as over defaults.
void apply_overrides(ExtraValues& values, std::span<const ExtraOverride> overrides) {
    for (const ExtraOverride& o : overrides) {
        // The index comes from the override itself, so it is checked before it reaches either
        // array.
        KH_VERIFY(o.index < kCount);
        values[o.index] = o.set ? o.value : kRows[o.index].default_value;
    }
}

// Gives the raw number where `describe` gives words: widescreen at 2 is ("widescreen", 2) here and
// "widescreen 16:9" there. Values are looked up by `row.index`, so `rows` may be just a part of
// the catalogue.
std::vector<std::pair<std::string, std::uint8_t>> changed_values(std::span<const Row> rows,
                                                                 const ExtraValues& values) {
    std::vector<std::pair<std::string, std::uint8_t>> out;
    for (const Row& row : rows)
        if (kept_for_others(row, values)) out.emplace_back(std::string(row.key), values[row.index]);
    return out;
}

// Empty when each shared row is at its default, whatever the Client and Rules rows hold.
std::vector<std::string> describe(std::span<const Row> rows, const ExtraValues& values) {
    std::vector<std::string> out;
    for (const Row& row : rows)
        if (kept_for_others(row, values))
            out.push_back(fmt::format("{} {}", row.key, value_text(row, values[row.index])));
    return out;
}

namespace {

// Places of the rule rows in kRows, written by hand. The compile-time check covers the rows but
// not these constants, so renumbering a row means changing its constant too.
constexpr std::uint8_t kRallyPoints = 9;
constexpr std::uint8_t kProductionQueue = 10;
constexpr std::uint8_t kSelectionLimit = 11;
constexpr std::uint8_t kSpeedLevels = 12;
constexpr std::uint8_t kShiftQueue = 14;
// Must stay in step with the names of the selection-limit row: "9" goes with 0, "12" with 12, "18"
// with 18 and "unlimited" with 255.
constexpr std::uint8_t kSelectionLimits[] = {0, 12, 18, 255};  // by the row's choice
constexpr std::uint8_t kUnlimited = 255;

// The reverse of kSelectionLimits, rounding down for limits that have no choice of their own: 15
// gives 1 ("12"), 200 gives 2 ("18"), and both 0 and 9 give 0.
std::uint8_t selection_choice(std::uint8_t limit) {
    // Has to come first, since 255 would otherwise pass the comparisons below and be shown as 18.
    if (limit == kUnlimited) return 3;
    if (limit < kSelectionLimits[1]) return 0;
    return limit < kSelectionLimits[2] ? 1 : 2;
}

}  // namespace

// Reads only the rows with Rules scope. A new rule row needs a line here and its counterpart in
// `with_game_rules`, or a running game would not be shown with its own rules.
world::Extras world_extras(const ExtraValues& values) {
    const std::uint8_t choice = values[kSelectionLimit];
    world::Extras e;
    e.rally_points = values[kRallyPoints] != 0;
    e.production_queue = values[kProductionQueue] != 0;
    e.shift_queued_orders = values[kShiftQueue] != 0;
    // A choice past the table falls back to 0, the same limit as the first choice.
    e.selection_limit = choice < std::size(kSelectionLimits) ? kSelectionLimits[choice] : 0;
    // No table is needed: the names are "off", "1", "2", "3", so the choice's index is itself the
    // number of levels.
    e.extra_speed_levels = values[kSpeedLevels];
    return e;
}

// Works on its own copy, so the caller's array is untouched and all rows but these five come back
// as they were passed in.
ExtraValues with_game_rules(ExtraValues values, const world::Extras& rules) {
    values[kRallyPoints] = rules.rally_points;
    values[kProductionQueue] = rules.production_queue;
    values[kShiftQueue] = rules.shift_queued_orders;
    values[kSelectionLimit] = selection_choice(rules.selection_limit);
    // 3 is the last choice of the row; a higher index would be shown by `value_text` as the first
    // name, "off".
    values[kSpeedLevels] = std::min<std::uint8_t>(rules.extra_speed_levels, 3);
    return values;
}

}  // namespace kh::extras

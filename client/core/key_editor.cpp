/*
 * Lets the player view and change key bindings in a scrolling list of action rows. The state lives
 * in the SettingsScreen that each function receives: the edited lines, the map parsed from them,
 * the selected and first visible rows, the message and the capturing flag. A click or activation
 * starts a capture, the next usable key becomes a chord, and the chord goes through
 * `keymap::rebind` into new lines. Every change of the lines passes through one helper that also
 * parses them again, so the keys shown match the lines. Widgets and drawing share the same
 * rectangles and thumb calculation, so clicks land on what is seen.
 */
#include "client/core/key_editor.h"

#include <algorithm>

#include "client/core/settings_screen.h"
#include "client/core/text_layout.h"

namespace kh::key_editor {
namespace {

using settings::SettingsScreen;
using settings::Widget;
using settings::WidgetId;
using settings::WidgetKind;

// The box is 192 high, which is exactly 8 visible rows of 24, and its right edge at 56 + 512 = 568
// is where the track begins. Changing the row height or the number of rows means changing these
// rectangles too.
constexpr Rect kListBox{56, 100, 512, 192};
constexpr Rect kTrack{568, 100, 16, 192};
constexpr Rect kResetKeys{56, 300, 160, 28};
constexpr std::int32_t kRowHeight = 24;
constexpr std::int32_t kTrackLength = 192;

constexpr std::string_view kUnusableKey =
    "That key cannot be used. Use a letter, a digit, F1 to F12, minus or equal, with Ctrl, Alt "
    "or Shift where the action needs one.";

// The largest first row that still fills the window: 20 rows give 12, and 8 or fewer give 0, which
// also keeps the unsigned subtraction from wrapping.
std::size_t last_first_row(std::size_t rows) {
    return rows > kVisibleRows ? rows - kVisibleRows : 0;
}

// Only the map is kept; the parser's warnings are dropped here. A refused rebinding is reported
// through the result of `keymap::rebind` instead.
void parse_again(SettingsScreen& screen) {
    screen.key_map = keymap::parse(screen.edits.key_lines).map;
}

// Scrolls by the least amount that shows the selection. With first row 0, selecting row 10 gives
// 10 - 7 = 3, so rows 3 to 10 are visible.
void scroll_into_view(SettingsScreen& screen) {
    if (screen.selected_key_row < screen.first_key_row)
        screen.first_key_row = screen.selected_key_row;
    else if (screen.selected_key_row >= screen.first_key_row + kVisibleRows)
        screen.first_key_row = screen.selected_key_row - (kVisibleRows - 1);
}

void select(SettingsScreen& screen, std::size_t row) {
    screen.selected_key_row = row;
    // A message outranks the row help in `help_text`, so it has to go for the newly selected row's
    // help to appear.
    screen.message.reset();
    scroll_into_view(screen);
}

// The lines edited: parsed again and marked for applying.
void take_lines(SettingsScreen& screen, std::vector<std::string> lines) {
    screen.edits.key_lines = std::move(lines);
    screen.edits.keys_changed = true;
    parse_again(screen);
}

// The pointer leads into `map.bindings` and is good only until the map is parsed again. Null means
// that the row has no binding of its own and uses its built-in key.
const keymap::Chord* binding_of(const keymap::KeyMap& map, std::string_view name) {
    for (const auto& [bound, chord] : map.bindings)
        if (bound == name) return &chord;
    return nullptr;
}

void put_back_original(SettingsScreen& screen) {
    // With an empty list the selected row is 0, which is already out of range.
    if (screen.selected_key_row >= screen.key_rows.size()) return;
    // The reference stays usable after `take_lines`, which replaces the lines and the map but
    // leaves `key_rows` alone.
    const keymap::BindingRow& row = screen.key_rows[screen.selected_key_row];
    take_lines(screen, keymap::without_name(screen.edits.key_lines, row.name));
    screen.message = row.description + " has its original key again: " + row.default_key + ".";
}

// These keys go down before the key they modify. If they ended the capture, a chord such as Ctrl+P
// could not be entered; the modifiers reach `capture_key` as flags instead.
bool ignored_while_capturing(sdl::KeyKind kind) {
    using enum sdl::KeyKind;
    return kind == LeftShift || kind == RightShift || kind == LeftCtrl || kind == RightCtrl ||
           kind == LeftAlt || kind == RightAlt || kind == CapsLock || kind == LeftGui ||
           kind == RightGui;
}

// A letter key whose character is a digit is that digit.
sdl::InputKey as_bindable(sdl::InputKey key) {
    // For example, a letter key with code '5' becomes the digit key 5.
    if (key.kind == sdl::KeyKind::Letter && key.code >= '0' && key.code <= '9')
        return sdl::InputKey::digit(static_cast<std::uint8_t>(key.code - '0'));
    return key;
}

void bind(SettingsScreen& screen, const keymap::Chord& chord) {
    if (screen.selected_key_row >= screen.key_rows.size()) return;
    const keymap::BindingRow& row = screen.key_rows[screen.selected_key_row];
    auto lines = keymap::rebind(screen.edits.key_lines, row.name, chord);
    // On a refusal the edited lines stay untouched and the player sees the reason, so the earlier
    // binding remains in force.
    if (!lines) {
        screen.message = std::move(lines).error();
        return;
    }
    take_lines(screen, std::move(*lines));
    screen.message = row.description + " is now " + keymap::chord_name(chord) + ".";
}

}  // namespace

// 1536 is 8 visible rows times the track's 192, so the length is the visible share of the track,
// but at least 12. With 78 rows the length is 1536 / 78 = 19. At the last first row, 70, the
// offset is 173 * 70 / 70 = 173, and the thumb ends exactly at 192. The early return keeps the
// divisor n - 8 above zero.
Thumb thumb(std::size_t rows, std::size_t first_row) {
    if (rows <= kVisibleRows) return {kTrackLength, 0};
    const auto n = static_cast<std::int64_t>(rows);
    const std::int64_t length = std::max<std::int64_t>(12, 1536 / n);
    const std::int64_t first = static_cast<std::int64_t>(std::min(first_row, last_first_row(rows)));
    const std::int64_t offset = (kTrackLength - length) * first / (n - 8);
    return {static_cast<std::int32_t>(length), static_cast<std::int32_t>(offset)};
}

void add_widgets(const SettingsScreen& screen, std::vector<Widget>& widgets) {
    const std::size_t rows = screen.key_rows.size();
    const std::size_t end = std::min(rows, screen.first_key_row + kVisibleRows);
    for (std::size_t i = screen.first_key_row; i < end; ++i) {
        const auto top =
            kListBox.y + kRowHeight * static_cast<std::int32_t>(i - screen.first_key_row);
        // The id holds the row's index in the whole list, not its place in the window, so a click
        // still names the right row after scrolling.
        widgets.push_back({WidgetId::key_row(static_cast<std::uint32_t>(i)),
                           {kListBox.x, top, kListBox.w, kRowHeight}});
    }
    if (rows > kVisibleRows) {
        const Thumb t = thumb(rows, screen.first_key_row);
        // An area of no height is left out: with the list at the top there is nothing above the
        // thumb, and at the bottom nothing below it.
        if (t.offset > 0)
            widgets.push_back(
                {WidgetId::scroll_area(0),
                 {kTrack.x, kTrack.y, kTrack.w, static_cast<std::uint32_t>(t.offset)}});
        const std::int32_t below = kTrackLength - t.offset - t.length;
        if (below > 0)
            widgets.push_back({WidgetId::scroll_area(1),
                               {kTrack.x, kTrack.y + t.length + t.offset, kTrack.w,
                                static_cast<std::uint32_t>(below)}});
    }
    widgets.push_back({WidgetId::page_button(settings::kResetKeysButton), kResetKeys});
}

bool list_key(SettingsScreen& screen, sdl::InputKey key) {
    const std::size_t rows = screen.key_rows.size();
    // An empty list gives 0 here, because rows - 1 would wrap round to a huge index.
    const std::size_t last = rows == 0 ? 0 : rows - 1;
    switch (key.kind) {
        case sdl::KeyKind::Up:
            select(screen, screen.selected_key_row == 0 ? 0 : screen.selected_key_row - 1);
            return true;
        case sdl::KeyKind::Down:
            select(screen, std::min(screen.selected_key_row + 1, last));
            return true;
        case sdl::KeyKind::Home:
            select(screen, 0);
            return true;
        case sdl::KeyKind::End:
            select(screen, last);
            return true;
        case sdl::KeyKind::Backspace:
            put_back_original(screen);
            return true;
        // Left and Right change nothing but still count as the list's, so the caller sees them as
        // handled.
        case sdl::KeyKind::Left:
        case sdl::KeyKind::Right:
            return true;
        default:
            return false;
    }
}

void capture_key(SettingsScreen& screen, sdl::InputKey key, bool shift, bool ctrl, bool alt) {
    if (ignored_while_capturing(key.kind)) return;
    // Any key other than a modifier, Caps Lock or a Gui key ends the capture, even one that turns
    // out to be unusable or already taken. The player has to start again to try another.
    screen.capturing = false;
    if (key.kind == sdl::KeyKind::Escape) {
        screen.message.reset();
        return;
    }
    const auto chord = keymap::chord_for_key(as_bindable(key), shift, ctrl, alt);
    if (!chord) {
        screen.message = std::string(kUnusableKey);
        return;
    }
    bind(screen, *chord);
}

void start_capture(SettingsScreen& screen) {
    screen.capturing = true;
    screen.message.reset();
}

void choose_row(SettingsScreen& screen, std::size_t row) {
    const std::size_t rows = screen.key_rows.size();
    // `select` also clears the message and scrolls, and the index is clamped so that a row past
    // the end picks the last one.
    select(screen, rows == 0 ? 0 : std::min(row, rows - 1));
    screen.focus = WidgetId::of(WidgetKind::KeyList);
    start_capture(screen);
}

// Works in signed numbers so that scrolling above the top can be clamped: first row 5 moved by -8
// gives -3, then 0. The selection does not move and may leave the window.
void scroll_by(SettingsScreen& screen, std::int64_t rows) {
    const auto last = static_cast<std::int64_t>(last_first_row(screen.key_rows.size()));
    const std::int64_t first = static_cast<std::int64_t>(screen.first_key_row) + rows;
    screen.first_key_row = static_cast<std::size_t>(std::clamp<std::int64_t>(first, 0, last));
}

void reset_keys(SettingsScreen& screen) {
    // Comment lines and lines whose name is no known action stay in the text; only the bindings
    // go.
    take_lines(screen, keymap::without_bindings(screen.edits.key_lines));
    screen.message = "Every key is the original's again.";
}

// `row` must be within the list, since it is used without a check. `row_help` tests it first, and
// `draw` stays below the list's size.
std::string current_key(const SettingsScreen& screen, std::size_t row) {
    const keymap::BindingRow& binding = screen.key_rows[row];
    if (const keymap::Chord* chord = binding_of(screen.key_map, binding.name))
        return keymap::chord_name(*chord);
    return binding.default_key;
}

std::string row_help(const SettingsScreen& screen, std::size_t row) {
    if (row >= screen.key_rows.size()) return {};
    const keymap::BindingRow& binding = screen.key_rows[row];
    const bool rebound = binding_of(screen.key_map, binding.name) != nullptr;
    const std::string key =
        rebound ? current_key(screen, row) : binding.default_key + " (the original's)";
    return binding.description + ": " + key + ". In the original: " + binding.default_keys +
           ". Enter or a click changes it; Backspace puts the original key back.";
}

// The first case that applies wins: the capture prompt, then a message, then the hovered row, then
// the selected row. Hovering any other widget gives nothing even while the list has the focus.
std::optional<std::string> help_text(const SettingsScreen& screen) {
    if (screen.capturing) return "Press a key... (Esc cancels)";
    if (screen.message) return *screen.message;
    if (screen.hover && screen.hover->kind == WidgetKind::KeyRow)
        return row_help(screen, screen.hover->index);
    if (!screen.hover && screen.focus.kind == WidgetKind::KeyList)
        return row_help(screen, screen.selected_key_row);
    return std::nullopt;
}

void draw(const SettingsScreen& screen, RgbaPicture& picture, const menuscreen::MenuSkin& skin) {
    using menuscreen::colour;
    const bool list_focused = screen.focus.kind == WidgetKind::KeyList && !screen.list;
    hud::fill_rect(picture, kListBox, colour(skin, menuscreen::kFill));
    hud::frame_rect(picture, kListBox,
                    colour(skin, list_focused ? menuscreen::kFocusOutline : menuscreen::kOutline));
    hud::fill_rect(picture, kTrack, colour(skin, menuscreen::kFill));
    hud::frame_rect(picture, kTrack, colour(skin, menuscreen::kOutline));

    const std::optional<std::size_t> hovered_row =
        screen.hover && screen.hover->kind == WidgetKind::KeyRow && !screen.list
            ? std::optional<std::size_t>(screen.hover->index)
            : std::nullopt;
    const std::size_t end = std::min(screen.key_rows.size(), screen.first_key_row + kVisibleRows);
    for (std::size_t i = screen.first_key_row; i < end; ++i) {
        const std::int32_t top =
            kListBox.y + kRowHeight * static_cast<std::int32_t>(i - screen.first_key_row);
        const bool selected = i == screen.selected_key_row;
        // The highlight runs from 57 to 567, one pixel inside the list box on both sides, so it
        // does not paint over the frame.
        if (selected)
            hud::fill_rect(picture, {57, top, 510, kRowHeight},
                           colour(skin, menuscreen::kHighlight));
        const auto ramp =
            selected || hovered_row == i ? menuscreen::Ramp::Lit : menuscreen::Ramp::Normal;
        const std::int32_t y = top + (kRowHeight - skin.font.height) / 2;
        // The description ends at 64 + 320 = 384 at most, before the key column at 392, and the
        // key ends at 560, inside the box.
        menuscreen::draw_glyphs(
            picture, skin, 64, y,
            menuscreen::fitted_glyphs(skin.font, screen.key_rows[i].description, 320), ramp);
        const std::string key =
            selected && screen.capturing ? std::string("Press a key...") : current_key(screen, i);
        menuscreen::draw_glyphs(picture, skin, 392, y,
                                menuscreen::fitted_glyphs(skin.font, key, 168), ramp);
    }

    // With 8 rows or fewer the thumb fills the whole track. It is drawn 2 pixels inside the track
    // on each side, and the minimum length of 12 keeps length - 4 above zero.
    const Thumb t = thumb(screen.key_rows.size(), screen.first_key_row);
    hud::fill_rect(picture, {570, 102 + t.offset, 12, static_cast<std::uint32_t>(t.length - 4)},
                   colour(skin, menuscreen::kHighlight));

    const WidgetId reset = WidgetId::page_button(settings::kResetKeysButton);
    menuscreen::draw_menu_button(picture, skin, kResetKeys, "Reset keys", std::nullopt,
                                 {.enabled = true,
                                  .hovered = screen.hover == reset,
                                  .focused = screen.focus == reset,
                                  .pressed = screen.pressed == reset});
}

}  // namespace kh::key_editor

// The settings screen: one screen of up to eight pages that edits a working copy of the
// settings and hands it back for applying only on OK. Its host calls `input` once a frame,
// `screen` when `redraw` is set, and acts on the input step's result.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/picture.h"
#include "client/core/extras_page.h"
#include "client/core/keymap.h"
#include "client/core/settings.h"
#include "client/frontend/menuscreen.h"  // upward: the menus' widgets
#include "client/shell/input.h"
#include "formats/mods.h"

namespace kh::core {
class Core;
}

namespace kh::settings {

// What the host knows when the screen opens.
struct Context {
    std::vector<mods::ModInfo> mods;        // the mods folder's, in listing order
    std::optional<std::string> game_files;  // one line on the imported game files
    bool touch_platform = false;            // no window and no mouse
    bool touch_in_use = false;
    bool controller_in_use = false;
    bool controller_present = false;
    bool touch_present = false;
    bool mouse_present = true;
    bool in_game = false;  // opened from the in-game menu
};

enum class RowKind : std::uint8_t {
    Extra = 0,  // index: the catalogue index
    Window = 1,
    MouseLock = 2,
    IntroVideo = 3,
    UpdateCheck = 4,
    ModSlot = 5,  // index 0-5
};

struct Row {
    RowKind kind = RowKind::Extra;
    std::uint8_t index = 0;
    // Its place in SettingsEdits::values.
    std::uint8_t slot() const;
    friend bool operator==(const Row&, const Row&) = default;
};

enum class WidgetKind : std::uint8_t {
    Tab = 0,         // a: the page
    ValueBox = 1,    // a: the row kind, b: the row index
    PageButton = 2,  // a: 0 "Open settings folder", 1 "Import game files again...", 2 "Reset keys"
    Ok = 3,
    Cancel = 4,
    Defaults = 5,
    Item = 6,        // index: the item
    KeyRow = 7,      // index: the action's row
    ScrollArea = 8,  // a: 0 above the thumb, 1 below
    KeyList = 9,     // the key list as a whole; a focus only
};

// What the pointer or the focus is on. Two are the same widget when the kinds match and,
// for the kinds that carry them, the indices that tell their widgets apart.
struct WidgetId {
    WidgetKind kind = WidgetKind::Tab;
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    std::uint32_t index = 0;

    static WidgetId tab(std::uint8_t page) { return {WidgetKind::Tab, page}; }
    static WidgetId value_box(Row row) {
        return {WidgetKind::ValueBox, static_cast<std::uint8_t>(row.kind), row.index};
    }
    static WidgetId page_button(std::uint8_t n) { return {WidgetKind::PageButton, n}; }
    static WidgetId of(WidgetKind kind) { return {kind}; }
    static WidgetId item(std::uint32_t n) { return {WidgetKind::Item, 0, 0, n}; }
    static WidgetId key_row(std::uint32_t n) { return {WidgetKind::KeyRow, 0, 0, n}; }
    static WidgetId scroll_area(std::uint8_t n) { return {WidgetKind::ScrollArea, n}; }

    Row row() const { return {static_cast<RowKind>(a), b}; }
    friend bool operator==(const WidgetId& l, const WidgetId& r);
};

inline constexpr std::uint8_t kOpenFolderButton = 0;
inline constexpr std::uint8_t kReimportButton = 1;
inline constexpr std::uint8_t kResetKeysButton = 2;

// Pages by id, in tab order.
enum Page : std::uint8_t {
    kGeneral = 0,
    kInterface = 1,
    kSound = 2,
    kGameplay = 3,
    kMods = 4,
    kKeys = 5,
    kTouch = 6,
    kController = 7,
};
inline constexpr std::size_t kPageCount = 8;

// The open drop-down list: its items, the highlighted one, its row and that row's value box.
struct OpenList {
    std::vector<extras::Choice> items;
    std::size_t highlighted = 0;
    Row row;
    Rect box;
};

struct SettingsScreen {
    // Opens the screen over the core's settings and live extras; `no_intro` and
    // `no_update_check` (this run's options) show those rows off.
    SettingsScreen(const Settings& settings, const extras::ExtraValues& live, Context context,
                   bool no_intro, bool no_update_check);

    Context context;
    SettingsEdits edits;
    keymap::KeyMap key_map;  // of edits.key_lines, parsed again after each change
    std::vector<keymap::BindingRow> key_rows;
    std::optional<std::string> message;  // the key editor's, shown in the help box
    std::size_t selected_key_row = 0;
    std::size_t first_key_row = 0;  // 8 rows are visible
    bool capturing = false;
    std::optional<OpenList> list;
    WidgetId focus = WidgetId::tab(kGeneral);
    std::optional<WidgetId> hover;
    std::optional<WidgetId> pressed;
    std::uint8_t page = kGeneral;
    bool redraw = true;
};

// A widget with its rectangle.
using Widget = menuscreen::HitArea<WidgetId>;

// The screen's construction, in its steps. The general page: the live extras and the plain
// settings, `no_intro` and `no_update_check` (this run's options) showing those rows off.
SettingsEdits page_state(const Settings& settings, const extras::ExtraValues& live, bool no_intro,
                         bool no_update_check);
// The installed mods' names, then for each enabled name the first installed mod of that
// name in any letter case, into the next of the six slots; names without a mod are skipped.
void select_mods(SettingsEdits& page, std::span<const std::string> enabled,
                 std::span<const mods::ModInfo> installed);
// The key editor's: the key map of the page's `[keys]` lines and the bindable actions.
struct KeysState {
    keymap::KeyMap key_map;
    std::vector<keymap::BindingRow> key_rows;
};
KeysState keys_state(const SettingsEdits& page);
// The page's values as a confirmed in-game page hands them on.
SettingsEdits copy_page_state(const SettingsScreen& screen);

// What the input step reads of a frame. The pointer is in picture pixels; the wheel's steps
// are positive upwards.
struct FrameInput {
    float x = 0;
    float y = 0;
    bool in_window = false;
    bool pressed = false;
    bool released = false;
    std::int32_t wheel = 0;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    std::vector<sdl::InputKey> keys;  // in the order they came
};

// What the input step asks of the host.
enum Result : std::uint8_t {
    kStay = 0,
    kOk = 1,
    kCancel = 2,
    kOpenSettingsFolder = 3,
    kImportAgain = 4,
};

// ---- Pages and rows ----------------------------------------------------------------------

bool page_shown(const Context& context, std::uint8_t page);
std::vector<std::uint8_t> shown_pages(const Context& context);
std::vector<Row> page_rows(const Context& context, std::uint8_t page);
// The tab's text and the page's description.
std::string_view page_title(std::uint8_t page);
std::string_view page_description(std::uint8_t page);
std::string row_label(Row row);
// The page a row is on.
std::uint8_t row_page(Row row);
// Whether a game-rule extra that is fixed for a running game.
bool row_locked(const Context& context, Row row);

// The label of a mod on the Mods page: its name (its folder's when it has none), a space and
// its version when it has one; 25 characters or more are cut to 22 and "..".
std::string mod_label(const mods::ModInfo& mod);

// The values a row offers, in list order.
std::vector<extras::Choice> row_choices(const SettingsScreen& screen, Row row);
// The place of the row's current value in its list; a value not in it counts as the first.
std::size_t current_choice(const SettingsScreen& screen, Row row,
                           std::span<const extras::Choice> choices);

// ---- Layout, input, drawing --------------------------------------------------------------

// The widgets in hit-testing order; while a list is open, its items alone.
std::vector<Widget> layout(const SettingsScreen& screen);
// The focus stops in Tab order.
std::vector<WidgetId> focus_order(const SettingsScreen& screen);

Result input(SettingsScreen& screen, const FrameInput& frame);

// The help box's text for the present hover and focus.
std::string help_text(const SettingsScreen& screen);

// The text split into lines that fit the width (a space counting 7 pixels); with more than
// fit the height at 14 pixels a line, the last that fits ends in "...".
std::vector<std::string> wrap_text(const font::Font& font, std::string_view text, Rect box);

// Draws the whole screen into the 640 × 480 menu picture.
void screen(const SettingsScreen& state, RgbaPicture& picture, const menuscreen::MenuSkin& skin);

// The context of the core's present devices and mods.
Context context_of(const core::Core& core, bool in_game);

}  // namespace kh::settings

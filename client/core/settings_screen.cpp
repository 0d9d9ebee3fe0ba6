/*
 * Runs the settings screen: it holds a working copy of the settings, lays out pages of rows and
 * buttons, turns pointer and key input into edits, and draws the result. Edits land in one array
 * of small values indexed by slot; the Settings object itself is not changed here, and the caller
 * learns from a Result that the player chose OK, Cancel or another way out. The rows and widgets
 * are worked out afresh from the context and the current page, and hit-testing, focus and drawing
 * share those functions so that they agree. An open choice list takes over both pointer and keys
 * until it closes. A click and Enter on a focused widget both end in activate().
 */
#include "client/core/settings_screen.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/utf8.h"
#include "client/core/core.h"
#include "client/core/key_editor.h"
#include "client/core/text_layout.h"
#include "client/frontend/customsetup.h"  // upward: the screen's hosts and lines
#include "client/frontend/game_files.h"   // upward: the screen's hosts and lines
#include "client/frontend/gamemenu.h"     // upward: the screen's hosts and lines

namespace kh::settings {
namespace {

// ---- Fixed tables ------------------------------------------------------------------------

struct PageText {
    std::string_view title;
    std::string_view description;
};

// page_title and page_description index this table by page number, so its order has to be that of
// the page constants.
constexpr std::array<PageText, kPageCount> kPages = {{
    {"General",
     "The window, the picture, the mouse and start-up. The game files Keelhaven runs on are "
     "here too."},
    {"Interface", "Extra help on the game screen. Each one is off until you turn it on."},
    {"Sound",
     "How loud the unit voices, the sound effects and the music are, as a share of the game's "
     "own volume."},
    {"Gameplay", "Rule changes for the games you start. Point at a row to read what it does."},
    {"Mods",
     "Mods change the game's files: pictures, sounds, maps and data. Choose which to use; each "
     "row below overrides the ones above it."},
    {"Keys",
     "The keys of the game screen. Choose an action and press Enter, or click it, then press "
     "the new key. Backspace puts the original key back."},
    {"Touch", "How your fingers work the game. Point at a row to read what it does."},
    {"Controller", "How the controller works the game. Point at a row to read what it does."},
}};

// The page of each extra, by catalogue index.
constexpr std::array<std::uint8_t, extras::kCount> kExtraPage = {
    kInterface,  kInterface,  kInterface,  kInterface, kInterface, kSound,      kSound,
    kSound,      kGeneral,    kGameplay,   kGameplay,  kGameplay,  kGameplay,   kInterface,
    kGameplay,   kInterface,  kGeneral,    kInterface, kTouch,     kTouch,      kTouch,
    kTouch,      kTouch,      kTouch,      kTouch,     kTouch,     kController, kController,
    kController, kController, kController, kGeneral};

// One label for each mod slot, from the lowest priority to the highest: a later slot overrides the
// earlier ones.
constexpr std::array<std::string_view, kModSlots> kModRowLabels = {
    "First mod", "Second mod", "Third mod", "Fourth mod", "Fifth mod", "Sixth mod"};

// These two are positions in the extras catalogue whose rows get special treatment in the help or
// the choices. They have to move with their entries if the catalogue is reordered, as does
// kExtraPage.
constexpr std::uint8_t kWidescreen = 16;
constexpr std::uint8_t kControls = 31;

// Rectangles are given as x, y, width and height. The inner frame lies one pixel inside the panel
// on every side, so its sides are two shorter: 560 becomes 558.
constexpr Rect kPanel{40, 24, 560, 424};
constexpr Rect kPanelInner{41, 25, 558, 422};
// Four text lines of 14 pixels fill the height of 56. The rows and page texts above have to end by
// y 344.
constexpr Rect kHelpBox{56, 344, 528, 56};
constexpr Rect kOkButton{470, 410, 106, 28};
constexpr Rect kCancelButton{356, 410, 106, 28};
constexpr Rect kDefaultsButton{64, 410, 106, 28};
constexpr std::int32_t kFirstRowTop = 100;
constexpr std::string_view kTitle = "Keelhaven Settings";

constexpr std::string_view kModsNote =
    "Mods live in the mods folder next to the game files (see docs/mods.md). They apply from "
    "the next start, and a replay or network game needs the same ones.";
constexpr std::string_view kRulesNote =
    "These options change the game rules. They apply to single-player games you start; in a "
    "multiplayer game the host chooses them in the lobby.";
constexpr std::string_view kRulesNoteInGame = "Fixed for this game: they were set when it started.";
constexpr std::string_view kModHelp =
    "Mods apply the next time Keelhaven starts. A mod in a lower row overrides the ones above "
    "it and the game's own files. In a network game everyone needs the same mods.";
constexpr std::string_view kNextGame = " Applies from the next game you start.";
constexpr std::string_view kDeviceAbsent =
    " Its device is not here now, so Automatic is in use until it is back.";

// The range test comes first, so an index outside the catalogue gives false and is not looked up.
bool is_rule_extra(std::uint8_t index) {
    return index < extras::kCount && extras::catalogue()[index].scope == extras::Scope::Rules;
}

// ---- Rows and values ---------------------------------------------------------------------

std::int32_t row_step(std::uint8_t page) { return page == kGeneral ? 28 : 30; }

// Passing the number of rows gives the top of the free space below them, and page_layout and
// draw_page_texts use it that way. Row 2 starts at 156 on General and at 160 elsewhere.
std::int32_t row_top(std::uint8_t page, std::size_t i) {
    return kFirstRowTop + row_step(page) * static_cast<std::int32_t>(i);
}

// The box is 24 high, so on General's step of 28 it has 2 pixels free above and below.
Rect value_box_rect(std::uint8_t page, std::size_t i) {
    return {352, row_top(page, i) + 2, 224, 24};
}

// Gives the row's position on the current page, or nullopt when that page does not show it.
std::optional<std::size_t> row_place(const SettingsScreen& screen, Row row) {
    const std::vector<Row> rows = page_rows(screen.context, screen.page);
    const auto it = std::ranges::find(rows, row);
    if (it == rows.end()) return std::nullopt;
    return static_cast<std::size_t>(it - rows.begin());
}

// Whether the `controls` value names a device that is not here.
bool device_absent(const Context& c, std::uint8_t controls) {
    // Value 4 needs a controller and a touch device together. Values outside 1-4 name no device,
    // so they are never absent.
    switch (controls) {
        case 1:
            return !c.mouse_present;
        case 2:
            return !c.touch_present;
        case 3:
            return !c.controller_present;
        case 4:
            return !(c.controller_present && c.touch_present);
        default:
            return false;
    }
}

// The slot counts as touched even when the new value equals the old one, so choosing the same item
// again still marks it.
void set_slot(SettingsScreen& screen, std::uint8_t slot, std::uint8_t value) {
    screen.edits.values[slot] = value;
    screen.edits.touched[slot] = true;
}

// ---- Layout ------------------------------------------------------------------------------

Rect tab_rect(std::size_t i, std::size_t n) {
    const auto count = static_cast<std::int32_t>(n);
    // Tabs shrink so that all of them fit, up to a width of 100. Eight tabs get (552 - 64) / 8 =
    // 61 pixels each and run from x 48 to 592; five would get 102 and are held to 100. `n` must
    // not be zero, and shown_pages gives at least the four pages that have no condition.
    const std::int32_t w = std::min(100, (552 - 8 * count) / count);
    const std::int32_t x =
        40 + (568 - count * (w + 8)) / 2 + static_cast<std::int32_t>(i) * (w + 8);
    return {x, 62, static_cast<std::uint32_t>(w), 28};
}

// The General page's buttons with their rectangles, below the rows and the game files line.
std::vector<Widget> general_buttons(const SettingsScreen& screen, std::int32_t next_top) {
    const Context& c = screen.context;
    std::vector<std::uint8_t> shown;
    // The folder button is left out on a touch platform. Importing again is offered only when
    // there are game files to name and no game is running.
    if (!c.touch_platform) shown.push_back(kOpenFolderButton);
    if (c.game_files && !c.in_game) shown.push_back(kReimportButton);
    // The game files line takes 20 pixels above the buttons. They are placed by their position in
    // `shown`, so a lone button sits at x 56 and a second one at 296.
    const std::int32_t y = c.game_files ? next_top + 20 : next_top;
    std::vector<Widget> widgets;
    for (std::size_t i = 0; i < shown.size(); ++i)
        widgets.push_back({WidgetId::page_button(shown[i]),
                           {56 + 240 * static_cast<std::int32_t>(i), y, 224, 28}});
    return widgets;
}

// The page's widgets as if no list were open.
std::vector<Widget> page_layout(const SettingsScreen& screen) {
    // The order of this vector is also the order in which the focus moves, because focus_order
    // walks it. The drawing functions compute the same rectangles from the same helpers, so a
    // change of position belongs in those helpers.
    std::vector<Widget> widgets;
    const std::vector<std::uint8_t> pages = shown_pages(screen.context);
    for (std::size_t i = 0; i < pages.size(); ++i)
        widgets.push_back({WidgetId::tab(pages[i]), tab_rect(i, pages.size())});
    const std::vector<Row> rows = page_rows(screen.context, screen.page);
    for (std::size_t i = 0; i < rows.size(); ++i)
        widgets.push_back({WidgetId::value_box(rows[i]), value_box_rect(screen.page, i)});
    // The top passed here has to equal `next_top` in draw_page_texts, or the buttons would be
    // drawn in one place and clicked in another.
    if (screen.page == kGeneral)
        std::ranges::copy(general_buttons(screen, row_top(kGeneral, rows.size())),
                          std::back_inserter(widgets));
    if (screen.page == kKeys) key_editor::add_widgets(screen, widgets);
    widgets.push_back({WidgetId::of(WidgetKind::Ok), kOkButton});
    widgets.push_back({WidgetId::of(WidgetKind::Cancel), kCancelButton});
    widgets.push_back({WidgetId::of(WidgetKind::Defaults), kDefaultsButton});
    return widgets;
}

// Items lie inside the list's one-pixel border, hence the offset of 1 and the width less 2. The
// width is unsigned, so a box of 2 or less gives 0 instead of wrapping round to a huge value.
Rect item_rect(const OpenList& list, std::size_t k) {
    const std::int32_t top = customsetup::choice_list_top(list.box, list.items.size());
    return {list.box.x + 1, top + 1 + customsetup::kItemHeight * static_cast<std::int32_t>(k),
            list.box.w > 2 ? list.box.w - 2 : 0,
            static_cast<std::uint32_t>(customsetup::kItemHeight)};
}

// The focus can name a widget that the current page does not have, for instance a value box left
// behind by Page Down. plain_key asks this before it lets Enter act on the focus.
bool in_focus_order(const SettingsScreen& screen, const WidgetId& id) {
    const std::vector<WidgetId> order = focus_order(screen);
    return std::ranges::find(order, id) != order.end();
}

// ---- Changes -----------------------------------------------------------------------------

void switch_page(SettingsScreen& screen, std::uint8_t page) {
    screen.page = page;
    // A capture waits for the new key of an action on the page being left, so it ends here;
    // otherwise the next key would still be taken as a binding.
    screen.capturing = false;
    screen.message.reset();
    // Only a focus on a tab follows the page. A focus elsewhere stays as it is, even if the new
    // page lacks that widget.
    if (screen.focus.kind == WidgetKind::Tab) screen.focus = WidgetId::tab(page);
}

std::uint8_t neighbour_page(const SettingsScreen& screen, bool backwards) {
    // Moving among the shown pages passes over those the context hides.
    const std::vector<std::uint8_t> pages = shown_pages(screen.context);
    return menuscreen::cycle_focus<std::uint8_t>(pages, screen.page, backwards);
}

// Does nothing for a locked row or for one that is not on the current page, since the list needs
// the rectangle of the row's box.
void open_list(SettingsScreen& screen, Row row) {
    if (row_locked(screen.context, row)) return;
    const std::optional<std::size_t> place = row_place(screen, row);
    if (!place) return;
    OpenList list{row_choices(screen, row), 0, row, value_box_rect(screen.page, *place)};
    // The highlight starts on the value in use. It is looked up in the items of the list, so they
    // have to be filled in first.
    list.highlighted = current_choice(screen, row, list.items);
    screen.list = std::move(list);
}

// Expects an open list. The list is moved out before it is closed, because its row and items are
// still needed to store the value. An index past the end closes the list and changes nothing.
void choose_item(SettingsScreen& screen, std::size_t k) {
    const OpenList list = std::move(*screen.list);
    screen.list.reset();
    if (k < list.items.size()) set_slot(screen, list.row.slot(), list.items[k].value);
}

void step_value(SettingsScreen& screen, Row row, bool backwards) {
    if (row_locked(screen.context, row) || !row_place(screen, row)) return;
    const std::vector<extras::Choice> choices = row_choices(screen, row);
    if (choices.empty()) return;
    const std::size_t n = choices.size();
    const std::size_t i = current_choice(screen, row, choices);
    // Steps wrap round at both ends: with 3 choices, backwards from 0 gives (0 + 3 - 1) % 3 = 2,
    // and forwards from 2 gives 0. Adding n before taking 1 away keeps the unsigned index from
    // going below zero.
    set_slot(screen, row.slot(), choices[backwards ? (i + n - 1) % n : (i + 1) % n].value);
}

// Each slot set here is marked as touched, even one that already had its default. The keys are
// left alone; reset_keys in the key editor is the way to restore those.
void set_defaults(SettingsScreen& screen) {
    const Context& c = screen.context;
    // During a game the rule options are skipped, in line with row_locked, which keeps the player
    // from changing them by hand.
    for (const extras::Row& row : extras::catalogue())
        if (!(c.in_game && is_rule_extra(row.index)))
            set_slot(screen, row.index, row.default_value);
    // A touch platform shows no rows for these two, so a reset there must not change them unseen.
    if (!c.touch_platform) {
        set_slot(screen, kWindowSlot, 0);
        set_slot(screen, kMouseLockSlot, 1);
    }
    set_slot(screen, kIntroVideoSlot, 1);
    set_slot(screen, kUpdateCheckSlot, 1);
    // Value 0 means no mod in the slot; the installed mods count from 1.
    if (!c.mods.empty())
        for (std::size_t i = 0; i < kModSlots; ++i)
            set_slot(screen, static_cast<std::uint8_t>(kFirstModSlot + i), 0);
}

// Carries out a widget's action for a click or for the keyboard. kStay keeps the screen open, and
// another Result makes input() return it at once.
Result activate(SettingsScreen& screen, const WidgetId& id) {
    screen.redraw = true;
    // Activating a widget drops a capture that was waiting. This has to come before the switch,
    // because the KeyList case starts a new capture.
    screen.capturing = false;
    switch (id.kind) {
        case WidgetKind::Tab:
            switch_page(screen, id.a);
            // switch_page moves the focus only if it was already on a tab, so a clicked tab is
            // given the focus here.
            screen.focus = WidgetId::tab(id.a);
            screen.message.reset();
            return kStay;
        case WidgetKind::ValueBox:
            open_list(screen, id.row());
            return kStay;
        case WidgetKind::PageButton:
            if (id.a == kOpenFolderButton) return kOpenSettingsFolder;
            if (id.a == kReimportButton) return kImportAgain;
            // A page button that is neither of the two above is taken to be Reset keys.
            key_editor::reset_keys(screen);
            return kStay;
        case WidgetKind::Ok:
            return kOk;
        case WidgetKind::Cancel:
            return kCancel;
        case WidgetKind::Defaults:
            set_defaults(screen);
            return kStay;
        case WidgetKind::Item:
            // choose_item reads the open list without checking, so it may run only while there is
            // one.
            if (screen.list) choose_item(screen, id.index);
            return kStay;
        case WidgetKind::KeyRow:
            key_editor::choose_row(screen, id.index);
            return kStay;
        case WidgetKind::ScrollArea:
            key_editor::scroll_by(screen, id.a == 0 ? -8 : 8);
            return kStay;
        case WidgetKind::KeyList:
            key_editor::start_capture(screen);
            return kStay;
    }
    return kStay;
}

// Handles each key while a list is open. The highlight stops at both ends, unlike step_value,
// which wraps round. For an empty list `last` is 0, and Enter then just closes it.
void list_key(SettingsScreen& screen, sdl::InputKey key) {
    OpenList& list = *screen.list;
    const std::size_t last = list.items.empty() ? 0 : list.items.size() - 1;
    switch (key.kind) {
        case sdl::KeyKind::Return:
        case sdl::KeyKind::KeypadEnter:
        case sdl::KeyKind::Space:
            // This destroys the list that the reference `list` names, so nothing after it may use
            // that reference.
            choose_item(screen, list.highlighted);
            break;
        case sdl::KeyKind::Up:
            list.highlighted = list.highlighted == 0 ? 0 : list.highlighted - 1;
            break;
        case sdl::KeyKind::Down:
            list.highlighted = std::min(list.highlighted + 1, last);
            break;
        case sdl::KeyKind::Home:
            list.highlighted = 0;
            break;
        case sdl::KeyKind::End:
            list.highlighted = last;
            break;
        case sdl::KeyKind::Escape:
            screen.list.reset();
            break;
        default:
            break;
    }
}

void left_right(SettingsScreen& screen, bool left) {
    // The order is that on the screen, from left to right, not the focus order, which goes OK,
    // Cancel, Defaults. Left and Right stop at the ends.
    static constexpr std::array<WidgetKind, 3> kBottom = {WidgetKind::Defaults, WidgetKind::Cancel,
                                                          WidgetKind::Ok};
    const WidgetId focus = screen.focus;
    if (const auto it = std::ranges::find(kBottom, focus.kind); it != kBottom.end()) {
        auto i = static_cast<std::size_t>(it - kBottom.begin());
        i = left ? (i == 0 ? 0 : i - 1) : std::min<std::size_t>(i + 1, kBottom.size() - 1);
        screen.focus = WidgetId::of(kBottom[i]);
    } else if (focus.kind == WidgetKind::Tab) {
        switch_page(screen, neighbour_page(screen, left));
        screen.focus = WidgetId::tab(screen.page);
    } else if (focus.kind == WidgetKind::ValueBox) {
        // A value box changes in place here, without opening its list.
        step_value(screen, focus.row(), left);
    }
}

// The letters are the ones draw_bottom_buttons hands to the button captions, so the two places
// have to change together.
std::optional<WidgetKind> letter_button(sdl::InputKey key) {
    if (key.kind != sdl::KeyKind::Letter) return std::nullopt;
    switch (key.code) {
        case 'O':
        case 'o':
            return WidgetKind::Ok;
        case 'C':
        case 'c':
            return WidgetKind::Cancel;
        case 'D':
        case 'd':
            return WidgetKind::Defaults;
        default:
            return std::nullopt;
    }
}

// Runs only when no list is open and no capture is waiting. The button letters are tried first,
// wherever the focus is, so O, C and D do not reach the key list; during a capture they go to the
// key editor instead and can be bound.
Result plain_key(SettingsScreen& screen, sdl::InputKey key, bool shift) {
    if (const auto button = letter_button(key)) {
        screen.focus = WidgetId::of(*button);
        return activate(screen, screen.focus);
    }
    switch (key.kind) {
        case sdl::KeyKind::Return:
        case sdl::KeyKind::KeypadEnter:
        case sdl::KeyKind::Space:
            // The focus may have stayed on a widget of another page, and acting on that would
            // change something the player cannot see.
            return in_focus_order(screen, screen.focus) ? activate(screen, screen.focus) : kStay;
        case sdl::KeyKind::Escape:
            return kCancel;
        case sdl::KeyKind::Tab:
            screen.focus =
                menuscreen::cycle_focus<WidgetId>(focus_order(screen), screen.focus, shift);
            return kStay;
        case sdl::KeyKind::PageUp:
        case sdl::KeyKind::PageDown:
            switch_page(screen, neighbour_page(screen, key.kind == sdl::KeyKind::PageUp));
            return kStay;
        default:
            break;
    }
    // The key list gets first call on the keys left over by now, arrows included. A key it
    // declines moves the focus as on the other pages.
    if (screen.focus.kind == WidgetKind::KeyList && key_editor::list_key(screen, key)) return kStay;
    if (key.kind == sdl::KeyKind::Up || key.kind == sdl::KeyKind::Down)
        screen.focus = menuscreen::cycle_focus<WidgetId>(focus_order(screen), screen.focus,
                                                         key.kind == sdl::KeyKind::Up);
    else if (key.kind == sdl::KeyKind::Left || key.kind == sdl::KeyKind::Right)
        left_right(screen, key.kind == sdl::KeyKind::Left);
    return kStay;
}

// The order of the tests decides who gets the key: an open list, then a waiting capture, then the
// page. That is why Escape closes an open list and leaves the screen itself open.
Result key_event(SettingsScreen& screen, sdl::InputKey key, const FrameInput& frame) {
    screen.redraw = true;
    if (screen.list) {
        list_key(screen, key);
        return kStay;
    }
    if (screen.capturing) {
        key_editor::capture_key(screen, key, frame.shift, frame.ctrl, frame.alt);
        return kStay;
    }
    return plain_key(screen, key, frame.shift);
}

// Remembers the widget for the release, which is when it acts. With a list open the layout holds
// nothing but its items, so a press beside them finds no widget and closes the list.
void press(SettingsScreen& screen, const std::optional<WidgetId>& under) {
    screen.pressed = under;
    screen.redraw = true;
    if (!under) {
        screen.list.reset();
        return;
    }
    // Key rows and scroll areas are not stops in the focus order, so the key list takes the focus
    // for them. A list item takes none, and the focus stays where it was.
    if (under->kind == WidgetKind::KeyRow || under->kind == WidgetKind::ScrollArea)
        screen.focus = WidgetId::of(WidgetKind::KeyList);
    else if (under->kind != WidgetKind::Item)
        screen.focus = *under;
}

// ---- Help --------------------------------------------------------------------------------

std::string extra_help(const SettingsScreen& screen, std::uint8_t index) {
    // The dots at the end are taken off and a single one is put back, so "Text" and "Text..." both
    // become "Text." and further sentences can follow.
    std::string_view help = extras::catalogue()[index].help;
    while (help.ends_with('.')) help.remove_suffix(1);
    std::string text = std::string(help) + ".";
    if (index == kWidescreen || is_rule_extra(index)) text += kNextGame;
    // The test uses the edited value, so the remark follows a new choice before it is saved.
    if (index == kControls && device_absent(screen.context, screen.edits.values[kControls]))
        text += kDeviceAbsent;
    return text;
}

std::string mod_help(const SettingsScreen& screen, std::uint8_t slot) {
    // Slot values count mods from 1: value 2 is mods[1], and 0 is no mod. A value past the end of
    // the list gets the general help too, which guards the index below.
    const std::uint8_t k = screen.edits.values[kFirstModSlot + slot];
    if (k == 0 || k > screen.context.mods.size()) return std::string(kModHelp);
    const mods::ModInfo& mod = screen.context.mods[k - 1];
    // The folder name stands in for a mod that gives no name.
    std::string text = (mod.name.empty() ? mod.folder_name : mod.name) + ": " +
                       (mod.description.empty() ? "no description." : mod.description);
    if (!mod.authors.empty()) text += fmt::format(" By {}.", fmt::join(mod.authors, ", "));
    return text + " " + std::string(kModHelp);
}

std::string row_help(const SettingsScreen& screen, Row row) {
    switch (row.kind) {
        case RowKind::Extra:
            return extra_help(screen, row.index);
        case RowKind::Window:
            return "Run Keelhaven in a window or full screen. Applies at once.";
        case RowKind::MouseLock:
            return "Keep the pointer inside the window during a game so it cannot slip out at the "
                   "edge. Hold Cmd (the Windows key elsewhere) to free it. The --no-mouse-lock "
                   "flag turns it off for one run.";
        case RowKind::IntroVideo:
            return "Play the introduction video when Keelhaven starts. Takes effect the next time "
                   "it starts.";
        case RowKind::UpdateCheck:
            return "Look for a newer Keelhaven release when it starts and offer it on the main "
                   "menu. Takes effect the next time it starts.";
        case RowKind::ModSlot:
            return mod_help(screen, row.index);
    }
    return {};
}

std::string widget_help(const SettingsScreen& screen, const WidgetId& id) {
    switch (id.kind) {
        case WidgetKind::Tab:
            return std::string(page_description(id.a));
        case WidgetKind::ValueBox:
            return row_help(screen, id.row());
        case WidgetKind::PageButton:
            if (id.a == kOpenFolderButton)
                return "Open the folder that holds settings.txt in your file manager. Keys are "
                       "rebound in the [keys] section of that file.";
            if (id.a == kReimportButton)
                return "Choose the game files again, for example after reinstalling the game. Esc "
                       "on that screen leaves everything as it was. Changes made here are "
                       "discarded.";
            // As in activate(), any other page button is Reset keys.
            return "Put every key back to the original's. Lines in the [keys] section that are "
                   "not keys, such as comments, stay. Cancel still throws the change away.";
        case WidgetKind::Ok:
            return "Apply the changes and save them.";
        case WidgetKind::Cancel:
            return screen.context.in_game ? "Throw the changes away and go back to the game."
                                          : "Throw the changes away and go back to the main menu.";
        case WidgetKind::Defaults:
            return "Set every setting to its default, apart from the keys (Reset keys does "
                   "those). Cancel still throws the change away.";
        case WidgetKind::KeyRow:
            return key_editor::row_help(screen, id.index);
        case WidgetKind::KeyList:
            // The key list is one focus stop, so its help is that of the row selected in it.
            return key_editor::row_help(screen, screen.selected_key_row);
        case WidgetKind::Item:
        case WidgetKind::ScrollArea:
            return {};
    }
    return {};
}

// ---- Drawing -----------------------------------------------------------------------------

void draw_lines(RgbaPicture& picture, const menuscreen::MenuSkin& skin, std::string_view text,
                Rect box) {
    const std::vector<std::string> lines = wrap_text(skin.font, text, box);
    // The right limit is the last column inside the box. The lines are 14 pixels apart, the height
    // wrap_text uses to decide how many fit.
    const auto max_x = static_cast<std::int32_t>(box.right() - 1);
    for (std::size_t i = 0; i < lines.size(); ++i)
        menuscreen::draw_caption(picture, skin, box.x, box.y + 14 * static_cast<std::int32_t>(i),
                                 lines[i], menuscreen::Ramp::Normal, max_x);
}

// Has to be drawn first, because it fills the area on which everything else goes.
void draw_panel(RgbaPicture& picture, const menuscreen::MenuSkin& skin) {
    hud::fill_rect(picture, kPanel, menuscreen::colour(skin, menuscreen::kFill));
    hud::frame_rect(picture, kPanel, menuscreen::colour(skin, menuscreen::kOutline));
    hud::frame_rect(picture, kPanelInner, menuscreen::colour(skin, menuscreen::kInnerOutline));
    const auto width = static_cast<std::int32_t>(hud::caption_width(skin.font, kTitle));
    // Centres the title on x 319: a title 101 pixels wide starts at 319 - 50 = 269.
    menuscreen::draw_caption(picture, skin, 319 - width / 2, 34, kTitle, menuscreen::Ramp::Lit);
}

// `hover` and `pressed` may be empty, and an empty optional compares unequal to any widget.
menuscreen::ButtonState button_state(const SettingsScreen& screen, const WidgetId& id) {
    return {.enabled = true,
            .hovered = screen.hover == id,
            .focused = screen.focus == id,
            .pressed = screen.pressed == id};
}

void draw_tabs(const SettingsScreen& screen, RgbaPicture& picture,
               const menuscreen::MenuSkin& skin) {
    const std::vector<std::uint8_t> pages = shown_pages(screen.context);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const WidgetId id = WidgetId::tab(pages[i]);
        menuscreen::ButtonState state = button_state(screen, id);
        // The tab of the current page looks held down even when no button is pressed.
        state.pressed |= pages[i] == screen.page;
        menuscreen::draw_menu_button(picture, skin, tab_rect(i, pages.size()), page_title(pages[i]),
                                     std::nullopt, state);
    }
}

void draw_rows(const SettingsScreen& screen, RgbaPicture& picture,
               const menuscreen::MenuSkin& skin) {
    const std::vector<Row> rows = page_rows(screen.context, screen.page);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Rect box = value_box_rect(screen.page, i);
        const bool locked = row_locked(screen.context, rows[i]);
        const WidgetId id = WidgetId::value_box(rows[i]);
        // The label is centred on the height of its value box and fitted to 280 pixels, which
        // leaves 8 free before the box at x 352.
        menuscreen::draw_glyphs(
            picture, skin, 64, box.y + (static_cast<std::int32_t>(box.h) - skin.font.height) / 2,
            menuscreen::fitted_glyphs(skin.font, row_label(rows[i]), 352 - 64 - 8),
            locked ? menuscreen::Ramp::Disabled : menuscreen::Ramp::Normal);
        const std::vector<extras::Choice> choices = row_choices(screen, rows[i]);
        // current_choice also gives 0 when there is nothing to find, so an empty list has to be
        // caught before indexing.
        const std::string caption = choices.empty()
                                        ? std::string()
                                        : choices[current_choice(screen, rows[i], choices)].label;
        // Keyboard focus lights the box like the pointer does, so `hovered` is set for either.
        menuscreen::draw_choice_box(picture, skin, box, caption,
                                    {.hovered = screen.hover == id || screen.focus == id,
                                     .focused = screen.focus == id,
                                     .open = screen.pressed == id,
                                     .disabled = locked});
    }
}

void draw_page_texts(const SettingsScreen& screen, RgbaPicture& picture,
                     const menuscreen::MenuSkin& skin) {
    const std::int32_t next_top =
        row_top(screen.page, page_rows(screen.context, screen.page).size());
    if (screen.page == kGeneral) {
        if (screen.context.game_files)
            menuscreen::draw_glyphs(
                picture, skin, 64, next_top + 2,
                menuscreen::fitted_glyphs(skin.font, *screen.context.game_files, 512),
                menuscreen::Ramp::Normal);
        // Goes through general_buttons like page_layout, so only buttons that can be clicked are
        // drawn.
        for (const Widget& w : general_buttons(screen, next_top))
            menuscreen::draw_menu_button(
                picture, skin, w.rect,
                w.id.a == kOpenFolderButton ? "Open settings folder" : "Import game files again...",
                std::nullopt, button_state(screen, w.id));
    } else if (screen.page == kMods) {
        // With 6 mod rows the space below starts at 100 + 180 = 280, so the note runs from 286 to
        // 328 and ends above the help box at 344. The Gameplay note uses the same offset.
        draw_lines(picture, skin, kModsNote, {64, next_top + 6, 512, 42});
    } else if (screen.page == kGameplay) {
        draw_lines(picture, skin, screen.context.in_game ? kRulesNoteInGame : kRulesNote,
                   {64, next_top + 6, 512, 42});
    }
}

void draw_bottom_buttons(const SettingsScreen& screen, RgbaPicture& picture,
                         const menuscreen::MenuSkin& skin) {
    struct Bottom {
        WidgetKind kind;
        Rect rect;
        std::string_view caption;
        char key;
    };
    static constexpr std::array<Bottom, 3> kButtons = {{
        {WidgetKind::Defaults, kDefaultsButton, "Defaults", 'D'},
        {WidgetKind::Cancel, kCancelButton, "Cancel", 'C'},
        {WidgetKind::Ok, kOkButton, "OK", 'O'},
    }};
    for (const Bottom& b : kButtons)
        menuscreen::draw_menu_button(picture, skin, b.rect, b.caption, b.key,
                                     button_state(screen, WidgetId::of(b.kind)));
}

// Expects an open list. The item under the pointer and the item highlighted by the keys are kept
// apart, and both are handed on.
void draw_list(const SettingsScreen& screen, RgbaPicture& picture,
               const menuscreen::MenuSkin& skin) {
    std::vector<std::string> labels;
    for (const extras::Choice& c : screen.list->items) labels.push_back(c.label);
    std::optional<std::size_t> hovered;
    if (screen.hover && screen.hover->kind == WidgetKind::Item) hovered = screen.hover->index;
    customsetup::draw_choice_list(picture, skin, screen.list->box, labels, screen.list->highlighted,
                                  hovered);
}

// Cuts before the character that would be one too many, so a UTF-8 sequence is not split. Bytes of
// the form 10xxxxxx continue a character and are not counted: "héllo" cut to 2 keeps the three
// bytes of "hé". A shorter text comes back whole.
std::string cut_to_characters(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size(); ++at) {
        const bool starts = (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
        if (starts && seen++ == count) break;
    }
    return std::string(text.substr(0, at));
}

std::int64_t wrap_width(const font::Font& font, std::string_view text) {
    std::int64_t width = 0;
    // The cast makes bytes above 127 positive glyph numbers where char is signed.
    for (const char c : text)
        width += c == ' ' ? 7 : font.glyph_advance(static_cast<std::uint8_t>(c));
    return width;
}

// Runs of blanks count as one break and leave no empty words. The words are views into `text`,
// which has to outlive them.
std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    constexpr std::string_view kBlank = " \t\n\r\f\v";
    std::size_t at = text.find_first_not_of(kBlank);
    while (at != std::string_view::npos) {
        // The last word has no blank after it; the search then gives npos, which is held to the
        // end of the text, and the next search from there ends the loop.
        const std::size_t end = std::min(text.find_first_of(kBlank, at), text.size());
        words.push_back(text.substr(at, end - at));
        at = text.find_first_not_of(kBlank, end);
    }
    return words;
}

}  // namespace

// ---- Public ------------------------------------------------------------------------------

std::uint8_t Row::slot() const {
    // Gives the row's place in the arrays of edited values. Extras use their catalogue index and
    // mod rows count up from kFirstModSlot. Each other kind has a single row, placed by the number
    // of its RowKind, so reordering that enum would part these slots from constants such as
    // kWindowSlot that page_state fills.
    switch (kind) {
        case RowKind::Extra:
            return index;
        case RowKind::ModSlot:
            return static_cast<std::uint8_t>(kFirstModSlot + index);
        default:
            return static_cast<std::uint8_t>(31 + static_cast<std::uint8_t>(kind));
    }
}

// Compares just the fields that mean something for the kind, so leftovers in the others do not
// make two ids differ. Of value boxes, only extras and mod slots need their index compared; the
// remaining kinds have one row each.
bool operator==(const WidgetId& l, const WidgetId& r) {
    if (l.kind != r.kind) return false;
    switch (l.kind) {
        case WidgetKind::Tab:
        case WidgetKind::PageButton:
        case WidgetKind::ScrollArea:
            return l.a == r.a;
        case WidgetKind::ValueBox: {
            const auto kind = static_cast<RowKind>(l.a);
            return l.a == r.a &&
                   ((kind != RowKind::Extra && kind != RowKind::ModSlot) || l.b == r.b);
        }
        case WidgetKind::Item:
        case WidgetKind::KeyRow:
            return l.index == r.index;
        default:
            return true;
    }
}

// General, Interface, Sound and Gameplay fall to the default case and are shown whatever the
// context says. On a touch platform the Keys page gives way to Touch.
bool page_shown(const Context& c, std::uint8_t page) {
    switch (page) {
        case kMods:
            return !c.mods.empty();
        case kKeys:
            return !c.touch_platform;
        case kTouch:
            return c.touch_platform || c.touch_in_use;
        case kController:
            return c.controller_in_use;
        default:
            return page < kPageCount;
    }
}

// The pages come in ascending order, which is also the order of the tabs.
std::vector<std::uint8_t> shown_pages(const Context& context) {
    std::vector<std::uint8_t> pages;
    for (std::uint8_t p = 0; p < kPageCount; ++p)
        if (page_shown(context, p)) pages.push_back(p);
    return pages;
}

// The one place that decides which rows a page has and in what order. Layout, drawing and
// row_place all ask it, so a row's position means the same to each of them.
std::vector<Row> page_rows(const Context& c, std::uint8_t page) {
    std::vector<Row> rows;
    const auto extras_of_page = [&] {
        for (std::uint8_t i = 0; i < extras::kCount; ++i)
            if (kExtraPage[i] == page) rows.push_back({RowKind::Extra, i});
    };
    if (page == kGeneral) {
        if (!c.touch_platform) rows.push_back({RowKind::Window, 0});
        extras_of_page();
        if (!c.touch_platform) rows.push_back({RowKind::MouseLock, 0});
        rows.push_back({RowKind::IntroVideo, 0});
        rows.push_back({RowKind::UpdateCheck, 0});
    } else if (page == kMods) {
        // The slots appear all together or not at all; without installed mods there is nothing to
        // put in them.
        if (!c.mods.empty())
            for (std::uint8_t i = 0; i < kModSlots; ++i) rows.push_back({RowKind::ModSlot, i});
    } else if (page != kKeys) {
        extras_of_page();
    }
    return rows;
}

// A page number out of range gives an empty text, here and in page_description.
std::string_view page_title(std::uint8_t page) {
    return page < kPageCount ? kPages[page].title : "";
}

std::string_view page_description(std::uint8_t page) {
    return page < kPageCount ? kPages[page].description : "";
}

std::string row_label(Row row) {
    switch (row.kind) {
        case RowKind::Extra:
            return std::string(extras::catalogue()[row.index].title);
        case RowKind::Window:
            return "Window";
        case RowKind::MouseLock:
            return "Mouse lock";
        case RowKind::IntroVideo:
            return "Intro video";
        case RowKind::UpdateCheck:
            return "Check for updates";
        case RowKind::ModSlot:
            // The remainder keeps an index past the last slot inside the table.
            return std::string(kModRowLabels[row.index % kModSlots]);
    }
    return {};
}

// Answers for a row by itself, without a context, so the page it names may be one that is hidden
// at the moment.
std::uint8_t row_page(Row row) {
    switch (row.kind) {
        case RowKind::Extra:
            return row.index < extras::kCount ? kExtraPage[row.index] : std::uint8_t{kGeneral};
        case RowKind::ModSlot:
            return kMods;
        default:
            return kGeneral;
    }
}

// Applies only to extras with the Rules scope, and only during a game. open_list and step_value
// both ask it, and draw_rows greys the row out by it.
bool row_locked(const Context& context, Row row) {
    return context.in_game && row.kind == RowKind::Extra && is_rule_extra(row.index);
}

std::string mod_label(const mods::ModInfo& mod) {
    std::string label = mod.name.empty() ? mod.folder_name : mod.name;
    if (!mod.version.empty()) label += " " + mod.version;
    // A label of 24 characters stays whole; one of 25 or more keeps 22 and gets two dots, so the
    // result is never longer than 24.
    if (utf8::length(label) >= 25) label = cut_to_characters(label, 22) + "..";
    return label;
}

// Lists the values the row offers now, which depend on the installed mods and on the devices
// present. It can come back empty, so callers check before they index it.
std::vector<extras::Choice> row_choices(const SettingsScreen& screen, Row row) {
    const std::uint8_t current = screen.edits.values[row.slot()];
    std::vector<extras::Choice> choices =
        extras::value_choices(static_cast<std::uint8_t>(row.kind), row.index, current);
    const Context& c = screen.context;
    if (row.kind == RowKind::ModSlot) {
        // Mod values start at 1 because 0 is no mod, and a value is a single byte. The limit lets
        // k reach 254, which gives 255, the largest value that fits.
        for (std::size_t k = 0; k < c.mods.size() && k < 255; ++k)
            choices.push_back({static_cast<std::uint8_t>(k + 1), mod_label(c.mods[k])});
    } else if (row.kind == RowKind::Extra && row.index == kControls) {
        // A device that is missing is not offered, even if it is the value in use. The edited
        // value itself stays until the player changes it, and extra_help adds a remark about it.
        std::erase_if(choices,
                      [&](const extras::Choice& choice) { return device_absent(c, choice.value); });
    }
    return choices;
}

// Gives 0 both when the value is not among the choices and when there are none, so a caller must
// test for an empty list before using the result as an index.
std::size_t current_choice(const SettingsScreen& screen, Row row,
                           std::span<const extras::Choice> choices) {
    const std::uint8_t current = screen.edits.values[row.slot()];
    const auto it = std::ranges::find(choices, current, &extras::Choice::value);
    return it == choices.end() ? 0 : static_cast<std::size_t>(it - choices.begin());
}

namespace {

// The casts are needed because std::tolower is undefined for negative values other than EOF, which
// a signed char can hold. Names of different lengths are unequal.
bool same_name(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

SettingsEdits page_state(const Settings& settings, const extras::ExtraValues& live, bool no_intro,
                         bool no_update_check) {
    SettingsEdits edits;
    edits.key_lines = settings.key_map.lines;
    // The extras come from the live values and not from settings.extras, so the page shows what is
    // in effect. They fill the slots from 0 up, matching Row::slot.
    std::ranges::copy(live, edits.values.begin());
    edits.values[kWindowSlot] = settings.fullscreen;
    edits.values[kMouseLockSlot] = settings.mouse_lock;
    // The two flags show their option as off even when the settings have it on. Nothing is marked
    // as touched here, so such a value can be told apart from one the player chose.
    edits.values[kIntroVideoSlot] = (settings.bits & kIntroVideoBit) != 0 && !no_intro;
    edits.values[kUpdateCheckSlot] = settings.update_check && !no_update_check;
    return edits;
}

// Fills the slots from the enabled names in order. A name that is not installed is passed over
// without a gap: enabled A, X, B with B and A installed gives the slots 2 and 1. Slots past the
// last match are not cleared, so the page should start with them at 0. `installed` has to be in
// the order of the context's mods, because row_choices numbers them the same way.
void select_mods(SettingsEdits& page, std::span<const std::string> enabled,
                 std::span<const mods::ModInfo> installed) {
    page.mod_names.clear();
    // Folder names in the same order as the numbers, so that slot value k stands for mod_names[k -
    // 1].
    for (const mods::ModInfo& mod : installed) page.mod_names.push_back(mod.folder_name);
    std::size_t filled = 0;
    for (const std::string& name : enabled) {
        if (filled == kModSlots) break;
        const auto it = std::ranges::find_if(
            installed, [&](const mods::ModInfo& m) { return same_name(m.folder_name, name); });
        if (it == installed.end()) continue;
        page.values[kFirstModSlot + filled++] =
            static_cast<std::uint8_t>(it - installed.begin() + 1);
    }
}

// Parses the edited lines and not the stored key map, so the result reflects changes that have not
// been saved.
KeysState keys_state(const SettingsEdits& page) {
    return {keymap::parse(page.key_lines).map, keymap::actions()};
}

SettingsEdits copy_page_state(const SettingsScreen& screen) { return screen.edits; }

SettingsScreen::SettingsScreen(const Settings& settings, const extras::ExtraValues& live,
                               Context context_in, bool no_intro, bool no_update_check)
    : context(std::move(context_in)), edits(page_state(settings, live, no_intro, no_update_check)) {
    // Uses the member `context`, because the parameter has been moved from by now. The mods are
    // selected after page_state has set up the other slots.
    select_mods(edits, settings.mods, context.mods);
    KeysState keys = keys_state(edits);
    key_map = std::move(keys.key_map);
    key_rows = std::move(keys.key_rows);
}

// While a list is open its items are the only widgets, so nothing underneath it can be hovered or
// clicked.
std::vector<Widget> layout(const SettingsScreen& screen) {
    if (!screen.list) return page_layout(screen);
    std::vector<Widget> items;
    for (std::size_t k = 0; k < screen.list->items.size(); ++k)
        items.push_back(
            {WidgetId::item(static_cast<std::uint32_t>(k)), item_rect(*screen.list, k)});
    return items;
}

// Always works from the page itself, even while a list covers it. Key rows and scroll areas are
// left out, so that Tab passes the whole key list in one step.
std::vector<WidgetId> focus_order(const SettingsScreen& screen) {
    std::vector<WidgetId> order;
    for (const Widget& w : page_layout(screen)) {
        if (w.id.kind == WidgetKind::KeyRow || w.id.kind == WidgetKind::ScrollArea) continue;
        // The key list has no widget of its own in the layout, so its stop is put in just before
        // the Reset keys button.
        if (w.id == WidgetId::page_button(kResetKeysButton))
            order.push_back(WidgetId::of(WidgetKind::KeyList));
        order.push_back(w.id);
    }
    return order;
}

// Handles one frame in a fixed order: hover, press, wheel, release, keys. The press comes before
// the release so that a click that begins and ends within one frame still counts.
Result input(SettingsScreen& screen, const FrameInput& frame) {
    // The layout is taken once, before any change, so press and release in this frame are judged
    // by the same widgets.
    const std::vector<Widget> widgets = layout(screen);
    const std::optional<WidgetId> under =
        frame.in_window ? menuscreen::first_area<WidgetId>(widgets, frame.x, frame.y)
                        : std::nullopt;
    if (under != screen.hover) {
        screen.hover = under;
        screen.redraw = true;
    }
    if (frame.pressed) press(screen, under);
    const bool over_list =
        under && (under->kind == WidgetKind::KeyRow || under->kind == WidgetKind::ScrollArea);
    if (frame.wheel != 0 && screen.page == kKeys && !screen.list && over_list) {
        // The value is widened before it is negated, so the lowest value of a narrower type cannot
        // overflow.
        key_editor::scroll_by(screen, -std::int64_t{frame.wheel});
        screen.redraw = true;
    }
    if (frame.released) {
        // Cleared on each release, even one away from the widget, so no button stays held down.
        const std::optional<WidgetId> was = std::exchange(screen.pressed, std::nullopt);
        if (was) screen.redraw = true;
        // A widget acts only when it was pressed and released in the same place; sliding off it
        // before letting go calls the click off.
        if (was && under == was)
            if (const Result r = activate(screen, *was); r != kStay) return r;
    }
    // The first key that leaves the screen ends the loop, and later keys of the frame are dropped.
    for (const sdl::InputKey& key : frame.keys)
        if (const Result r = key_event(screen, key, frame); r != kStay) return r;
    return kStay;
}

// Chooses the text by priority: on the Keys page the key editor's own, then that of the hovered
// widget, then the row of an open list, and last the focused widget. A hovered list item has no
// help, so it falls through to the focus, which a click on a value box has put on that box.
std::string help_text(const SettingsScreen& screen) {
    if (screen.page == kKeys)
        if (std::optional<std::string> text = key_editor::help_text(screen)) return *text;
    if (screen.hover && screen.hover->kind != WidgetKind::Item)
        return widget_help(screen, *screen.hover);
    if (screen.list && !screen.hover)
        return widget_help(screen, WidgetId::value_box(screen.list->row));
    return widget_help(screen, screen.focus);
}

std::vector<std::string> wrap_text(const font::Font& font, std::string_view text, Rect box) {
    // A space counts 7 pixels, every other byte its glyph's advance.
    std::vector<std::string> lines =
        hud::wrap_words(words_of(text), box.w,
                        [&](std::string_view candidate) { return wrap_width(font, candidate); });

    // At least one line is kept, even in a box lower than 14 pixels. The help box of 56 holds
    // four.
    const std::size_t fit = std::max<std::size_t>(1, box.h / 14);
    if (lines.size() <= fit) return lines;
    lines.resize(fit);
    // The dots are made room for, so that they show inside the box.
    std::string& last = lines.back();
    const auto width = static_cast<std::int32_t>(box.w);
    // A last line that already ends in dots is only fitted to the width. Any other line is first
    // shortened by the width of the dots and then gets them.
    if (last.ends_with("..."))
        last = hud::text_layout(font, last, width);
    else
        last = hud::text_layout(
                   font, last, width - static_cast<std::int32_t>(hud::caption_width(font, "..."))) +
               "...";
    return lines;
}

// Later parts cover earlier ones, so the panel comes first and an open list last, above the rows
// and the help.
void screen(const SettingsScreen& state, RgbaPicture& picture, const menuscreen::MenuSkin& skin) {
    draw_panel(picture, skin);
    draw_tabs(state, picture, skin);
    if (state.page == kKeys)
        key_editor::draw(state, picture, skin);
    else
        draw_rows(state, picture, skin);
    draw_page_texts(state, picture, skin);
    draw_lines(picture, skin, help_text(state), kHelpBox);
    draw_bottom_buttons(state, picture, skin);
    if (state.list) draw_list(state, picture, skin);
}

Context context_of(const core::Core& core, bool in_game) {
    Context c;
    // Without storage the list stays empty, which hides the Mods page and its rows.
    if (core.storage) c.mods = core.storage->mods();
    c.game_files = gamemenu::game_files_info(core.args);
    c.touch_platform = core.touch_platform;
    const std::uint8_t mode = core.touch_control_mode();
    // Mode 2 is touch, 3 the controller and 4 both, the same numbers device_absent tests in the
    // `controls` value.
    c.touch_in_use = mode == 2 || mode == 4;
    c.controller_in_use = mode == 3 || mode == 4;
    // The core counts no pads: one in use is the one known to be there.
    c.controller_present = c.controller_in_use;
    // A touch device counts as present on a touch platform, once a real touch has been seen, or
    // when touch is emulated.
    c.touch_present = core.touch_platform || core.real_touch_seen || core.options.touch_emulation;
    c.mouse_present = !core.touch_platform;
    c.in_game = in_game;
    return c;
}

}  // namespace kh::settings

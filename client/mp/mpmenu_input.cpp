/*
 * Turns one frame of pointer and keyboard input into state changes on the multiplayer menu. A
 * frame polls the connection workers, resolves the pointer against the areas now clickable, then
 * feeds keys either to a text field or to the menu. Clicks, Return, Space and hotkeys all meet in
 * activate, which acts on one target, so a new control needs a case there as well as entries in
 * hit_targets and focus_order. Popup, dialog and page are checked in that order nearly throughout,
 * so the topmost layer takes the input. Any result other than Stay ends the frame at once.
 */
#include "client/mp/mpmenu_input.h"

#include <algorithm>
#include <cctype>

#include "client/mp/mpmenu_connect.h"
#include "client/mp/text_field.h"

namespace kh::menu {

using mpmenu::MenuTarget;

// Press and release are matched across frames through the caller's pressed value: a target is
// activated only when the button comes up over the same target it went down on. Dragging off and
// releasing elsewhere activates nothing. The hover is rebuilt from scratch each call, so it is
// none when the pointer is outside or over no area.
PointerOutcome track_pointer(MenuTarget& hover, MenuTarget& pressed,
                             std::span<const HitTarget> targets, const mp::MenuInput& input) {
    const MenuTarget old_hover = hover;
    const MenuTarget old_pressed = pressed;
    hover = MenuTarget::none();
    if (input.pointer_in) {
        const auto x = static_cast<float>(input.pointer_x);
        const auto y = static_cast<float>(input.pointer_y);
        hover = menuscreen::first_area(targets, x, y).value_or(MenuTarget::none());
    }
    PointerOutcome outcome;
    // Down is handled before up, so a click that begins and ends within one frame still activates
    // its target.
    if (input.button_down) {
        pressed = hover;
        outcome.pressed_now = hover;
    }
    if (input.button_up) {
        const MenuTarget former = pressed;
        pressed = MenuTarget::none();
        if (!former.is_none() && hover == former) outcome.activated = former;
    }
    // Compares only the end state with the start state. A click completed in one frame can leave
    // both equal, so redrawing after it relies on activate setting dirty.
    outcome.changed = !(hover == old_hover) || !(pressed == old_pressed);
    return outcome;
}

MenuTarget focus_step(std::span<const MenuTarget> order, const MenuTarget& current,
                      bool backwards) {
    return menuscreen::cycle_focus(order, current, backwards);
}

std::optional<mpmenu::MenuButton> hotkey_button(std::span<const mpmenu::MenuButton> buttons,
                                                char letter) {
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, which a plain char can hold.
    const auto upper = [](char c) { return std::toupper(static_cast<unsigned char>(c)); };
    // The first enabled match wins, so the order of the buttons settles a shared hotkey. Disabled
    // buttons are passed over.
    for (const mpmenu::MenuButton& b : buttons)
        if (b.enabled && b.hotkey && upper(*b.hotkey) == upper(letter)) return b;
    return std::nullopt;
}

}  // namespace kh::menu

namespace kh::mpmenu {

namespace {

using sdl::InputKey;
using sdl::KeyKind;
using T = MpTarget;

// Rows of the game list shown at once. Selection scrolling, paging, wheel limits and hit areas all
// use it, so they stay in step.
constexpr std::uint64_t kVisibleRows = 7;

bool is_stay(const MpResult& result) { return std::holds_alternative<Stay>(result); }

bool name_entry(const MpMenu& menu) {
    return std::holds_alternative<dialog::NameEntry>(menu.dialog);
}

bool in_order(const std::vector<MenuTarget>& order, MenuTarget t) {
    return std::ranges::find(order, t) != order.end();
}

void back_to_methods(MpMenu& menu) {
    close_beacon(menu);
    go_to(menu, 1, T::MethodList);
}

// Backing out depends on why the box was opened. With proceed false, the classic path, the whole
// menu is left; with proceed true, the enhanced connect path, the connection is reset and the
// method list returns. The flag is read first because replacing the dialog destroys it.
MpResult escape_name_box(MpMenu& menu) {
    const bool proceed = std::get<dialog::NameEntry>(menu.dialog).proceed;
    menu.dialog = dialog::None{};
    menu.dirty = true;
    if (!proceed) return Leave{};
    reset_connection(menu);
    back_to_methods(menu);
    return Stay{};
}

// Only raises the canceling flag; the connecting box stays open after this call.
void cancel_probe(MpMenu& menu) {
    if (auto* box = std::get_if<dialog::Connecting>(&menu.dialog)) box->canceling = true;
    menu.dirty = true;
}

// The selection moved to `to` (clamped) and the visible rows following it.
void select_game(MpMenu& menu, std::int64_t to) {
    const auto last = static_cast<std::int64_t>(menu.games.size()) - 1;
    // An empty list gives last = -1, so the upper bound is raised to 0 to keep the clamp range
    // valid, and selected becomes 0.
    menu.selected = static_cast<std::uint64_t>(
        std::clamp<std::int64_t>(to, 0, std::max<std::int64_t>(last, 0)));
    // Scrolls by the least amount that keeps the selection visible. With first_row 0 and a move to
    // row 9, first_row becomes 9 - 6 = 3 and rows 3 to 9 show. The subtraction cannot wrap, as
    // selected is at least 7 in that branch.
    if (menu.selected < menu.first_row) menu.first_row = menu.selected;
    if (menu.selected >= menu.first_row + kVisibleRows)
        menu.first_row = menu.selected - (kVisibleRows - 1);
    menu.dirty = true;
}

// Direct IP takes two presses: the first, on page 1, opens the address page, and the second, on
// page 2, copies the typed fields into the choices. In enhanced mode the name box then comes up
// and name_ok makes the connection; in classic mode the name box was shown when the mode was
// picked, so the connection starts here.
MpResult press_connect(MpMenu& menu, Instant now) {
    if (menu.choices.method == kBattleNet) return Stay{};
    if (menu.choices.method == kDirectIp && menu.page == 1) {
        close_beacon(menu);
        go_to(menu, 2, T::Connect);
        return Stay{};
    }
    if (menu.page == 2) {
        menu.choices.address = menu.address_field.text;
        menu.choices.port = menu.port_field.text;
    }
    if (menu.enhanced) {
        open_name_box(menu, true);
        return Stay{};
    }
    return connect(menu, now);
}

MpResult name_ok(MpMenu& menu, Instant now) {
    // An empty name is refused by doing nothing, which leaves the box open.
    if (!name_entry(menu) || menu.name_field.text.empty()) return Stay{};
    const bool proceed = std::get<dialog::NameEntry>(menu.dialog).proceed;
    menu.choices.name = menu.name_field.text;
    menu.dialog = dialog::None{};
    menu.dirty = true;
    if (proceed) return connect(menu, now);
    back_to_methods(menu);
    return Stay{};
}

void open_mode_popup(MpMenu& menu) {
    // Row order carries meaning: popup_key and activate both read row 1 as kAnswer and any other
    // row as kCall. The anchor repeats the ModeButton rectangle in hit_targets, so the two must
    // move together.
    menu.popup = MpPopup{{"Call", "Answer"}, {90, 364, 96, 24}, menu.choices.mode};
}

void choose_method_row(MpMenu& menu, std::uint64_t row) {
    const std::vector<std::uint8_t> methods = listed_methods(menu);
    // A row past the end keeps the present method. Focus goes to the list as a whole because
    // single rows are not part of focus_order.
    if (row < methods.size()) menu.choices.method = methods[row];
    menu.focus = target(T::MethodList);
}

// While the popup is open it swallows every key, including those it has no use for.
MpResult popup_key(MpMenu& menu, InputKey key) {
    MpPopup& popup = *menu.popup;
    const std::uint64_t last = popup.rows.empty() ? 0 : popup.rows.size() - 1;
    switch (key.kind) {
        case KeyKind::Return:
        case KeyKind::KeypadEnter:
        case KeyKind::Space:
            // The highlight must be read before the reset, since popup refers into the object that
            // the reset destroys.
            menu.choices.mode = popup.highlighted == 1 ? kAnswer : kCall;
            menu.popup.reset();
            break;
        case KeyKind::Up:
            if (popup.highlighted > 0) --popup.highlighted;
            break;
        case KeyKind::Down:
            popup.highlighted = std::min(popup.highlighted + 1, last);
            break;
        case KeyKind::Home:
            popup.highlighted = 0;
            break;
        case KeyKind::End:
            popup.highlighted = last;
            break;
        case KeyKind::Escape:
            menu.popup.reset();
            break;
        default:
            break;
    }
    menu.dirty = true;
    return Stay{};
}

// Dialogs limit which letters count: C cancels a connection attempt, O confirms a message, and any
// other open box ignores letters. Those two are compared as capitals, while page hotkeys go
// through hotkey_button and match either case.
MpResult letter_key(MpMenu& menu, char letter, Instant now) {
    if (std::holds_alternative<dialog::Connecting>(menu.dialog))
        return letter == 'C' ? activate(menu, target(T::Cancel), now) : Stay{};
    if (std::holds_alternative<dialog::Message>(menu.dialog))
        return letter == 'O' ? activate(menu, target(T::MessageOk), now) : Stay{};
    if (menu.box_open()) return Stay{};
    const std::vector<MenuButton> list = buttons(menu);
    const auto found = menu::hotkey_button(list, letter);
    if (!found) return Stay{};
    menu.focus = found->target;
    menu.dirty = true;
    return activate(menu, found->target, now);
}

// What Return does with the focus: on a page, the lists and fields stand for the page's
// main button.
MenuTarget return_target(const MpMenu& menu) {
    const MpTarget id = menu.focus.id;
    // Return in the name field confirms the box, while on Cancel it still cancels.
    if (name_entry(menu)) return id == T::NameField ? target(T::NameOk) : menu.focus;
    if (menu.box_open()) return menu.focus;
    if (id == T::MethodList || id == T::MethodRow || id == T::AddressField || id == T::ModeButton ||
        id == T::PortField)
        return target(T::Connect);
    if (id == T::GameList || id == T::GameRow) return target(T::JoinGame);
    return menu.focus;
}

// Peels off one layer at a time: the name box, the connecting box, any other box, then the page.
// Page 3 ignores Escape and is left through Disconnect instead; pages 0 and 1 leave the menu.
MpResult escape_key(MpMenu& menu, Instant now) {
    if (name_entry(menu)) return escape_name_box(menu);
    if (std::holds_alternative<dialog::Connecting>(menu.dialog)) {
        cancel_probe(menu);
        return Stay{};
    }
    if (menu.box_open()) {
        menu.dialog = dialog::None{};
        menu.dirty = true;
        return Stay{};
    }
    switch (menu.page) {
        case 4:
            return activate(menu, target(T::CancelWait), now);
        case 3:
            return Stay{};
        case 2:
            back_to_methods(menu);
            return Stay{};
        default:
            return Leave{};
    }
}

bool list_key(MpMenu& menu, KeyKind kind) {
    if (menu.page != 3 || menu.box_open() || menu.games.empty()) return false;
    const auto at = static_cast<std::int64_t>(menu.selected);
    const auto last = static_cast<std::int64_t>(menu.games.size()) - 1;
    const auto page = static_cast<std::int64_t>(kVisibleRows);
    // Targets may fall outside the list, since select_game clamps them: PageUp from row 3 asks for
    // -4 and lands on row 0. Signed values are used so that this does not wrap.
    switch (kind) {
        case KeyKind::Up:
            select_game(menu, at - 1);
            return true;
        case KeyKind::Down:
            select_game(menu, at + 1);
            return true;
        case KeyKind::Home:
            select_game(menu, 0);
            return true;
        case KeyKind::End:
            select_game(menu, last);
            return true;
        case KeyKind::PageUp:
            select_game(menu, at - page);
            return true;
        case KeyKind::PageDown:
            select_game(menu, at + page);
            return true;
        default:
            return false;
    }
}

// The field a typed event goes to at this moment, if any.
mp::TextField* typing_field(MpMenu& menu) {
    // An open popup blocks typing even when a field holds the focus.
    if (menu.popup) return nullptr;
    // The name box takes text whatever has the focus, so typing works while the focus is still on
    // its OK button.
    if (name_entry(menu)) return &menu.name_field;
    if (menu.box_open() || menu.page != 2) return nullptr;
    if (menu.focus.id == T::AddressField) return &menu.address_field;
    if (menu.focus.id == T::PortField) return &menu.port_field;
    return nullptr;
}

MpResult typed_keys(MpMenu& menu, const mp::MenuInput& input, std::uint8_t& nav, Instant now) {
    for (const mp::TypedEvent& event : input.typed) {
        menu.dirty = true;
        // Focus movement gets the key first, then the field, and only what the field hands back
        // reaches on_key.
        if (event.is_key && navigate(menu, nav, event.key)) continue;
        // Looked up again for each event, because an earlier one in the same frame may have moved
        // the focus or changed the dialog. Once no field is active, the remaining typed events are
        // dropped unless navigate takes them.
        mp::TextField* field = typing_field(menu);
        if (!field) continue;
        const std::optional<InputKey> passed = field->handle_key(event, input.ctrl_or_alt);
        if (!passed) continue;
        MpResult result = on_key(menu, *passed, input.shift, now);
        if (!is_stay(result)) return result;
    }
    return Stay{};
}

MpResult pressed_keys(MpMenu& menu, const mp::MenuInput& input, std::uint8_t& nav, Instant now) {
    for (const InputKey& key : input.keys) {
        menu.dirty = true;
        // After one successful step nav holds 2, so a later arrow key in the same frame falls
        // through to on_key instead of moving the focus again.
        if (navigate(menu, nav, key)) continue;
        MpResult result = on_key(menu, key, input.shift, now);
        if (!is_stay(result)) return result;
    }
    return Stay{};
}

void pointer_press(MpMenu& menu, const menu::PointerOutcome& outcome, bool button_down) {
    // A press that hits no area closes an open popup. As hit_targets offers only popup rows while
    // one is open, this covers clicks anywhere outside it, and the control beneath is not
    // triggered.
    if (outcome.pressed_now.is_none()) {
        if (!button_down) return;
        if (menu.popup) menu.dirty = true;
        menu.popup.reset();
        menu.pressed = MenuTarget::none();
        return;
    }
    if (outcome.pressed_now.id != T::PopupRow && menu.popup) {
        menu.popup.reset();
        menu.dirty = true;
    }
    // Rows do not take the focus on press. Method and game rows hand it to their list on
    // activation instead.
    if (outcome.pressed_now.is_row()) return;
    if (in_order(focus_order(menu), outcome.pressed_now)) {
        menu.focus = outcome.pressed_now;
        menu.dirty = true;
    }
}

void scroll_games(MpMenu& menu, std::int32_t wheel) {
    if (wheel == 0 || menu.page != 3 || menu.box_open()) return;
    const auto n = static_cast<std::int64_t>(menu.games.size());
    // The highest first row that still fills the view: 10 games give 3, and 7 or fewer give 0. A
    // positive wheel value scrolls towards the top. The selection stays put and may leave the view
    // until select_game next runs.
    const std::int64_t top = std::max<std::int64_t>(n - static_cast<std::int64_t>(kVisibleRows), 0);
    menu.first_row = static_cast<std::uint64_t>(
        std::clamp<std::int64_t>(static_cast<std::int64_t>(menu.first_row) - wheel, 0, top));
    menu.dirty = true;
}

MpResult frame_step(MpMenu& menu, const mp::MenuInput& input, Instant now) {
    // Polling runs first because it may change the menu, and the hit areas below must be built
    // from the state that results.
    MpResult polled = poll_workers(menu, now);
    if (!is_stay(polled)) return polled;
    const std::vector<menu::HitTarget> targets = hit_targets(menu);
    const menu::PointerOutcome outcome =
        menu::track_pointer(menu.hover, menu.pressed, targets, input);
    if (outcome.changed) menu.dirty = true;
    pointer_press(menu, outcome, input.button_down);
    if (!outcome.activated.is_none()) {
        MpResult result = activate(menu, outcome.activated, now);
        if (!is_stay(result)) return result;
    }
    scroll_games(menu, input.wheel);
    std::uint8_t nav = input.nav_direction;
    // Evaluated after the pointer step, so a click into a field already routes this frame's keys
    // to it. The conditions mirror typing_field and must change along with it. Only one of the two
    // input lists is read in a frame.
    const bool field_active =
        !menu.popup &&
        (name_entry(menu) || (!menu.box_open() && menu.page == 2 &&
                              (menu.focus.id == T::AddressField || menu.focus.id == T::PortField)));
    return field_active ? typed_keys(menu, input, nav, now) : pressed_keys(menu, input, nav, now);
}

void add_button_targets(std::vector<menu::HitTarget>& targets,
                        const std::vector<MenuButton>& list) {
    for (const MenuButton& b : list)
        if (b.enabled) targets.push_back({b.target, b.rect});
}

}  // namespace

MpResult update(MpMenu& menu, const mp::MenuInput& input, Instant now) {
    MpResult result = frame_step(menu, input, now);
    // The beacon is closed on every way out of the menu, so the individual handlers that return
    // Leave or another final result need not do it.
    if (!is_stay(result)) close_beacon(menu);
    return result;
}

MpResult update(MpMenu& menu, const mp::MenuInput& input) {
    return update(menu, input, Clock::now());
}

std::vector<menu::HitTarget> hit_targets(const MpMenu& menu) {
    std::vector<menu::HitTarget> targets;
    // A popup or dialog returns only its own areas, which is what keeps the page beneath it from
    // being clicked.
    if (menu.popup) {
        const auto layout =
            menuscreen::text_box_layout(menu.popup->anchor, menu.popup->rows.size());
        for (std::size_t i = 0; i < layout.rows.size(); ++i)
            targets.push_back({target(T::PopupRow, i), layout.rows[i]});
        return targets;
    }
    if (name_entry(menu))
        return {{target(T::NameOk), {198, 340, 106, 28}},
                {target(T::Cancel), {332, 340, 106, 28}},
                {target(T::NameField), kNameFieldRect}};
    if (std::holds_alternative<dialog::Connecting>(menu.dialog))
        return {{target(T::Cancel), {268, 348, 106, 28}}};
    if (std::holds_alternative<dialog::Message>(menu.dialog))
        return {{target(T::MessageOk), {268, 348, 106, 28}}};
    add_button_targets(targets, buttons(menu));
    if (menu.page == 1) {
        // Rows are 18 units apart, so row 2 starts at 197 + 36 = 233. The payload is an index into
        // listed_methods, as choose_method_row expects.
        for (std::size_t i = 0; i < listed_methods(menu).size(); ++i)
            targets.push_back(
                {target(T::MethodRow, i), {61, 197 + 18 * static_cast<std::int32_t>(i), 238, 18}});
    } else if (menu.page == 2) {
        targets.push_back({target(T::AddressField), kAddressFieldRect});
        targets.push_back({target(T::ModeButton), {90, 364, 96, 24}});
        targets.push_back({target(T::PortField), kPortFieldRect});
    } else if (menu.page == 3) {
        // The payload is the index in the whole game list, not the position on screen. With
        // first_row 3, the top row at y 211 carries 3 and the seventh, at y 331, carries 9.
        for (std::uint64_t k = 0; k < kVisibleRows && menu.first_row + k < menu.games.size(); ++k)
            targets.push_back({target(T::GameRow, menu.first_row + k),
                               {35, 211 + 20 * static_cast<std::int32_t>(k), 238, 20}});
    }
    return targets;
}

// The single place where a target's effect is carried out, whichever input chose it. Dirty is set
// up front, so each case redraws even if nothing else changes.
MpResult activate(MpMenu& menu, MenuTarget t, Instant now) {
    menu.dirty = true;
    switch (t.id) {
        case T::Enhanced:
            menu.enhanced = true;
            // A method this mode does not accept falls back to direct IP. Classic below applies
            // the same rule and also rejects kBattleNet.
            if (menu.choices.method > kLocalNetwork) menu.choices.method = kDirectIp;
            back_to_methods(menu);
            return Stay{};
        case T::Classic:
            menu.enhanced = false;
            if (menu.choices.method == kBattleNet || menu.choices.method > kLocalNetwork)
                menu.choices.method = kDirectIp;
            open_name_box(menu, false);
            return Stay{};
        case T::PreviousMenu:
            // On the address page this goes back one step; on any other page it leaves the menu.
            if (menu.page != 2) return Leave{};
            back_to_methods(menu);
            return Stay{};
        case T::MethodRow:
            choose_method_row(menu, t.payload);
            return Stay{};
        case T::Connect:
            return press_connect(menu, now);
        case T::AddressField:
        case T::PortField:
        case T::NameField:
            menu.focus = target(t.id);
            return Stay{};
        case T::ModeButton:
            open_mode_popup(menu);
            return Stay{};
        case T::PopupRow:
            menu.popup.reset();
            menu.choices.mode = t.payload == 1 ? kAnswer : kCall;
            return Stay{};
        case T::NameOk:
            return name_ok(menu, now);
        // Shared by two boxes: in the name box it backs out, otherwise it asks the connection
        // attempt to cancel.
        case T::Cancel:
            if (name_entry(menu)) return escape_name_box(menu);
            cancel_probe(menu);
            return Stay{};
        case T::MessageOk:
            if (std::holds_alternative<dialog::Message>(menu.dialog)) menu.dialog = dialog::None{};
            return Stay{};
        case T::GameRow:
            select_game(menu, static_cast<std::int64_t>(t.payload));
            menu.focus = target(T::GameList);
            return Stay{};
        case T::JoinGame:
        case T::WatchGame:
            join(menu, t.id == T::WatchGame, now);
            return Stay{};
        case T::CreateGame:
            return create_game(menu);
        case T::Disconnect:
            reset_connection(menu);
            return Leave{};
        // Drops the pending join and returns to the game list without resetting the connection,
        // unlike Disconnect.
        case T::CancelWait:
            menu.join_wait.reset();
            go_to(menu, 3, T::GameList);
            return Stay{};
        default:
            return Stay{};
    }
}

MpResult on_key(MpMenu& menu, InputKey key, bool shift, Instant now) {
    if (menu.popup) return popup_key(menu, key);
    switch (key.kind) {
        case KeyKind::Letter:
            return letter_key(menu, static_cast<char>(key.code), now);
        case KeyKind::Return:
        case KeyKind::KeypadEnter:
            return activate(menu, return_target(menu), now);
        case KeyKind::Escape:
            return escape_key(menu, now);
        case KeyKind::Tab: {
            const std::vector<MenuTarget> order = focus_order(menu);
            menu.focus = menu::focus_step(order, menu.focus, shift);
            menu.dirty = true;
            return Stay{};
        }
        case KeyKind::Space: {
            const MpTarget id = menu.focus.id;
            // Space in a text field must not act as a press of the focused control.
            if (id == T::AddressField || id == T::PortField || id == T::NameField) return Stay{};
            return activate(menu, menu.focus, now);
        }
        default:
            list_key(menu, key.kind);
            return Stay{};
    }
}

// Moves the focus with an arrow key when nav_direction agrees with it: 1 for Up, 0 for Down. True
// means the key is used up; false leaves it to the caller.
bool navigate(MpMenu& menu, std::uint8_t& nav_direction, InputKey key) {
    // With the game list focused, arrows must get past this point to reach list_key and move the
    // selection.
    if (menu.popup || menu.focus.id == T::GameList || menu.focus.id == T::GameRow) return false;
    const bool up = key.kind == KeyKind::Up && nav_direction == 1;
    const bool down = key.kind == KeyKind::Down && nav_direction == 0;
    if (!up && !down) return false;
    const std::vector<MenuTarget> order = focus_order(menu);
    menu.focus = menu::focus_step(order, menu.focus, up);
    // 2 matches neither direction, which marks this frame's step as spent.
    nav_direction = 2;
    menu.dirty = true;
    return true;
}

// Gives the Tab and arrow order for the topmost layer, and also decides in pointer_press which
// controls a click may focus.
std::vector<MenuTarget> focus_order(const MpMenu& menu) {
    if (name_entry(menu)) return {target(T::NameOk), target(T::Cancel), target(T::NameField)};
    if (std::holds_alternative<dialog::Connecting>(menu.dialog)) return {target(T::Cancel)};
    if (std::holds_alternative<dialog::Message>(menu.dialog)) return {target(T::MessageOk)};
    switch (menu.page) {
        case 0:
            return {target(T::Enhanced), target(T::Classic), target(T::PreviousMenu)};
        case 1:
            // Connect is left out for this method, in line with press_connect, which ignores it.
            if (menu.choices.method == kBattleNet)
                return {target(T::MethodList), target(T::PreviousMenu)};
            return {target(T::MethodList), target(T::Connect), target(T::PreviousMenu)};
        case 2:
            return {target(T::AddressField), target(T::ModeButton), target(T::PortField),
                    target(T::Connect), target(T::PreviousMenu)};
        case 3: {
            std::vector<MenuTarget> order = {target(T::GameList)};
            // Join and watch are listed only while they apply, so the focus does not step onto
            // them otherwise.
            if (!menu.games.empty()) order.push_back(target(T::JoinGame));
            if (can_watch(menu)) order.push_back(target(T::WatchGame));
            order.push_back(target(T::CreateGame));
            order.push_back(target(T::Disconnect));
            return order;
        }
        case 4:
            return {target(T::CancelWait)};
        default:
            return {};
    }
}

// The proceed flag is kept in the dialog and decides what confirming does: true connects, false
// returns to the method list.
void open_name_box(MpMenu& menu, bool proceed) {
    menu.name_field = mp::TextField::create(11, mp::TextFilter::Name);
    menu.name_field.insert_text(menu.choices.name.empty() ? menu.texts.default_name
                                                          : menu.choices.name);
    menu.dialog = dialog::NameEntry{proceed};
    // Starting on OK lets Return accept the prefilled name at once.
    menu.focus = target(T::NameOk);
    // Forgets a press begun on the page, so its release cannot activate anything now that the box
    // is up.
    menu.pressed = MenuTarget::none();
    menu.dirty = true;
}

}  // namespace kh::mpmenu

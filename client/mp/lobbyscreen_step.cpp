/*
 * Runs the lobby for one frame and turns pointer, pad and key input into changes to the host's
 * room or messages over a joiner's link. update takes network news first, then hands the input to
 * an open scenario picker, or else to the pointer and key steps, which meet in activate and
 * choose_row. The host changes its room and copies the state back for drawing; a joiner sends a
 * message, and its picture follows when the link delivers a new lobby. When an outcome other than
 * Stay is returned, the role is Ended and the room or link has been given up.
 */
#include "client/mp/lobbyscreen_step.h"

#include <algorithm>
#include <utility>

#include "client/core/extras.h"
#include "client/frontend/lobby_extras.h"
#include "client/mp/lobby_texts.h"
#include "client/net/beacon.h"

namespace kh::lobbyscreen {

namespace {

using C = LobbyControl;
using sdl::KeyKind;

// Codes compared with the frame's nav_direction. pad_step writes the third one once it has used
// the move up, so the same move cannot act again.
constexpr std::uint8_t kPendingUp = 1;
constexpr std::uint8_t kPendingDown = 0;
constexpr std::uint8_t kPendingNone = 2;

bool key_is(sdl::InputKey key, KeyKind kind) { return key.kind == kind; }
bool is_enter(sdl::InputKey key) {
    return key_is(key, KeyKind::Return) || key_is(key, KeyKind::KeypadEnter);
}
// Takes the letter in either case. The argument must be a capital from A to Z, since the small
// letter is worked out from it: 'C' - 'A' + 'a' is 'c'.
bool is_letter(sdl::InputKey key, char upper) {
    return key.kind == KeyKind::Letter &&
           (key.code == static_cast<std::uint32_t>(upper) ||
            key.code == static_cast<std::uint32_t>(upper - 'A' + 'a'));
}

// screen.lobby is a copy, so a change to the room shows only after this call. Without a room the
// old copy stays and only the redraw is asked for.
void copy_room(LobbyScreen& screen) {
    if (screen.room) screen.lobby = screen.room->state();
    screen.redraw = true;
}

void show_message(LobbyScreen& screen, std::string text) {
    screen.message = std::move(text);
    // key_input asks the open list before the message, so a list left open would take the keys
    // meant for the box.
    screen.open_list.reset();
    screen.focus = {C::MessageOk, 0};
    screen.redraw = true;
}

// ---- The joiner's link

std::optional<LobbyOutcome> game_starts(LobbyScreen& screen, net::LobbyStart start) {
    // The lobby is over from here on: the link goes, and what the game needs travels in the
    // outcome.
    screen.role = LobbyRole::Ended;
    screen.link.reset();
    // A map received from the host lies at a local path, which replaces the name the host sent,
    // but only if the game starts with the lobby's current map. When the map was found here by its
    // own name, map_source is empty and the name stands.
    if (screen.map_source && screen.lobby && start.setup.map_id == screen.lobby->map_id)
        start.setup.map_name = *screen.map_source;
    StartNetworkGame outcome;
    // The name and rules are copied out before the last line moves the whole start into shared
    // ownership.
    outcome.map = start.setup.map_name;
    outcome.spec = start.setup.rules;
    outcome.start = std::make_shared<net::LobbyStart>(std::move(start));
    return outcome;
}

void map_received(LobbyScreen& screen, net::lobby_event::MapReceived received,
                  const LobbyContext& context) {
    screen.receiving = false;
    screen.redraw = true;
    std::optional<std::string> path;
    if (context.keep_map && screen.lobby)
        path = context.keep_map(screen.lobby->map_name, received.map_id, received.bytes);
    // With no way to keep the map, or when keeping it yields no path, the player gets a message
    // and the host is not told that the map is here.
    if (!path) return show_message(screen, std::string(kNotKept));
    // The id is stored beside the path so that has_lobby_map can recognise this map if the lobby
    // returns to it later.
    screen.kept_map = KeptMap{*path, received.map_id};
    screen.map_source = *path;
    screen.link->send(net::NetMessage::MapStatus{received.map_id, true});
}

std::optional<LobbyOutcome> take_events(LobbyScreen& screen, const LobbyContext& context) {
    std::vector<net::LobbyEvent> events = screen.link->poll();
    // The newest lobby is taken over before the events are handled one by one, because game_starts
    // and map_received compare against or use its map id and name.
    const bool updated = std::ranges::any_of(events, [](const net::LobbyEvent& e) {
        return std::holds_alternative<net::lobby_event::LobbyUpdated>(e);
    });
    if (updated && screen.link->lobby()) {
        screen.lobby = *screen.link->lobby();
        screen.redraw = true;
    }
    for (net::LobbyEvent& event : events) {
        // A start and an ended connection both return at once and drop the events after them,
        // since the link they belong to is gone.
        if (auto* start = std::get_if<net::lobby_event::GameStarts>(&event))
            return game_starts(screen, std::move(start->start));
        if (auto* ended = std::get_if<net::lobby_event::ConnectionEnded>(&event)) {
            screen.role = LobbyRole::Ended;
            screen.link.reset();
            return Leave{std::move(ended->text)};
        }
        if (const auto* progress = std::get_if<net::lobby_event::Progress>(&event)) {
            screen.receiving = true;
            screen.received = progress->received;
            screen.total = progress->total;
            screen.redraw = true;
        } else if (auto* received = std::get_if<net::lobby_event::MapReceived>(&event)) {
            map_received(screen, std::move(*received), context);
        } else if (auto* failed = std::get_if<net::lobby_event::MapFailed>(&event)) {
            screen.receiving = false;
            show_message(screen, std::move(failed->text));
        }
    }
    return std::nullopt;
}

bool has_lobby_map(LobbyScreen& screen, const LobbyContext& context) {
    const net::LobbyState& lobby = *screen.lobby;
    // An empty name means there is no map to look for, so nothing is reported missing or
    // requested.
    if (lobby.map_name.empty()) return true;
    if (context.find_map) {
        const auto found = context.find_map(lobby.map_name);
        // A file of the right name is not enough: its hash must equal the lobby's map id, or the
        // players would load different maps.
        if (found && game::map_hash(found->bytes) == lobby.map_id) {
            // The map can be loaded under the lobby's own name, so an earlier local path must not
            // replace that name when the game starts.
            screen.map_source.reset();
            return true;
        }
    }
    // Next comes the last map received from the host, matched by id alone. Only one is remembered,
    // so an earlier one has to be found by name or requested again.
    if (screen.kept_map && screen.kept_map->map_id == lobby.map_id) {
        screen.map_source = screen.kept_map->path;
        return true;
    }
    return false;
}

void check_map(LobbyScreen& screen, const LobbyContext& context) {
    // Each change of map id is handled once, though update calls this every frame. The stored id
    // starts at 0, so a lobby whose map id is still 0 causes no search and no message.
    if (!screen.lobby || screen.lobby->map_id == screen.checked_map_id) return;
    const std::uint64_t map_id = screen.lobby->map_id;
    screen.checked_map_id = map_id;
    screen.receiving = false;
    const bool has_map = has_lobby_map(screen, context);
    // The host hears the answer whether or not the map is here; map_received sends a second,
    // positive one after a transfer.
    screen.link->send(net::NetMessage::MapStatus{map_id, has_map});
    screen.redraw = true;
    if (has_map) return;
    // Without a place to keep a map a transfer would be of no use, so the player is told that the
    // scenario is missing.
    if (!context.keep_map) return show_message(screen, std::string(kMissingScenario));
    screen.link->request_map(map_id);
    // A total of 0 makes the scenario text say that the map is being asked for, until the first
    // progress event brings real numbers.
    screen.receiving = true;
    screen.received = 0;
    screen.total = 0;
}

// ---- The host's picker

void take_chosen_scenario(LobbyScreen& screen, std::size_t chosen, const LobbyContext& context) {
    const customsetup::ScenarioEntry choice = screen.setup.scenarios[chosen];
    const auto found = context.find_map ? context.find_map(choice.path) : std::nullopt;
    // A scenario that cannot be loaded leaves the room with the map it had.
    if (!found) return;
    const std::uint64_t id = game::map_hash(found->bytes);
    // The room first learns the name, id, description lines and player count, then gets the bytes
    // themselves. Both steps use the same loaded copy, so the id always matches the bytes.
    screen.room->choose_map(game::map_name(choice.path, found->from_file), id,
                            scenario_kind_text(choice), choice.players);
    screen.room->set_map(found->bytes);
    screen.lobby = screen.room->state();
    screen.checked_map_id = id;
}

sdl::GameInput picker_input(const mp::MenuInput& input) {
    sdl::GameInput in;
    in.pressed = input.keys;
    in.pointer_known = input.pointer_in;
    in.x = input.pointer_x;
    in.y = input.pointer_y;
    in.wheel_steps = input.wheel;
    in.left_pressed = input.button_down;
    in.left_released = input.button_up;
    in.shift = input.shift;
    in.ctrl = input.ctrl;
    in.alt = input.alt;
    in.pad_up = input.nav_direction;
    return in;
}

void picker_step(LobbyScreen& screen, const mp::MenuInput& input, const LobbyContext& context) {
    // Remembered before the step, because the picker changes the selection itself and only the
    // comparison afterwards shows that a new scenario was accepted.
    const std::optional<std::size_t> before = screen.setup.selected;
    customsetup::options_step(screen.setup, picker_input(input));
    const std::optional<std::size_t> after = screen.setup.selected;
    // The picker's OK closes it with a new selection; Cancel keeps the old one.
    if (!screen.setup.picker && after && after != before && *after < screen.setup.scenarios.size())
        take_chosen_scenario(screen, *after, context);
    // Reads the picker's flag and clears it in one go, so one change asks for one picker redraw.
    if (std::exchange(screen.setup.changed, false)) screen.picker_redraw = true;
    screen.redraw = true;
}

// ---- Lists

std::uint8_t terrain_row(const setup::TerrainChoice& terrain) {
    // Gives the row in the tileset list: 0 for the map's own, the era plus one for a fixed
    // tileset, 5 for random. The first era, value 0, is therefore row 1.
    if (const auto* fixed = std::get_if<setup::FixedTerrain>(&terrain))
        return static_cast<std::uint8_t>(static_cast<std::uint8_t>(fixed->era) + 1);
    return std::holds_alternative<setup::RandomTerrain>(terrain) ? 5 : 0;
}

// Maps a control to the room's name for its setting. Slot kinds and speed yield nothing here
// because choose_row and set_speed handle them on their own.
std::optional<room::LobbyRow> lobby_row(LobbyControl control) {
    switch (control) {
        case C::RaceChoice:
            return room::LobbyRow::Race;
        case C::FogChoice:
            return room::LobbyRow::Fog;
        case C::CheatsChoice:
            return room::LobbyRow::Cheats;
        case C::ResourcesChoice:
            return room::LobbyRow::Resources;
        case C::TilesetChoice:
            return room::LobbyRow::Terrain;
        case C::LocationChoice:
            return room::LobbyRow::FixedOrder;
        case C::UnitsChoice:
            return room::LobbyRow::OnePeasant;
        case C::ExtrasChoice:
            return room::LobbyRow::Extras;
        case C::ObserverPlacesChoice:
            return room::LobbyRow::ObserverPlaces;
        default:
            return std::nullopt;
    }
}

// Opens the choice list for a control, replacing one already open. An explicit row wins over the
// current setting: slot lists open at row 0, and the extras list reopens at the row just switched.
// The lobby must be known, as option_rows reads it.
void open_list(LobbyScreen& screen, ControlId id, std::optional<std::uint64_t> selected = {}) {
    OptionRows rows = option_rows(screen, id);
    // The extras rows need more room than their button, so the anchor is 280 wide instead of 180.
    // It starts at 304 and ends at 584, the button's own right edge.
    const Rect anchor =
        id.control == C::ExtrasChoice ? Rect{304, 324, 280, 24} : control_rect(screen, id);
    const std::uint64_t shown = selected.value_or(rows.selected);
    screen.open_list = OptionList{id, std::move(rows.rows), anchor, shown};
    screen.redraw = true;
}

bool host_controls(const LobbyScreen& screen) { return is_host(screen) && screen.room; }

void take_line(LobbyScreen& screen) {
    // Taking the text empties the field in the same step, after which the slot shows the lobby's
    // line again. For the host that is already the new line; a joiner sees it once the host's
    // update arrives.
    const std::string text = std::exchange(screen.line.text, {});
    if (host_controls(screen)) {
        screen.room->set_host_line(text);
        copy_room(screen);
    } else if (screen.link) {
        screen.link->send_line(text);
    }
    screen.redraw = true;
}

// Needs a room; the callers test host_controls first.
void set_speed(LobbyScreen& screen, std::uint8_t speed) {
    room::apply_lobby_choices(*screen.room, room::LobbyRow::Speed, speed);
    copy_room(screen);
}

std::optional<LobbyOutcome> start_game(LobbyScreen& screen, std::uint64_t seed) {
    if (!host_controls(screen)) return std::nullopt;
    const auto problem = screen.room->start_problem();
    // This is the one problem the player can run into by pressing the button, so it gets a
    // message. The others leave the lobby as it is.
    if (problem == net::StartProblem::TooMany) {
        show_message(screen, screen.texts.too_many);
        return std::nullopt;
    }
    if (problem) return std::nullopt;
    screen.role = LobbyRole::Ended;
    net::Room room = std::move(*screen.room);
    // Moving out of an optional leaves it engaged, so it is reset to make later tests of
    // screen.room fail.
    screen.room.reset();
    auto started = net::Room::start_from_lobby(std::move(room), static_cast<std::uint32_t>(seed));
    // The room has already been given up at this point, so a failed start ends the lobby with the
    // error as its status instead of returning to it.
    if (!started) return Leave{net::start_error_text(started.error())};
    StartNetworkGame outcome;
    outcome.map = started->setup.map_name;
    outcome.spec = started->setup.rules;
    outcome.start = std::make_shared<net::LobbyStart>(std::move(*started));
    return outcome;
}

void move_focus(LobbyScreen& screen, bool backwards) {
    const std::vector<ControlId> order = focus_order(screen);
    if (order.empty()) return;
    screen.focus =
        menuscreen::cycle_focus(std::span<const ControlId>(order), screen.focus, backwards);
    screen.redraw = true;
}

bool in_order(const LobbyScreen& screen, ControlId id) {
    const std::vector<ControlId> order = focus_order(screen);
    return std::ranges::find(order, id) != order.end();
}

}  // namespace

// ---- Controls

std::vector<LobbyControl> option_controls(const LobbyScreen& screen) {
    // Both the tab order and the click areas are built from this list, which keeps keyboard and
    // pointer in step: a watcher has no option, a joiner with a slot only the race.
    if (!is_host(screen)) {
        if (watches(screen)) return {};
        return {C::RaceChoice};
    }
    std::vector<LobbyControl> controls = {C::RaceChoice,    C::FogChoice,      C::ResourcesChoice,
                                          C::TilesetChoice, C::LocationChoice, C::UnitsChoice};
    if (extras_in_play(screen)) controls.push_back(C::ExtrasChoice);
    controls.push_back(C::ObserverPlacesChoice);
    return controls;
}

// The order in which Tab and the pad walk through the controls, built anew for each use because it
// depends on role, rules and slots. It is empty until a lobby is known. The speed slider is
// absent, as it answers to the pointer only; take_press also uses this list to decide whether a
// press may move the focus.
std::vector<ControlId> focus_order(const LobbyScreen& screen) {
    std::vector<ControlId> order;
    if (!screen.lobby) return order;
    const bool enhanced = screen.lobby->enhanced;
    const bool own_person = screen.own_slot < screen.lobby->slots.size() &&
                            screen.lobby->slots[screen.own_slot].kind == net::SlotKind::Person;
    if (is_host(screen)) {
        // Slot 0 is skipped, since its kind cannot be changed.
        for (std::uint64_t slot = 1; slot < 8; ++slot) order.push_back({C::SlotKind, slot});
        if (own_person) order.push_back({C::LineField, 0});
        for (LobbyControl c : option_controls(screen)) order.push_back({c, 0});
        if (enhanced) {
            order.push_back({C::SpeedDown, 0});
            order.push_back({C::SpeedUp, 0});
        } else {
            order.push_back({C::CheatsChoice, 0});
        }
        order.push_back({C::SelectScenario, 0});
        // The start button drops out of the order while the room cannot start, so the focus does
        // not stop on it.
        if (start_offered(screen)) order.push_back({C::StartGame, 0});
        order.push_back({C::CancelGame, 0});
        return order;
    }
    if (!enhanced && screen.own_slot >= 1 && screen.own_slot < 8)
        order.push_back({C::ReadyBox, screen.own_slot});
    if (screen.own_slot < 8) order.push_back({C::LineField, 0});
    for (LobbyControl c : option_controls(screen)) order.push_back({c, 0});
    order.push_back({C::CancelGame, 0});
    return order;
}

std::vector<ClickArea> click_areas(const LobbyScreen& screen) {
    std::vector<ClickArea> areas;
    // List rows go in first because pointer_step takes the first area that contains the pointer,
    // and an open list covers the controls below it. Those controls still follow, so a press
    // beside the list reaches them.
    if (screen.open_list) {
        const auto layout =
            menuscreen::text_box_layout(screen.open_list->anchor, screen.open_list->rows.size());
        for (std::size_t r = 0; r < layout.rows.size(); ++r)
            areas.push_back({{C::ListRow, r}, layout.rows[r]});
    }
    const auto add = [&](ControlId id) { areas.push_back({id, control_rect(screen, id)}); };
    // A message box blocks the rest of the screen: its button is the only control that can be hit.
    if (screen.message) {
        add({C::MessageOk, 0});
        return areas;
    }
    if (!screen.lobby) return areas;
    const net::LobbyState& lobby = *screen.lobby;
    if (is_host(screen))
        for (std::uint64_t slot = 1; slot < 8; ++slot) add({C::SlotKind, slot});
    if (screen.own_slot < lobby.slots.size() &&
        lobby.slots[screen.own_slot].kind == net::SlotKind::Person) {
        add({C::LineField, 0});
        if (!is_host(screen) && !lobby.enhanced && screen.own_slot >= 1)
            add({C::ReadyBox, screen.own_slot});
    }
    // From here on some areas are added for joiners too, although only the host can use them;
    // activate checks the role before it acts.
    for (LobbyControl c : option_controls(screen)) add({c, 0});
    if (lobby.enhanced) {
        add({C::SpeedDown, 0});
        add({C::SpeedSlider, 0});
        add({C::SpeedUp, 0});
    } else {
        add({C::CheatsChoice, 0});
    }
    add({C::SelectScenario, 0});
    if (is_host(screen)) add({C::StartGame, 0});
    add({C::CancelGame, 0});
    return areas;
}

// Rows and the current selection for a control's list. The row numbers are what choose_row passes
// on to the room, so their order is part of the meaning and must not be changed for looks alone.
// Needs a known lobby.
OptionRows option_rows(const LobbyScreen& screen, ControlId id) {
    const net::LobbyState& lobby = *screen.lobby;
    const auto own_race = [&]() -> std::uint64_t {
        if (screen.own_slot >= lobby.slots.size()) return 0;
        return std::min<std::uint8_t>(lobby.slots[screen.own_slot].race, 2);
    };
    switch (id.control) {
        case C::SlotKind: {
            std::vector<std::string> rows = {"Available", "Computer", "Closed"};
            // Only a slot with a person in it has the fourth row, number 3, which is also the
            // highest row choose_row accepts for slots.
            if (id.index < lobby.slots.size() &&
                lobby.slots[id.index].kind == net::SlotKind::Person)
                rows.emplace_back("Kick Out");
            return {rows, 0};
        }
        case C::RaceChoice:
            return {{"Human", "Orc", "Random"}, own_race()};
        case C::FogChoice:
            return {{"On", "Off"}, lobby.choices.fog ? 0u : 1u};
        case C::CheatsChoice:
            return {{"Allowed", "Disabled"}, lobby.cheats ? 0u : 1u};
        case C::ResourcesChoice: {
            std::vector<std::string> rows = {"Map Default", "Low", "Medium", "High"};
            // The random row exists only under the enhanced rules. It comes last, so the numbers
            // of the other rows are the same under both.
            if (lobby.enhanced) rows.emplace_back("Random");
            return {rows, static_cast<std::uint64_t>(lobby.choices.resources)};
        }
        case C::TilesetChoice: {
            std::vector<std::string> rows = {"Map Default", "Forest", "Winter", "Wasteland",
                                             "Orc Swamp"};
            if (lobby.enhanced) rows.emplace_back("Random");
            return {rows, terrain_row(lobby.choices.terrain)};
        }
        case C::LocationChoice:
            return {{"Random", "Fixed Order"}, lobby.choices.fixed_starts ? 1u : 0u};
        case C::UnitsChoice:
            return {{"Map Default", "One Peasant Only"}, lobby.choices.one_worker ? 1u : 0u};
        case C::ObserverPlacesChoice:
            return {observer_rows(), lobby.observer_places};
        case C::ExtrasChoice:
            return {extras_rows(lobby.extras, lobby.named_extras), 0};
        default:
            return {};
    }
}

// Splits the slider's 76 pixels into nine nearly equal parts. At x 68 the speed is 0; at 106 it is
// 38 * 9 / 76 = 4; at 143 it is 75 * 9 / 76 = 8. Positions beyond either end are cut to it, so the
// result stays between 0 and 8.
std::uint8_t slider_speed(std::int32_t x) {
    return static_cast<std::uint8_t>(std::clamp(x - 68, 0, 75) * 9 / 76);
}

// ---- Pointer and pad

PointerStep pointer_step(std::optional<ControlId>& hovered, std::optional<ControlId>& pressed,
                         std::span<const ClickArea> areas, const mp::MenuInput& input) {
    PointerStep step;
    std::optional<ControlId> now;
    if (input.pointer_in) {
        // The first match wins, so the order of the areas decides which of two overlapping
        // controls is hit.
        for (const ClickArea& area : areas) {
            if (menuscreen::contains(area.rect, static_cast<float>(input.pointer_x),
                                     static_cast<float>(input.pointer_y))) {
                now = area.id;
                break;
            }
        }
    }
    // Noted before hovered and pressed change. The comparison at the end then asks for a redraw
    // when a held button starts or stops looking pressed.
    const bool pressed_under_before = pressed && hovered == pressed;
    if (now != hovered) step.changed = true;
    hovered = now;
    if (input.button_down) {
        // A press on empty space clears the held control, so a release that follows over a button
        // does not click it.
        pressed = hovered;
        step.press = hovered;
    }
    // The press is handled before the release, so both in one frame over the same control still
    // make a click. A release anywhere ends the hold.
    if (input.button_up) {
        if (pressed && hovered == pressed) step.click = pressed;
        pressed.reset();
    }
    if (pressed_under_before != (pressed && hovered == pressed)) step.changed = true;
    return step;
}

bool pad_step(LobbyScreen& screen, std::uint8_t& pending_move, sdl::InputKey key) {
    if (screen.open_list || screen.message) return false;
    // The arrow key counts as a pad move only if it agrees with the direction still pending. A key
    // that does not match is left for the caller to treat as an ordinary key.
    const bool up = key_is(key, KeyKind::Up) && pending_move == kPendingUp;
    const bool down = key_is(key, KeyKind::Down) && pending_move == kPendingDown;
    if (!up && !down) return false;
    move_focus(screen, up);
    // Uses the direction up, so a frame with several matching keys moves the focus by one control.
    pending_move = kPendingNone;
    return true;
}

// ---- Keys and actions

std::optional<LobbyOutcome> key_input(LobbyScreen& screen, sdl::InputKey key, bool shift,
                                      std::uint64_t seed) {
    // An open list takes the keys first, then a message box, and only then the screen itself. Keys
    // the front one has no use for are dropped rather than passed down.
    if (screen.open_list) {
        OptionList& list = *screen.open_list;
        const std::uint64_t last = list.rows.empty() ? 0 : list.rows.size() - 1;
        if (is_enter(key) || key_is(key, KeyKind::Space)) {
            // choose_row closes the list, so the reference above is no longer valid after this
            // call.
            choose_row(screen, list.selected);
        } else if (key_is(key, KeyKind::Up)) {
            list.selected = list.selected == 0 ? 0 : list.selected - 1;
        } else if (key_is(key, KeyKind::Down)) {
            // The selection stops at both ends and does not wrap; with no rows, last is 0.
            list.selected = std::min(list.selected + 1, last);
        } else if (key_is(key, KeyKind::Home)) {
            list.selected = 0;
        } else if (key_is(key, KeyKind::End)) {
            list.selected = last;
        } else if (key_is(key, KeyKind::Escape)) {
            screen.open_list.reset();
        } else {
            return std::nullopt;
        }
        screen.redraw = true;
        return std::nullopt;
    }
    if (screen.message) {
        if (is_enter(key) || key_is(key, KeyKind::Escape) || key_is(key, KeyKind::Space) ||
            is_letter(key, 'O')) {
            screen.message.reset();
            screen.focus = {C::StartGame, 0};
            screen.redraw = true;
        }
        return std::nullopt;
    }
    if (key.kind == KeyKind::Letter) {
        std::optional<ControlId> button;
        if (is_letter(key, 'C')) button = ControlId{C::CancelGame, 0};
        if (is_host(screen) && is_letter(key, 'E')) button = ControlId{C::SelectScenario, 0};
        // While the room cannot start, S does nothing and the focus stays where it is.
        if (is_host(screen) && is_letter(key, 'S') && start_offered(screen))
            button = ControlId{C::StartGame, 0};
        if (!button) return std::nullopt;
        screen.focus = *button;
        return activate(screen, *button, seed);
    }
    if (is_enter(key)) {
        // In the line field Enter sends the text; elsewhere it works the focused control.
        if (screen.focus.control == C::LineField) {
            take_line(screen);
            return std::nullopt;
        }
        return activate(screen, screen.focus, seed);
    }
    if (key_is(key, KeyKind::Space)) {
        // Space belongs to the text while the line has the focus and must not work a control.
        if (screen.focus.control == C::LineField) return std::nullopt;
        return activate(screen, screen.focus, seed);
    }
    // Left and Right change the game speed wherever the focus is, but only for the host and only
    // under the rules that have a speed. The lobby is known here, because update returns earlier
    // without one.
    if ((key_is(key, KeyKind::Left) || key_is(key, KeyKind::Right)) && is_host(screen) &&
        screen.lobby->enhanced) {
        return activate(screen, {key_is(key, KeyKind::Left) ? C::SpeedDown : C::SpeedUp, 0}, seed);
    }
    if (key_is(key, KeyKind::Escape)) {
        // The first Escape only steps out of the line onto Cancel Game, so a player who is typing
        // does not leave by accident; the next one leaves the lobby.
        if (screen.focus.control == C::LineField) {
            screen.focus = {C::CancelGame, 0};
            screen.redraw = true;
            return std::nullopt;
        }
        screen.redraw = true;
        return leave(screen);
    }
    if (key_is(key, KeyKind::Tab)) move_focus(screen, shift);
    return std::nullopt;
}

// Carries out a control, whether it was clicked or worked by key. The role is checked here, not by
// the callers, so a joiner's click on a control of the host's has no effect beyond a redraw.
std::optional<LobbyOutcome> activate(LobbyScreen& screen, ControlId id, std::uint64_t seed) {
    screen.redraw = true;
    const bool host = host_controls(screen);
    switch (id.control) {
        case C::SlotKind:
            if (host && id.index >= 1 && id.index < 8) open_list(screen, id, 0);
            break;
        case C::ReadyBox:
            // Sends the opposite of the state the lobby shows. The box itself changes only when
            // the host's next update arrives.
            if (!host && screen.link && screen.lobby && id.index < screen.lobby->slots.size())
                screen.link->send(net::NetMessage::SetReady{!screen.lobby->slots[id.index].ready});
            break;
        case C::LineField:
            screen.focus = {C::LineField, 0};
            break;
        case C::RaceChoice:
            // The race is the one list a joiner can open too, to choose for its own slot.
            if (!watches(screen)) open_list(screen, id);
            break;
        case C::FogChoice:
        case C::CheatsChoice:
        case C::ResourcesChoice:
        case C::TilesetChoice:
        case C::LocationChoice:
        case C::UnitsChoice:
        case C::ExtrasChoice:
        case C::ObserverPlacesChoice:
            if (host) open_list(screen, id);
            break;
        case C::SpeedDown:
            // Raising the speed to at least 1 before taking 1 off keeps speed 0 at 0 instead of
            // wrapping to 255. The case below stops at 8 in the same way.
            if (host)
                set_speed(screen, static_cast<std::uint8_t>(
                                      std::max<std::uint8_t>(screen.lobby->speed, 1) - 1));
            break;
        case C::SpeedUp:
            if (host) set_speed(screen, std::min<std::uint8_t>(screen.lobby->speed + 1, 8));
            break;
        case C::SpeedSlider:
            // The slider has already acted in take_press when the button went down, so the click
            // that follows has nothing left to do.
            break;
        case C::SelectScenario:
            if (host) {
                if (!screen.setup.picker) open_scenario_picker(screen);
                screen.picker_redraw = true;
                screen.focus = {C::SelectScenario, 0};
            }
            break;
        case C::StartGame:
            return start_game(screen, seed);
        case C::CancelGame:
            return leave(screen);
        case C::ListRow:
            choose_row(screen, id.index);
            break;
        case C::MessageOk:
            screen.message.reset();
            screen.focus = {C::StartGame, 0};
            break;
    }
    return std::nullopt;
}

void choose_row(LobbyScreen& screen, std::uint64_t row) {
    if (!screen.open_list) return;
    // The owner is copied first, as the reset on the next line destroys the list it lives in.
    const ControlId owner = screen.open_list->owner;
    screen.open_list.reset();
    screen.redraw = true;
    if (owner.control == C::SlotKind) {
        // Row numbers 0 to 3 are passed to the room as they stand; larger ones are ignored.
        if (host_controls(screen) && row <= 3) {
            screen.room->set_slot_kind(owner.index, static_cast<std::uint8_t>(row));
            copy_room(screen);
        }
        return;
    }
    const auto lobby_row_of = lobby_row(owner.control);
    if (!lobby_row_of) return;
    if (host_controls(screen)) {
        room::apply_lobby_choices(*screen.room, *lobby_row_of, row);
        copy_room(screen);
    } else if (owner.control == C::RaceChoice && screen.link) {
        // A joiner asks the host for the race and does not change its own copy. Larger rows are
        // cut to 2, the random race.
        screen.link->send(
            net::NetMessage::SetRace{static_cast<std::uint8_t>(std::min<std::uint64_t>(row, 2))});
    }
    // The extras list opens again at the same row, so several can be switched one after another.
    // This has to follow copy_room above, so that the new rows are built from the changed values.
    if (owner.control == C::ExtrasChoice) {
        screen.extras_shown = true;
        open_list(screen, owner, row);
    }
}

void open_scenario_picker(LobbyScreen& screen) {
    customsetup::act(screen.setup, customsetup::element_id(customsetup::Element::SelectScenario));
    // The caller asks for the picker redraw itself, so the flag raised by opening must not count
    // as a change of its own.
    screen.setup.changed = false;
}

LobbyOutcome leave(LobbyScreen& screen) {
    screen.role = LobbyRole::Ended;
    screen.link.reset();
    if (screen.room) {
        // Closing takes over the room, so it is moved out and the optional emptied first; the
        // screen then holds neither room nor link.
        net::Room room = std::move(*screen.room);
        screen.room.reset();
        net::Room::close(std::move(room));
    }
    return Leave{};
}

// ---- The step

namespace {

bool has_escape(const mp::MenuInput& input) {
    return std::ranges::any_of(input.keys,
                               [](sdl::InputKey k) { return k.kind == KeyKind::Escape; });
}

void take_press(LobbyScreen& screen, const PointerStep& step, const mp::MenuInput& input) {
    if (!input.button_down) return;
    // A press anywhere but on a row closes the open list. The pressed control still gets its focus
    // and click, so one press is enough to change from the list to another button.
    if (!step.press || step.press->control != C::ListRow) {
        if (screen.open_list) {
            screen.open_list.reset();
            if (!step.press) screen.pressed.reset();
            screen.redraw = true;
        }
    }
    if (!step.press) return;
    // Only controls in the tab order may take the focus, so a joiner's press on a host's button
    // leaves it alone.
    if (in_order(screen, *step.press)) {
        screen.focus = *step.press;
        screen.redraw = true;
    }
    // The speed is set on the press and not on the release, straight from the pointer's position.
    if (step.press->control == C::SpeedSlider) {
        if (host_controls(screen)) set_speed(screen, slider_speed(input.pointer_x));
        screen.redraw = true;
    }
}

// Feeds typed events in their order of arrival: first to the pad move, then to the text field, and
// what the field hands back goes to key_input as a command. An outcome ends the loop at once, as
// the lobby is over then.
std::optional<LobbyOutcome> line_keys(LobbyScreen& screen, const mp::MenuInput& input,
                                      std::uint8_t& pending, std::uint64_t seed) {
    for (const mp::TypedEvent& event : input.typed) {
        if (event.is_key && pad_step(screen, pending, event.key)) continue;
        const std::string before = screen.line.text;
        const auto passed = screen.line.handle_key(event, input.ctrl_or_alt);
        if (screen.line.text != before) screen.redraw = true;
        if (!passed) continue;
        if (auto outcome = key_input(screen, *passed, input.shift, seed)) return outcome;
    }
    return std::nullopt;
}

}  // namespace

LobbyOutcome update(LobbyScreen& screen, const mp::MenuInput& input, const LobbyContext& context) {
    // The room is copied only when pumping it reports a change, which also spares a redraw on
    // quiet frames.
    if (screen.role == LobbyRole::Host && screen.room && room::pump(*screen.room))
        copy_room(screen);
    if (screen.role == LobbyRole::Joiner && screen.link) {
        // An outcome returns before check_map, which would otherwise use the link that has just
        // been reset.
        if (auto outcome = take_events(screen, context)) return std::move(*outcome);
        check_map(screen, context);
    }
    if (screen.role == LobbyRole::Host && screen.beacon && screen.room)
        beacon::announce_room(*screen.beacon, net::BeaconClock::now(), *screen.room);
    // Until the first lobby arrives there are no controls to work, so Escape is the only input
    // that counts.
    if (!screen.lobby) return has_escape(input) ? leave(screen) : LobbyOutcome{Stay{}};
    // The open picker takes the whole input of the frame. Network news and the beacon have been
    // served above, so the room stays alive while the host browses.
    if (is_host(screen) && screen.setup.picker) {
        picker_step(screen, input, context);
        return Stay{};
    }
    // Built after the network news, so the pointer is matched against the controls of the lobby as
    // it is now.
    const std::vector<ClickArea> areas = click_areas(screen);
    const PointerStep step = pointer_step(screen.hovered, screen.pressed, areas, input);
    if (step.changed) screen.redraw = true;
    take_press(screen, step, input);
    if (step.click) {
        screen.redraw = true;
        // The current time serves as the seed if this click starts the game.
        if (auto outcome = activate(screen, *step.click, context.now_unix))
            return std::move(*outcome);
    }
    std::uint8_t pending = input.nav_direction;
    // Tested after the click, which may have opened a list or message or moved the focus to the
    // line during this same frame.
    if (!screen.message && !screen.open_list && screen.focus.control == C::LineField) {
        if (auto outcome = line_keys(screen, input, pending, context.now_unix))
            return std::move(*outcome);
        // The same key presses may also be in input.keys, so the loop below must not run as well,
        // or a key could act twice.
        return Stay{};
    }
    for (sdl::InputKey key : input.keys) {
        if (pad_step(screen, pending, key)) continue;
        if (auto outcome = key_input(screen, key, input.shift, context.now_unix))
            return std::move(*outcome);
    }
    return Stay{};
}

}  // namespace kh::lobbyscreen

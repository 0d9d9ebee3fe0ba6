/*
 * Runs the multiplayer menu and the lobby, one frame per call. A frame's input goes to the lobby
 * if there is one, else to the menu, and the result of that update decides what follows: hosting
 * or joining creates the lobby, leaving it returns to the menu, and starting a game or leaving the
 * menu replaces the front end's queue of steps. Menu and lobby draw into the same picture, so each
 * change of state ends by drawing the new one. Updates, drawing and network calls go through the
 * MultiplayerOps table, which lets a caller put in its own.
 */
#include "client/frontend/multiplayer.h"

#include <algorithm>
#include <utility>

#include "client/core/core.h"
#include "client/frontend/flow.h"
#include "client/frontend/frame.h"
#include "client/frontend/gamemenu_pages.h"
#include "client/frontend/screens.h"
#include "client/game/game_load.h"
#include "client/net/beacon.h"  // upward: the menu's network workers
#include "client/net/join.h"    // upward: the menu's network workers
#include "client/shell/queries.h"

namespace kh::frontend {

namespace {

using sdl::InputKey;
using sdl::KeyKind;

bool held(const core::Core& core, KeyKind a, KeyKind b) {
    return sdl::held_either(core.input, InputKey::of(a), InputKey::of(b));
}

void show_menu(core::Core& core, mpmenu::MultiplayerMenu& mp, const MultiplayerOps& ops) {
    // Cleared along with the drawing, so the next frames draw again only once an update marks the
    // menu as changed.
    mp.menu.dirty = false;
    core.pictures.put(mp.picture_id, ops.menu_screen(mp.menu));
}

void show_lobby(core::Core& core, const mpmenu::MultiplayerMenu& mp,
                lobbyscreen::LobbyScreen& lobby, const MultiplayerOps& ops) {
    // One drawing covers the lobby and its picker, so both flags are cleared together.
    lobby.redraw = false;
    lobby.picker_redraw = false;
    // Stands in while there is no title art. It is static because `art` below is a reference that
    // may be bound to it.
    static const TitleMenuArt kNoArt{{std::vector<std::uint8_t>(640 * 480 * 4, 0), 640, 480}, {}};
    const TitleMenuArt& art = core.screens.title_menu ? *core.screens.title_menu : kNoArt;
    const menuscreen::MenuSkin skin{gamemenu::menu_fonts(core).body, art.palette,
                                    core.resources.orc_frames};
    core.pictures.put(mp.picture_id, ops.lobby_screen(lobby, art.picture, skin));
}

void back_to_menu(core::Core& core, mpmenu::MultiplayerMenu& mp, std::string status,
                  const MultiplayerOps& ops) {
    // The common way back for a failed host or join and for leaving a lobby: the status text goes
    // to the menu, which is drawn at once without waiting for an update.
    mpmenu::start_lan_browse(mp.menu, std::move(status));
    show_menu(core, mp, ops);
}

// The map reader a hosted lobby reads its maps with: the storage's file, else the game data.
lobbyscreen::MapReader map_reader(core::Core& core) {
    // The reader holds the core by reference, so the core must outlive any lobby it is given to. A
    // failed read becomes an empty result, and its error is dropped.
    return [&core](std::string_view path) -> std::optional<game::MapFile> {
        auto map = game::read_map(*core.storage, core.resources.data, path);
        if (!map) return std::nullopt;
        return std::move(*map);
    };
}

void host(core::Core& core, mpmenu::MultiplayerMenu& mp, net::Socket listener,
          const MultiplayerOps& ops) {
    auto room = ops.create_room(std::move(listener), mp.identity, net::RoomTexts{},
                                hosted_lobby(mp.menu, core.extras));
    // The room is made first; if that fails no lobby exists yet, and the menu comes back with the
    // error's text.
    if (!room) return back_to_menu(core, mp, room.error().message(), ops);
    const auto paths = core.storage->list_maps();
    auto scenarios = customsetup::list_scenarios(paths, core.resources.data);
    // The map path remembered from an earlier lobby is passed along with the scenario list.
    auto lobby = lobbyscreen::host_state(std::move(*room), std::move(scenarios),
                                         core.screens.remembered_map_path, net::RoomTexts{},
                                         map_reader(core));
    if (mp.menu.choices.method == mpmenu::kLocalNetwork && mp.menu.beacon_enabled) {
        // Without a beacon the game is only found by its address.
        if (auto sender = ops.open_beacon(mp.menu.beacon_port))
            lobbyscreen::set_beacon(lobby, std::move(*sender));
    }
    // Stored only when complete, with its beacon if one could be opened. From the next frame on,
    // its presence sends the input to the lobby instead of the menu.
    core.screens.lobby = std::make_shared<lobbyscreen::LobbyScreen>(std::move(lobby));
    show_lobby(core, mp, *core.screens.lobby, ops);
}

void join(core::Core& core, mpmenu::MultiplayerMenu& mp, mpmenu::JoinReply reply,
          const MultiplayerOps& ops) {
    // Opening the link uses up the reply. On failure no lobby has been stored, so the menu simply
    // takes over again.
    auto link = ops.open_link(std::move(reply));
    if (!link) return back_to_menu(core, mp, link.error().message(), ops);
    core.screens.lobby = std::make_shared<lobbyscreen::LobbyScreen>(
        lobbyscreen::join_state(std::move(*link), net::RoomTexts{}));
    show_lobby(core, mp, *core.screens.lobby, ops);
}

void remember_scenario(core::Core& core, const lobbyscreen::LobbyScreen& lobby) {
    const customsetup::SetupState& setup = lobby.setup;
    // The index is checked against the list before use. With nothing selected, or an index past
    // the end, the path remembered earlier stays.
    if (setup.selected && *setup.selected < setup.scenarios.size())
        core.screens.remembered_map_path = setup.scenarios[*setup.selected].path;
}

void start_game(core::Core& core, mpmenu::MultiplayerMenu& mp,
                lobbyscreen::StartNetworkGame start) {
    // Has to read the lobby before it is reset below. `start` was moved out of the update's
    // outcome into this function, so it survives the reset.
    remember_scenario(core, *core.screens.lobby);
    mpmenu::load_choices(mp.menu, core.settings);
    core.flow.network = std::move(start.start);
    core.screens.lobby.reset();
    // The game step takes the map and the specification, while the network part was handed to the
    // flow just above; each is moved from `start` only once.
    replace_queue(core, step::Game{std::move(start.map), std::move(start.spec)});
}

void menu_frame(core::Core& core, mpmenu::MultiplayerMenu& mp, const mp::MenuInput& input,
                const MultiplayerOps& ops) {
    mpmenu::MpResult result = ops.menu_update(mp.menu, input);
    // Drawn before the result is acted on, since the branches below may leave the menu.
    if (mp.menu.dirty) show_menu(core, mp, ops);
    if (std::holds_alternative<mpmenu::Stay>(result)) return;
    if (auto* hosted = std::get_if<mpmenu::Host>(&result))
        return host(core, mp, std::move(hosted->listener), ops);
    if (auto* joined = std::get_if<mpmenu::Joined>(&result))
        return join(core, mp, std::move(joined->reply), ops);
    // Stay, Host and Joined are ruled out by now, so what is left is leaving for the main menu.
    mpmenu::load_choices(mp.menu, core.settings);
    replace_queue(core, step::Menu{});
}

void lobby_frame(core::Core& core, mpmenu::MultiplayerMenu& mp, const mp::MenuInput& input,
                 const MultiplayerOps& ops) {
    lobbyscreen::LobbyScreen& lobby = *core.screens.lobby;
    // The context is built anew for each frame, because its time is that of the frame and, for a
    // joiner, its map lookup refers to this lobby.
    lobbyscreen::LobbyOutcome outcome = ops.lobby_update(lobby, input, lobby_context(core, lobby));
    if (lobby.redraw || lobby.picker_redraw) show_lobby(core, mp, lobby, ops);
    if (auto* start = std::get_if<lobbyscreen::StartNetworkGame>(&outcome))
        return start_game(core, mp, std::move(*start));
    if (auto* left = std::get_if<lobbyscreen::Leave>(&outcome)) {
        remember_scenario(core, lobby);
        // After this `lobby` may no longer be used, which is why the scenario is remembered first.
        // The status lives in the local outcome and is still there for the menu.
        core.screens.lobby.reset();
        back_to_menu(core, mp, std::move(left->status), ops);
    }
}

}  // namespace

const MultiplayerOps& multiplayer_ops() {
    // The entries are matched to the table's members by position, so their order must follow the
    // declaration of MultiplayerOps.
    static const MultiplayerOps ops = {
        [](mpmenu::MpMenu& menu, const mp::MenuInput& input) {
            return mpmenu::update(menu, input);
        },
        [](const mpmenu::MpMenu& menu) { return mpmenu::build_screen(menu); },
        net::Room::create,
        net::JoinerLink::open,
        [](std::uint16_t port) { return beacon::open_sender(port); },
        lobbyscreen::update,
        lobbyscreen::build_screen,
    };
    return ops;
}

lobbyscreen::LobbyContext lobby_context(core::Core& core, const lobbyscreen::LobbyScreen& lobby) {
    lobbyscreen::LobbyContext context;
    context.now_unix = core.storage->now_unix();
    // A host reads its own maps through the plain reader and gets no keep_map; only a joiner
    // receives maps to keep.
    if (lobby.role == lobbyscreen::LobbyRole::Host) {
        context.find_map = map_reader(core);
        return context;
    }
    // A host names its map as it likes: read only where a host may point. The lobby's id is
    // read when the check runs, after the frame's lobby arrived.
    context.find_map = [&core, &lobby](std::string_view name) -> std::optional<game::MapFile> {
        // Until a lobby has arrived from the host the id is 0.
        const std::uint64_t map_id = lobby.lobby ? lobby.lobby->map_id : 0;
        auto bytes = room::read_host_map(*core.storage, core.resources.data, name, map_id);
        if (!bytes) return std::nullopt;
        return game::MapFile{std::move(*bytes), true};
    };
    // The middle argument is unused: the map is kept by name and content. The result is the path
    // it was stored under, or empty if storing failed.
    context.keep_map = [&core](std::string_view name, std::uint64_t,
                               std::span<const std::uint8_t> bytes) -> std::optional<std::string> {
        auto path = game::keep_received_map(*core.storage, name, bytes);
        if (!path) return std::nullopt;
        return std::move(*path);
    };
    return context;
}

std::vector<mp::TypedEvent> typed_events(const input::Input& input, std::uint64_t& mark) {
    std::vector<mp::TypedEvent> typed;
    for (const input::KeyEvent& key : input.key_events) {
        if (!key.down || key.sequence < mark) continue;
        // The mark is one past the last key press taken, so an event still in the record next
        // frame is not typed twice. With mark 5 and presses 4, 5 and 6, the last two are typed and
        // the mark becomes 7. Releases are skipped without moving it.
        mark = std::max(mark, key.sequence + 1);
        typed.push_back({key.text, key.key, true});
    }
    return typed;
}

mp::MenuInput menu_input(const core::Core& core, std::uint64_t& mark) {
    const sdl::GameInput cell = sdl::pointer_cell(core.input, true);
    mp::MenuInput in;
    in.keys = cell.pressed;
    in.typed = typed_events(core.input, mark);
    in.pointer_in = cell.pointer_known;
    in.pointer_x = cell.x;
    in.pointer_y = cell.y;
    in.wheel = cell.wheel_steps;
    in.button_down = cell.left_pressed;
    in.button_up = cell.left_released;
    in.shift = cell.shift;
    in.ctrl = cell.ctrl;
    in.alt = cell.alt;
    // Either side's key counts, and it is the held state that is asked for, not a change in this
    // frame.
    in.ctrl_or_alt = held(core, KeyKind::LeftCtrl, KeyKind::RightCtrl) ||
                     held(core, KeyKind::LeftAlt, KeyKind::RightAlt);
    // Left unset without a step of the pad, so "no step" stays distinct from a step down, which is
    // false.
    if (core.input.pad_step) in.nav_direction = cell.pad_up;
    return in;
}

net::LobbyState hosted_lobby(const mpmenu::MpMenu& menu, const extras::ExtraValues& live) {
    net::LobbyState lobby;
    lobby.enhanced = menu.enhanced;
    // The named values are just those that differ from the catalogue, while the line below passes
    // on the world's extras from the same live values.
    lobby.named_extras = extras::changed_values(extras::catalogue(), live);
    lobby.extras = extras::world_extras(live);
    // A new lobby starts with a single slot, a person under the name chosen in the menu.
    lobby.slots.resize(1);
    lobby.slots[0] = {net::SlotKind::Person, menu.choices.name, 2, false, {}, true};
    return lobby;
}

void multiplayer_frame(core::Core& core, const MultiplayerOps& ops) {
    if (!core.screens.multiplayer || !core.screens.screen_clock) return;
    mpmenu::MultiplayerMenu& mp = *core.screens.multiplayer;
    // Until the menu's ready time nothing is updated, and returning before the input is built
    // leaves the typed mark where it was.
    if (*core.screens.screen_clock < mp.ready_time) return;
    // Menu and lobby share one typed mark, so a key press already taken by the menu is not typed
    // again into the lobby it opened.
    const mp::MenuInput input = menu_input(core, mp.typed_mark);
    if (core.screens.lobby)
        lobby_frame(core, mp, input, ops);
    else
        menu_frame(core, mp, input, ops);
}

}  // namespace kh::frontend

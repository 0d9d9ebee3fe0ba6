/*
 * Runs multiplayer_frame on a test core with the menu, lobby and network operations faked, then
 * checks what the frame leaves in the core's screens, settings, flow and requested screen. A test
 * scripts Fakes::next, the menu's answer, or Fakes::outcome, the lobby's, and runs a frame; a test
 * of a running lobby spends its first frame on hosting. The fakes share one log, so the order of
 * updates and draws can be read from it. The lobby's context and the typed events are tested by
 * direct calls, without a frame.
 */
#include "client/frontend/multiplayer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "client/core/test_core.h"
#include "client/frontend/flow.h"
#include "client/frontend/screens.h"
#include "client/mp/lobby_texts.h"

namespace kh::frontend {
namespace {

// Port 0 lets the system choose a free port, so a test can't collide with a port already in use.
// The socket is moved out because ownership passes on, through mpmenu::Host to Room::create.
net::Socket loopback_listener() {
    auto socket = net::Socket::listen(net::SocketAddress::loopback_v4(0));
    EXPECT_TRUE(socket) << socket.error().message();
    return std::move(*socket);
}

// The text of the menu's message box, empty without one.
std::string message_of(const mpmenu::MpMenu& menu) {
    // get_if gives null when the dialog holds another alternative, so a dialog of another kind
    // also reads as empty text. The log then shows "menu drawn: " with nothing after it.
    const auto* box = std::get_if<mpmenu::dialog::Message>(&menu.dialog);
    return box ? box->text : "";
}

// A room over a loopback listener, as Room::create makes it; a log of what the frame asked.
struct Fakes {
    // Entries stand in call order. Creating a room or opening a link adds none; those are seen by
    // room_lobby and by the core's lobby record.
    std::vector<std::string> log;
    std::optional<net::LobbyState> room_lobby;  // what the room was created with
    // The menu update takes this value and leaves Stay behind, so a scripted result acts in one
    // frame and later frames don't repeat it.
    mpmenu::MpResult next = mpmenu::Stay{};
    bool room_fails = false;
    bool link_fails = false;
    bool beacon_fails = false;
    // One-shot like next: the lobby update that returns it puts Stay back.
    lobbyscreen::LobbyOutcome outcome = lobbyscreen::Stay{};
    // A test of a successful join fills this before its frame; while it is empty, open_link fails
    // just as it does with link_fails set.
    std::optional<net::JoinerLink> link;

    // Copies the real table and replaces its seven operations; a room is still built by the real
    // Room::create. The lambdas hold a pointer to this object, so it must outlive the returned
    // table and stay where it is.
    MultiplayerOps ops() {
        MultiplayerOps o = multiplayer_ops();
        o.menu_update = [this](mpmenu::MpMenu&, const mp::MenuInput&) {
            log.push_back("menu update");
            return std::exchange(next, mpmenu::Stay{});
        };
        o.menu_screen = [this](const mpmenu::MpMenu& m) {
            log.push_back("menu drawn: " + message_of(m));
            return RgbaPicture{std::vector<std::uint8_t>(4, 0), 1, 1};
        };
        o.create_room = [this](net::Socket s, net::GameIdentity id, net::RoomTexts t,
                               net::LobbyState lobby) -> IoResult<net::Room> {
            // Copied before the failure check and before the lobby is moved into the room, so a
            // test can read it whichever way the call ends.
            room_lobby = lobby;
            if (room_fails) return std::unexpected(std::make_error_code(std::errc::address_in_use));
            return net::Room::create(std::move(s), std::move(id), std::move(t), std::move(lobby));
        };
        o.open_link = [this](mpmenu::JoinReply) -> IoResult<net::JoinerLink> {
            if (link_fails || !link)
                return std::unexpected(std::make_error_code(std::errc::connection_refused));
            return std::move(*link);
        };
        o.open_beacon = [this](std::uint16_t port) -> IoResult<net::BeaconSender> {
            // Logged before the failure is returned, so a test can tell a beacon that was tried
            // and refused from one that was never asked for.
            log.push_back("beacon " + std::to_string(port));
            if (beacon_fails)
                return std::unexpected(std::make_error_code(std::errc::permission_denied));
            return net::BeaconSender{};
        };
        o.lobby_update = [this](lobbyscreen::LobbyScreen& l, const mp::MenuInput&,
                                const lobbyscreen::LobbyContext&) {
            log.push_back("lobby update");
            // Marks the lobby as needing a new picture after an update, since the real update that
            // would decide this is replaced.
            l.redraw = true;
            return std::exchange(outcome, lobbyscreen::Stay{});
        };
        o.lobby_screen = [this](const lobbyscreen::LobbyScreen&, const RgbaPicture&,
                                const menuscreen::MenuSkin&) {
            log.push_back("lobby drawn");
            return RgbaPicture{std::vector<std::uint8_t>(4, 0), 1, 1};
        };
        return o;
    }
};

// A core standing on the Multiplayer screen with its clock at 500 and a fresh menu. The choices
// are distinct enough to be recognised later in the settings and in the host's slot; the method,
// 1, is Direct IP, so a game hosted from here opens no beacon unless the test changes it.
std::unique_ptr<core::Core> multiplayer_core() {
    core::testing::CoreInputs in;
    in.storage = std::make_shared<core::testing::FakeStorage>();
    auto core = core::testing::make_core(std::move(in));
    core->current_screen = core::Screen::Multiplayer;
    core->screens.screen_clock = 500;
    core->screens.multiplayer.emplace();
    core->screens.multiplayer->menu.choices = {"Ann", "10.0.0.2", "7000", 1, 1};
    return core;
}

// The first frame is held back because the clock's 500 is short of the ready time 600, the second
// because there is no clock. Two more frames then run with both conditions met. No fake touches
// the menu's redraw flag, so a single draw in two updates shows that the frame clears it.
TEST(MultiplayerFrame, WaitsForTheMenuTheClockAndTheReadyTime) {
    Fakes fakes;
    auto core = multiplayer_core();
    core->screens.multiplayer->ready_time = 600;
    multiplayer_frame(*core, fakes.ops());
    core->screens.multiplayer->ready_time = 0;
    core->screens.screen_clock.reset();
    multiplayer_frame(*core, fakes.ops());
    EXPECT_TRUE(fakes.log.empty());
    core->screens.screen_clock = 500;
    multiplayer_frame(*core, fakes.ops());
    multiplayer_frame(*core, fakes.ops());
    EXPECT_EQ(fakes.log, (std::vector<std::string>{"menu update", "menu drawn: ", "menu update"}))
        << "the picture only while the menu's redraw flag is set";
}

// Three extras reach the lobby as fields of their own, and widescreen travels by name with its
// value. The selection limit shows that a field may hold the meaning of a setting rather than its
// number: setting 2 arrives as 18. The production queue is left alone and must arrive off.
TEST(MultiplayerFrame, HostingGivesTheRoomTheLobby) {
    Fakes fakes;
    auto core = multiplayer_core();
    core->extras[extras::find_row("rally-points")->index] = 1;
    core->extras[extras::find_row("selection-limit")->index] = 2;
    core->extras[extras::find_row("speed-levels")->index] = 3;
    core->extras[extras::find_row("widescreen")->index] = 2;
    fakes.next = mpmenu::Host{loopback_listener()};
    multiplayer_frame(*core, fakes.ops());
    // Stops the test if no room was asked for, because the reference below needs a recorded lobby.
    ASSERT_TRUE(fakes.room_lobby);
    const net::LobbyState& lobby = *fakes.room_lobby;
    EXPECT_TRUE(lobby.extras.rally_points);
    EXPECT_EQ(lobby.extras.selection_limit, 18);
    EXPECT_EQ(lobby.extras.extra_speed_levels, 3);
    EXPECT_FALSE(lobby.extras.production_queue);
    EXPECT_EQ(lobby.named_extras, (net::NamedExtras{{"widescreen", 2}}))
        << "only the game rows that differ";
    ASSERT_FALSE(lobby.slots.empty());
    EXPECT_EQ(lobby.slots[0].name, "Ann");
    EXPECT_EQ(lobby.slots[0].kind, net::SlotKind::Person);
    ASSERT_TRUE(core->screens.lobby);
    EXPECT_TRUE(core->screens.lobby->room);
    EXPECT_FALSE(core->screens.lobby->beacon) << "Direct IP has no beacon";
    EXPECT_EQ(std::ranges::count(fakes.log, "lobby drawn"), 1);
}

// A beacon needs both the Local Network method and its switch. In each row, opened says whether
// the fake was asked and held whether the lobby keeps a sender. They differ in the last row: the
// beacon is tried and refused, yet the lobby must still open without it.
TEST(MultiplayerFrame, TheBeaconOnlyForALocalGameWithItsSwitch) {
    struct Case {
        const char* name;
        std::uint8_t method;
        bool enabled;
        bool fails;
        bool opened;
        bool held;
    };
    const Case cases[] = {
        {"local network", mpmenu::kLocalNetwork, true, false, true, true},
        {"its switch off", mpmenu::kLocalNetwork, false, false, false, false},
        {"direct IP", 1, true, false, false, false},
        {"a failure is ignored", mpmenu::kLocalNetwork, true, true, true, false},
    };
    for (const Case& c : cases) {
        Fakes fakes;
        fakes.beacon_fails = c.fails;
        auto core = multiplayer_core();
        core->screens.multiplayer->menu.choices.method = c.method;
        core->screens.multiplayer->menu.beacon_enabled = c.enabled;
        // A port of the test's own choosing, so the log entry "beacon 6200" proves that the menu's
        // setting was passed on.
        core->screens.multiplayer->menu.beacon_port = 6200;
        fakes.next = mpmenu::Host{loopback_listener()};
        multiplayer_frame(*core, fakes.ops());
        ASSERT_TRUE(core->screens.lobby) << c.name;
        EXPECT_EQ(std::ranges::count(fakes.log, "beacon 6200") == 1, c.opened) << c.name;
        EXPECT_EQ(core->screens.lobby->beacon.has_value(), c.held) << c.name;
    }
}

// Both ways into a lobby are made to fail, hosting with address_in_use and joining with
// connection_refused. The menu must show the error's text in the same frame, which is why the last
// log entry is a draw carrying it.
TEST(MultiplayerFrame, FailuresReturnToTheMenuWithTheirText) {
    for (const bool hosting : {true, false}) {
        Fakes fakes;
        fakes.room_fails = true;
        fakes.link_fails = true;
        auto core = multiplayer_core();
        if (hosting)
            fakes.next = mpmenu::Host{loopback_listener()};
        else
            fakes.next = mpmenu::Joined{};
        multiplayer_frame(*core, fakes.ops());
        EXPECT_FALSE(core->screens.lobby) << hosting;
        // Built from the same error code as the fake's, because the wording of a system message
        // differs between platforms.
        const std::string text = std::make_error_code(hosting ? std::errc::address_in_use
                                                              : std::errc::connection_refused)
                                     .message();
        EXPECT_EQ(message_of(core->screens.multiplayer->menu), text);
        EXPECT_EQ(fakes.log.back(), "menu drawn: " + text);
    }
}

// Leaving is the point where the menu's choices are stored, each in its own setting, along with
// the request for the main menu.
TEST(MultiplayerFrame, LeavingWritesTheChoices) {
    Fakes fakes;
    auto core = multiplayer_core();
    fakes.next = mpmenu::Leave{};
    multiplayer_frame(*core, fakes.ops());
    EXPECT_EQ(core->settings.mp_name, "Ann");
    EXPECT_EQ(core->settings.mp_address, "10.0.0.2");
    EXPECT_EQ(core->settings.mp_port, "7000");
    EXPECT_TRUE(core->settings.mp_answer);
    EXPECT_EQ(core->settings.mp_method, 1);
    EXPECT_EQ(core->requested_screen, core::Screen::MainMenu);
}

// Builds a link from two channels whose far ends the test holds. It sends nothing through them, so
// the lobby record exists with a link while the host's lobby state is still absent.
TEST(MultiplayerFrame, TheJoinersLobby) {
    Fakes fakes;
    auto [to_host, host_side] = make_channel<net::NetMessage>();
    auto [from_host, incoming] = make_channel<net::Incoming>();
    fakes.link.emplace(net::Connection{to_host, {}}, std::move(incoming), 1, false);
    auto core = multiplayer_core();
    fakes.next = mpmenu::Joined{};
    multiplayer_frame(*core, fakes.ops());
    ASSERT_TRUE(core->screens.lobby);
    const lobbyscreen::LobbyScreen& lobby = *core->screens.lobby;
    EXPECT_TRUE(lobby.link);
    EXPECT_FALSE(lobby.room);
    EXPECT_EQ(lobby.role, lobbyscreen::LobbyRole::Joiner);
    EXPECT_FALSE(lobby.lobby) << "joining until the host's first lobby";
    EXPECT_EQ(lobby.own_slot, 1);
    EXPECT_EQ(lobby.focus.control, lobbyscreen::LobbyControl::LineField)
        << "a player's focus is the line";
    EXPECT_TRUE(lobby.line.text.empty());
    EXPECT_EQ(lobby.line.max_chars, 70u);
    EXPECT_EQ(lobby.texts, net::RoomTexts{});
}

// The two roles get different sets of functions. A joiner can look up and keep maps, and its
// lookup must refuse a name that climbs out of a folder, such as "../duel.pud". A host's keep_map
// is left empty, which the test reads by converting the function to bool.
TEST(MultiplayerFrame, TheLobbysContextByRole) {
    auto core = multiplayer_core();
    lobbyscreen::LobbyScreen joiner;
    joiner.role = lobbyscreen::LobbyRole::Joiner;
    const lobbyscreen::LobbyContext joining = lobby_context(*core, joiner);
    EXPECT_EQ(joining.now_unix, storage::kScriptedNow);
    // Both must be filled before they are called below: calling an empty std::function throws.
    ASSERT_TRUE(joining.find_map && joining.keep_map);
    EXPECT_FALSE(joining.find_map("../duel.pud")) << "a host's name is no path of this machine";
    const std::vector<std::uint8_t> bytes = {1, 2, 3};
    EXPECT_FALSE(joining.keep_map("duel.pud", 1, bytes)) << "a storage that can't keep it";
    lobbyscreen::LobbyScreen host;
    host.role = lobbyscreen::LobbyRole::Host;
    const lobbyscreen::LobbyContext hosting = lobby_context(*core, host);
    EXPECT_TRUE(hosting.find_map);
    EXPECT_FALSE(hosting.keep_map) << "a host keeps no received maps";
}

// Hosts in the first frame, then lets the lobby answer with a game start in the second. That one
// frame must drop the lobby, store the menu's choices, remember the map's path, queue the game and
// request the Game screen.
TEST(MultiplayerFrame, AGameStartFillsTheSlotAndQueuesTheGame) {
    Fakes fakes;
    auto core = multiplayer_core();
    fakes.next = mpmenu::Host{loopback_listener()};
    multiplayer_frame(*core, fakes.ops());
    ASSERT_TRUE(core->screens.lobby);
    customsetup::ScenarioEntry duel;
    duel.path = "Maps/duel.pud";
    core->screens.lobby->setup.scenarios = {duel};
    core->screens.lobby->setup.selected = 0;
    auto start = std::make_shared<net::LobbyStart>();
    start->setup.map_name = "duel.pud";
    start->setup.seed = 77;
    start->seat = 0;
    setup::GameSpec spec;
    fakes.outcome = lobbyscreen::StartNetworkGame{"Maps/duel.pud", spec, start};
    multiplayer_frame(*core, fakes.ops());
    EXPECT_FALSE(core->screens.lobby);
    ASSERT_TRUE(core->flow.network);
    // Compares the shared pointers, so a copy with equal contents would not pass.
    EXPECT_EQ(core->flow.network, start) << "the start record itself";
    EXPECT_EQ(core->screens.remembered_map_path, "Maps/duel.pud");
    EXPECT_EQ(core->settings.mp_name, "Ann");
    EXPECT_EQ(core->requested_screen, core::Screen::Game);
    ASSERT_TRUE(core->flow.pending_game);
    EXPECT_EQ(core->flow.pending_game->map, "Maps/duel.pud");
}

// The menu record outlives the lobby, so the reason for the end can be put in its message box and
// drawn in the same frame. No other screen is requested.
TEST(MultiplayerFrame, ALobbyEndShowsItsText) {
    Fakes fakes;
    auto core = multiplayer_core();
    fakes.next = mpmenu::Host{loopback_listener()};
    multiplayer_frame(*core, fakes.ops());
    fakes.outcome = lobbyscreen::Leave{"Connection terminated."};
    multiplayer_frame(*core, fakes.ops());
    EXPECT_FALSE(core->screens.lobby);
    EXPECT_EQ(message_of(core->screens.multiplayer->menu), "Connection terminated.");
    EXPECT_EQ(fakes.log.back(), "menu drawn: Connection terminated.");
    EXPECT_EQ(core->requested_screen, core::Screen::None) << "the menu stays";
}

// With the mark at 3, event 2 is too old, presses 4 and 5 are returned, and 7 is a release. The
// mark moves to 6, one past the last press returned, and not to 8. A second call therefore meets 7
// again, skips it again and returns nothing.
TEST(MultiplayerFrame, TypedEventsInTimeOrder) {
    input::Input in;
    in.key_events = {{2, std::nullopt, sdl::InputKey::of(sdl::KeyKind::Tab), true},
                     {4, std::string("a"), sdl::InputKey::letter('A'), true},
                     {5, std::nullopt, sdl::InputKey::of(sdl::KeyKind::Backspace), true},
                     {7, std::nullopt, sdl::InputKey::of(sdl::KeyKind::Return), false}};
    std::uint64_t mark = 3;
    const auto typed = typed_events(in, mark);
    ASSERT_EQ(typed.size(), 2u) << "not before the mark, no key-up";
    EXPECT_EQ(typed[0].text, "a");
    EXPECT_TRUE(typed[0].is_key);
    EXPECT_EQ(typed[1].key, sdl::InputKey::of(sdl::KeyKind::Backspace));
    EXPECT_EQ(mark, 6u);
    EXPECT_TRUE(typed_events(in, mark).empty());
}

// Typed text comes on its key press: a text field gets the characters, not only the key.
TEST(MultiplayerFrame, AKeyPressKeepsTheTextItTyped) {
    input::Input in;
    in.push_key({std::string("h"), sdl::InputKey::of(sdl::KeyKind::Other), true});
    in.push_key({std::nullopt, sdl::InputKey::of(sdl::KeyKind::Other), false});
    in.push_key({std::nullopt, sdl::InputKey::of(sdl::KeyKind::Backspace), true});
    // Pushed events are collected apart from those being read; the swap makes them the current
    // frame's, so it has to come before typed_events.
    in.swap_key_events();
    std::uint64_t mark = 0;
    const auto typed = typed_events(in, mark);
    ASSERT_EQ(typed.size(), 2u);
    EXPECT_EQ(typed[0].text, "h");
    EXPECT_TRUE(typed[0].is_key);
    EXPECT_EQ(typed[1].text, std::nullopt);
    mp::TextField field = mp::TextField::create(11, mp::TextFilter::Name);
    // The key is Other, which names no character, so the "h" in the field can only come from the
    // event's text.
    EXPECT_EQ(field.handle_key(typed[0], false), std::nullopt);
    EXPECT_EQ(field.text, "h");
}

}  // namespace
}  // namespace kh::frontend

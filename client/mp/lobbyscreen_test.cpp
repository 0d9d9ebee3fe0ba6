/*
 * Drives the lobby screen through scripted frames and checks its state, the messages it sends and
 * the pictures it draws. Host tests run over a real room on a loopback socket, while most joiner
 * tests replace the network with two in-memory channels whose host end the test plays itself.
 * Input is handed to update() one frame at a time; a host screen holds both the room and a copy of
 * the room's lobby, so a test that changes the room directly must copy its state back before the
 * screen sees it. The last test joins three screens over loopback and steps them in turn from the
 * lobby to the start of the game.
 */
#include "client/mp/lobbyscreen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "client/game/game_load.h"
#include "client/mp/lobbyscreen_step.h"
#include "client/mp/menu_input_fixture.h"
#include "client/mp/text_input.h"
#include "client/net/join.h"
#include "formats/font.h"
#include "testkit/frontend_art.h"
#include "testkit/png.h"
#include "testkit/pud_builder.h"

namespace kh::lobbyscreen {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using sdl::InputKey;
using sdl::KeyKind;
using C = LobbyControl;

using kh::testing::pointer_frame;

mp::MenuInput idle() { return {}; }
// Each key goes in twice, once in keys and once as a typed entry without text, so the key reaches
// the step by either route. Several keys in one call belong to the same frame and keep their
// order.
mp::MenuInput keys(std::vector<InputKey> pressed, bool shift = false) {
    mp::MenuInput in;
    in.keys = std::move(pressed);
    in.shift = shift;
    for (InputKey k : in.keys) in.typed.push_back({std::nullopt, k, true});
    return in;
}
// Carries text and no key: keys stays empty, so typing "hello" here presses no menu key.
mp::MenuInput typed(std::string text) {
    mp::MenuInput in;
    in.typed.push_back({std::move(text), {}, false});
    return in;
}
InputKey key(KeyKind kind) { return InputKey::of(kind); }

Bytes duel_map() { return testkit::PudBuilder().size(32).description("Duel").bytes(); }

// Eight slots with the host as a person in slot 0 and the rest left at their defaults. With slots
// 0 to 7 taken up by players, a watcher's number starts at 8, which the loopback test relies on.
net::LobbyState host_lobby(bool enhanced = true) {
    net::LobbyState state;
    state.enhanced = enhanced;
    state.slots.resize(8);
    state.slots[0] = {net::SlotKind::Person, "Host", 0, true, {}, true};
    state.observer_places = 2;
    return state;
}

// The room and the joining side both use this identity, so they present the same build to each
// other.
net::GameIdentity identity() {
    net::GameIdentity id;
    id.build = "lobby-test";
    return id;
}

// Two players here become the map's places in the lobby; the start-problem test needs that number
// to overfill the map with three.
customsetup::ScenarioEntry duel_entry() {
    customsetup::ScenarioEntry entry;
    entry.path = "duel.pud";
    entry.file_name = "duel.pud";
    entry.description = "Duel";
    entry.custom = true;
    entry.players = 2;
    return entry;
}

// A host's screen over a real room on loopback, with the duel map chosen.
LobbyScreen host_screen(bool enhanced = true) {
    // Port 0 lets the system choose a free port, so tests do not collide; a joiner later asks the
    // room for the address it really got.
    auto listener = net::Socket::listen(net::SocketAddress::loopback_v4(0));
    KH_VERIFY(listener.has_value());
    auto room = net::Room::create(std::move(*listener), identity(), {}, host_lobby(enhanced));
    KH_VERIFY(room.has_value());
    // The finder below captures these bytes by copy, because it is handed to the screen and this
    // local ends with the function. It ignores the name and answers every request with the duel
    // map.
    const Bytes map = duel_map();
    return host_state(std::move(*room), {duel_entry()}, "duel.pud", {},
                      [map](std::string_view) -> std::optional<game::MapFile> {
                          return game::MapFile{map, true};
                      });
}

LobbyContext host_context() {
    LobbyContext context;
    const Bytes map = duel_map();
    context.find_map = [map](std::string_view) -> std::optional<game::MapFile> {
        return game::MapFile{map, true};
    };
    // This time becomes the seed of a started game, and the start test expects exactly 1234.
    context.now_unix = 1234;
    return context;
}

// ---- The host's step

TEST(LobbyStep, TheSliderGivesItsSpeeds) {
    // The pairs 135 and 136 pin the step from speed 7 to 8, and 140 and 143 show that positions
    // further right stay at 8.
    const std::vector<std::pair<std::int32_t, std::uint8_t>> cases = {{68, 0},  {77, 1},  {135, 7},
                                                                      {136, 8}, {140, 8}, {143, 8}};
    for (const auto& [x, speed] : cases) {
        // A fresh screen for each case: the frame presses without releasing, and a pressed control
        // is kept across frames, so a shared screen would carry the drag into the next case.
        LobbyScreen screen = host_screen();
        update(screen, pointer_frame(x, 380, true, false), host_context());
        EXPECT_EQ(screen.lobby->speed, speed) << "x " << x;
        // The speed must reach the room as well as the screen's own copy, since the room's state
        // is what joiners are sent.
        EXPECT_EQ(screen.room->state().speed, speed) << "x " << x;
    }
}

TEST(LobbyStep, ScriptedFramesOnTheHostsScreen) {
    LobbyScreen screen = host_screen();
    const LobbyContext context = host_context();
    EXPECT_EQ(screen.focus, (ControlId{C::SelectScenario, 0}));

    // Cancel Game is the last stop of the Tab order and slot 1's kind button the first, so one Tab
    // from here crosses the end. Slot 0 is the host's own and has no stop before it.
    screen.focus = {C::CancelGame, 0};
    update(screen, keys({key(KeyKind::Tab)}), context);
    EXPECT_EQ(screen.focus, (ControlId{C::SlotKind, 1})) << "Tab wraps forwards";
    update(screen, keys({key(KeyKind::Tab)}, true), context);
    EXPECT_EQ(screen.focus, (ControlId{C::CancelGame, 0})) << "Shift+Tab wraps backwards";

    // A list opens on its control; a press on empty space closes it.
    update(screen, pointer_frame(230, 380, true, true), context);
    // The control's lower edge is 374 + 24 = 398. The list box starts there and its first row lies
    // one pixel lower, at 399.
    ASSERT_TRUE(screen.open_list);
    EXPECT_EQ(screen.open_list->owner.control, C::LocationChoice);
    EXPECT_EQ(control_rect(screen, {C::ListRow, 0}).y, 399) << "opens below: 398 + 42 < 479";
    update(screen, pointer_frame(300, 150, true, true), context);
    EXPECT_FALSE(screen.open_list);
    // A press on another control closes the list and the release clicks it.
    update(screen, pointer_frame(230, 380, true, true), context);
    ASSERT_TRUE(screen.open_list);
    // Press and release are split over two frames here to show that the press alone closes the old
    // list, and that the new one opens on release.
    update(screen, pointer_frame(410, 280, true, false), context);
    EXPECT_FALSE(screen.open_list);
    update(screen, pointer_frame(410, 280, false, true), context);
    ASSERT_TRUE(screen.open_list);
    EXPECT_EQ(screen.open_list->owner.control, C::UnitsChoice);
    // Both keys are taken in order within one frame: Down moves from row 0 to row 1, and Return
    // takes that row.
    update(screen, keys({key(KeyKind::Down), key(KeyKind::Return)}), context);
    EXPECT_TRUE(screen.lobby->choices.one_worker);

    // Escape in the line moves to Cancel Game; a second Escape leaves.
    screen.focus = {C::LineField, 0};
    // Text reaches the line because the line field has the focus. It stays local until Return
    // hands it to the room as slot 0's line and empties the field.
    update(screen, typed("hello"), context);
    EXPECT_EQ(screen.line.text, "hello");
    update(screen, keys({key(KeyKind::Return)}), context);
    EXPECT_EQ(screen.lobby->slots[0].line, "hello");
    EXPECT_TRUE(screen.line.text.empty());
    // The focus is still in the line after Return, so this Escape only moves it; the next one,
    // pressed on Cancel Game, ends the lobby and drops the room.
    update(screen, keys({key(KeyKind::Escape)}), context);
    EXPECT_EQ(screen.focus, (ControlId{C::CancelGame, 0}));
    const LobbyOutcome left = update(screen, keys({key(KeyKind::Escape)}), context);
    EXPECT_TRUE(std::holds_alternative<Leave>(left));
    EXPECT_EQ(screen.role, LobbyRole::Ended);
    EXPECT_FALSE(screen.room);
}

TEST(LobbyStep, StartGameWithProblemsAndTheMessageBox) {
    LobbyScreen screen = host_screen(false);
    const LobbyContext context = host_context();
    // The second argument is a row of the slot's list: 0 opens the slot to a joiner, 1 puts a
    // computer there and 3 is Kick Out.
    screen.room->set_slot_kind(1, 1);
    screen.lobby = screen.room->state();
    // Alone with a computer: the game can start, but add one computer too many.
    screen.room->set_slot_kind(2, 1);
    screen.lobby = screen.room->state();
    // The map has two places, and the host with two computers makes three.
    ASSERT_EQ(screen.room->start_problem(), net::StartProblem::TooMany);
    update(screen, keys({InputKey::letter('S')}), context);
    ASSERT_TRUE(screen.message);
    EXPECT_EQ(*screen.message, "Too many players to load map");
    EXPECT_EQ(screen.focus, (ControlId{C::MessageOk, 0}));
    // Only OK works while the box is open.
    EXPECT_TRUE(
        std::holds_alternative<Stay>(update(screen, keys({InputKey::letter('C')}), context)));
    // The point (500, 450) lies on Cancel Game, which a joiner's test uses to leave. Staying here
    // shows that the box blocks the pointer as well as the menu letters.
    EXPECT_TRUE(
        std::holds_alternative<Stay>(update(screen, pointer_frame(500, 450, true, true), context)));
    EXPECT_TRUE(screen.message);
    // A lower-case letter works too. Closing the box gives the focus to Start Game, the control
    // that raised the message.
    update(screen, keys({InputKey::letter('o')}), context);
    EXPECT_FALSE(screen.message);
    EXPECT_EQ(screen.focus, (ControlId{C::StartGame, 0}));

    // A slot list offers Kick Out only for a person.
    EXPECT_EQ(option_rows(screen, {C::SlotKind, 1}).rows.size(), 3u);
    // Written only into the screen's copy, which is enough because the rows are built from that
    // copy and not from the room.
    screen.lobby->slots[3] = {net::SlotKind::Person, "Ann", 0, false, {}, false};
    EXPECT_EQ(option_rows(screen, {C::SlotKind, 3}).rows.back(), "Kick Out");

    // Under Classic rules S does nothing while a joiner is not ready.
    screen.room->set_slot_kind(1, 0);
    screen.room->set_slot_kind(2, 0);
    // Ann has no socket: the room sends into this channel, and ann_side holds its receiving end
    // until the test ends.
    auto [to_ann, ann_side] = make_channel<net::NetMessage>();
    const auto ann =
        screen.room->admit(net::JoinerKind::Player, "Ann", net::Connection{to_ann, {}});
    ASSERT_TRUE(ann);
    // Ann reports that she has the map, which leaves her readiness as the one thing in the way.
    // The message is only queued here; pump() makes the room act on it, and the copy after that
    // shows it to the screen.
    screen.room->incoming_sender().send(
        {*ann, net::NetMessage::MapStatus{screen.lobby->map_id, true}, {}});
    screen.room->pump();
    screen.lobby = screen.room->state();
    ASSERT_EQ(screen.room->start_problem(), net::StartProblem::NotReady);
    EXPECT_TRUE(
        std::holds_alternative<Stay>(update(screen, keys({InputKey::letter('S')}), context)));
    EXPECT_TRUE(screen.room) << "nothing started";
    EXPECT_FALSE(screen.message);
    screen.room->set_slot_kind(1, 3);  // Ann is kicked out for a computer
    // Kicking out comes first and the computer second, as two separate choices on the same slot.
    // With Ann gone nobody is left to wait for.
    screen.room->set_slot_kind(1, 1);
    screen.lobby = screen.room->state();
    EXPECT_FALSE(screen.room->start_problem());
    const LobbyOutcome started = update(screen, keys({InputKey::letter('S')}), context);
    ASSERT_TRUE(std::holds_alternative<StartNetworkGame>(started)) << "host and a computer";
    const auto& start = std::get<StartNetworkGame>(started);
    EXPECT_EQ(start.start->setup.seed, 1234u) << "the context's time seeds the game";
    EXPECT_EQ(start.start->seat, 0);
}

// Taking a row of the extras list changes the setting and opens the list again, so several extras
// can be set in a row.
TEST(LobbyStep, TheExtrasListReopensOnTheChosenRow) {
    LobbyScreen screen = host_screen();
    screen.room->set_extras({true, false, 0, 0, false});
    screen.lobby = screen.room->state();
    screen.extras_shown = true;
    activate(screen, {C::ExtrasChoice, 0}, 0);
    ASSERT_TRUE(screen.open_list);
    EXPECT_EQ(screen.open_list->anchor.x, 304);
    // Row 2 is the selection limit. The reopened list is built from the changed lobby, so the same
    // row now reads 12 and remains selected.
    choose_row(screen, 2);
    ASSERT_TRUE(screen.open_list) << "opened again";
    EXPECT_EQ(screen.open_list->selected, 2u);
    EXPECT_EQ(screen.lobby->extras.selection_limit, 12);
    EXPECT_EQ(screen.open_list->rows[2], "Selection: 12");
}

// Follows a map from the picker into the room: name, id, places, description lines and the bytes
// themselves must change together, or joiners would be told of one map and sent another.
TEST(LobbyStep, TheScenarioPickerPutsTheChosenMapIntoTheRoom) {
    LobbyScreen screen = host_screen();
    customsetup::ScenarioEntry other = duel_entry();
    other.path = other.file_name = "other.pud";
    other.players = 4;
    screen.setup.scenarios.push_back(other);
    // A different size and description give this map other bytes than the duel map, so its hash
    // tells the two apart.
    const Bytes other_map = testkit::PudBuilder().size(64).description("Other").bytes();
    LobbyContext context = host_context();
    // Copied before find_map is replaced; calling context.find_map inside the new finder would
    // make it call itself.
    const auto duel = context.find_map;
    context.find_map = [&](std::string_view path) -> std::optional<game::MapFile> {
        if (path == "other.pud") return game::MapFile{other_map, true};
        return duel(path);
    };
    update(screen, keys({InputKey::letter('E')}), context);
    ASSERT_TRUE(screen.setup.picker);
    EXPECT_EQ(screen.focus, (ControlId{C::SelectScenario, 0}));
    // With the picker open, Escape closes only the picker. The lobby goes on and keeps its map.
    update(screen, keys({key(KeyKind::Escape)}), context);
    EXPECT_FALSE(screen.setup.picker) << "cancelled";
    EXPECT_EQ(screen.lobby->map_name, "duel.pud");
    update(screen, keys({InputKey::letter('E')}), context);
    // Down moves from duel.pud, the first entry, to other.pud, and Return takes it in the same
    // frame.
    update(screen, keys({key(KeyKind::Down), key(KeyKind::Return)}), context);
    EXPECT_FALSE(screen.setup.picker);
    EXPECT_EQ(screen.lobby->map_name, "other.pud");
    EXPECT_EQ(screen.lobby->map_id, game::map_hash(other_map));
    EXPECT_EQ(screen.lobby->map_places, 4);
    EXPECT_EQ(screen.lobby->scenario_text[0], "Custom scenario");
    // The host counts the map it chose as already checked, and the room holds the bytes to hand to
    // joiners who lack them.
    EXPECT_EQ(screen.checked_map_id, game::map_hash(other_map));
    ASSERT_TRUE(screen.room->map_bytes());
    EXPECT_EQ(*screen.room->map_bytes(), other_map);
}

TEST(LobbyScreenPicture, ExtrasCaptions) {
    net::LobbyState lobby = host_lobby();
    EXPECT_EQ(extras_caption(lobby), "None");
    lobby.extras.shift_queued_orders = true;
    EXPECT_EQ(extras_caption(lobby), "shift-queued orders") << "19 bytes";
    // Two names would come to 30 bytes and are replaced by their count, while the single name of
    // 19 bytes is shown whole. The limit therefore lies between 19 and 29.
    lobby.extras = {true, true, 0, 0, false};
    EXPECT_EQ(extras_caption(lobby), "2 on") << "30 bytes";
}

// ---- The joiner's step

struct Wire {
    std::pair<Sender<net::NetMessage>, Receiver<net::NetMessage>> out =
        make_channel<net::NetMessage>();
    std::pair<Sender<net::Incoming>, Receiver<net::Incoming>> in = make_channel<net::Incoming>();
    // Must stay below both channels: members are built in the order of declaration, and the
    // constructor passes an end of each channel to the screen.
    LobbyScreen screen;

    explicit Wire(std::uint8_t slot, bool watching = false)
        : screen(join_state(
              net::JoinerLink(net::Connection{out.first, {}}, std::move(in.second), slot, watching),
              {})) {}
    // Only queues the message; the screen takes it in at its next update().
    void host_says(net::NetMessage message) { in.first.send({0, std::move(message), {}}); }
    // Empties the channel, so each call gives just the messages sent since the last one. Calling
    // it and ignoring the result discards them.
    std::vector<net::NetMessage> sent() {
        std::vector<net::NetMessage> all;
        while (auto m = out.second.try_recv()) all.push_back(std::move(*m));
        return all;
    }
};

// Callers pass an id of 0 when the map does not matter, since that id starts no map check. The
// third scenario line is the one whose place the transfer progress takes.
net::LobbyState joined_lobby(std::uint64_t map_id, std::string name = "duel.pud") {
    net::LobbyState lobby = host_lobby();
    lobby.map_name = std::move(name);
    lobby.map_id = map_id;
    lobby.scenario_text = {"Custom scenario", "duel.pud", "Duel"};
    lobby.slots[1] = {net::SlotKind::Person, "Ann", 0, true, {}, false};
    return lobby;
}

// Before the first lobby arrives there are no controls to act on, so neither a click where Cancel
// Game would be nor its letter does anything.
TEST(LobbyJoinerStep, WaitingForTheFirstLobbyLeavesOnlyByEscape) {
    Wire wire(1);
    const LobbyContext context;
    EXPECT_TRUE(std::holds_alternative<Stay>(
        update(wire.screen, pointer_frame(500, 450, true, true), context)));
    EXPECT_TRUE(
        std::holds_alternative<Stay>(update(wire.screen, keys({InputKey::letter('C')}), context)));
    EXPECT_TRUE(
        std::holds_alternative<Leave>(update(wire.screen, keys({key(KeyKind::Escape)}), context)));
    EXPECT_FALSE(wire.screen.link);
}

// The watching flag decides this and not the slot number: slot 0 is given here, yet the screen
// offers none of a player's controls.
TEST(LobbyJoinerStep, AWatcherHasOnlyCancelGame) {
    Wire wire(0, true);
    wire.host_says(net::NetMessage::Lobby{joined_lobby(0)});
    update(wire.screen, idle(), {});
    ASSERT_TRUE(wire.screen.lobby);
    EXPECT_TRUE(watches(wire.screen));
    EXPECT_EQ(wire.screen.focus, (ControlId{C::CancelGame, 0}));
    EXPECT_TRUE(option_controls(wire.screen).empty());
    EXPECT_EQ(focus_order(wire.screen), (std::vector<ControlId>{{C::CancelGame, 0}}));
}

// Walks through the whole check: look for the map, report it missing, ask for it, keep it, report
// it present, and load the kept copy at the start. No context here has find_map, so the map is
// never found on the machine itself.
TEST(LobbyJoinerStep, TheMapCheck) {
    const Bytes map = duel_map();
    const std::uint64_t id = game::map_hash(map);
    std::map<std::string, Bytes> kept;
    LobbyContext keeping;
    keeping.keep_map = [&](std::string_view name, std::uint64_t map_id,
                           std::span<const std::uint8_t> bytes) -> std::optional<std::string> {
        // The id in the path keeps two different maps of the same name apart.
        const std::string path = "received/" + std::string(name) + "-" + std::to_string(map_id);
        kept[path] = Bytes(bytes.begin(), bytes.end());
        return path;
    };
    LobbyContext failing = keeping;
    failing.keep_map = [](std::string_view, std::uint64_t, std::span<const std::uint8_t>) {
        return std::optional<std::string>{};
    };

    // Missing, received and kept; the same id is not checked again, a kept map serves later.
    Wire wire(1);
    wire.host_says(net::NetMessage::Lobby{joined_lobby(id)});
    update(wire.screen, idle(), keeping);
    EXPECT_TRUE(wire.screen.receiving);
    // The order matters: the host first hears that the map is missing and then gets the request.
    EXPECT_EQ(wire.sent(), (std::vector<net::NetMessage>{net::NetMessage::MapStatus{id, false},
                                                         net::NetMessage::MapRequest{id}}));
    wire.host_says(net::NetMessage::MapBegin{id, static_cast<std::uint32_t>(map.size())});
    // One chunk at offset 0 carries all the bytes announced by MapBegin, so the transfer ends
    // within this frame and the map is kept at once.
    wire.host_says(net::NetMessage::MapChunk{id, 0, map});
    update(wire.screen, idle(), keeping);
    EXPECT_FALSE(wire.screen.receiving);
    ASSERT_TRUE(wire.screen.kept_map);
    EXPECT_EQ(kept.at(wire.screen.kept_map->path), map);
    EXPECT_EQ(wire.sent(), (std::vector<net::NetMessage>{net::NetMessage::MapStatus{id, true}}));
    wire.host_says(net::NetMessage::Lobby{joined_lobby(id)});
    update(wire.screen, idle(), keeping);
    EXPECT_TRUE(wire.sent().empty()) << "the same id is not checked twice";
    // Another id takes the place of the checked one, so that going back to the first id below
    // forces a new check. What is sent for id 7 is discarded.
    wire.host_says(net::NetMessage::Lobby{joined_lobby(7)});
    update(wire.screen, idle(), keeping);
    wire.sent();
    wire.host_says(net::NetMessage::Lobby{joined_lobby(id)});
    update(wire.screen, idle(), keeping);
    EXPECT_EQ(wire.sent(), (std::vector<net::NetMessage>{net::NetMessage::MapStatus{id, true}}))
        << "the kept map, without a transfer";

    // A start loads the kept path.
    net::GameSetup setup;
    // The host names the map by its own file. The joiner must put its kept path in place of that
    // name, in the outcome and in the setup alike, to load the right copy.
    setup.map_name = "duel.pud";
    setup.map_id = id;
    setup.seats.people = {{0, 0}, {1, 1}};
    setup.seats.local_slot = 1;
    wire.host_says(net::NetMessage::Begin{1, setup});
    const LobbyOutcome started = update(wire.screen, idle(), keeping);
    ASSERT_TRUE(std::holds_alternative<StartNetworkGame>(started));
    EXPECT_EQ(std::get<StartNetworkGame>(started).map, wire.screen.kept_map->path);
    EXPECT_EQ(std::get<StartNetworkGame>(started).start->setup.map_name,
              wire.screen.kept_map->path);

    // Nowhere to keep a map, and a keep that fails.
    const std::vector<std::pair<LobbyContext, std::string_view>> failures = {
        {LobbyContext{}, kMissingScenario}, {failing, kNotKept}};
    for (const auto& [context, text] : failures) {
        Wire other(1);
        other.host_says(net::NetMessage::Lobby{joined_lobby(id)});
        update(other.screen, idle(), context);
        // Without keep_map the message comes on the first frame. With one that fails, it can come
        // only after the last byte has arrived, so that case needs the transfer and a second
        // update.
        if (context.keep_map) {
            other.host_says(net::NetMessage::MapBegin{id, static_cast<std::uint32_t>(map.size())});
            other.host_says(net::NetMessage::MapChunk{id, 0, map});
            update(other.screen, idle(), context);
        }
        ASSERT_TRUE(other.screen.message) << text;
        EXPECT_EQ(*other.screen.message, text);
        EXPECT_EQ(other.screen.focus, (ControlId{C::MessageOk, 0}));
    }

    // A map id of 0 is never checked.
    Wire none(1);
    none.host_says(net::NetMessage::Lobby{joined_lobby(0, "")});
    update(none.screen, idle(), keeping);
    EXPECT_TRUE(none.sent().empty());
}

TEST(LobbyJoinerStep, AStalledTransferKeepsItsProgressAndCancelGameWorks) {
    const Bytes map = duel_map();
    const std::uint64_t id = game::map_hash(map);
    LobbyContext keeping;
    keeping.keep_map = [](std::string_view, std::uint64_t, std::span<const std::uint8_t>) {
        return std::optional<std::string>("kept");
    };
    Wire wire(1);
    wire.host_says(net::NetMessage::Lobby{joined_lobby(id)});
    update(wire.screen, idle(), keeping);
    wire.host_says(net::NetMessage::MapBegin{id, static_cast<std::uint32_t>(map.size())});
    // The first 100 bytes only: the transfer has begun but cannot finish, and the frames without
    // new data must leave the count at 100.
    wire.host_says(net::NetMessage::MapChunk{id, 0, Bytes(map.begin(), map.begin() + 100)});
    for (int frame = 0; frame < 5; ++frame) update(wire.screen, idle(), keeping);
    EXPECT_TRUE(wire.screen.receiving);
    EXPECT_EQ(wire.screen.received, 100u);
    EXPECT_EQ(wire.screen.total, map.size());
    const LobbyOutcome left = update(wire.screen, pointer_frame(500, 450, true, true), keeping);
    EXPECT_TRUE(std::holds_alternative<Leave>(left)) << "Cancel Game";
    EXPECT_FALSE(wire.screen.link);
}

// ---- The picture

struct Art {
    font::Font font = *font::Font::parse(testkit::frontend_font(10));
    std::array<std::uint8_t, 768> palette{};
    RgbaPicture background{std::vector<std::uint8_t>(640 * 480 * 4, 0), 640, 480};
    Art() {
        // Every entry its own colour: entry e is (e, 255 - e, e / 2).
        for (std::size_t e = 0; e < 256; ++e) {
            palette[3 * e] = static_cast<std::uint8_t>(e);
            palette[3 * e + 1] = static_cast<std::uint8_t>(255 - e);
            palette[3 * e + 2] = static_cast<std::uint8_t>(e / 2);
        }
        // Sets every fourth byte, the alpha, so the black background is opaque.
        for (std::size_t i = 3; i < background.pixels.size(); i += 4) background.pixels[i] = 255;
    }
    menuscreen::MenuSkin skin() const { return {font, palette}; }
};

// Four bytes a pixel, rows from the top, alpha left out. For (200, 96) the offset is (96 * 640 +
// 200) * 4 = 246560.
std::array<std::uint8_t, 3> pixel(const RgbaPicture& p, std::int32_t x, std::int32_t y) {
    const std::size_t at =
        (static_cast<std::size_t>(y) * p.width + static_cast<std::size_t>(x)) * 4;
    return {p.pixels[at], p.pixels[at + 1], p.pixels[at + 2]};
}
constexpr std::array<std::uint8_t, 3> kBlank = {0, 0, 0};  // the background
std::array<std::uint8_t, 3> entry(std::uint8_t e) {
    return {e, static_cast<std::uint8_t>(255 - e), static_cast<std::uint8_t>(e / 2)};
}

TEST(LobbyScreenPicture, TheHostsAndAJoinersLobby) {
    const Art art;
    LobbyScreen host = host_screen(false);
    host.room->set_slot_kind(1, 1);
    host.lobby = host.room->state();
    // Ann exists only in the screen's copy, which is all the picture is built from; the room knows
    // nothing of her.
    host.lobby->slots[2] = {net::SlotKind::Person, "Ann", 1, true, "hello everyone", true};
    const RgbaPicture hosted = build_screen(host, art.background, art.skin());
    ASSERT_EQ(hosted.width, 640u);
    EXPECT_NE(pixel(hosted, 36 + 78, KIND_Y[1] + 9), kBlank) << "slot 1's kind button";
    EXPECT_EQ(pixel(hosted, 200, ROW_Y[0]), entry(128)) << "the host's line field, unfocused";
    // The line field begins at x = 200, so this pixel is on its frame. Entry 128 marks a field
    // without the focus and 251 the one that has it.
    EXPECT_EQ(pixel(hosted, 10, ROW_Y[2]), entry(128)) << "Ann's ready box under Classic rules";
    EXPECT_EQ(pixel(hosted, 10, ROW_Y[1]), kBlank) << "a computer has no ready box";
    ASSERT_TRUE(testkit::save_picture("lobby_host", hosted));

    Wire wire(2);
    net::LobbyState lobby = joined_lobby(0);
    lobby.slots[2] = {net::SlotKind::Person, "Ann", 1, false, {}, false};
    lobby.observers = {"Bob"};
    wire.host_says(net::NetMessage::Lobby{lobby});
    update(wire.screen, idle(), {});
    wire.screen.line.insert_text("typing");
    const RgbaPicture joined = build_screen(wire.screen, art.background, art.skin());
    // No input moved the focus: the first lobby to arrive places a player's focus on the own line.
    EXPECT_EQ(pixel(joined, 200, ROW_Y[2]), entry(251)) << "the own line, focused";
    EXPECT_EQ(pixel(joined, 200, ROW_Y[1]), entry(128)) << "another player's line";
    // The thumb moves 8 pixels for each step of speed, and speed 0 puts it at 70.
    EXPECT_EQ(pixel(joined, 70 + 8 * 0, 380), entry(200)) << "the speed slider's thumb";
    ASSERT_TRUE(testkit::save_picture("lobby_joiner", joined));
}

TEST(LobbyScreenPicture, ProgressAndListPlacement) {
    Wire wire(1);
    wire.host_says(net::NetMessage::Lobby{joined_lobby(0)});
    update(wire.screen, idle(), {});
    // Progress set by hand, 50 of 200 bytes, so the picture can be checked without a transfer.
    wire.screen.receiving = true;
    wire.screen.received = 50;
    wire.screen.total = 200;
    const Art art;
    const RgbaPicture three = build_screen(wire.screen, art.background, art.skin());
    wire.screen.lobby->scenario_text.pop_back();
    const RgbaPicture two = build_screen(wire.screen, art.background, art.skin());
    // The third line shows the progress; with two lines nothing is drawn there.
    bool any = false;
    for (std::int32_t y = 458; y < 470; ++y)
        for (std::int32_t x = 8; x < 300; ++x) {
            // One drawn pixel is enough to show the progress, but with two lines the whole area
            // must stay blank.
            any = any || pixel(three, x, y) != kBlank;
            ASSERT_EQ(pixel(two, x, y), kBlank) << x << ", " << y;
        }
    EXPECT_TRUE(any);

    // A list that would reach row 479 opens above its control.
    EXPECT_EQ(menuscreen::text_box_layout({224, 374, 144, 24}, 2).box.y, 398);
    EXPECT_EQ(menuscreen::text_box_layout({224, 374, 144, 24}, 4).box.y, 374 - 82);
}

// ---- The text-input area

TEST(LobbyTextInput, AreasByScreenStateAndPicture) {
    Wire wire(2);
    wire.host_says(net::NetMessage::Lobby{joined_lobby(0)});
    update(wire.screen, idle(), {});
    EXPECT_EQ(lobby_text_rect(wire.screen), (TextInputArea{{200, 96, 388, 18}, TextLayer::Menu}));
    // An open message box or list takes the keys, so the line has no text area even though it kept
    // its place on the screen.
    wire.screen.message = "box";
    EXPECT_FALSE(lobby_text_rect(wire.screen)) << "the message box";
    wire.screen.message.reset();
    wire.screen.open_list = OptionList{{C::RaceChoice, 0}, {"Human"}, {44, 274, 124, 24}, 0};
    EXPECT_FALSE(lobby_text_rect(wire.screen)) << "a list";

    struct Case {
        const char* name;
        std::uint32_t picture_w;
        float density;
        TextLayer layer;
        sdl::FloatRect want;
    };
    // The menu is 640 wide and centred, so a picture of 768 shifts it by (768 - 640) / 2 = 64.
    // Density then divides all four values; the floor of 0.01 keeps a density of 0 from dividing
    // by zero and gives 200 / 0.01 = 20000.
    const std::vector<Case> cases = {
        {"640 × 480 is not offset", 640, 1, TextLayer::Menu, {200, 96, 388, 18}},
        {"768 × 480 offsets the menu by 64", 768, 1, TextLayer::Menu, {264, 96, 388, 18}},
        {"the frame picture is not offset", 768, 1, TextLayer::Frame, {200, 96, 388, 18}},
        {"density 2 halves", 640, 2, TextLayer::Menu, {100, 48, 194, 9}},
        {"a density below 0.01 counts as 0.01",
         640,
         0,
         TextLayer::Menu,
         {20000, 9600, 38800, 1800}},
    };
    for (const Case& c : cases) {
        sdl::WindowMetrics view;
        view.picture_w = c.picture_w;
        view.picture_h = 480;
        // The window is as large as the picture, so no scaling enters the results and only the
        // offset and the density show.
        view.window_w = c.picture_w;
        view.window_h = 480;
        view.density = c.density;
        const sdl::FloatRect got = window_area({{200, 96, 388, 18}, c.layer}, view);
        EXPECT_FLOAT_EQ(got.x, c.want.x) << c.name;
        EXPECT_FLOAT_EQ(got.y, c.want.y) << c.name;
        EXPECT_FLOAT_EQ(got.w, c.want.w) << c.name;
        EXPECT_FLOAT_EQ(got.h, c.want.h) << c.name;
    }
}

// ---- A whole lobby on loopback

net::JoinerLink open_joined(LobbyScreen& host, const LobbyContext& context, std::string name,
                            bool watch) {
    const std::string address = host.room->local_address()->to_text();
    // Joining waits for the host's answer, and the host answers only while its screen is stepped.
    // The join therefore runs on its own thread while this one keeps calling update(); on a single
    // thread it would never finish. The captured references stay valid because the function does
    // not return before the result is in.
    auto reply = std::async(std::launch::async,
                            [&] { return room::join_menu_game(address, identity(), name, watch); });
    while (reply.wait_for(1ms) != std::future_status::ready) update(host, idle(), context);
    auto welcomed = reply.get();
    KH_VERIFY(welcomed.has_value());
    auto link = net::JoinerLink::open(std::move(*welcomed));
    KH_VERIFY(link.has_value());
    return std::move(*link);
}

TEST(LobbyLoopback, AHostAndTwoJoinersMeetGetTheMapAndStart) {
    LobbyScreen host = host_screen();
    const LobbyContext host_ctx = host_context();
    const Bytes map = duel_map();
    const std::uint64_t id = game::map_hash(map);
    ASSERT_EQ(host.lobby->map_id, id) << "the set-up's scenario is chosen at once";

    std::map<std::string, Bytes> kept;
    // Ann's context has no find_map, so she must receive the map from the host, while Bob finds it
    // on his own machine. One test thus covers both ways.
    LobbyContext missing;
    missing.keep_map = [&](std::string_view name, std::uint64_t,
                           std::span<const std::uint8_t> bytes) -> std::optional<std::string> {
        kept["received/" + std::string(name)] = Bytes(bytes.begin(), bytes.end());
        return "received/" + std::string(name);
    };
    LobbyContext holding = host_ctx;  // the watcher has the map itself

    LobbyScreen ann = join_state(open_joined(host, host_ctx, "Ann", false), {});
    LobbyScreen bob = join_state(open_joined(host, host_ctx, "Bob", true), {});
    // One outcome for each screen: host, Ann, Bob.
    std::vector<LobbyOutcome> outcomes(3, Stay{});
    // Steps the three screens until done() holds or five seconds pass. The given input goes in on
    // the first round only, so a key is not pressed again each frame, and done() is first asked
    // after that round.
    const auto frames = [&](const std::function<bool()>& done, mp::MenuInput host_in = {},
                            mp::MenuInput ann_in = {}) {
        const auto end = std::chrono::steady_clock::now() + 5s;
        bool first = true;
        while (std::chrono::steady_clock::now() < end) {
            const mp::MenuInput none;
            // A screen that has ended is not stepped again, so its outcome is not overwritten and
            // can be examined at the end.
            if (std::holds_alternative<Stay>(outcomes[0]))
                outcomes[0] = update(host, first ? host_in : none, host_ctx);
            if (std::holds_alternative<Stay>(outcomes[1]))
                outcomes[1] = update(ann, first ? ann_in : none, missing);
            if (std::holds_alternative<Stay>(outcomes[2])) outcomes[2] = update(bob, none, holding);
            first = false;
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    };
    ASSERT_TRUE(frames([&] {
        return !host.room->start_problem() && ann.kept_map && bob.lobby &&
               bob.lobby->observers.size() == 1;
    }));
    EXPECT_EQ(kept.at("received/duel.pud"), map);
    // The eight slots are 0 to 7, so the first watcher gets 8.
    EXPECT_EQ(bob.own_slot, 8);

    // Ann picks Orc and says hello.
    activate(ann, {C::RaceChoice, 0}, 0);
    // Row 1 is Orc. Ann's choice travels to the host before the host's lobby shows it, hence the
    // wait that follows.
    choose_row(ann, 1);
    // The text goes in on the first round, so it is in Ann's line even if the race is already
    // there when done() is first asked.
    ASSERT_TRUE(frames([&] { return host.lobby->slots[1].race == 1; }, {}, typed("hi there")));
    ASSERT_TRUE(frames([&] { return host.lobby->slots[1].line == "hi there"; }, {},
                       keys({key(KeyKind::Return)})));
    // Bob has no direct link to Ann; her line reaches him through the host's lobby.
    ASSERT_TRUE(frames([&] { return bob.lobby->slots[1].line == "hi there"; }));

    ASSERT_TRUE(frames(
        [&] {
            return std::ranges::all_of(outcomes, [](const LobbyOutcome& o) {
                return std::holds_alternative<StartNetworkGame>(o);
            });
        },
        keys({InputKey::letter('S')})));
    const auto& h = std::get<StartNetworkGame>(outcomes[0]);
    const auto& a = std::get<StartNetworkGame>(outcomes[1]);
    const auto& b = std::get<StartNetworkGame>(outcomes[2]);
    EXPECT_EQ(h.start->seat, 0);
    EXPECT_EQ(a.start->seat, 1);
    EXPECT_EQ(b.start->seat, 8);
    EXPECT_EQ(a.map, "received/duel.pud") << "the kept copy";
    EXPECT_EQ(b.map, "duel.pud");
    for (const StartNetworkGame* s : {&a, &b}) {
        // The setups are compared field by field, because map_name differs: Ann's holds the path
        // of her kept copy.
        EXPECT_EQ(s->start->setup.seed, h.start->setup.seed);
        EXPECT_EQ(s->start->setup.map_id, id);
        EXPECT_EQ(s->start->setup.seats.people, h.start->setup.seats.people);
        EXPECT_EQ(s->start->names, h.start->names);
    }
    // Only the players are named; Bob watches and is not in the list.
    EXPECT_EQ(h.start->names, (std::vector<std::string>{"Host", "Ann"}));
}

}  // namespace
}  // namespace kh::lobbyscreen

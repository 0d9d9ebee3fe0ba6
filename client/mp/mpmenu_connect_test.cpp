/*
 * Tests the menu's connection code against loopback sockets, a real room, an in-memory datagram
 * socket and channels whose sending end the test holds. Where a worker thread is involved, a test
 * starts the action and then runs update through frames_until until the awaited state appears; a
 * room that has to answer is pumped in the same loop. The time limit is tested with made-up
 * instants passed to update, so its ten seconds are not waited out.
 */
#include "client/mp/mpmenu_connect.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "client/mp/mpmenu_input.h"
#include "client/net/room.h"

namespace kh::mpmenu {
namespace {

using namespace std::chrono_literals;
using T = MpTarget;

// Reports every variable as missing, so the environment of the machine running the tests can't
// switch the beacon off.
bool no_env(const char*) { return false; }

// A menu whose created games listen on loopback only.
MpMenu loopback_menu(MpChoices choices = {}) {
    // The empty braces give the built-in texts, which the tests below compare with word for word.
    MpMenu menu = create(std::move(choices), {}, no_env);
    menu.listen_at = net::SocketAddress::loopback_v4;
    return menu;
}

// Port 0 lets the system pick a free port, so tests don't collide over a fixed one; port_of reads
// back which it was.
net::Socket listener() {
    auto socket = net::Socket::listen(net::SocketAddress::loopback_v4(0));
    KH_VERIFY(socket.has_value());
    return std::move(*socket);
}
std::uint16_t port_of(const net::Socket& socket) { return socket.local_address()->port(); }

// Runs menu frames (and `also`) until `done`; false after five seconds.
bool frames_until(MpMenu& menu, MpResult& result, const std::function<bool()>& done,
                  const std::function<void()>& also = {}) {
    // The deadline runs on the real clock, while the menu is given Instant{} in every frame. A
    // join started at Instant{} therefore doesn't reach its own limit here, however slow the
    // worker is.
    const auto end = Clock::now() + 5s;
    while (Clock::now() < end) {
        // Runs before the frame, so that a room can move its side of the exchange on first.
        if (also) also();
        result = update(menu, {}, Instant{});
        // Checked directly after each update, because the next frame would overwrite a Joined in
        // result with Stay.
        if (done()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// Gives an empty string when the open box is not a message, so comparing with "" also covers
// having no box.
std::string message_of(const MpMenu& menu) {
    const auto* m = std::get_if<dialog::Message>(&menu.dialog);
    return m ? m->text : "";
}

TEST(MpMenuConnect, ThePortRule) {
    struct Case {
        std::string text;
        std::uint8_t method;
        std::uint16_t port;
    };
    // "0" is a valid port and not a missing one. The row of twenty nines would overflow 32 bits if
    // the digit loop didn't stop early, and the last row shows that Local Network ignores the
    // text.
    const Case cases[] = {
        {"+80", kDirectIp, 80},
        {"80", kDirectIp, 80},
        {"0", kDirectIp, 0},
        {"65535", kDirectIp, 65535},
        {"-80", kDirectIp, 6112},
        {"", kDirectIp, 6112},
        {"+", kDirectIp, 6112},
        {"-", kDirectIp, 6112},
        {"1a", kDirectIp, 6112},
        {"70000", kDirectIp, 6112},
        {"99999999999999999999", kDirectIp, 6112},
        {"80", kLocalNetwork, 6112},
    };
    for (const Case& c : cases)
        EXPECT_EQ(listen_port(c.text, c.method), c.port) << '"' << c.text << '"';
}

TEST(MpMenuConnect, TheDirectTarget) {
    // The choices are listed as name, address, port, mode and method. The empty port text is what
    // brings in 6112.
    MpMenu menu = loopback_menu({"", "10.1.2.3", "", kAnswer, kDirectIp});
    EXPECT_EQ(direct_target(menu), "10.1.2.3:6112");
    menu.choices.port = "0";
    EXPECT_EQ(direct_target(menu), "10.1.2.3:0");
    menu.choices.address = "::1";
    EXPECT_EQ(direct_target(menu), "[::1]:0") << "not the address ::1:0";
    // An address typed with its brackets must not get a second pair.
    menu.choices.address = "[::1]";
    EXPECT_EQ(direct_target(menu), "[::1]:0");
}

TEST(MpMenuConnect, CreatingAGameListensOrTellsWhyNot) {
    MpMenu menu = loopback_menu({"Ann", "", "0", kCall, kDirectIp});
    MpResult result = create_game(menu);
    ASSERT_TRUE(std::holds_alternative<Host>(result));
    // The socket is kept alive to the end of the test, since the second menu needs its port to be
    // taken.
    const net::Socket hosted = std::move(std::get<Host>(result).listener);
    ASSERT_TRUE(hosted.is_open());

    MpMenu second = loopback_menu({"Bo", "", std::to_string(port_of(hosted)), kCall, kDirectIp});
    second.page = 2;
    result = create_game(second);
    EXPECT_TRUE(std::holds_alternative<Stay>(result));
    // The message has two parts: the context naming the port, then the system's own reason. The
    // reason is compared with the text of the standard error code, so its wording may differ
    // between platforms.
    const std::string expected_start = "can't listen on port " + std::to_string(port_of(hosted)) +
                                       " (is another game already hosted there?): ";
    const std::string text = message_of(second);
    EXPECT_TRUE(text.starts_with(expected_start)) << text;
    EXPECT_EQ(text.substr(expected_start.size()),
              std::make_error_code(std::errc::address_in_use).message());
    EXPECT_EQ(second.focus, target(T::MessageOk));
    EXPECT_EQ(second.page, 2) << "the same page";
}

TEST(MpMenuConnect, AProbeOfAListenerListsOneGameKeyedByTheTarget) {
    // Nothing accepts on this socket. The system completes connections to a listening socket by
    // itself, which is all the probe needs.
    net::Socket creator = listener();
    const std::string port = std::to_string(port_of(creator));
    MpMenu menu = loopback_menu({"Ann", "127.0.0.1", port, kAnswer, kDirectIp});
    menu.enhanced = false;
    menu.page = 2;
    EXPECT_TRUE(std::holds_alternative<Stay>(connect(menu, Instant{})));
    ASSERT_TRUE(std::holds_alternative<dialog::Connecting>(menu.dialog));
    EXPECT_EQ(menu.focus, target(T::Cancel));
    MpResult result = Stay{};
    // A failed probe would replace the box with a message, which also counts as open, so this wait
    // would then run out after five seconds.
    ASSERT_TRUE(frames_until(menu, result, [&] { return !menu.box_open(); }));
    ASSERT_EQ(menu.games.size(), 1u);
    // The key holds the address with the port, while the creator column shows the address alone.
    EXPECT_EQ(menu.games[0], (LanGame{"127.0.0.1:" + port, "127.0.0.1", "", std::nullopt, 1, 8}));
    EXPECT_EQ(menu.page, 3);
    EXPECT_EQ(menu.focus, target(T::JoinGame));
    EXPECT_TRUE(can_watch(menu)) << "a probed game's observer places are unknown";
}

TEST(MpMenuConnect, AProbeOfAClosedPortShowsWhy) {
    std::uint16_t closed = 0;
    {
        // The listener closes at the end of this block, which leaves a port number that was just
        // valid but has no one listening.
        net::Socket gone = listener();
        closed = port_of(gone);
    }
    MpMenu menu = loopback_menu({"Ann", "127.0.0.1", std::to_string(closed), kAnswer, kDirectIp});
    menu.page = 2;
    connect(menu, Instant{});
    MpResult result = Stay{};
    // Waits for the connecting box to go, not for every box to close, because the expected end is
    // a message box.
    ASSERT_TRUE(frames_until(
        menu, result, [&] { return !std::holds_alternative<dialog::Connecting>(menu.dialog); }));
    // The system's reason is looked for anywhere in the text, as the full error text may hold more
    // than that.
    EXPECT_NE(message_of(menu).find(std::make_error_code(std::errc::connection_refused).message()),
              std::string::npos)
        << message_of(menu);
    EXPECT_EQ(menu.focus, target(T::MessageOk));
    EXPECT_TRUE(menu.games.empty());
}

TEST(MpMenuConnect, AProbeAnsweredAfterCancelChangesNothing) {
    net::Socket creator = listener();
    MpMenu menu =
        loopback_menu({"Ann", "127.0.0.1", std::to_string(port_of(creator)), kAnswer, kDirectIp});
    menu.page = 2;
    // An entry from before, so that the test can tell an untouched list from one the probe has
    // replaced. The creator does listen, so the probe's answer would otherwise be a success.
    menu.games = {{"old:1", "Old", "", 1, 1, 8}};
    connect(menu, Instant{});
    // Cancel only marks the box. It stays open, with its button disabled, until the worker's
    // answer arrives and is thrown away.
    activate(menu, target(T::Cancel), Instant{});
    ASSERT_TRUE(std::get<dialog::Connecting>(menu.dialog).canceling);
    EXPECT_FALSE(box_buttons(menu)[0].enabled) << "Cancel while canceling";
    MpResult result = Stay{};
    ASSERT_TRUE(frames_until(menu, result, [&] { return !menu.box_open(); }));
    EXPECT_EQ(menu.games.size(), 1u);
    EXPECT_EQ(menu.games[0].key, "old:1");
    EXPECT_EQ(menu.focus, target(T::Connect));
    EXPECT_EQ(menu.page, 2);
}

// ---- The join worker against a real room, pumped as the lobby screen would.

net::GameIdentity shared_identity() {
    // The room and the joining menu both take this identity, so the two sides hold equal values.
    net::GameIdentity identity;
    identity.build = "mpmenu-test";
    identity.tables = 0x77;
    return identity;
}

net::LobbyState host_lobby() {
    net::LobbyState state;
    // Eight slots with the host in slot 0, which leaves 1 to 7 for others, and one observer place
    // for the watching case.
    state.slots.resize(8);
    state.slots[0] = {net::SlotKind::Person, "Host", 0, true, {}, true};
    state.observer_places = 1;
    return state;
}

struct JoinCase {
    const char* name;
    std::function<void(net::Room&)> prepare;
    bool watch;
    std::string message;  // empty: joined
};

TEST(MpMenuJoin, AJoinAgainstARealRoom) {
    const JoinCase cases[] = {
        {"a free place", [](net::Room&) {}, false, ""},
        {"watching", [](net::Room&) {}, true, ""},
        {"a full game",
         [](net::Room& room) {
             // Changes each slot but the host's, so the room has no place left for a player.
             for (std::size_t i = 1; i < 8; ++i) room.set_slot_kind(i, 1);
         },
         false, "The requested game is full."},
    };
    for (const JoinCase& c : cases) {
        // Each case gets a room of its own, so the changed slots of one can't affect the next.
        auto created = net::Room::create(listener(), shared_identity(), {}, host_lobby());
        ASSERT_TRUE(created) << c.name;
        net::Room room = std::move(*created);
        c.prepare(room);
        MpMenu menu = loopback_menu({"Joe", "", "", kCall, kLocalNetwork});
        menu.identity = shared_identity();
        menu.page = 3;
        // Join connects to the key of the selected row, so the key has to carry the port the room
        // really listens on.
        const std::string key = "127.0.0.1:" + std::to_string(room.local_address()->port());
        menu.games = {{key, "Host", "", 1, 1, 8}};
        join(menu, c.watch, Instant{});
        EXPECT_EQ(menu.page, 4) << c.name;
        EXPECT_EQ(menu.focus, target(T::CancelWait)) << c.name;
        MpResult result = Stay{};
        // Either a result or an open box ends the wait, so a failed join reaches the checks below
        // with its message instead of running into the deadline.
        ASSERT_TRUE(frames_until(
            menu, result, [&] { return !std::holds_alternative<Stay>(result) || menu.box_open(); },
            [&] { room.pump(); }))
            << c.name;
        if (c.message.empty()) {
            ASSERT_TRUE(std::holds_alternative<Joined>(result)) << c.name << message_of(menu);
            const JoinReply& reply = std::get<Joined>(result).reply;
            EXPECT_TRUE(reply.socket.is_open()) << c.name;
            EXPECT_EQ(reply.watch, c.watch) << c.name;
            EXPECT_FALSE(menu.join_wait) << c.name;
        } else {
            EXPECT_EQ(message_of(menu), c.message) << c.name;
            // A failed join goes back from the waiting page to the list, with the focus on the
            // message's button.
            EXPECT_EQ(menu.page, 3) << c.name;
            EXPECT_EQ(menu.focus, target(T::MessageOk)) << c.name;
        }
        net::Room::close(std::move(room));
    }
}

// The answering flow through the menu's frames: the methods, the set-up, the name box, the
// probe, the one game it found, and the join into the room's welcome.
TEST(MpMenuJoin, TheAnsweringFlowReachesTheRoom) {
    auto created = net::Room::create(listener(), shared_identity(), {}, host_lobby());
    ASSERT_TRUE(created);
    net::Room room = std::move(*created);
    const std::string port = std::to_string(room.local_address()->port());
    // The name is empty and the method is Battle.net, so the flow itself has to fill in the name
    // and choose Direct IP. Answer is set from the start.
    MpMenu menu = loopback_menu({"", "127.0.0.1", port, kAnswer, kBattleNet});
    menu.identity = shared_identity();
    // A special key is given both as a menu key and as a typed event; the letters below come as
    // menu keys only.
    const auto key = [](sdl::KeyKind kind) {
        mp::MenuInput in;
        in.keys = {sdl::InputKey::of(kind)};
        in.typed = {{std::nullopt, sdl::InputKey::of(kind), true}};
        return in;
    };
    const auto letter = [](char c) {
        mp::MenuInput in;
        in.keys = {sdl::InputKey::letter(c)};
        return in;
    };
    mp::MenuInput row = {};
    row.pointer_in = true;
    row.pointer_x = 100;
    row.pointer_y = 220;  // Direct IP
    // Press and release in the same frame make one click.
    row.button_down = row.button_up = true;
    // One frame for each input: the letter E, the click on the row, the letter C and two Returns.
    // None of them may end the menu, and after the last one the default name is set and the probe
    // is running.
    for (const mp::MenuInput& in :
         {letter('E'), row, letter('C'), key(sdl::KeyKind::Return), key(sdl::KeyKind::Return)})
        ASSERT_TRUE(std::holds_alternative<Stay>(update(menu, in, Instant{})));
    EXPECT_EQ(menu.choices.name, "Anonymous");
    ASSERT_TRUE(std::holds_alternative<dialog::Connecting>(menu.dialog));
    MpResult result = Stay{};
    ASSERT_TRUE(frames_until(
        menu, result, [&] { return menu.page == 3; }, [&] { room.pump(); }));
    EXPECT_EQ(menu.focus, target(T::JoinGame));
    // The focus is on Join Game, so Return alone starts the join.
    result = update(menu, key(sdl::KeyKind::Return), Instant{});
    EXPECT_EQ(menu.page, 4);
    ASSERT_TRUE(frames_until(
        menu, result, [&] { return !std::holds_alternative<Stay>(result) || menu.box_open(); },
        [&] { room.pump(); }));
    ASSERT_TRUE(std::holds_alternative<Joined>(result)) << message_of(menu);
    // The host holds slot 0, so the first newcomer gets slot 1.
    EXPECT_EQ(std::get<Joined>(result).reply.slot, 1);
    // The room is pumped on until it lists the newcomer as pending, for five seconds at most. The
    // lambda turns that loop into the one bool the assertion needs.
    ASSERT_TRUE([&] {
        const auto end = Clock::now() + 5s;
        while (Clock::now() < end && room.pending().empty()) room.pump();
        return !room.pending().empty();
    }());
    EXPECT_EQ(room.pending().back().name, "Anonymous");
    net::Room::close(std::move(room));
}

// ---- Results the menu no longer waits for, and workers that end without one.

struct HeldJoin {
    // A menu on the waiting page with no worker thread: the test holds the sending end and decides
    // when a result comes, or whether one comes at all. The sender is optional so that reset can
    // drop it without sending.
    MpMenu menu = loopback_menu();
    std::optional<Sender<JoinOutcome>> sender;
    Instant started = Instant{} + 100s;

    HeldJoin() {
        auto [tx, rx] = make_channel<JoinOutcome>();
        sender.emplace(std::move(tx));
        menu.join_wait = JoinWait{std::move(rx), started};
        go_to(menu, 4, T::CancelWait);
    }
};

TEST(MpMenuConnect, TheJoinWaitsTenSecondsAndDropsLateResults) {
    HeldJoin held;
    // The limit is passed only by more than ten seconds, so this frame still waits and one
    // nanosecond later fails.
    update(held.menu, {}, held.started + 10s);
    EXPECT_EQ(held.menu.page, 4) << "exactly 10 s still waits";
    update(held.menu, {}, held.started + 10s + 1ns);
    EXPECT_EQ(held.menu.page, 3);
    EXPECT_EQ(message_of(held.menu), "Unable to join - timed out");
    EXPECT_FALSE(held.menu.join_wait);
    // The time-out destroyed the receiving end, so a late send reports false and can't reach the
    // menu.
    EXPECT_FALSE(held.sender->send(std::unexpected(std::string("late"))))
        << "dropped with its queue";

    HeldJoin cancelled;
    update(cancelled.menu, {}, cancelled.started);
    EXPECT_TRUE(std::holds_alternative<Stay>(update(
        cancelled.menu,
        [] {
            mp::MenuInput in;
            in.keys = {sdl::InputKey::of(sdl::KeyKind::Escape)};
            return in;
        }(),
        cancelled.started)));
    EXPECT_EQ(cancelled.menu.page, 3);
    EXPECT_EQ(cancelled.menu.focus, target(T::GameList));
    EXPECT_FALSE(cancelled.sender->send(std::unexpected(std::string("late"))));
    // Well past the limit. A wait that had survived the cancelling would now put up the time-out
    // message.
    update(cancelled.menu, {}, cancelled.started + 20s);
    EXPECT_FALSE(cancelled.menu.box_open()) << "no message after Cancel";
}

TEST(MpMenuConnect, AWorkerEndingWithoutAResultIsAClosedConnection) {
    HeldJoin join;
    // Dropping the sender with nothing queued is how the menu sees a worker that ended without a
    // result.
    join.sender.reset();
    update(join.menu, {}, join.started);
    EXPECT_EQ(message_of(join.menu), "Connection terminated.");
    EXPECT_EQ(join.menu.page, 3);

    HeldJoin failed;
    // A reason that was sent is shown unchanged, unlike the fixed text for a missing one.
    failed.sender->send(std::unexpected(std::string("the host went away")));
    update(failed.menu, {}, failed.started);
    EXPECT_EQ(message_of(failed.menu), "the host went away");

    MpMenu probing = loopback_menu();
    probing.page = 2;
    auto [tx, rx] = make_channel<ProbeOutcome>();
    // The box is built by hand with a queue of the test's own, so no probe thread runs.
    probing.dialog = dialog::Connecting{
        Instant{}, std::make_shared<Receiver<ProbeOutcome>>(std::move(rx)), false};
    update(probing, {}, Instant{});
    // An empty queue whose sender still exists means waiting; only after the sender is gone does
    // the same look at it end the box.
    EXPECT_TRUE(std::holds_alternative<dialog::Connecting>(probing.dialog)) << "still waiting";
    { auto gone = std::move(tx); }
    update(probing, {}, Instant{});
    EXPECT_EQ(message_of(probing), "Connection terminated.");
    EXPECT_EQ(probing.focus, target(T::MessageOk));
}

// ---- The local network's list and the return from a lobby

TEST(MpMenuConnect, AReorderedBeaconListKeepsTheSelectionByKey) {
    MpMenu menu = loopback_menu();
    menu.page = 3;
    // The games differ in their keys alone, so the key decides what counts as the same game.
    const auto g = [](std::string key) { return LanGame{std::move(key), "H", "", 1, 1, 8}; };
    refresh_games(menu, {g("a"), g("b"), g("c")});
    menu.selected = 1;
    // The first refresh set the flag; it is cleared to show that an equal list leaves it alone.
    menu.dirty = false;
    refresh_games(menu, {g("a"), g("b"), g("c")});
    EXPECT_FALSE(menu.dirty) << "the same list changes nothing";
    // The selected "b" moves from row 1 to row 3. "b2" stands before it to show that the whole key
    // has to match.
    refresh_games(menu, {g("c"), g("b2"), g("a"), g("b")});
    EXPECT_EQ(menu.selected, 3u);
    EXPECT_TRUE(menu.dirty);
    refresh_games(menu, {g("x")});
    EXPECT_EQ(menu.selected, 0u) << "the game is gone";
    std::vector<LanGame> many;
    for (int i = 0; i < 9; ++i) many.push_back(g(std::to_string(i)));
    refresh_games(menu, many);
    // For nine games 2 is the largest first row allowed (9 - 7). With three games the limit falls
    // to 0 and pulls it back.
    menu.first_row = 2;
    refresh_games(menu, {g("1"), g("2"), g("3")});
    EXPECT_EQ(menu.first_row, 0u);
    refresh_games(menu, {});
    EXPECT_EQ(menu.selected, 0u);
}

// What the beacon hears becomes the rows of page 3 each frame, with the observer places
// known; a failing socket leaves the list as it is.
TEST(MpMenuConnect, TheBeaconFillsTheGamesList) {
    MpMenu menu = loopback_menu({"Ann", "", "", kCall, kLocalNetwork});
    go_to(menu, 3, T::GameList);
    auto datagrams = std::make_unique<net::MemoryDatagrams>();
    // The listener takes ownership below, but moving the pointer leaves the object in place, so
    // this reference is good for as long as the listener lives.
    net::MemoryDatagrams& socket = *datagrams;
    menu.beacon = net::BeaconListener{std::move(datagrams), {}};
    const auto announce = [&](std::string host, std::uint16_t port, std::uint8_t watchers) {
        net::BeaconPacket packet;
        packet.port = port;
        packet.players = 2;
        packet.places = 4;
        packet.observer_places = watchers;
        packet.host_name = std::move(host);
        packet.map_name = "Ford";
        socket.arriving.push_back(
            {net::BeaconPacket::encode(packet), *net::SocketAddress::parse("127.0.0.1:40000")});
    };
    announce("Hosty", 6113, 0);
    update(menu, {}, Instant{} + 1s);
    ASSERT_EQ(menu.games.size(), 1u);
    EXPECT_EQ(menu.games[0], (LanGame{"127.0.0.1:6113", "Hosty", "Ford", 0, 2, 4}));
    EXPECT_FALSE(can_watch(menu)) << "no place to watch";
    socket.fail_receives = true;
    update(menu, {}, Instant{} + 2s);
    EXPECT_EQ(menu.games.size(), 1u) << "a failing socket keeps the list";
    socket.fail_receives = false;
    // The listener is still open here, but poll_workers reads it on page 3 only, so the second
    // announcement doesn't reach the list.
    menu.page = 2;
    announce("Other", 6114, 1);
    update(menu, {}, Instant{} + 2s);
    EXPECT_EQ(menu.games.size(), 1u) << "only page 3 listens";
    menu.page = 3;
    // The letter D leaves the menu, and the listener is closed along with it. The socket reference
    // must not be used after this.
    const MpResult left = update(
        menu,
        [] {
            mp::MenuInput in;
            in.keys = {sdl::InputKey::letter('D')};
            return in;
        }(),
        Instant{} + 2s);
    EXPECT_TRUE(std::holds_alternative<Leave>(left));
    EXPECT_FALSE(menu.beacon) << "closed with any result but Stay";
}

TEST(MpMenuConnect, ResumingAfterALobby) {
    struct Case {
        const char* name;
        std::uint8_t method;
        std::uint8_t mode;
        std::optional<std::string> message;
        std::uint8_t page;
        MpTarget focus;
    };
    // Method and mode choose the page. An empty message acts like none, while a real one takes the
    // focus from the list but keeps the page.
    const Case cases[] = {
        {"local network", kLocalNetwork, kCall, std::nullopt, 3, T::GameList},
        {"an answering direct game", kDirectIp, kAnswer, std::nullopt, 3, T::GameList},
        {"a calling direct game", kDirectIp, kCall, std::nullopt, 1, T::MethodList},
        {"an empty message", kDirectIp, kCall, "", 1, T::MethodList},
        {"with a message", kDirectIp, kAnswer, "The host left.", 3, T::MessageOk},
    };
    for (const Case& c : cases) {
        MpMenu menu = loopback_menu({"Ann", "10.0.0.1", "", c.mode, c.method});
        menu.beacon_enabled = false;  // no socket in this test
        menu.games = {{"10.0.0.1:6112", "10.0.0.1", "", std::nullopt, 1, 8}};
        menu.page = 4;
        // This box has no probe queue. That does no harm here, as no frame is run and
        // start_lan_browse only drops the box.
        menu.dialog = dialog::Connecting{};
        start_lan_browse(menu, c.message);
        EXPECT_EQ(menu.page, c.page) << c.name;
        EXPECT_EQ(menu.focus, target(c.focus)) << c.name;
        EXPECT_EQ(message_of(menu), c.message.value_or("")) << c.name;
        EXPECT_EQ(menu.games.size(), 1u) << c.name << ": the probed game stays";
        EXPECT_FALSE(menu.beacon) << c.name;
    }
}

TEST(MpMenuConnect, LocalNetworkEmptiesTheListAndListens) {
    MpMenu menu = loopback_menu({"Ann", "", "", kCall, kLocalNetwork});
    // A leftover row that browsing has to remove, in contrast to the return from a lobby, which
    // keeps the list.
    menu.games = {{"k", "H", "", 1, 1, 8}};
    // With the beacon off, open_beacon returns before it opens a socket, so the test doesn't
    // depend on the network.
    menu.beacon_enabled = false;
    connect(menu, Instant{});
    EXPECT_EQ(menu.page, 3);
    EXPECT_EQ(menu.focus, target(T::CreateGame));
    EXPECT_TRUE(menu.games.empty());
    EXPECT_FALSE(menu.beacon) << "the beacon switched off";
}

}  // namespace
}  // namespace kh::mpmenu

/*
 * Exercises the host's and the joiners' links against each other: session ids and take-over
 * addresses, whose messages get through, held sends, lost peers, a hand-over and the bounds on
 * queued data. A link gives up what arrived only when receive is called, so Pump polls a set of
 * links and gathers their events until a condition holds. Where a test expects silence it pumps a
 * while longer, as an unwanted event shows itself only with time. Tests built on Game start with
 * the joiners connected; those built on TakenOver start from a link without peers and reach its
 * listener through plain sockets.
 */
#include "client/net/links.h"

#include "client/net/cut_cable.h"
#include "client/net/link_pairs.h"
#include "client/net/short_waits.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace kh::net {
namespace {

using namespace std::chrono_literals;
using Game = PairedLinks;

// Receives on every link until `done` holds or five seconds pass; the events by link.
struct Pump {
    // Parallel to `events`: events[i] holds what links[i] received, so tests address both by the
    // link's place in this list.
    std::vector<NetLink*> links;
    std::vector<std::vector<LinkEvent>> events;

    // The parameter has been moved from by the time `events` is sized. The size comes from the
    // member `links`, which hides no risk only because it is declared, and so initialised, before
    // `events`.
    explicit Pump(std::vector<NetLink*> l) : links(std::move(l)), events(links.size()) {}
    // Each round receives on every link first, then asks `done`, then looks at the clock. So
    // `done` sees the round's events, and it is asked at least once even with a tiny limit. Events
    // pile up over several calls; a test that wants a fresh list clears it itself.
    bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            for (std::size_t i = 0; i < links.size(); ++i) {
                // A null link is passed over but keeps its place, so the indexes of the other
                // links' events don't shift.
                if (!links[i]) continue;
                auto got = links[i]->receive();
                std::ranges::move(got, std::back_inserter(events[i]));
            }
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(2ms);
        }
    }
    // Runs for a while, for the checks that nothing arrives.
    void settle() {
        // The condition never holds, so this pumps for the full 150 ms, and the false it returns
        // means nothing here.
        until([] { return false; }, 150ms);
    }
    // Finds the first message of a kind, or null when none came. The pointer leads into `events`,
    // so it must not be kept across another until or settle, which may grow the vector and move
    // its elements.
    const NetMessage* message(std::size_t link, std::size_t index_of_kind) const {
        for (const LinkEvent& e : events[link]) {
            const auto* m = std::get_if<LinkEvent::Message>(&e.v);
            if (m && m->msg.index() == index_of_kind) return &m->msg;
        }
        return nullptr;
    }
};

template <class T>
constexpr std::size_t kind() {
    // The kind is the index of T's alternative in NetMessage, read off a default-made T, which is
    // what `message` compares with.
    return NetMessage(T{}).index();
}

class Links : public ShortWaits {};

// With the single joiner at seat 1 no id is drawn, so no take-over port is opened and a hand-over
// can't start. Adding an observer at seat 8 is enough for the host to draw one.
TEST_F(Links, ALoneJoinerGetsNoSessionAndCannotHandOver) {
    Game game({1});
    game.host->announce_session();
    EXPECT_FALSE(game.host->session_id());
    Pump pump({game.host.get(), game.joiners[0].get()});
    pump.settle();
    EXPECT_FALSE(game.joiners[0]->session_id());
    EXPECT_FALSE(game.joiners[0]->takeover_port());
    EXPECT_FALSE(game.joiners[0]->hand_over({1}, NetMessage::Rejoin{}));

    Game watched({1, 8});
    watched.host->announce_session();
    EXPECT_TRUE(watched.host->session_id());
}

TEST_F(Links, EveryPlayerLearnsEveryTakeOverAddress) {
    Game game({1, 2, 8});
    game.host->announce_session();
    ASSERT_TRUE(game.host->session_id());
    // std::tie makes these names references to the game's own pointers, so nothing is moved out of
    // `game`.
    auto [one, two, watcher] = std::tie(game.joiners[0], game.joiners[1], game.joiners[2]);
    Pump pump({game.host.get(), one.get(), two.get(), watcher.get()});
    // The announcement reaches each joiner on its own connection: wait for all three.
    ASSERT_TRUE(pump.until([&] {
        return one->peer_addresses().contains(2) && two->peer_addresses().contains(1) &&
               watcher->session_id();
    }));
    EXPECT_EQ(one->session_id(), game.host->session_id());
    EXPECT_EQ(watcher->session_id(), game.host->session_id());
    EXPECT_EQ(one->peer_addresses().at(2).port(), *two->takeover_port());
    EXPECT_EQ(two->peer_addresses().at(1).port(), *one->takeover_port());
    EXPECT_FALSE(one->peer_addresses().contains(1));  // its own is no candidate address
    EXPECT_FALSE(watcher->takeover_port());           // observers never host
    // The links use up the announcement and the addresses themselves; the session gets no event
    // for either.
    for (const auto& events : pump.events) EXPECT_TRUE(events.empty());

    // A second game with the same seats must draw an id of its own, or a rejoiner could be taken
    // into the wrong game.
    Game other({1, 2});
    other.host->announce_session();
    EXPECT_NE(other.host->session_id(), game.host->session_id());
}

TEST_F(Links, PlayersSpeakForTheirOwnSeatAndObserversListen) {
    Game game({1, 2, 8});
    auto [one, two, watcher] = std::tie(game.joiners[0], game.joiners[1], game.joiners[2]);
    Pump pump({game.host.get()});
    // Sends `sent` from one joiner and checks that the host reports exactly `want`, in that order.
    const auto only = [&](NetLink* link, std::vector<NetMessage> sent,
                          std::vector<LinkEvent> want) {
        for (NetMessage& m : sent) link->send_all(std::move(m));
        // Clearing after the sends loses nothing: `events` is filled only while the pump runs, and
        // it has not run since they were sent.
        pump.events[0].clear();
        // With an empty `want` this returns after its first round, and the settle that follows
        // does the waiting. With a longer one, the settle catches events beyond those expected.
        pump.until([&] { return pump.events[0].size() >= want.size(); });
        pump.settle();
        EXPECT_EQ(pump.events[0], want);
    };
    // Seat 1 sends a Turn naming player 5 and a Chat naming player 7; both come out naming 1, the
    // seat of the connection. The Refuse between them is dropped and does not disturb the order of
    // the rest.
    only(one.get(),
         {NetMessage::Turn{5, 3, std::nullopt}, NetMessage::Refuse{"dropped"},
          NetMessage::Chat{7, false, "hi"}},
         {{LinkEvent::Message{NetMessage::Turn{1, 3, std::nullopt}, 1}},
          {LinkEvent::Message{NetMessage::Chat{1, false, "hi"}, 1}}});
    // A game's first host passes no resent message, from players neither.
    only(two.get(), {NetMessage::TurnHashResent{2, 1, 9}, NetMessage::DropRequest{1}},
         {{LinkEvent::Message{NetMessage::DropRequest{1}, 2}}});
    // Nothing an observer sends here reaches the host's session, not even a Chat that names its
    // own seat 8.
    only(watcher.get(),
         {NetMessage::Chat{8, false, "from the stands"}, NetMessage::TurnResent{2, 1, std::nullopt},
          NetMessage::DropRequest{1}},
         {});

    // What the host relays reaches the joiners with the player it names.
    game.host->send_except(1, NetMessage::Turn{1, 3, std::nullopt});
    // The Ping comes from the host itself, so seat 2 sees it as from 0, while the relayed Turn is
    // reported as from 1, the player named in it.
    game.host->send_to(2, NetMessage::Ping{0, 4, 5});
    Pump joiners({one.get(), two.get(), watcher.get()});
    ASSERT_TRUE(joiners.until(
        [&] { return joiners.events[1].size() == 2 && joiners.events[2].size() == 1; }));
    joiners.settle();
    EXPECT_TRUE(joiners.events[0].empty());
    EXPECT_EQ(joiners.events[1][0],
              (LinkEvent{LinkEvent::Message{NetMessage::Turn{1, 3, std::nullopt}, 1}}));
    EXPECT_EQ(joiners.events[1][1], (LinkEvent{LinkEvent::Message{NetMessage::Ping{0, 4, 5}, 0}}));
    EXPECT_EQ(joiners.events[2].size(), 1u);
}

TEST_F(Links, HeldSendsGoOutInTheirOrderAtTheRelease) {
    Game game({1, 2});
    auto [one, two] = std::tie(game.joiners[0], game.joiners[1]);
    Pump joiners({one.get(), two.get()});
    Pump host({game.host.get()});
    {
        // Both holds end with this block. Until then the sends below must stay where they are, for
        // the host's link and a joiner's alike.
        const HeldSends held(*game.host);
        const HeldSends own(*two);
        game.host->send_except(1, NetMessage::Turn{1, 3, std::nullopt});
        game.host->send_all(NetMessage::Ping{0, 4, 5});
        game.host->send_to(1, NetMessage::Chat{0, false, "one"});
        two->send_all(NetMessage::Chat{2, false, "a"});
        two->send_all(NetMessage::Chat{2, false, "b"});
        // Both directions are pumped while the sends are still held, so a message that slipped out
        // early would show up in the checks below.
        joiners.settle();
        host.settle();
        EXPECT_TRUE(joiners.events[0].empty() && joiners.events[1].empty());
        EXPECT_TRUE(host.events[0].empty());
    }
    ASSERT_TRUE(joiners.until(
        [&] { return joiners.events[0].size() == 2 && joiners.events[1].size() == 2; }));
    ASSERT_TRUE(host.until([&] { return host.events[0].size() == 2; }));
    const auto from = [](NetMessage m, std::uint8_t seat) {
        return LinkEvent{LinkEvent::Message{std::move(m), seat}};
    };
    // Of the host's three sends, seat 1 is left out of the Turn and gets the Ping and then the
    // Chat. Seat 2 gets the Turn and then the Ping, since the Chat was for seat 1 alone. Each
    // keeps the order of sending.
    EXPECT_EQ(joiners.events[0], (std::vector{from(NetMessage::Ping{0, 4, 5}, 0),
                                              from(NetMessage::Chat{0, false, "one"}, 0)}));
    EXPECT_EQ(joiners.events[1], (std::vector{from(NetMessage::Turn{1, 3, std::nullopt}, 1),
                                              from(NetMessage::Ping{0, 4, 5}, 0)}));
    EXPECT_EQ(host.events[0], (std::vector{from(NetMessage::Chat{2, false, "a"}, 2),
                                           from(NetMessage::Chat{2, false, "b"}, 2)}));
}

TEST_F(Links, TheHostsEndIsOnePeerLost) {
    Game game({1, 8});
    // Queued just before the host goes away, this must still arrive, and ahead of the loss: each
    // joiner ends up with two events, the message and then PeerLost.
    game.host->send_all(NetMessage::PlayerLost{1, 1});
    game.host.reset();
    auto [one, watcher] = std::tie(game.joiners[0], game.joiners[1]);
    Pump pump({one.get(), watcher.get()});
    ASSERT_TRUE(
        pump.until([&] { return pump.events[0].size() == 2 && pump.events[1].size() == 2; }));
    // Gives a second PeerLost time to appear; the size check below then shows that the loss is
    // reported once.
    pump.settle();
    EXPECT_EQ(pump.events[0][1], (LinkEvent{LinkEvent::PeerLost{0}}));
    EXPECT_EQ(pump.events[0].size(), 2u);
    one->send_all(NetMessage::Turn{});  // nowhere to go, and no fault
}

TEST_F(Links, APeerLostOnTheHostNamesItsSeatOncePlayersOnly) {
    Game game({1, 2, 8});
    // Index 0 is the player at seat 1 and index 2 the observer at seat 8. Both entries become
    // closed, but only the player's loss becomes an event.
    game.joiners[0].reset();
    game.joiners[2].reset();
    Pump pump({game.host.get()});
    // Both losses seen: nothing more can come of them.
    ASSERT_TRUE(
        pump.until([&] { return !game.host->peers()[0].open && !game.host->peers()[2].open; }));
    EXPECT_EQ(pump.events[0], (std::vector<LinkEvent>{{LinkEvent::PeerLost{1}}}));
    // Closed peers keep their place in the list, so index 1 is still seat 2.
    EXPECT_TRUE(game.host->peers()[1].open);
}

TEST_F(Links, HandOverMakesTheFirstCandidateHostAndTheOthersRejoinIt) {
    Game game({1, 2, 8});
    game.host->announce_session();
    auto [one, two, watcher] = std::tie(game.joiners[0], game.joiners[1], game.joiners[2]);
    // The addresses must have come before the host goes: afterwards nobody is left to pass them
    // on, and the search below would have nowhere to look.
    Pump ready({game.host.get(), one.get(), two.get(), watcher.get()});
    ASSERT_TRUE(ready.until([&] {
        return one->peer_addresses().contains(2) && two->peer_addresses().contains(1) &&
               watcher->session_id();
    }));
    game.host.reset();

    Pump lost({one.get(), two.get(), watcher.get()});
    ASSERT_TRUE(lost.until([&] {
        return lost.events[0].size() == 1 && lost.events[1].size() == 1 &&
               lost.events[2].size() == 1;
    }));
    const SlotTurns marks{{0, 4}, {1, 5}, {2, 6}};
    // Seat 1 heads the candidates and this is seat 1's own link, so its search ends with
    // BecameHost rather than with a connection to somebody else.
    EXPECT_TRUE(one->hand_over({1, 2}, NetMessage::Rejoin{1, 0, 4, marks, {}}));
    EXPECT_FALSE(one->hand_over({1, 2}, NetMessage::Rejoin{}));  // one search at a time
    Pump search({one.get()});
    ASSERT_TRUE(search.until([&] { return !search.events[0].empty(); }));
    EXPECT_EQ(search.events[0][0], (LinkEvent{LinkEvent::HandOver{outcome::BecameHost{}}}));
    EXPECT_TRUE(one->became_host());

    EXPECT_TRUE(two->hand_over({1, 2}, NetMessage::Rejoin{2, 0, 4, marks, {}}));
    // An observer's own slot is no candidate: it walks to seat 1's address.
    EXPECT_TRUE(watcher->hand_over({1, 2}, NetMessage::Rejoin{8, 0, 4, marks, {}}));

    // The new host sees the Rejoins (with the game's id filled in) and accepts them.
    Pump rejoin({one.get(), two.get(), watcher.get()});
    std::set<std::uint8_t> asked;
    ASSERT_TRUE(rejoin.until([&] {
        // Taking the events out of the list makes each Rejoin be answered once; `done` runs every
        // round and would otherwise go through the old ones again. std::get throws if anything but
        // a message turns up.
        for (const LinkEvent& e : std::exchange(rejoin.events[0], {})) {
            const auto& m = std::get<LinkEvent::Message>(e.v);
            const auto& r = *m.msg.get_if<NetMessage::Rejoin>();
            EXPECT_EQ(r.player, m.from);
            EXPECT_EQ(r.id, *one->session_id());
            EXPECT_EQ(r.marks, marks);
            // The acceptance is not handed on as a message. It ends the joiner's search, and its
            // fields become the outcome: for seat 2, RejoinAccepted{1, {{2, 9}}} turns into
            // NewHost{1, {{2, 9}}}.
            one->send_to(m.from, NetMessage::RejoinAccepted{1, {{m.from, 9}}});
            asked.insert(m.from);
        }
        return asked.size() == 2;
    }));
    EXPECT_EQ(asked, (std::set<std::uint8_t>{2, 8}));
    ASSERT_TRUE(
        rejoin.until([&] { return !rejoin.events[1].empty() && !rejoin.events[2].empty(); }));
    EXPECT_EQ(rejoin.events[1][0], (LinkEvent{LinkEvent::HandOver{outcome::NewHost{1, {{2, 9}}}}}));
    EXPECT_EQ(rejoin.events[2][0], (LinkEvent{LinkEvent::HandOver{outcome::NewHost{1, {{8, 9}}}}}));

    // From now on the old joiners talk through the new host.
    two->send_all(NetMessage::Turn{2, 7, std::nullopt});
    ASSERT_TRUE(rejoin.until([&] { return rejoin.message(0, kind<NetMessage::Turn>()); }));
    EXPECT_EQ(*rejoin.message(0, kind<NetMessage::Turn>()),
              NetMessage(NetMessage::Turn{2, 7, std::nullopt}));
    // The link that was a joiner's now sends as a host: send_all reaches the player who rejoined
    // it.
    one->send_all(NetMessage::Chat{1, false, "back"});
    ASSERT_TRUE(rejoin.until([&] { return rejoin.message(1, kind<NetMessage::Chat>()); }));
}

// A host link made by a take-over at seat 1 of a game of players 0 to 3, its listener's
// address, and the game's id.
struct TakenOver {
    std::unique_ptr<HostNetLink> link;
    SocketAddress address;
    static constexpr std::uint64_t kId = 0x5EED;

    TakenOver() {
        // Port 0 lets the system choose a free port, so the address has to be read back before the
        // listener is moved into the link. The listener must not block, because the link's receive
        // never waits.
        auto listener = Socket::listen(SocketAddress::loopback_v4(0));
        KH_VERIFY(listener && listener->set_blocking(false));
        address = *listener->local_address();
        link = std::make_unique<HostNetLink>(
            HostNetLink::after_takeover(kId, std::move(*listener), 1, {0, 1, 2, 3}));
    }
    // A rejoiner: its socket after it sent `first`.
    Socket rejoiner(const NetMessage& first) const {
        // The system completes the connection and buffers the first message before the link
        // accepts it, so this works on the test's own thread with no pump running. The caller must
        // keep the returned socket: destroying it ends the connection.
        auto socket = Socket::connect(address, 2s);
        KH_VERIFY(socket.has_value());
        KH_VERIFY(tcp::write_message(*socket, first).has_value());
        return std::move(*socket);
    }
};

// True when the host closed the connection without a word; the host's link is pumped
// meanwhile on a thread of its own, until the read ends.
bool closed_unanswered(Pump& pump, Socket& socket) {
    std::atomic<bool> read_ended{false};
    // The read below blocks this thread, yet the link takes in and closes connections only when it
    // is pumped. The 20 s limit outlasts the 10 s read timeout, so the pump doesn't stop before
    // the read does.
    std::thread poll([&] { pump.until([&] { return read_ended.load(); }, 20s); });
    (void)socket.set_read_timeout(10s);
    const auto read = tcp::read_message(socket);
    read_ended = true;
    // The pump belongs to the other thread until this join; only after it may the caller use the
    // pump or its events again.
    poll.join();
    // Only an end of file before any message counts. A message from the host, or another error,
    // gives false.
    return !read && read.error() == unexpected_end_of_file();
}

TEST_F(Links, RejoinsThatDoNotCountAreClosedUnanswered) {
    TakenOver host;
    // Kept open for the whole test, so that seat 2 counts as still connected when a case below
    // asks for it.
    Socket two = host.rejoiner(NetMessage::Rejoin{2, TakenOver::kId, 0, {}, {}});
    Pump pump({host.link.get()});
    ASSERT_TRUE(pump.until([&] { return pump.events[0].size() == 1; }));
    EXPECT_TRUE(pump.message(0, kind<NetMessage::Rejoin>()));

    struct Case {
        const char* name;
        NetMessage first;
    };
    const auto rejoin = [](std::uint8_t seat) {
        return NetMessage::Rejoin{seat, TakenOver::kId, 0, {}, {}};
    };
    // Each case is meant to fail for one reason. The wrong id comes with seat 3, which is free and
    // is accepted further down with the right id, so the id alone must be what turns it away.
    const Case cases[] = {
        {"wrong id", NetMessage::Rejoin{3, TakenOver::kId + 1, 0, {}, {}}},
        {"the host's own seat", rejoin(1)},
        {"a seat still connected", rejoin(2)},
        {"a seat nobody took at the start", rejoin(5)},
        {"past the observer places", rejoin(12)},
        {"seat 50", rejoin(50)},
        {"seat 255", rejoin(255)},
        {"not a rejoin", NetMessage::Turn{3, 0, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Socket socket = host.rejoiner(c.first);
        EXPECT_TRUE(closed_unanswered(pump, socket));
    }
    // Refused peers cost the game nothing: a player who left takes its seat up again after
    // them, and an observer its place.
    Socket three = host.rejoiner(rejoin(3));
    Socket watcher = host.rejoiner(rejoin(8));
    // Three in all: seat 2's Rejoin from the start, then those of seats 3 and 8. The refused peers
    // left no events behind.
    ASSERT_TRUE(pump.until([&] { return pump.events[0].size() == 3; }));
    std::set<std::uint8_t> open;
    for (const PeerEntry& peer : host.link->peers())
        if (peer.open) open.insert(peer.seat);
    EXPECT_EQ(open, (std::set<std::uint8_t>{2, 3, 8}));
}

TEST_F(Links, ASilentRejoinIsDropped) {
    // Shortened before the link exists, and far below the 10 s that the read in closed_unanswered
    // waits, so the close is seen well before that read gives up.
    shorten(&Timeouts::pending_rejoin, 200ms);
    TakenOver host;
    auto socket = Socket::connect(host.address, 2s);
    ASSERT_TRUE(socket);
    Pump pump({host.link.get()});
    EXPECT_TRUE(closed_unanswered(pump, *socket));
}

TEST_F(Links, ResentMessagesOnlyFillGapsAfterATakeOver) {
    TakenOver host;
    Socket two = host.rejoiner(NetMessage::Rejoin{2, TakenOver::kId, 0, {}, {}});
    Socket three = host.rejoiner(NetMessage::Rejoin{3, TakenOver::kId, 0, {}, {}});
    Socket watcher = host.rejoiner(NetMessage::Rejoin{8, TakenOver::kId, 0, {}, {}});
    Pump pump({host.link.get()});
    ASSERT_TRUE(pump.until([&] { return pump.events[0].size() == 3; }));
    pump.events[0].clear();

    // Seat 3 forges seat 2's input; seat 2 resends its own; seat 3 and the observer resend
    // for seat 5, whom no open peer holds; the observer forges seat 3's hash.
    ASSERT_TRUE(tcp::write_message(three, NetMessage::TurnResent{2, 4, std::nullopt}));
    ASSERT_TRUE(tcp::write_message(two, NetMessage::TurnResent{2, 5, std::nullopt}));
    ASSERT_TRUE(tcp::write_message(three, NetMessage::TurnHashResent{5, 4, 1}));
    ASSERT_TRUE(tcp::write_message(watcher, NetMessage::TurnHashResent{3, 4, 2}));
    ASSERT_TRUE(tcp::write_message(watcher, NetMessage::TurnResent{5, 6, std::nullopt}));
    ASSERT_TRUE(pump.until([&] { return pump.events[0].size() >= 3; }));
    pump.settle();
    // The connections' messages interleave in any order.
    const std::vector<LinkEvent> passed = {
        {LinkEvent::Message{NetMessage::TurnResent{2, 5, std::nullopt}, 2}},
        {LinkEvent::Message{NetMessage::TurnHashResent{5, 4, 1}, 3}},
        {LinkEvent::Message{NetMessage::TurnResent{5, 6, std::nullopt}, 8}},
    };
    // The size together with one match for each expected event proves the same set in whatever
    // order. A passed message keeps the player it names, while `from` is the seat that sent it:
    // seat 3's hash for player 5 arrives as from 3.
    EXPECT_EQ(pump.events[0].size(), passed.size());
    for (const LinkEvent& e : passed) EXPECT_EQ(std::ranges::count(pump.events[0], e), 1);
}

TEST_F(Links, AFloodingPeerIsHeldBackWhileTheOthersGoOn) {
    Game game({1, 2});
    auto [flood, calm] = std::tie(game.joiners[0], game.joiners[1]);
    // More than the host holds of one peer's, less than a sender queues.
    NetMessage chunk = NetMessage::MapChunk{1, 0, std::vector<std::uint8_t>(1'000'000, 7)};
    // About 7 MB sent at once, while nobody calls receive on the host's link.
    for (int i = 0; i < 7; ++i) flood->send_all(chunk);
    std::this_thread::sleep_for(500ms);  // the host takes nothing meanwhile
    calm->send_all(NetMessage::Chat{2, false, "still here"});
    // The flooder's reader waited while the host held its bound: the flooder stays in the
    // game, and the others' messages come as ever.
    Pump pump({game.host.get()});
    ASSERT_TRUE(pump.until([&] { return pump.message(0, kind<NetMessage::Chat>()); }));
    flood->send_all(NetMessage::Chat{1, false, "after the flood"});
    // Exactly two messages, the two Chats: the map chunks are not handed to the session. The
    // flooder's Chat was queued behind its chunks, so its arrival shows that the reader went on
    // through all of them.
    ASSERT_TRUE(pump.until([&] {
        return std::ranges::count_if(pump.events[0], [](const LinkEvent& e) {
                   return std::holds_alternative<LinkEvent::Message>(e.v);
               }) == 2;
    }));
    EXPECT_TRUE(std::ranges::none_of(pump.events[0], [](const LinkEvent& e) {
        return std::holds_alternative<LinkEvent::PeerLost>(e.v);
    }));
    EXPECT_TRUE(game.host->peers()[0].open);
    EXPECT_TRUE(game.host->peers()[1].open);
}

TEST_F(Links, APeerPastItsOutgoingBoundIsLostAndTheOthersGoOn) {
    Game game({1, 2});
    // Joiner 1's game takes nothing from its link: what the host sends it piles up.
    const NetMessage chunk = NetMessage::MapChunk{1, 0, std::vector<std::uint8_t>(1'000'000, 7)};
    // The reference stays good after the peer is lost, because a closed peer's entry remains in
    // the list.
    const Connection& deaf = game.host->peers()[0].connection;
    for (int i = 0; i < 60; ++i) {
        game.host->send_to(1, chunk);
        // Checked after every send: the bound must hold at each step, both while the queue grows
        // and once the connection has been cut.
        ASSERT_LE(deaf.queued_bytes(), MAX_OUTGOING_BYTES);
    }
    EXPECT_TRUE(deaf.outbound->cut());
    EXPECT_LE(deaf.outbound->peak(), MAX_OUTGOING_BYTES);
    game.host->send_all(NetMessage::Chat{0, false, "go on"});
    // Joiner 1's link is left out of the pump on purpose, so it goes on taking nothing. The Chat
    // must reach joiner 2 although the same send_all also covered the lost peer.
    Pump pump({game.host.get(), game.joiners[1].get()});
    ASSERT_TRUE(pump.until([&] {
        return std::ranges::count(pump.events[0], LinkEvent{LinkEvent::PeerLost{1}}) == 1 &&
               pump.message(1, kind<NetMessage::Chat>());
    }));
    EXPECT_FALSE(game.host->peers()[0].open);
    EXPECT_TRUE(game.host->peers()[1].open);
}

TEST_F(Links, AHostGoneWithoutClosingIsNoticed) {
    CutCable cable;
    if (!cable.ready()) GTEST_SKIP() << "no right to make network namespaces";
    const auto host_address = *SocketAddress::parse("169.254.77.1:0");
    auto listener = cable.in(true, [&] { return std::optional(Socket::listen(host_address)); });
    ASSERT_TRUE(listener && *listener);
    const SocketAddress where = *(*listener)->local_address();
    auto joiner_socket = cable.in(false, [&] { return std::optional(Socket::connect(where, 5s)); });
    ASSERT_TRUE(joiner_socket && *joiner_socket);
    // The joiner's connect has already succeeded, so a connection is waiting and this accept has
    // one to take.
    auto host_socket = (*listener)->accept();
    ASSERT_TRUE(host_socket && *host_socket);

    auto [host_in, host_incoming] = make_channel<Incoming>();
    auto [joiner_in, joiner_incoming] = make_channel<Incoming>();
    auto to_joiner = tcp::spawn_connection_threads(std::move(**host_socket), 0, host_in);
    auto to_host = tcp::spawn_connection_threads(std::move(**joiner_socket), 0, joiner_in);
    ASSERT_TRUE(to_joiner && to_host);
    std::vector<PeerEntry> peers;
    // The entry's number 0 is the one given to the host's connection threads above; the last field
    // is the joiner's seat.
    peers.push_back({std::move(*to_joiner), 0, true, 1});
    HostNetLink host(std::move(host_incoming), 0, std::move(peers));
    JoinerNetLink joiner(std::move(*to_host), std::move(joiner_incoming), {0, 1}, 1);
    // One message has to get through before the cut, which shows that the connection worked and
    // that the loss seen later comes from the cut.
    host.send_all(NetMessage::Ping{0, 1, 1});
    Pump pump({&joiner});
    ASSERT_TRUE(pump.until([&] { return !pump.events[0].empty(); }));

    cable.cut();
    const auto start = std::chrono::steady_clock::now();
    // Neither end closes its socket, so no end of stream tells the joiner; it has to notice the
    // silence. The pump may run for 40 s, longer than the 30 s allowed below, so a notice that
    // comes a little late fails on its time.
    ASSERT_TRUE(pump.until(
        [&] { return std::ranges::count(pump.events[0], LinkEvent{LinkEvent::PeerLost{0}}) == 1; },
        40s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

}  // namespace
}  // namespace kh::net

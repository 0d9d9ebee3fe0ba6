/*
 * Checks the joiner's link in two settings. In the first, Wire stands in for the host with
 * in-memory queues: messages are queued up front, one poll drains them, and the resulting events
 * are compared as short texts. In the second, a real Room on loopback welcomes a player and an
 * observer, sends the map, starts the game and hears a chat over the connection handed on. The
 * room there only advances when pumped, so the waiting loops pump and poll in turn, each within
 * five seconds.
 */
#include "client/mp/joiner_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/game/game_load.h"
#include "client/net/join.h"
#include "testkit/pud_builder.h"

namespace kh::net {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
namespace ev = lobby_event;

// A link over in-memory queues: the test plays the host.
struct Wire {
    // Must stay declared before to_host, which refers to its receiving half and is initialised in
    // declaration order.
    std::pair<Sender<NetMessage>, Receiver<NetMessage>> out = make_channel<NetMessage>();
    std::pair<Sender<Incoming>, Receiver<Incoming>> in = make_channel<Incoming>();
    Receiver<NetMessage>& to_host = out.second;
    std::optional<JoinerLink> link;

    // The link gets a copy of the outgoing sender but takes over the incoming receiver; the test
    // keeps in.first to speak as the host. The link sits in slot 2 and is not watching.
    Wire() { link.emplace(Connection{out.first, {}}, std::move(in.second), 2, false); }
    void host_says(NetMessage message) { in.first.send({0, std::move(message), {}}); }
    // An item without a message is what poll() takes for the end of the connection.
    void host_ends() { in.first.send({0, std::nullopt, {}}); }
};

Bytes small_map() { return testkit::PudBuilder().size(32).bytes(); }

// Gives events a text form, so that expected sequences can be written as plain lists and a
// mismatch is readable. A received map is described by its byte count alone. The last line takes
// whatever is left to be ConnectionEnded, so a new event kind needs its own branch above it, or
// std::get throws.
std::string describe(const LobbyEvent& event) {
    if (std::holds_alternative<ev::LobbyUpdated>(event)) return "lobby";
    if (std::holds_alternative<ev::GameStarts>(event)) return "starts";
    if (const auto* p = std::get_if<ev::Progress>(&event))
        return "progress " + std::to_string(p->received) + "/" + std::to_string(p->total);
    if (const auto* r = std::get_if<ev::MapReceived>(&event))
        return "received " + std::to_string(r->bytes.size());
    if (const auto* f = std::get_if<ev::MapFailed>(&event)) return "failed: " + f->text;
    return "ended: " + std::get<ev::ConnectionEnded>(event).text;
}

std::vector<std::string> poll_all(JoinerLink& link) {
    std::vector<std::string> seen;
    for (const LobbyEvent& event : link.poll()) seen.push_back(describe(event));
    return seen;
}

// Carries the bytes from `from` up to but not including `to`. The offset is given separately so
// that a case can claim a false position, such as offset 1 for bytes that start at 0.
NetMessage chunk(std::uint64_t id, std::uint32_t offset, const Bytes& bytes, std::size_t from,
                 std::size_t to) {
    return NetMessage::MapChunk{id, offset, Bytes(bytes.begin() + from, bytes.begin() + to)};
}

TEST(JoinerLink, MapReceptionAsMessageSequences) {
    const Bytes map = small_map();
    const std::uint64_t id = game::map_hash(map);
    const auto size = static_cast<std::uint32_t>(map.size());
    // Rounded down for an odd size; the second chunk runs to map.size() and so carries the
    // remainder.
    const std::size_t half = map.size() / 2;
    const std::string whole = "received " + std::to_string(map.size());
    const std::string halfway = "progress " + std::to_string(half) + "/" + std::to_string(size);
    const std::string start = "progress 0/" + std::to_string(size);
    // A valid map whose description differs, so it parses but hashes to another id. Only the hash
    // comparison can turn it down.
    const Bytes other = testkit::PudBuilder().size(32).description("Other map").bytes();
    const auto other_size = static_cast<std::uint32_t>(other.size());
    struct Case {
        const char* name;
        std::vector<NetMessage> messages;
        std::vector<std::string> events;
    };
    // In the first case the early chunk meets the state Requested and is dropped, so the buffer is
    // still empty when the same bytes come again at offset 0. In the second, size bytes arrive
    // where size - 1 were announced, which fails the length check before anything is stored. The
    // size 4'194'305 is 4 * 1024 * 1024 + 1, one byte over 4 MiB. An empty event list means the
    // message was ignored without a report.
    const std::vector<Case> cases = {
        {"a chunk before MapBegin is ignored, then the transfer completes",
         {chunk(id, 0, map, 0, half), NetMessage::MapBegin{id, size}, chunk(id, 0, map, 0, half),
          chunk(id, static_cast<std::uint32_t>(half), map, half, map.size())},
         {start, halfway, whole}},
        {"a count one byte past the size is damaged",
         {NetMessage::MapBegin{id, size - 1}, chunk(id, 0, map, 0, map.size())},
         {"progress 0/" + std::to_string(size - 1), "failed: The map arrived damaged."}},
        {"a chunk out of order is damaged",
         {NetMessage::MapBegin{id, size}, chunk(id, 1, map, 0, half)},
         {start, "failed: The map arrived damaged."}},
        {"bytes hashing to another id are damaged though they parse",
         {NetMessage::MapBegin{id, other_size}, chunk(id, 0, other, 0, other.size())},
         {"progress 0/" + std::to_string(other_size), "failed: The map arrived damaged."}},
        {"size 0", {NetMessage::MapBegin{id, 0}}, {"failed: The map is too big to receive."}},
        {"over 4 MiB",
         {NetMessage::MapBegin{id, 4'194'305}},
         {"failed: The map is too big to receive."}},
        {"a MapBegin of another id is ignored", {NetMessage::MapBegin{id + 1, size}}, {}},
        {"a refusal of another id is ignored, of this one told",
         {NetMessage::MapRefused{id + 1, "no"}, NetMessage::MapRefused{id, "The map is gone."}},
         {"failed: The map is gone."}},
        {"the connection's end", {}, {"ended: Connection terminated."}},
        {"a refusal ends with its text",
         {NetMessage::Refuse{"You were kicked out by the game creator."}},
         {"ended: You were kicked out by the game creator."}},
        {"a lobby without eight slots ends it",
         {NetMessage::Lobby{LobbyState{}}},
         {"ended: Connection terminated."}},
        {"a start whose seats are unsound ends it",
         {NetMessage::Begin{1, GameSetup{}}},
         {"ended: Connection terminated."}},
    };
    for (const Case& c : cases) {
        // A fresh link for each case, since several cases close theirs.
        Wire wire;
        // Without a request the link would be Idle and would ignore every map message in the
        // table.
        wire.link->request_map(id);
        for (const NetMessage& m : c.messages) wire.host_says(m);
        // The end is not a NetMessage and can't stand in the table, so this case is found by its
        // name; the two texts must stay equal.
        if (std::string(c.name) == "the connection's end") wire.host_ends();
        EXPECT_EQ(poll_all(*wire.link), c.events) << c.name;
        // The request was queued before the poll, so it can be read even where the case closed the
        // link.
        auto asked = wire.to_host.try_recv();
        ASSERT_TRUE(asked) << c.name;
        EXPECT_EQ(*asked, NetMessage(NetMessage::MapRequest{id})) << c.name;
    }
}

TEST(JoinerLink, ANewRequestDropsAPartialMapAndNothingArrivesAfterTheEnd) {
    const Bytes map = small_map();
    const std::uint64_t id = game::map_hash(map);
    const auto size = static_cast<std::uint32_t>(map.size());
    Wire wire;
    wire.link->request_map(id);
    wire.host_says(NetMessage::MapBegin{id, size});
    wire.host_says(chunk(id, 0, map, 0, 100));
    // Two progress events: 0 bytes at MapBegin, then 100 after the chunk.
    EXPECT_EQ(poll_all(*wire.link).size(), 2u);
    wire.link->request_map(id);
    EXPECT_EQ(wire.link->map_state(), MapState::Requested);
    // It has the right id but meets the state Requested, so it is dropped. Were it examined, its
    // offset 100 against an empty buffer would fail the new transfer as damaged.
    wire.host_says(chunk(id, 100, map, 100, map.size()));  // the old transfer's rest
    wire.host_says(NetMessage::MapBegin{id, size});
    wire.host_says(chunk(id, 0, map, 0, map.size()));
    EXPECT_EQ(poll_all(*wire.link), (std::vector<std::string>{"progress 0/" + std::to_string(size),
                                                              "received " + std::to_string(size)}));
    wire.host_says(NetMessage::Refuse{"bye"});
    // This lobby has no slots and would give a second ended event if it were read. The single
    // event below shows that poll() stops at the refusal.
    wire.host_says(NetMessage::Lobby{LobbyState{}});
    EXPECT_EQ(poll_all(*wire.link), std::vector<std::string>{"ended: bye"});
    EXPECT_FALSE(wire.link->connected());
    EXPECT_TRUE(poll_all(*wire.link).empty()) << "the link is closed";
    wire.link->send_line("after");  // nothing to send on: no fault
}

TEST(JoinerLink, LinesLoseControlCharactersAndStopAtSeventy) {
    Wire wire;
    // The input has 84 characters. Dropping the tab and 0x7f leaves 82, and the cut at 70 keeps
    // "ab" and 68 of the x's. Cutting first would leave only 66 of them.
    wire.link->send_line("a\tb\x7f" + std::string(80, 'x'));
    auto sent = wire.to_host.try_recv();
    ASSERT_TRUE(sent);
    const auto* line = sent->get_if<NetMessage::SetLine>();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->line, "ab" + std::string(68, 'x'));
}

// ---- Over real connections on loopback

LobbyState room_lobby() {
    LobbyState state;
    // Joiners end the connection on a lobby without its eight slots.
    state.slots.resize(8);
    state.slots[0] = {SlotKind::Person, "Host", 0, true, {}, true};
    // Leaves a place for the one joiner who watches.
    state.observer_places = 1;
    return state;
}

// A joiner welcomed by a real room: the handshake runs on a thread while the room is pumped.
JoinerLink open_joined(Room& room, const GameIdentity& identity, std::string name, bool watch) {
    const std::string address = room.local_address()->to_text();
    // The handshake blocks until the room answers, and the room answers only while pumped, so the
    // two can't share a thread. The captured references stay valid because get() is reached before
    // this function returns.
    auto reply = std::async(std::launch::async,
                            [&] { return room::join_menu_game(address, identity, name, watch); });
    while (reply.wait_for(1ms) != std::future_status::ready) room.pump();
    auto welcomed = reply.get();
    // The ASSERT macros return without a value, so they can't be used in a function that returns a
    // link.
    KH_VERIFY(welcomed.has_value());
    auto link = JoinerLink::open(std::move(*welcomed));
    KH_VERIFY(link.has_value());
    return std::move(*link);
}

// Pumps the room and polls the given links until done() holds, or returns false after five
// seconds. Events are appended to seen, which the caller clears when old ones would confuse its
// condition. done() is asked after the polls, so it sees the events of the same round.
template <class Done>
bool pump_until(Room& room, std::vector<JoinerLink*> links, std::vector<LobbyEvent>& seen,
                Done done) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end) {
        room.pump();
        for (JoinerLink* link : links)
            for (LobbyEvent& e : link->poll()) seen.push_back(std::move(e));
        if (done()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

TEST(JoinerLinkLoopback, AJoinerFollowsTheLobbyReceivesTheMapAndStarts) {
    GameIdentity identity;
    identity.build = "joiner-link-test";
    // Port 0 lets the system pick a free port; open_joined() reads the chosen one from the room.
    auto listener = Socket::listen(SocketAddress::loopback_v4(0));
    ASSERT_TRUE(listener);
    auto created = Room::create(std::move(*listener), identity, {}, room_lobby());
    ASSERT_TRUE(created);
    Room room = std::move(*created);
    const Bytes map = small_map();
    const std::uint64_t id = game::map_hash(map);
    // The id must be the hash of the bytes given to set_map(), or the joiner would report the
    // finished transfer as damaged.
    room.choose_map("duel.pud", id, {"Custom scenario", "duel.pud", "Test map"}, 2);
    room.set_map(map);

    JoinerLink player = open_joined(room, identity, "Ann", false);
    JoinerLink watcher = open_joined(room, identity, "Bob", true);
    // The host holds slot 0, so the first player gets slot 1.
    EXPECT_EQ(player.own_slot(), 1);
    EXPECT_TRUE(watcher.watching());
    std::vector<LobbyEvent> seen;
    // Waits until the player's own copy of the lobby shows the observer, not merely until the room
    // knows of him.
    ASSERT_TRUE(pump_until(room, {&player, &watcher}, seen, [&] {
        return player.lobby() && player.lobby()->observers.size() == 1;
    }));

    player.request_map(id);
    seen.clear();
    ASSERT_TRUE(pump_until(room, {&player}, seen, [&] {
        return !seen.empty() && std::holds_alternative<ev::MapReceived>(seen.back());
    }));
    EXPECT_EQ(std::get<ev::MapReceived>(seen.back()).bytes, map);
    // The watcher reports having the map without ever requesting it here.
    player.send(NetMessage::MapStatus{id, true});
    watcher.send(NetMessage::MapStatus{id, true});
    player.send_line("ready when you are");
    // The reports and the typed line travel through the connection threads, so the room has them
    // only after some pumping.
    ASSERT_TRUE(pump_until(room, {&player, &watcher}, seen, [&] {
        return !room.start_problem() && room.state().slots[1].line == "ready when you are";
    }));

    // The room is moved away here, so the loop below polls the links without pumping.
    auto started = Room::start_from_lobby(std::move(room), 7);
    ASSERT_TRUE(started);
    // Each link's start in its own place: the two may arrive in either order.
    std::vector<std::optional<LobbyStart>> heard_starts(2);
    const auto end = std::chrono::steady_clock::now() + 5s;
    const auto both = [&] { return heard_starts[0] && heard_starts[1]; };
    while (!both() && std::chrono::steady_clock::now() < end) {
        JoinerLink* links[] = {&player, &watcher};
        for (std::size_t i = 0; i < 2; ++i)
            for (LobbyEvent& e : links[i]->poll())
                if (auto* s = std::get_if<ev::GameStarts>(&e))
                    heard_starts[i] = std::move(s->start);
        std::this_thread::sleep_for(1ms);
    }
    // Must hold before the optionals are dereferenced below.
    ASSERT_TRUE(both());
    std::vector<LobbyStart> starts;
    for (auto& start : heard_starts) starts.push_back(std::move(*start));
    EXPECT_EQ(starts[0].seat, 1);
    // Player slots run from 0 to 7, so observers are numbered from 8.
    EXPECT_EQ(starts[1].seat, 8) << "the first observer";
    EXPECT_EQ(starts[0].setup.map_id, id);
    // The names cover the two players; the watcher is not among them.
    EXPECT_EQ(starts[0].names, (std::vector<std::string>{"Host", "Ann"}));
    EXPECT_FALSE(player.connected()) << "the connection went to the game";
    ASSERT_TRUE(starts[0].link);
    // Sent from the player's game link and awaited on the host's, which shows that the handed-over
    // connection still works.
    starts[0].link->send_all(NetMessage::Chat{1, false, "hello"});
    const auto chat_end = std::chrono::steady_clock::now() + 5s;
    bool heard = false;
    while (!heard && std::chrono::steady_clock::now() < chat_end) {
        for (LinkEvent& e : started->link->receive())
            if (const auto* m = std::get_if<LinkEvent::Message>(&e.v))
                heard = m->msg.get_if<NetMessage::Chat>() != nullptr;
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(heard) << "the game's link carries on the same connection";
}

}  // namespace
}  // namespace kh::net

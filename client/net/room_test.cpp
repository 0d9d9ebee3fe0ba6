/*
 * Runs a real Room on a loopback listener and plays the joiners against it with raw frames, then
 * checks the seating and name rules as plain functions. The room moves only when the test thread
 * pumps it, so most waits go through a loop that pumps and then tests a condition. Work that would
 * block that thread, such as a flood of lines or the menu's join, gets a thread of its own. Tests
 * that close or start the room move it out of the fixture and read the remaining frames straight
 * from the sockets, since nothing is left to pump.
 */
#include "client/net/room.h"

#include "client/core/extras.h"
#include "client/net/join.h"
#include "client/net/short_waits.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kh::net {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// The room and the default joiner both use this identity, so a plain hello passes the comparison.
// A test that wants a refusal changes a field in its own copy.
GameIdentity host_identity() {
    GameIdentity identity;
    identity.build = "room-test";
    identity.tables = 0x1234;
    return identity;
}

// Slot 0 is the host: race 0, ready, an empty line and the map held. The other seven slots keep
// their defaults, which leave slot 1 free for the first player. With `enhanced` false the lobby
// follows Classic rules, where ready marks count.
LobbyState host_lobby(bool enhanced = true) {
    LobbyState state;
    state.enhanced = enhanced;
    state.slots.resize(8);
    state.slots[0] = {SlotKind::Person, "Host", 0, true, {}, true};
    state.observer_places = 2;
    return state;
}

// The identity is a parameter so that a test can present a differing one; `watch` asks for an
// observer's place instead of a player's slot.
NetMessage hello(std::string name, bool watch = false, GameIdentity identity = host_identity()) {
    return NetMessage::Hello::from(identity, std::move(name), watch);
}

// A room on a real listener on loopback and joiners that speak raw frames to it; every wait
// pumps the room, as the lobby screen does each frame.
class RoomFixture : public ShortWaits {
  public:
    // Optional because Room::close and Room::start_from_lobby take the room by value: a test moves
    // it out and then resets the moved-from shell.
    std::optional<Room> room;

    // Calling it again replaces the room, so a table of cases can start each one from a fresh
    // lobby. It returns void because gtest's ASSERT macros need that, and a failed one leaves only
    // this function.
    void open(LobbyState state = host_lobby()) {
        // Port 0 lets the system pick a free port, so tests never collide on a fixed one; joiners
        // learn it from local_address().
        auto listener = Socket::listen(SocketAddress::loopback_v4(0));
        ASSERT_TRUE(listener.has_value());
        auto created = Room::create(std::move(*listener), host_identity(), {}, std::move(state));
        ASSERT_TRUE(created.has_value());
        room.emplace(std::move(*created));
    }

    // Needs no pump: the kernel completes the connection from the listener's backlog before the
    // room accepts it.
    Socket connect() {
        auto socket = Socket::connect(*room->local_address(), 2s);
        KH_VERIFY(socket.has_value());
        // Later reads block the same thread that pumps, so the time-out turns a missing frame into
        // a failed read instead of a test that hangs.
        KH_VERIFY(socket->set_read_timeout(5s).has_value());
        return std::move(*socket);
    }

    // Pumps until `done` holds; false after five seconds.
    bool until(const std::function<bool()>& done) {
        // The deadline is fixed once for the whole wait, on the steady clock so that a change of
        // the system time can't stretch or cut it.
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < end) {
            // Pumping comes before the check, so a condition that this very step fulfils is seen
            // without another round.
            room->pump();
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // The next frame the joiner gets, pumping meanwhile; none when its socket closed.
    std::optional<NetMessage> next(Socket& socket) {
        // A blocking read here would stop the pumping and the frame might never be sent. Polling
        // with a zero time-out inside until() lets the room go on working. The end of the stream
        // counts as readable too, so a closed socket ends the wait and the read after it yields
        // none.
        pollfd waiting{socket.fd(), POLLIN, 0};
        const bool readable = until([&] { return ::poll(&waiting, 1, 0) > 0; });
        if (!readable) return std::nullopt;
        auto message = tcp::read_message(socket);
        return message ? std::optional(std::move(*message)) : std::nullopt;
    }

    // The next frame that is no lobby broadcast.
    std::optional<NetMessage> next_besides_lobby(Socket& socket) {
        // A broadcast can arrive between any request and its answer, so tests of a direct answer
        // skip lobbies here. A closed socket still ends the loop with none.
        for (;;) {
            auto message = next(socket);
            if (!message || !message->get_if<NetMessage::Lobby>()) return message;
        }
    }

    // None when the room closed the socket instead of answering.
    std::optional<NetMessage> say_hello(Socket& socket, const NetMessage& message) {
        if (!tcp::write_message(socket, message)) return std::nullopt;
        return next(socket);
    }

    // A welcomed joiner that has not said Ready.
    Socket pending_joiner(std::string name, bool watch = false) {
        // The Welcome proves the room has placed the joiner, so on return its slot or observer
        // place and its name are held.
        Socket socket = connect();
        auto reply = say_hello(socket, hello(std::move(name), watch));
        KH_VERIFY(reply && reply->get_if<NetMessage::Welcome>());
        return socket;
    }

    // Does the whole handshake and returns once the room lists the joiner. The caller must keep
    // the socket: when it is destroyed the connection ends and the room frees the place.
    Socket joined(std::string name, bool watch = false) {
        Socket socket = pending_joiner(std::move(name), watch);
        // Counted after the Welcome and before Ready goes out, so the wait below can only be met
        // by a joiner seated from here on.
        const std::size_t before = room->joined().size();
        KH_VERIFY(tcp::write_message(socket, NetMessage::Ready{}).has_value());
        KH_VERIFY(until([&] { return room->joined().size() == before + 1; }));
        return socket;
    }

    // Writes without pumping; the room handles the message in a later step.
    void send(Socket& socket, const NetMessage& message) {
        ASSERT_TRUE(tcp::write_message(socket, message).has_value());
    }

    // Sends the message and then a line as a mark, and pumps until the mark is in: what
    // came before it has been handled.
    void send_and_settle(Socket& socket, const NetMessage& message, std::size_t slot) {
        // The number makes each mark new, so the line left by an earlier call can't end this wait
        // too soon. One connection's messages are handled in the order sent, so the mark's arrival
        // proves the message before it was handled, even one the room ignores. `slot` must be the
        // sender's own player slot, whose line is overwritten.
        const std::string mark = "mark " + std::to_string(++marks_);
        send(socket, message);
        send(socket, NetMessage::SetLine{mark});
        ASSERT_TRUE(until([&] { return room->state().slots[slot].line == mark; }));
    }

  private:
    // Grows over the whole test, across several rooms and joiners, which keeps marks distinct.
    int marks_ = 0;
};

// ---- The handshake

TEST_F(RoomFixture, TheHandshakeAdmitsPlacesAndRefusesJoiners) {
    GameIdentity other = host_identity();
    other.tables = 0x9999;
    struct Case {
        const char* what;
        // Prepares the room before the joiner's hello. Sockets it opens go into the vector,
        // because one destroyed here would give its slot and name back before the hello arrives.
        std::function<void(RoomFixture&, std::vector<Socket>&)> before;
        NetMessage hello;
        std::optional<std::uint8_t> slot;  // none: refused
        std::string text;                  // the welcomed name, or the refusal
    };
    // Six characters over the limit of 24 for a name, so the welcomed name shows the cut.
    const std::string thirty(30, 'x');
    const std::vector<Case> cases = {
        {"another identity",
         {},
         hello("Anna", false, other),
         {},
         *room::compare_identity(host_identity(), other)},
        {"a name of blanks", {}, hello(" \t  "), 1, "Player 2"},
        {"a nameless observer", {}, hello("", true), 8, "Observer 1"},
        {"a long name is cut", {}, hello(thirty), 1, std::string(24, 'x')},
        {"the duplicate check uses the cut name",
         [&](RoomFixture& f, std::vector<Socket>& keep) { keep.push_back(f.joined(thirty)); },
         hello(std::string(24, 'X') + "yy"),
         {},
         "Duplicate name - pick another"},
        {"ASCII case is ignored", {}, hello("host"), {}, "Duplicate name - pick another"},
        {"non-ASCII case is not",
         [](RoomFixture& f, std::vector<Socket>& keep) { keep.push_back(f.joined("Ärger")); },
         hello("ärger"), 2, "ärger"},
        {"control characters are dropped", {}, hello("  A\x01n\x7fna  "), 1, "Anna"},
        {"slot 1 closed gives slot 2",
         [](RoomFixture& f, std::vector<Socket>&) { f.room->set_slot_kind(1, 2); }, hello("Bo"), 2,
         "Bo"},
        {"a pending player holds its slot",
         [](RoomFixture& f, std::vector<Socket>& keep) { keep.push_back(f.pending_joiner("Cy")); },
         hello("Di"), 2, "Di"},
        {"a pending name counts as taken",
         [](RoomFixture& f, std::vector<Socket>& keep) { keep.push_back(f.pending_joiner("Cy")); },
         hello("CY"),
         {},
         "Duplicate name - pick another"},
        {"one place, one pending observer",
         [](RoomFixture& f, std::vector<Socket>& keep) {
             // Ed only has a Welcome, yet he uses up the single place, so Fi is refused.
             f.room->set_observer_places(1);
             keep.push_back(f.pending_joiner("Ed", true));
         },
         hello("Fi", true),
         {},
         "This game has no place for an observer."},
        {"a full game",
         [](RoomFixture& f, std::vector<Socket>&) {
             // Choice 1 puts a Computer in each of slots 1 to 7, which leaves no slot Available.
             for (std::size_t i = 1; i < 8; ++i) f.room->set_slot_kind(i, 1);
         },
         hello("Gus"),
         {},
         "The requested game is full."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open();
        std::vector<Socket> keep;
        if (c.before) c.before(*this, keep);
        Socket socket = connect();
        auto reply = say_hello(socket, c.hello);
        ASSERT_TRUE(reply.has_value());
        if (c.slot) {
            const auto* welcome = reply->get_if<NetMessage::Welcome>();
            ASSERT_NE(welcome, nullptr);
            EXPECT_EQ(welcome->slot, *c.slot);
            // The newest pending joiner is last, so this is the one just welcomed even when
            // `before` left another one pending.
            EXPECT_EQ(room->pending().back().name, c.text);
            // The preview names the slot the joiner was placed in.
            EXPECT_EQ(welcome->setup->seats.local_slot, *c.slot);
        } else {
            const auto* refuse = reply->get_if<NetMessage::Refuse>();
            ASSERT_NE(refuse, nullptr);
            EXPECT_EQ(refuse->reason, c.text);
            // After the refusal no further frame may come, only the end of the connection.
            EXPECT_FALSE(next(socket).has_value()) << "the socket is closed";
        }
        // close() consumes the room, and the reset drops what is left so the next case opens a new
        // one.
        Room::close(std::move(*room));
        room.reset();
    }
}

TEST_F(RoomFixture, AJoinerGoneBeforeReadyFreesItsSlot) {
    open();
    {
        // Lives only for this block; its destructor closes the connection while the room still
        // waits for Ready.
        Socket gone = pending_joiner("Anna");
        ASSERT_EQ(room->pending().size(), 1u);
    }
    // The end of the connection reaches the room as a report from the handshake, so it takes
    // pumping before the entry goes.
    ASSERT_TRUE(until([&] { return room->pending().empty(); }));
    Socket next_one = connect();
    auto reply = say_hello(next_one, hello("Anna"));
    ASSERT_TRUE(reply && reply->get_if<NetMessage::Welcome>());
    // Both the name and slot 1 are free again: a leftover entry would mean a duplicate refusal or
    // slot 2.
    EXPECT_EQ(reply->get_if<NetMessage::Welcome>()->slot, 1);
}

TEST_F(RoomFixture, AReadyJoinerIsSeatedAndEveryoneSeesTheLobby) {
    open();
    Socket anna = joined("Anna");
    auto lobby = next(anna);
    ASSERT_TRUE(lobby && lobby->get_if<NetMessage::Lobby>());
    const LobbySlot& slot = lobby->get_if<NetMessage::Lobby>()->state->slots[1];
    // A new player starts with race 2, which is Random, and without the map. It is ready from the
    // start because this lobby uses Enhanced rules.
    EXPECT_EQ(slot, (LobbySlot{SlotKind::Person, "Anna", 2, true, {}, false}));
    Socket eve = joined("Eve", true);
    EXPECT_EQ(room->state().observers, std::vector<std::string>{"Eve"});
    { Socket bo = joined("Bo"); }
    // Bo was seated in slot 2, as the observer Eve takes no player slot, and left at the end of
    // the block. Anna and Eve remain, hence two joined connections.
    ASSERT_TRUE(until([&] { return room->state().slots[2].kind == SlotKind::Available; }));
    EXPECT_EQ(room->joined().size(), 2u);
}

TEST_F(RoomFixture, TheWelcomePreviewsTheSeatsTakenSoFar) {
    open();
    // Checks the answer and moves the Welcome out of the reply, so the returned value does not
    // depend on the local message.
    const auto welcome_of = [&](Socket& socket, NetMessage message) {
        auto reply = say_hello(socket, message);
        KH_VERIFY(reply && reply->get_if<NetMessage::Welcome>());
        return std::move(*reply->get_if<NetMessage::Welcome>());
    };
    // Reduces a Welcome to the seat numbers of its people, which is what the previews are compared
    // by.
    const auto people = [](const NetMessage::Welcome& w) {
        std::vector<std::uint8_t> seats;
        for (const setup::Seat& seat : w.setup->seats.people) seats.push_back(seat.slot);
        return seats;
    };
    // Two pending players: neither is a seat yet, and each is told its own slot.
    Socket ann = connect();
    const NetMessage::Welcome first = welcome_of(ann, hello("Ann"));
    Socket bo = connect();
    const NetMessage::Welcome second = welcome_of(bo, hello("Bo"));
    // The host alone is seated in both previews, although Ann already holds slot 1 when Bo is
    // welcomed in slot 2.
    for (const auto* w : {&first, &second}) {
        EXPECT_EQ(people(*w), std::vector<std::uint8_t>{0});
        EXPECT_EQ(w->setup->names, std::vector<std::string>{"Host"});
    }
    EXPECT_EQ(first.setup->seats.local_slot, 1);
    EXPECT_EQ(second.setup->seats.local_slot, 2);
    // Once Ann is seated she is seat 1 of the next preview; an observer is told its place.
    send(ann, NetMessage::Ready{});
    ASSERT_TRUE(until([&] { return room->joined().size() == 1; }));
    Socket eve = connect();
    const NetMessage::Welcome third = welcome_of(eve, hello("Eve", true));
    EXPECT_EQ(people(third), (std::vector<std::uint8_t>{0, 1}));
    EXPECT_EQ(third.setup->names, (std::vector<std::string>{"Host", "Ann"}));
    // Observers are numbered from 8, so the first one gets 8 + 0.
    EXPECT_EQ(third.setup->seats.local_slot, 8);
    // A menu joiner takes such a Welcome.
    auto reply = std::async(std::launch::async, [address = *room->local_address()] {
        // join_menu_game blocks until it has its answer, so it runs on another thread while this
        // one keeps pumping the room.
        return room::join_menu_game(address.to_text(), host_identity(), "Cy", false);
    });
    ASSERT_TRUE(until([&] { return reply.wait_for(0s) == std::future_status::ready; }));
    auto joined = reply.get();
    ASSERT_TRUE(joined) << joined.error().full_text();
    // Ann sits in slot 1 and Bo still holds slot 2 while pending, so the next free slot is 3.
    EXPECT_EQ(joined->slot, 3);
}

// A connection from another address of this machine, as from another joiner's machine.
Socket connect_from(const SocketAddress& host, const std::string& source) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    KH_VERIFY(fd >= 0);
    Socket socket(fd);
    // The zeroed port lets the system choose one; only the address matters here, since the room
    // counts handshakes by address without the port.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // inet_pton returns 1 only for a valid address; 0 means the text could not be parsed.
    KH_VERIFY(::inet_pton(AF_INET, source.c_str(), &local.sin_addr) == 1);
    // Binding before connecting fixes the source address. Without it the kernel would pick its
    // usual loopback address and all joiners would count as one.
    KH_VERIFY(::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0);
    KH_VERIFY(::connect(fd, host.raw(), host.length()) == 0);
    KH_VERIFY(socket.set_read_timeout(5s).has_value());
    return socket;
}

// Whether the socket has something to read, or its end, now.
bool readable(const Socket& socket) {
    pollfd waiting{socket.fd(), POLLIN, 0};
    return ::poll(&waiting, 1, 0) > 0;
}

// The room's refusal of one connection too many, and an orderly end after it, not a reset.
void expect_turned_away(Socket& socket) {
    auto refused = tcp::read_message(socket);
    ASSERT_TRUE(refused) << refused.error().message();
    EXPECT_EQ(*refused, (NetMessage::Refuse{std::string(kTooManyJoining)}));
    // A reset could discard the refusal before the joiner reads it, so the end must be a plain end
    // of file and not just any error.
    EXPECT_EQ(tcp::read_message(socket).error(), unexpected_end_of_file());
}

TEST_F(RoomFixture, IdleAndTricklingConnectionsCannotKeepJoinersOut) {
    // Set before the room opens, so every handshake of this test runs under it. Three seconds
    // still fit into the five that until() allows.
    shorten(&Timeouts::handshake, 3s);
    open();
    const auto started = std::chrono::steady_clock::now();
    // One connection trickles a byte of a long frame every 100 ms; 63 more say nothing.
    Socket trickling = connect();
    // Waits until the trickling connection is counted, so it surely holds one of its address's
    // four places before the idle ones arrive.
    ASSERT_TRUE(until([&] { return room->handshakes() == 1; }));
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        const Bytes header{0x00, 0x10, 0x00, 0x00};
        // Sixty bytes at 100 ms apart last about six seconds, twice the handshake's time-out. The
        // sender therefore outlives the limit unless the room closes the connection or the test
        // stops it.
        for (std::size_t i = 0; !stop && i < 60; ++i) {
            const std::uint8_t byte = i < header.size() ? header[i] : 0;
            // A failed write means that the room has ended this connection, so the thread has
            // nothing left to do.
            if (!trickling.write(std::span(&byte, 1))) return;
            std::this_thread::sleep_for(100ms);
        }
    });
    std::vector<Socket> idle;
    for (int i = 0; i < 63; ++i) idle.push_back(connect());
    // One address holds four handshakes; the rest are refused with the room's text at once.
    const auto answered = [&] {
        return std::ranges::count_if(idle, [](const Socket& s) { return readable(s); });
    };
    // Of 64 connections from one address, the trickling one and three idle ones are held, and 64 -
    // 4 = 60 are refused.
    ASSERT_TRUE(until([&] { return answered() == 60; }));
    EXPECT_EQ(room->handshakes(), MAX_HANDSHAKES_PER_ADDRESS);
    for (Socket& socket : idle) {
        // The three idle sockets still held are not readable; reading them here would block.
        if (readable(socket)) expect_turned_away(socket);
    }
    // A joiner from another address is served meanwhile, and joins.
    Socket real = connect_from(*room->local_address(), "127.0.0.2");
    auto reply = say_hello(real, hello("Real"));
    ASSERT_TRUE(reply && reply->get_if<NetMessage::Welcome>());
    send(real, NetMessage::Ready{});
    ASSERT_TRUE(until([&] { return room->joined().size() == 1; }));
    // The held handshakes began after `started`, so under three seconds none of them can have
    // timed out. Real was thus served beside them, not after them.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << "while the four were held";
    // The held ones end with the handshake's time-out, the trickling one too, and the
    // address is served again.
    ASSERT_TRUE(until([&] { return room->handshakes() == 0; }));
    // Stop and join before `trickling` goes away, since the thread writes to it; a std::thread
    // destroyed while still joinable would also terminate the program.
    stop = true;
    trickle.join();
    Socket again = connect();
    reply = say_hello(again, hello("Again"));
    ASSERT_TRUE(reply && reply->get_if<NetMessage::Welcome>());
}

TEST_F(RoomFixture, TheHandshakesInAllAreBounded) {
    open();
    std::vector<Socket> held;
    // Sixteen addresses with four connections each make exactly 64, so the total limit is reached
    // while no address goes past its own.
    for (int a = 0; a < 16; ++a) {
        for (std::size_t i = 0; i < MAX_HANDSHAKES_PER_ADDRESS; ++i)
            held.push_back(connect_from(*room->local_address(), fmt::format("127.0.1.{}", a + 1)));
    }
    ASSERT_TRUE(until([&] { return room->handshakes() == MAX_HANDSHAKES; }));
    // Comes from an address with no handshake yet, so only the total can be the cause of the
    // refusal.
    Socket late = connect_from(*room->local_address(), "127.0.2.1");
    ASSERT_TRUE(until([&] { return readable(late); }));
    expect_turned_away(late);
    // One that goes frees its handshake for the next joiner.
    held.pop_back();
    ASSERT_TRUE(until([&] { return room->handshakes() == MAX_HANDSHAKES - 1; }));
    Socket next_one = connect_from(*room->local_address(), "127.0.2.1");
    auto reply = say_hello(next_one, hello("Next"));
    ASSERT_TRUE(reply && reply->get_if<NetMessage::Welcome>());
}

// ---- The joiners' messages

TEST_F(RoomFixture, JoinersMessagesChangeTheirSlots) {
    // Each case sends one message from a joined player in slot 1 and checks the slot afterwards.
    // The start values matter: race 2 throughout, and a ready mark that is set under Enhanced
    // rules but not under Classic, so every ready case sends the opposite of what it finds.
    struct Case {
        const char* what;
        bool enhanced;
        NetMessage message;
        std::function<void(const LobbySlot&)> check;
    };
    // One control character and then 80 letters. The control character must go before the cut:
    // cutting to 70 first would leave only 69 letters, while the test expects 70.
    const std::string long_line = "\x01" + std::string(80, 'l');
    const std::vector<Case> cases = {
        {"ready under Enhanced rules is ignored", true, NetMessage::SetReady{false},
         [](const LobbySlot& s) { EXPECT_TRUE(s.ready); }},
        {"ready under Classic rules is stored", false, NetMessage::SetReady{true},
         [](const LobbySlot& s) { EXPECT_TRUE(s.ready); }},
        {"race 3 is ignored", true, NetMessage::SetRace{3},
         [](const LobbySlot& s) { EXPECT_EQ(s.race, 2); }},
        {"race 1 is stored", true, NetMessage::SetRace{1},
         [](const LobbySlot& s) { EXPECT_EQ(s.race, 1); }},
        {"a map status before a map is chosen", true, NetMessage::MapStatus{0, true},
         [](const LobbySlot& s) { EXPECT_FALSE(s.has_map); }},
        {"an unknown message", true, NetMessage::Ping{0, 1, 2},
         [](const LobbySlot& s) { EXPECT_EQ(s.race, 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(host_lobby(c.enhanced));
        Socket anna = joined("Anna");
        // Settling matters most for the ignored messages: a check made too early would pass simply
        // because nothing had arrived yet.
        send_and_settle(anna, c.message, 1);
        c.check(room->state().slots[1]);
        Room::close(std::move(*room));
        room.reset();
    }
    open();
    Socket anna = joined("Anna");
    // Sent without a mark, because the mark is itself a line and would replace the one under test.
    send(anna, NetMessage::SetLine{long_line});
    ASSERT_TRUE(until([&] { return !room->state().slots[1].line.empty(); }));
    EXPECT_EQ(room->state().slots[1].line, std::string(70, 'l'));
}

// Reads everything a joiner gets on a thread of its own: how many lobbies, and the last.
class LobbyReader {
  public:
    explicit LobbyReader(Socket socket) : socket_(std::move(socket)) {
        // Started in the constructor's body, when all members the thread uses exist. It ends at
        // the first read that fails.
        thread_ = std::thread([this] {
            while (auto message = tcp::read_message(socket_)) {
                if (const auto* lobby = message->get_if<NetMessage::Lobby>()) {
                    std::lock_guard lock(mutex_);
                    ++lobbies_;
                    last_ = *lobby->state;
                }
            }
        });
    }
    // Shutting the socket down wakes a read that is blocked; without it the join could wait for
    // the read's time-out.
    ~LobbyReader() {
        ::shutdown(socket_.fd(), SHUT_RDWR);
        thread_.join();
    }
    Socket& socket() { return socket_; }
    std::size_t lobbies() const {
        std::lock_guard lock(mutex_);
        return lobbies_;
    }
    // Empty until the first lobby has come, as the default state may have no such slot.
    std::string line(std::size_t slot) const {
        std::lock_guard lock(mutex_);
        return last_.slots.size() > slot ? last_.slots[slot].line : std::string();
    }

  private:
    Socket socket_;
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::size_t lobbies_ = 0;
    LobbyState last_;
    std::thread thread_;
};

// A joined player that sends lobby lines as fast as TCP takes them, then a last one.
struct LineFlood {
    // Ends the loop early; the closing "last" line is sent even then.
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    // Declared last on purpose: members are initialised in order, so both flags exist before the
    // thread starts to use them.
    std::thread thread;

    // The socket is held by reference and must outlive this object. When the room reads too slowly
    // the writes block, so the flood runs only as fast as TCP lets it.
    LineFlood(Socket& socket, std::size_t count)
        : thread([this, &socket, count] {
              for (std::size_t i = 0; i < count && !stop; ++i) {
                  if (!tcp::write_message(socket, NetMessage::SetLine{fmt::format("flood {}", i)}))
                      break;
              }
              (void)tcp::write_message(socket, NetMessage::SetLine{"last"});
              // Set after the last write, so from here on the thread can't block on the socket any
              // more.
              done = true;
          }) {}
    // Only joins. The owner must see to it that the thread can finish, by letting the count run
    // out or setting `stop`, and by pumping while writes are pending.
    ~LineFlood() { thread.join(); }
};

// The largest outgoing queue of the joined connections, or 0 when nobody has joined.
std::size_t most_queued(const Room& room) {
    std::size_t most = 0;
    for (const JoinedConnection& j : room.joined())
        most = std::max(most, j.connection.queued_bytes());
    return most;
}

TEST_F(RoomFixture, ALineFloodCostsTheRoomOneLobbyAStep) {
    open();
    // Good sits in slot 1 and Flood in slot 2; the line checks below rely on that order.
    LobbyReader good(joined("Good"));
    Socket flooder = joined("Flood");
    LineFlood flood(flooder, 50'000);
    // While the flood goes on the good joiner is served: its own line comes through.
    std::size_t pumps = 0;
    // Like until(), but it counts the steps and checks the outgoing queues after each one. A
    // failed ASSERT in it leaves only the lambda, not the test.
    const auto pump_until = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (!done() && std::chrono::steady_clock::now() < end) {
            room->pump();
            ++pumps;
            ASSERT_LE(most_queued(*room), MAX_OUTGOING_BYTES);
            std::this_thread::sleep_for(200us);
        }
        ASSERT_TRUE(done());
    };
    // Waits for the first flooded line, so the good joiner's own line is sent while the flood is
    // under way.
    pump_until([&] { return room->state().slots[2].line != ""; });
    send(good.socket(), NetMessage::SetLine{"still here"});
    pump_until([&] { return room->state().slots[1].line == "still here"; });
    pump_until([&] { return room->state().slots[2].line == "last"; });
    // Taken once "last" is in. The lobby that carries it belongs to a step already counted, and
    // later steps have no change left to send.
    const std::size_t lobbies_sent = pumps;
    pump_until([&] { return good.line(2) == "last"; });
    // At most one lobby for each counted step, plus two for the joins of Good and Flood, which
    // were pumped before counting began. Sending one lobby per line could come to 50,000.
    EXPECT_LE(good.lobbies(), lobbies_sent + 2) << "the joins' lobbies, then one a step at most";
    EXPECT_EQ(good.line(1), "still here");
}

TEST_F(RoomFixture, AJoinerThatReadsNothingIsCutOff) {
    open();
    // A large lobby: every broadcast is some 16 kB.
    room->choose_map("m.pud", 1, std::vector<std::string>(16, std::string(1000, 's')), 8);
    // After its Welcome this socket is never read again, so the lobbies fill first the TCP buffers
    // and then the room's queue for it.
    Socket deaf = joined("Deaf");
    LobbyReader good(joined("Good"));
    // Each step that takes in a line sends the large lobby to both joiners. The count is far more
    // than the test needs; `stop` is what ends this flood.
    LineFlood flood(good.socket(), 100'000'000);
    std::size_t peak = 0;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (room->state().slots[1].kind == SlotKind::Person &&
           std::chrono::steady_clock::now() < end) {
        room->pump();
        for (const JoinedConnection& j : room->joined()) {
            // Sampled only while Deaf is still listed, as its connection goes with its entry.
            if (j.name == "Deaf") peak = std::max(peak, j.connection.outbound->peak());
        }
        std::this_thread::sleep_for(100us);
    }
    EXPECT_EQ(room->state().slots[1].kind, SlotKind::Available) << "the deaf joiner is gone";
    EXPECT_LE(peak, MAX_OUTGOING_BYTES);
    // Being over half full shows that the joiner was dropped for its backlog and not for some
    // earlier, unrelated failure.
    EXPECT_GT(peak, MAX_OUTGOING_BYTES / 2);
    ASSERT_EQ(room->joined().size(), 1u);
    EXPECT_EQ(room->joined()[0].name, "Good");
    // The flood thread may be blocked in a write that only the room's reading can release, so the
    // room is pumped until `done`. Going straight to the join in the destructor could hang.
    flood.stop = true;
    while (!flood.done) room->pump();
}

TEST_F(RoomFixture, MapStatusCountsOnlyForTheChosenMap) {
    open();
    Socket anna = joined("Anna");
    Socket eve = joined("Eve", true);
    room->choose_map("forest.pud", 77, {}, 4);
    // The status names map 76 while 77 is chosen, as when an answer about an earlier map comes
    // late; it must not mark the player as having this one.
    send_and_settle(anna, NetMessage::MapStatus{76, true}, 1);
    EXPECT_FALSE(room->state().slots[1].has_map);
    send(anna, NetMessage::MapStatus{77, true});
    send(eve, NetMessage::MapStatus{77, true});
    // Anna's flag lives in her lobby slot, Eve's in her connection, which is the second one
    // joined.
    ASSERT_TRUE(until([&] { return room->state().slots[1].has_map && room->joined()[1].has_map; }));
    // An observer's player-only messages are dropped.
    send(eve, NetMessage::SetLine{"hi"});
    send_and_settle(anna, NetMessage::SetRace{0}, 1);
    EXPECT_EQ(room->state().observers, std::vector<std::string>{"Eve"});
    // Another map id clears every flag.
    room->choose_map("winter.pud", 78, {}, 4);
    // Both kinds of flag are cleared inside choose_map itself, with no pump between.
    EXPECT_FALSE(room->state().slots[1].has_map);
    EXPECT_FALSE(room->joined()[1].has_map);
}

TEST_F(RoomFixture, UnderClassicRulesAnOptionChangeClearsTheJoinersReadyMarks) {
    open(host_lobby(false));
    Socket anna = joined("Anna");
    // Under Classic rules a player starts unready, so the mark has to be set before a reset can be
    // seen.
    send_and_settle(anna, NetMessage::SetReady{true}, 1);
    ASSERT_TRUE(room->state().slots[1].ready);
    setup::CustomGame choices;
    choices.fog = false;
    room->set_options(choices, 3, false);
    EXPECT_FALSE(room->state().slots[1].ready);
    // Only the joiners' marks are cleared; the host's stays.
    EXPECT_TRUE(room->state().slots[0].ready);
    send_and_settle(anna, NetMessage::SetReady{true}, 1);
    // The same values again: the reset depends on a real change and not on the call.
    room->set_options(choices, 3, false);  // no change, no reset
    EXPECT_TRUE(room->state().slots[1].ready);
    room->set_named_extras({{"Tower range", 2}});
    EXPECT_FALSE(room->state().slots[1].ready);
}

// ---- The lobby screen's choices

TEST_F(RoomFixture, TheLobbysChoicesGoIntoTheRoom) {
    using room::LobbyRow;
    using Check = std::function<bool(const LobbyState&)>;
    // `choice` is the entry's number in the row's list, and `holds` tests the lobby state that
    // follows from it.
    struct Case {
        const char* name;
        LobbyRow row;
        std::uint64_t choice;
        Check holds;
    };
    // Finds the first Shared extra in the catalogue instead of naming one, so the test survives a
    // change of the list. The cast gives both returns the same type, which the lambda's deduced
    // result needs.
    const auto first_shared = [] {
        for (const extras::Row& row : extras::catalogue())
            if (row.scope == extras::Scope::Shared) return &row;
        return static_cast<const extras::Row*>(nullptr);
    }();
    // Checked before the table is used, since the last case dereferences the pointer.
    ASSERT_TRUE(first_shared);
    // Numbers past the end of a list are part of the contract: race 7 becomes 2, speed 12 becomes
    // 8 and observer places 9 become 4, while resources 9 changes nothing. For fog and cheats,
    // choice 1 switches off. In the Extras row 0 to 4 are the game-rule extras and 5 is the first
    // Shared extra of the catalogue.
    const std::vector<Case> cases = {
        {"race 1", LobbyRow::Race, 1, [](const LobbyState& s) { return s.slots[0].race == 1; }},
        {"race 7 is random", LobbyRow::Race, 7,
         [](const LobbyState& s) { return s.slots[0].race == 2; }},
        {"fog off", LobbyRow::Fog, 1, [](const LobbyState& s) { return !s.choices.fog; }},
        {"cheats allowed", LobbyRow::Cheats, 0, [](const LobbyState& s) { return s.cheats; }},
        {"cheats disabled", LobbyRow::Cheats, 1, [](const LobbyState& s) { return !s.cheats; }},
        {"resources high", LobbyRow::Resources, 3,
         [](const LobbyState& s) { return s.choices.resources == setup::Resources::High; }},
        {"resources 9 leaves them", LobbyRow::Resources, 9,
         [](const LobbyState& s) { return s.choices.resources == setup::Resources::MapDefault; }},
        {"terrain winter", LobbyRow::Terrain, 2,
         [](const LobbyState& s) {
             return s.choices.terrain ==
                    setup::TerrainChoice{setup::FixedTerrain{setup::Era::Winter}};
         }},
        {"terrain random", LobbyRow::Terrain, 5,
         [](const LobbyState& s) {
             return std::holds_alternative<setup::RandomTerrain>(s.choices.terrain);
         }},
        {"fixed order", LobbyRow::FixedOrder, 1,
         [](const LobbyState& s) { return s.choices.fixed_starts; }},
        {"one peasant", LobbyRow::OnePeasant, 1,
         [](const LobbyState& s) { return s.choices.one_worker; }},
        {"speed 12 is 8", LobbyRow::Speed, 12, [](const LobbyState& s) { return s.speed == 8; }},
        {"observer places 9 are 4", LobbyRow::ObserverPlaces, 9,
         [](const LobbyState& s) { return s.observer_places == 4; }},
        {"rally points", LobbyRow::Extras, 0,
         [](const LobbyState& s) { return s.extras.rally_points; }},
        {"selection 0 to 12", LobbyRow::Extras, 2,
         [](const LobbyState& s) { return s.extras.selection_limit == 12; }},
        {"extra speeds 0 to 1", LobbyRow::Extras, 3,
         [](const LobbyState& s) { return s.extras.extra_speed_levels == 1; }},
        {"shift-queued orders", LobbyRow::Extras, 4,
         [](const LobbyState& s) { return s.extras.shift_queued_orders; }},
        {"the first shared extra steps", LobbyRow::Extras, 5,
         [&](const LobbyState& s) {
             // A fresh lobby has no named extras, so the step counts from the row's default value.
             const std::uint8_t next =
                 extras::next_value(*first_shared, first_shared->default_value);
             return s.named_extras == NamedExtras{{std::string(first_shared->key), next}};
         }},
    };
    for (const Case& c : cases) {
        // Opening again replaces the last room, so no choice builds on the one before.
        open(host_lobby(false));
        room::apply_lobby_choices(*room, c.row, c.choice);
        EXPECT_TRUE(c.holds(room->state())) << c.name;
    }
    // The selection limit goes round: 12, 18, no limit, 9.
    open();
    std::vector<std::uint8_t> limits;
    for (int i = 0; i < 4; ++i) {
        room::apply_lobby_choices(*room, room::LobbyRow::Extras, 2);
        limits.push_back(room->state().extras.selection_limit);
    }
    // No limit is stored as 255 and nine as 0, the value a fresh lobby starts with, so the fourth
    // step closes the circle.
    EXPECT_EQ(limits, (std::vector<std::uint8_t>{12, 18, 255, 0}));
}

TEST_F(RoomFixture, UnderClassicRulesAnExtrasChangeClearsTheJoinersReadyMarks) {
    open(host_lobby(false));
    Socket anna = joined("Anna");
    send_and_settle(anna, NetMessage::SetReady{true}, 1);
    // Entry 1 of the Extras row is the production queue.
    room::apply_lobby_choices(*room, room::LobbyRow::Extras, 1);
    EXPECT_TRUE(room->state().extras.production_queue);
    EXPECT_FALSE(room->state().slots[1].ready);
    EXPECT_TRUE(room->state().slots[0].ready);
}

// ---- Map sending

TEST_F(RoomFixture, TheMapIsSentInChunksAtMostThreeTimes) {
    open();
    Socket anna = joined("Anna");
    // Exactly the largest size that may be sent: 4,194,304 / 16,384 = 256 chunks.
    Bytes map(MAX_MAP_SEND);
    // The pattern repeats every 256 bytes and a chunk is 64 such runs, so all chunks hold the same
    // bytes. Chunks out of order would go unnoticed in the final comparison; the offset check is
    // what catches them.
    for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::uint8_t>(i * 7);
    room->choose_map("big.pud", 5, {}, 2);
    // Must follow choose_map, because choosing another map id drops the bytes held.
    room->set_map(map);
    for (int send_number = 0; send_number < 3; ++send_number) {
        send(anna, NetMessage::MapRequest{5});
        auto begin = next_besides_lobby(anna);
        ASSERT_TRUE(begin.has_value());
        EXPECT_EQ(*begin, (NetMessage::MapBegin{5, static_cast<std::uint32_t>(MAX_MAP_SEND)}));
        Bytes received;
        for (int chunk = 0; chunk < 256; ++chunk) {
            // Uses next() and skips nothing, so the chunks must follow MapBegin without a lobby in
            // between.
            auto message = next(anna);
            ASSERT_TRUE(message.has_value());
            const auto* piece = message->get_if<NetMessage::MapChunk>();
            ASSERT_NE(piece, nullptr);
            EXPECT_EQ(piece->offset, received.size());
            received.insert(received.end(), piece->bytes.begin(), piece->bytes.end());
        }
        EXPECT_EQ(received, map);
    }
    // Returns a text even when no refusal comes, so a failed comparison shows what went wrong
    // instead of reading a null pointer.
    const auto refusal = [&](std::uint64_t id) {
        send(anna, NetMessage::MapRequest{id});
        auto reply = next_besides_lobby(anna);
        const auto* refused = reply ? reply->get_if<NetMessage::MapRefused>() : nullptr;
        return refused ? refused->reason : std::string("no refusal");
    };
    // The fourth request for the map, one more than MAX_MAP_SENDS allows.
    EXPECT_EQ(refusal(5), "The map was already sent to you.");
    EXPECT_EQ(refusal(6), "The game creator can't send this map.");
    // One byte over the limit.
    map.push_back(0);
    room->set_map(map);
    EXPECT_EQ(refusal(5), "The map is too big to send.");
    // Id 6 is not the chosen map, yet the answer is about the size, so the size is checked before
    // the id.
    EXPECT_EQ(refusal(6), "The map is too big to send.");
    room->choose_map("other.pud", 9, {}, 2);
    EXPECT_EQ(room->map_bytes(), nullptr);
    // Now the id is the chosen one, but the room holds no bytes for it.
    EXPECT_EQ(refusal(9), "The game creator can't send this map.");
}

// ---- Setters and start

TEST_F(RoomFixture, KickingAPendingPlayerClosesItsLaterReady) {
    open();
    Socket anna = pending_joiner("Anna");
    // Choice 3 removes the pending entry at once. The joiner is not told; its handshake is still
    // waiting for Ready.
    room->set_slot_kind(1, 3);
    EXPECT_TRUE(room->pending().empty());
    send(anna, NetMessage::Ready{});
    // The late Ready matches no pending joiner, so the connection ends without a frame.
    EXPECT_FALSE(next(anna).has_value());
    EXPECT_TRUE(room->joined().empty());
    EXPECT_EQ(room->state().slots[1].kind, SlotKind::Available);
}

TEST_F(RoomFixture, KickingAJoinedPlayerTellsIt) {
    open();
    Socket anna = joined("Anna");
    // Giving the slot to a Computer also kicks the player who sits there, with the same text as
    // Kick Out.
    room->set_slot_kind(1, 1);
    auto reply = next_besides_lobby(anna);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, NetMessage::Refuse{"You were kicked out by the game creator."});
    EXPECT_EQ(room->state().slots[1].kind, SlotKind::Computer);
}

TEST_F(RoomFixture, LoweringObserverPlacesRemovesTheLatestAndThePending) {
    LobbyState state = host_lobby();
    state.observer_places = 4;
    open(state);
    Socket a = joined("A", true);
    Socket b = joined("B", true);
    Socket c = joined("C", true);
    Socket d = pending_joiner("D", true);
    // Three observers are seated and one is pending. The earliest, A, keeps the single place; B
    // and C are told they were kicked.
    room->set_observer_places(1);
    EXPECT_EQ(room->state().observers, std::vector<std::string>{"A"});
    EXPECT_TRUE(room->pending().empty());
    for (Socket* kicked : {&b, &c}) {
        auto reply = next_besides_lobby(*kicked);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(*reply, NetMessage::Refuse{"You were kicked out by the game creator."});
    }
    send(d, NetMessage::Ready{});
    // D gets no refusal, only the end of its connection once its Ready comes too late.
    EXPECT_FALSE(next(d).has_value());
    EXPECT_EQ(room->state().observers, std::vector<std::string>{"A"});
}

TEST_F(RoomFixture, StartProblemsInTheirOrder) {
    open(host_lobby(false));
    // The host is also alone here, so the missing map is reported before that.
    EXPECT_EQ(room->start_problem(), StartProblem::NoMap);
    room->choose_map("four.pud", 1, {}, 4);
    Socket pending = pending_joiner("Anna");
    // A pending player does not count as company until its Ready is in.
    EXPECT_EQ(room->start_problem(), StartProblem::Alone);
    send(pending, NetMessage::Ready{});
    ASSERT_TRUE(until([&] { return room->joined().size() == 1; }));
    // Anna has neither the map nor a ready mark. The missing map is reported first, although
    // NotReady stands before it in the enum.
    EXPECT_EQ(room->start_problem(), StartProblem::MissingMap);
    for (std::size_t i = 2; i < 5; ++i) room->set_slot_kind(i, 1);
    // Host, Anna and three computers make five for a map of four places, and this outranks the
    // missing map.
    EXPECT_EQ(room->start_problem(), StartProblem::TooMany);
    // Closing slot 4 brings the taken slots down to four, which fits.
    room->set_slot_kind(4, 2);
    EXPECT_EQ(room->start_problem(), StartProblem::MissingMap);
    send_and_settle(pending, NetMessage::MapStatus{1, true}, 1);
    EXPECT_EQ(room->start_problem(), StartProblem::NotReady);
    send_and_settle(pending, NetMessage::SetReady{true}, 1);
    EXPECT_EQ(room->start_problem(), std::nullopt);
    EXPECT_EQ(start_error_text(StartProblem::MissingMap), "the game can't start yet: MissingMap");
}

TEST_F(RoomFixture, AStartedRoomSeatsEveryoneAndHandsOverTheLink) {
    open();
    room->choose_map("four.pud", 1, {"Built-in scenario"}, 4);
    room->set_slot_kind(1, 2);  // closed: Anna is seat 1 in slot 2
    Socket anna = joined("Anna");
    // With slot 1 closed the taken slots are 0, 2 and 3, so this Computer becomes seat 2.
    room->set_slot_kind(3, 1);
    Socket eve = joined("Eve", true);
    send(anna, NetMessage::MapStatus{1, true});
    send(eve, NetMessage::MapStatus{1, true});
    // Nobody has to send a ready mark, since under Enhanced rules joiners are ready from the
    // start; only the two map statuses are awaited.
    ASSERT_TRUE(until([&] { return room->start_problem() == std::nullopt; }));
    auto started = Room::start_from_lobby(std::move(*room), 1234);
    room.reset();
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(started->seat, 0);
    // Names go by seat, and a computer's is empty.
    EXPECT_EQ(started->names, (std::vector<std::string>{"Host", "Anna", ""}));
    EXPECT_EQ(started->setup.seats.computers, std::vector<std::uint8_t>{2});
    // Reads without pumping, as the room is gone and its connections now belong to the link.
    // Lobbies sent before the start are skipped.
    const auto begin_of = [](Socket& socket) -> std::optional<NetMessage::Begin> {
        for (;;) {
            auto message = tcp::read_message(socket);
            if (!message) return std::nullopt;
            if (auto* begin = message->get_if<NetMessage::Begin>()) return *begin;
        }
    };
    const auto anna_begin = begin_of(anna);
    ASSERT_TRUE(anna_begin.has_value());
    // The seat and not the lobby slot: Anna sat in slot 2 and plays as seat 1.
    EXPECT_EQ(anna_begin->slot, 1);
    EXPECT_EQ(anna_begin->setup->seats.local_slot, 1);
    const auto eve_begin = begin_of(eve);
    ASSERT_TRUE(eve_begin.has_value());
    EXPECT_EQ(eve_begin->slot, 8);
    // The observer's own number is in Begin's slot. Her set-up has local slot 0, unlike the
    // Welcome's preview, which gives an observer 8.
    EXPECT_EQ(eve_begin->setup->seats.local_slot, 0);
    EXPECT_TRUE(check_setup(*eve_begin->setup).has_value());
    // The link announces the game to both.
    auto id = tcp::read_message(anna);
    ASSERT_TRUE(id && id->get_if<NetMessage::SessionId>());
    started->link->send_all(NetMessage::Chat{0, false, "go"});
    auto chat = tcp::read_message(eve);
    // Eve's link also opens with the session's id, so the chat is the frame after it.
    ASSERT_TRUE(chat && chat->get_if<NetMessage::SessionId>());
    chat = tcp::read_message(eve);
    ASSERT_TRUE(chat.has_value());
    EXPECT_EQ(*chat, (NetMessage::Chat{0, false, "go"}));
}

TEST_F(RoomFixture, AStartWithAProblemFails) {
    open();
    // The room is passed by value, so it is used up even when the start fails; only the problem
    // comes back.
    auto started = Room::start_from_lobby(std::move(*room), 1);
    room.reset();
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), StartProblem::NoMap);
}

TEST_F(RoomFixture, ClosingTellsEveryJoiner) {
    open();
    Socket anna = joined("Anna");
    Socket eve = joined("Eve", true);
    Room::close(std::move(*room));
    room.reset();
    for (Socket* joiner : {&anna, &eve}) {
        // Keeps the final frame only. Lobbies may come before it, but the refusal must be the last
        // thing sent before the connection ends.
        std::optional<NetMessage> last;
        while (auto message = tcp::read_message(*joiner)) last = std::move(*message);
        ASSERT_TRUE(last.has_value());
        EXPECT_EQ(*last, NetMessage::Refuse{"Game was terminated by the game creator."});
    }
}

// ---- Seating

TEST(RoomSeats, RandomRacesAreDrawnFromTheSeed) {
    // x = rotl(seed * 0x9e3779b1, 5r) ^ 107r for the r-th Random race; the race is bit 7.
    const auto by_hand = [](std::uint32_t seed, std::uint32_t r) {
        // The product wraps modulo 2 to the 32nd, as the unsigned type guarantees.
        const std::uint32_t h = seed * 0x9e3779b1u;
        return static_cast<std::uint8_t>(
            ((std::rotl(h, static_cast<int>(5 * r % 32)) ^ (107 * r)) >> 7) & 1);
    };
    // The expected seats number the taken slots without gaps, while r counts only the Random
    // races, from 1. In the last case seat 2 uses draw 2, because the Computer on seat 1 takes
    // none.
    struct Case {
        std::uint32_t seed;
        std::vector<std::pair<SlotKind, std::uint8_t>> slots;  // kind and race by slot
        std::vector<setup::Seat> people;
        std::vector<std::uint8_t> computers;
    };
    using K = SlotKind;
    // Seed 0: every draw is 107r, whose bit 7 is 0 for r = 1 and 1 for r = 2 (214).
    const std::vector<Case> cases = {
        {0, {{K::Person, 2}, {K::Person, 2}}, {{0, 0}, {1, 1}}, {}},
        {0,
         {{K::Person, 1}, {K::Closed, 0}, {K::Computer, 0}, {K::Person, 2}},
         {{0, 1}, {2, 0}},
         {1}},
        {1,
         {{K::Person, 2}, {K::Available, 0}, {K::Person, 2}, {K::Person, 0}},
         {{0, by_hand(1, 1)}, {1, by_hand(1, 2)}, {2, 0}},
         {}},
        {0xdeadbeef,
         {{K::Person, 2}, {K::Computer, 0}, {K::Person, 2}, {K::Person, 2}},
         {{0, by_hand(0xdeadbeef, 1)}, {2, by_hand(0xdeadbeef, 2)}, {3, by_hand(0xdeadbeef, 3)}},
         {1}},
    };
    // Worked out: 1 × 0x9e3779b1 rotated by 5 is 0xc6ef3633 ^ 107 = 0xc6ef3658, bit 7 0.
    EXPECT_EQ(by_hand(1, 1), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        LobbyState state = host_lobby();
        // Slots beyond the list keep what host_lobby() gave them, and slot 0 takes its race from
        // the case.
        for (std::size_t i = 0; i < c.slots.size(); ++i) {
            state.slots[i].kind = c.slots[i].first;
            state.slots[i].race = c.slots[i].second;
        }
        const room::Seating seating = room::assign_seats(state, c.seed);
        EXPECT_EQ(seating.setup.seats.people, c.people);
        EXPECT_EQ(seating.setup.seats.computers, c.computers);
        EXPECT_EQ(seating.setup.seed, c.seed);
        // The same state and seed must give an equal set-up, so nothing but the seed may feed the
        // draws.
        EXPECT_EQ(room::assign_seats(state, c.seed).setup, seating.setup);
    }
}

TEST(RoomSeats, TheSetUpCarriesTheLobbysChoices) {
    LobbyState state = host_lobby(false);
    state.map_name = "m.pud";
    state.map_id = 42;
    state.speed = 5;
    state.turn_row = 3;
    // These two are set to show that they do not reach the rules; the seats below already settle
    // the races and the computers.
    state.choices.race = 1;
    state.choices.opponents = 2;
    state.choices.fixed_starts = true;
    state.named_extras = {{"x", 1}};
    state.slots[5].kind = SlotKind::Computer;
    const room::Seating seating = room::assign_seats(state, 7);
    // Seat 1 is lobby slot 5; the free slots between are passed over.
    EXPECT_EQ(seating.taken, (std::vector<std::uint8_t>{0, 5}));
    // Starting at slot 1 leaves the host out.
    EXPECT_EQ(room::collect_taken_slots(state, 1, 8), std::vector<std::uint8_t>{5});
    const auto* custom = seating.setup.rules.custom();
    ASSERT_NE(custom, nullptr);
    EXPECT_FALSE(custom->race.has_value());
    EXPECT_FALSE(custom->opponents.has_value());
    EXPECT_FALSE(seating.setup.rules.enhanced);
    EXPECT_TRUE(seating.setup.seats.explicit_computers);
    EXPECT_EQ(seating.setup.map_id, 42u);
    EXPECT_EQ(seating.setup.speed, 5);
    EXPECT_EQ(seating.setup.turn_row, 3);
    EXPECT_EQ(seating.setup.named_extras, state.named_extras);
    EXPECT_EQ(seating.setup.names, (std::vector<std::string>{"Host", ""}));
}

TEST(RoomNames, JoinerNamesAndLines) {
    EXPECT_EQ(room::joiner_name("  Anna\t", "Player 2"), "Anna");
    // The ideographic space counts as a blank and the control character is dropped, so nothing is
    // left and the label is used.
    EXPECT_EQ(room::joiner_name("\u3000\x05\u3000", "Player 2"), "Player 2");
    // The accented letter would be character 25 and is cut whole.
    EXPECT_EQ(room::joiner_name(std::string(24, 'a') + "\u00e9", "P"), std::string(24, 'a'));
    // The limit counts characters and not bytes: 23 letters and a two-byte accented one make 24
    // characters in 25 bytes, so only the z goes.
    EXPECT_EQ(room::joiner_name(std::string(23, 'a') + "\u00e9z", "P"),
              std::string(23, 'a') + "\u00e9");
    // A byte that is not valid UTF-8 becomes the replacement character instead of being passed on.
    EXPECT_EQ(room::joiner_name("a\xff", "P"), "a\uFFFD");
    // A line is not trimmed as a name is, so the outer spaces stay. U+0085 is a control character
    // outside ASCII and is dropped as well.
    EXPECT_EQ(room::lobby_line(" a\u0085b "), " ab ");
}

}  // namespace
}  // namespace kh::net

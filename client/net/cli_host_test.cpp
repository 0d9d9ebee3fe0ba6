/*
 * Runs accept_joiners against real connections on 127.0.0.1. Host runs it on a second thread and
 * collects its progress lines; Joiner plays the other end message by message, so a test can stop,
 * refuse, trickle or reset at a chosen step. The host handles one connection at a time, so the
 * order in which a test connects its joiners fixes the order of the lines. A test has to fill the
 * game or make the host's accept fail, because Host's destructor waits for the thread to end.
 */
#include "client/net/cli_host.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "client/game/game_load.h"
#include "client/net/short_waits.h"
#include "client/net/tcp.h"

namespace kh::net {
namespace {

using namespace std::chrono_literals;

// Seats 0 to humans - 1 are people, named "Player 1" and so on, except that seat 0 is the host's
// and named "Ann". `humans` must be at least 1, or names[0] would not exist.
GameSetup hosted_setup(std::uint8_t humans) {
    GameSetup s;
    s.map_name = "Twin Fords.pud";
    s.rules = setup::GameSpec::custom_default();
    for (std::uint8_t seat = 0; seat < humans; ++seat) {
        s.seats.people.push_back({seat, 2});
        s.names.push_back(fmt::format("Player {}", seat + 1));
    }
    s.names[0] = "Ann";
    return s;
}

// A joiner that writes its frames by hand.
class Joiner {
  public:
    // The connection is made as soon as the host listens, even while it is busy with another
    // joiner; it then waits in the backlog.
    explicit Joiner(const std::string& address) {
        auto connected = tcp::connect(address);
        KH_VERIFY(connected.has_value());
        socket = std::move(*connected);
        (void)socket.set_read_timeout(5s);
        // This end's address is the peer address the host prints. It is kept as text because the
        // socket may be closed before the lines are compared.
        const auto local = socket.local_address();
        where = local ? local->to_text() : std::string();
    }
    // A failed ASSERT returns from this function only, not from the test that called it.
    void say(const NetMessage& m) { ASSERT_TRUE(tcp::write_message(socket, m)); }
    void hello(std::string name, bool watch = false, GameIdentity identity = {}) {
        say(NetMessage::Hello::from(identity, std::move(name), watch));
    }
    // Empty when the host has closed the connection, and also when the read fails in another way,
    // such as after the 5 seconds.
    std::optional<NetMessage> hear() {
        auto m = tcp::read_message(socket);
        if (!m) return std::nullopt;
        return std::move(*m);
    }
    // Hello, the Welcome, Ready.
    NetMessage::Welcome join(std::string name, bool watch = false) {
        hello(std::move(name), watch);
        auto welcome = hear();
        // Not an ASSERT, because GoogleTest's fatal checks need a function that returns void.
        KH_VERIFY(welcome && std::holds_alternative<NetMessage::Welcome>(welcome->v));
        say(NetMessage::Ready{});
        return std::get<NetMessage::Welcome>(welcome->v);
    }
    std::vector<std::string> start_names() {
        auto start = hear();
        if (!start || !std::holds_alternative<NetMessage::Start>(start->v)) return {"no start"};
        return std::get<NetMessage::Start>(start->v).names;
    }
    // Gone at once, the connection reset rather than closed.
    void reset() {
        // With linger on and a time of 0, closing sends a reset. After an ordinary close the
        // host's next write could still succeed.
        const linger at_once{1, 0};
        ::setsockopt(socket.fd(), SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once);
        socket = Socket();
    }
    Socket socket;
    std::string where;  // as the host sees it
};

// The command-line host on its own thread, listening on 127.0.0.1.
class Host {
  public:
    Host(GameSetup setup, std::vector<std::uint8_t> seats, std::uint8_t observers,
         GameIdentity identity = {}) {
        // Listening starts before the thread does, so a Joiner may connect as soon as the
        // constructor returns. Port 0 lets the system pick a free port.
        listener_ = std::move(*Socket::listen(SocketAddress::loopback_v4(0)));
        address = fmt::format("127.0.0.1:{}", listener_.local_address()->port());
        // The set-up, seats and identity are captured by value: accept_joiners keeps references to
        // the seats and the identity, and the constructor's parameters are gone long before it
        // ends.
        result_ = std::async(std::launch::async, [=, this] {
            return room::accept_joiners(listener_, setup, identity, seats, observers,
                                        [this](std::string_view line) {
                                            // Called on the host's thread while the test may be
                                            // reading lines().
                                            const std::lock_guard lock(mutex_);
                                            lines_.emplace_back(line);
                                        });
        });
    }
    ~Host() {
        // After result() the future is empty and must not be waited on. Otherwise the wait keeps
        // the listener and the lines alive until the thread has finished with them.
        if (result_.valid()) result_.wait();
    }
    // Blocks until the host is done, and can be called once only, as get() empties the future.
    std::expected<AcceptedGame, error::Error> result() { return result_.get(); }
    bool done_within(std::chrono::milliseconds wait) {
        return result_.wait_for(wait) == std::future_status::ready;
    }
    std::vector<std::string> lines() {
        const std::lock_guard lock(mutex_);
        return lines_;
    }
    // Its accept fails from now on.
    void stop() { ::shutdown(listener_.fd(), SHUT_RDWR); }
    std::string address;

  private:
    Socket listener_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::future<std::expected<AcceptedGame, error::Error>> result_;
};

using CliHost = ShortWaits;

TEST_F(CliHost, APlayerAndAnObserverInEitherOrder) {
    for (const bool observer_first : {false, true}) {
        SCOPED_TRACE(observer_first ? "observer first" : "player first");
        Host host(hosted_setup(2), {1}, 1);
        // Each connects when it joins: the host takes them in the order they came.
        std::optional<Joiner> player, observer;
        NetMessage::Welcome to_observer, to_player;
        const auto join_player = [&] { to_player = player.emplace(host.address).join(""); };
        const auto join_observer = [&] {
            to_observer = observer.emplace(host.address).join("Cy", true);
        };
        // Two lambdas have different types and cannot be the two arms of one conditional
        // expression, so both are wrapped in the same function type.
        const std::function<void()> first = join_player, second = join_observer;
        (observer_first ? second : first)();
        // One kind of place is filled and the other is not, so the host must still be accepting.
        EXPECT_FALSE(host.done_within(50ms));
        (observer_first ? first : second)();
        EXPECT_EQ(to_player.slot, 1);
        EXPECT_EQ(to_player.setup->seats.local_slot, 1);
        EXPECT_EQ(to_observer.slot, 8);
        EXPECT_EQ(to_observer.setup->seats.local_slot, 0) << "an observer watches the first seat";
        auto started = host.result();
        ASSERT_TRUE(started) << started.error().full_text();
        // The observer's name, Cy, is missing on purpose: the names belong to seats, and an
        // observer has none among them.
        const std::vector<std::string> names{"Ann", "Player 2"};
        EXPECT_EQ(started->names, names) << "an unnamed player is its seat's label";
        EXPECT_EQ(player->start_names(), names);
        EXPECT_EQ(observer->start_names(), names);
        ASSERT_EQ(started->link.peers().size(), 2u);
        EXPECT_TRUE(started->link.session_id()) << "an observer can take over with the player";
        const std::string player_line =
            fmt::format("Player 2 ({}) joined as slot 2", player->where);
        const std::string observer_line = fmt::format("Cy ({}) joined to watch", observer->where);
        const std::vector<std::string> in_order =
            observer_first ? std::vector<std::string>{observer_line, player_line}
                           : std::vector<std::string>{player_line, observer_line};
        EXPECT_EQ(host.lines(), in_order);
    }
}

TEST_F(CliHost, EveryRefusalAndFailureOfAJoiner) {
    // The silent joiner below costs one whole handshake time-out, so it is made short.
    shorten(&Timeouts::handshake, 300ms);
    Host host(hosted_setup(3), {1, 2}, 0);
    std::vector<std::string> want;
    // Hears the answer before noting the expected line, so `want` grows in the order the host
    // handles the joiners.
    const auto refused_with = [&](Joiner& j, const std::string& text) {
        auto answer = j.hear();
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, (NetMessage{NetMessage::Refuse{text}}));
        want.push_back(fmt::format("{}: refused, {}", j.where, text));
    };
    {
        Joiner old(host.address);
        GameIdentity older;
        older.protocol = 8;
        old.hello("Old", false, older);
        refused_with(old, room::protocol_mismatch_text(PROTOCOL_VERSION, 8));
    }
    {
        Joiner other(host.address);
        // The protocol is the same here, so the Hello is read in full and the refusal comes from
        // comparing the identities.
        GameIdentity build;
        build.build = "other";
        other.hello("Other", false, build);
        refused_with(other, *room::compare_identity(GameIdentity{}, build));
    }
    {
        Joiner stranger(host.address);
        // A valid message, but not a Hello. The host closes without sending a Refuse, so there is
        // nothing to hear.
        stranger.say(NetMessage::Ready{});
        EXPECT_FALSE(stranger.hear());
        want.push_back(fmt::format("{}: not a Keelhaven joiner, closed", stranger.where));
    }
    {
        Joiner watcher(host.address);
        watcher.hello("Eve", true);
        refused_with(watcher, "this game has no place for an observer");
    }
    {
        Joiner declines(host.address);
        declines.hello("Dan");
        ASSERT_TRUE(declines.hear());
        declines.say(NetMessage::Refuse{"this machine's Twin Fords.pud is a different map\n"});
        EXPECT_FALSE(declines.hear());
        // The line break at the end of the reason comes out as a space on the console.
        want.push_back(
            fmt::format("{}: declined the game: this machine's Twin Fords.pud is a different map ",
                        declines.where));
    }
    {
        Joiner chatty(host.address);
        chatty.hello("Fay");
        ASSERT_TRUE(chatty.hear());
        // Only Ready or Refuse is understood after the Welcome; a Ping counts as leaving.
        chatty.say(NetMessage::Ping{1, 2, 3});
        EXPECT_FALSE(chatty.hear());
        want.push_back(fmt::format("{}: gone before saying ready", chatty.where));
    }
    {
        Joiner silent(host.address);
        silent.hello("Gus");
        ASSERT_TRUE(silent.hear());
        // The next joiner waits in the backlog until the silent one's time is up.
        Joiner next(host.address);
        const NetMessage::Welcome seat = next.join("Bo");
        // Dan, Fay and Gus were each offered slot 1 before, and none of them answered Ready.
        EXPECT_EQ(seat.slot, 1) << "the declined and the silent seats were freed";
        want.push_back(fmt::format("{}: gone before saying ready", silent.where));
        want.push_back(fmt::format("Bo ({}) joined as slot 2", next.where));
        Joiner same(host.address);
        EXPECT_EQ(same.join("Bo").slot, 2) << "no duplicate check on this path";
        want.push_back(fmt::format("Bo ({}) joined as slot 3", same.where));
        auto started = host.result();
        ASSERT_TRUE(started) << started.error().full_text();
        EXPECT_EQ(started->names, (std::vector<std::string>{"Ann", "Bo", "Bo"}));
        EXPECT_EQ(next.start_names(), started->names);
        EXPECT_EQ(same.start_names(), started->names);
    }
    EXPECT_EQ(host.lines(), want);
}

// A joiner's build, mods and edition are quoted in its refusal: none of their escape
// sequences or line breaks reaches the host's console, while the joiner gets its text whole.
TEST_F(CliHost, AJoinersTextsReachTheConsoleClean) {
    GameIdentity own;
    own.build = "keelhaven-sim 0.1.0";
    own.edition = "Battle.net Edition";
    Host host(hosted_setup(2), {1}, 0, own);
    const std::string forged = "\x1b[2J\x1b[31mforged\r\nBo (1.2.3.4) joined as slot 2\x07";
    // Each copy differs from the host in one respect, so that each of the three texts reaches a
    // refusal of its own.
    GameIdentity build = own, mods = own, edition = own;
    build.build = forged;
    mods.mods_hash = 7;
    // The last text holds U+009B, a single character that terminals may read like ESC [. Its
    // literal is split because a hex escape takes in all hex digits after it, and the 2 would
    // become part of \x9b.
    mods.mods = {{forged, "1\n0"},
                 {"Plain",
                  "\xc2\x9b"
                  "2J"}};
    edition.edition = forged;
    std::vector<std::string> want;
    for (const GameIdentity& theirs : {build, mods, edition}) {
        Joiner j(host.address);
        j.hello("Eve", false, theirs);
        // The joiner's answer is compared with this raw text, the console line with the cleaned
        // one.
        const std::string text = *room::compare_identity(own, theirs);
        auto answer = j.hear();
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, (NetMessage{NetMessage::Refuse{text}}));
        want.push_back(fmt::format("{}: refused, {}", j.where, game::console_text(text)));
    }
    Joiner last(host.address);
    // The handshake is done by hand because join() sends the default identity, which this host
    // would refuse.
    last.hello("Bo", false, own);
    ASSERT_TRUE(last.hear());
    last.say(NetMessage::Ready{});
    ASSERT_TRUE(host.result());
    const auto lines = host.lines();
    // Three refusals and the line for Bo. The forged "joined" line must not add a fifth.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(std::vector(lines.begin(), lines.begin() + 3), want);
    EXPECT_NE(lines[0].find("(host keelhaven-sim 0.1.0, joiner "), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("forged"), std::string::npos) << lines[1];
    for (const std::string& line : lines) {
        EXPECT_FALSE(std::ranges::any_of(line, [](char c) {
            // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20,
            // so that valid UTF-8 would fail the check.
            const auto u = static_cast<unsigned char>(c);
            return u < 0x20 || u == 0x7f;
        })) << line;
        EXPECT_EQ(line.find("\xc2\x9b"), std::string::npos) << line;
    }
}

TEST_F(CliHost, TheGameIsFullWhileAnObserverPlaceIsFree) {
    Host host(hosted_setup(2), {1}, 1);
    Joiner first(host.address);
    first.join("Bo");
    Joiner late(host.address);
    // The one joiner seat is taken, and a player is not moved to the free observer place. That
    // free place is also what keeps the host accepting, so that Cy gets an answer at all.
    late.hello("Cy");
    auto answer = late.hear();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (NetMessage{NetMessage::Refuse{"the game is full"}}));
    Joiner watcher(host.address);
    watcher.join("Di", true);
    ASSERT_TRUE(host.result());
    EXPECT_EQ(host.lines()[1], fmt::format("{}: refused, the game is full", late.where));
}

TEST_F(CliHost, AJoinerTricklingItsHelloIsClosedAtItsTimeOut) {
    shorten(&Timeouts::handshake, 300ms);
    Host host(hosted_setup(2), {1}, 0);
    Joiner slow(host.address);
    codec::Buffer frame(4);
    NetMessage::encode(NetMessage::Hello::from(GameIdentity{}, "Slow", false), frame);
    // A byte every 100 ms never lets one read time out, but the whole Hello takes longer.
    const auto start = std::chrono::steady_clock::now();
    // Eight bytes at 100 ms each take 800 ms against a limit of 300. The loop ends earlier if a
    // write fails because the host has closed the connection.
    for (std::size_t i = 0; i < 8 && slow.socket.write(std::span(frame).subspan(i, 1)); ++i)
        std::this_thread::sleep_for(100ms);
    Joiner next(host.address);
    next.join("Bo");
    ASSERT_TRUE(host.result());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_EQ(host.lines().front(), fmt::format("{}: not a Keelhaven joiner, closed", slow.where));
}

TEST_F(CliHost, AWelcomeThatCannotBeWrittenAndAnAcceptThatFails) {
    GameSetup huge = hosted_setup(2);
    // The name alone fills the largest body a frame may have, and the Welcome has to hold more
    // than the name.
    huge.map_name = std::string(MAX_FRAME_BODY, 'x');  // no Welcome can carry it
    Host host(huge, {1}, 0);
    Joiner joiner(host.address);
    joiner.hello("Bo");
    EXPECT_FALSE(joiner.hear());
    // The seat is still free, so the host is back in accept and would wait there for good.
    // Shutting the listener down makes that accept fail.
    host.stop();
    auto stopped = host.result();
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().short_text(), "accepting a connection");
    EXPECT_EQ(host.lines(),
              std::vector<std::string>{joiner.where + ": gone before the game was shown"});
}

TEST_F(CliHost, AStartThatCannotBeWritten) {
    // The second seat keeps the host accepting until after the reset, so the Start is first
    // written when that connection is already dead.
    Host host(hosted_setup(3), {1, 2}, 0);
    Joiner gone(host.address);
    gone.join("Bo");
    gone.reset();
    std::this_thread::sleep_for(100ms);  // the reset has reached the host
    Joiner last(host.address);
    last.join("Cy");
    auto failed = host.result();
    ASSERT_FALSE(failed);
    // The Start goes out in the order of joining, so the write to Bo fails first and Cy is closed
    // without having received one.
    EXPECT_EQ(failed.error().short_text(), "starting the game");
    EXPECT_FALSE(last.hear()) << "the joiners not yet started are closed";
}

TEST(CliHostErrors, AListenerThatCannotAccept) {
    // A default socket is not listening, so accept fails at once and the call can run on the
    // test's own thread without blocking.
    Socket not_listening;
    auto failed = room::accept_joiners(not_listening, hosted_setup(2), GameIdentity{}, {1}, 0,
                                       [](std::string_view) {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().short_text(), "accepting a connection");
}

}  // namespace
}  // namespace kh::net

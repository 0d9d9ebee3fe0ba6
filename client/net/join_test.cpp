/*
 * Runs the joiner's connecting and handshake code over real loopback sockets, with a table in
 * place of name resolution where the lookup matters. A test gives a ScriptedHost a list of Acts,
 * which it plays on its own thread while the test thread calls join_game or join_menu_game with
 * its address. What the host read is looked at after its thread has been joined. The JoinGame
 * fixture keeps one temporary folder of received maps, empty game data, a map check and the
 * progress lines, all shared by the joins of one test.
 */
#include "client/net/join.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/core/test_core.h"
#include "client/game/game_load.h"
#include "client/net/describe.h"
#include "client/net/short_waits.h"
#include "client/net/tcp.h"
#include "testkit/temp_dir.h"

namespace kh::net {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Answers from a table; records what it was asked.
class TableResolver final : public Resolver {
  public:
    // Keyed by the host alone, so the port has no say in the answer. A host missing here is a
    // failed lookup, while a host with an empty list is a lookup that worked and found no address.
    std::map<std::string, std::vector<SocketAddress>> table;
    std::vector<std::pair<std::string, std::string>> asked;
    std::expected<std::vector<SocketAddress>, std::string> resolve(std::string_view host,
                                                                   std::string_view port) override {
        // Recorded before the search, so that failed lookups count too and an unchanged size
        // proves the resolver was not asked.
        asked.emplace_back(host, port);
        const auto at = table.find(std::string(host));
        if (at == table.end()) return std::unexpected(std::string("Name or service not known"));
        return at->second;
    }
};

// A port of this machine that nobody listens on.
std::uint16_t closed_port() {
    // Port 0 lets the system pick a free port. The listener ends with this function, so a later
    // connection to that port is refused unless something else takes it in between.
    auto listener = Socket::listen(SocketAddress::loopback_v4(0));
    KH_VERIFY(listener.has_value());
    return listener->local_address()->port();
}

TEST(TcpConnect, TheAddressRule) {
    // A plus sign still counts as naming a port. 70000 doesn't fit in 16 bits, so that text is not
    // seen as having a port: its colon gets it bracketed like a bare IPv6 address, and 6112 is
    // added. "[::1]" has its brackets already and gains just the port.
    const std::pair<const char*, const char*> cases[] = {
        {"example.org", "example.org:6112"},
        {"10.0.0.1", "10.0.0.1:6112"},
        {"10.0.0.1:7000", "10.0.0.1:7000"},
        {"example.org:+7000", "example.org:+7000"},
        {"[::1]:7000", "[::1]:7000"},
        {"::1", "[::1]:6112"},
        {"fe80::1:2", "[fe80::1:2]:6112"},
        {"example.org:70000", "[example.org:70000]:6112"},
        {"[::1]", "[::1]:6112"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(tcp::with_port(text), want) << text;
}

TEST(TcpConnect, ResolvesTriesEachAddressAndSaysWhatFailed) {
    const std::uint16_t closed = closed_port();
    TableResolver resolver;
    const SocketAddress refused = SocketAddress::loopback_v4(closed);
    // The same closed address twice makes every attempt fail alike, so the expected text doesn't
    // depend on which attempt's error is reported. The error names the address tried, not the host
    // name asked for.
    resolver.table["example.org"] = {refused, refused};
    resolver.table["empty.example"] = {};

    auto every_refused = tcp::connect("example.org:+7000", resolver);
    ASSERT_FALSE(every_refused);
    EXPECT_EQ(every_refused.error().full_text(),
              fmt::format("can't connect to 127.0.0.1:{}: {} (is the game hosted, and is the port "
                          "open on its firewall?)",
                          closed, std::make_error_code(std::errc::connection_refused).message()));
    // The port reaches the resolver as plain digits: "+7000" in the text is asked for as "7000".
    EXPECT_EQ(resolver.asked.back(), (std::pair<std::string, std::string>{"example.org", "7000"}));

    auto none = tcp::connect("empty.example", resolver);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().full_text(), "empty.example has no address");
    EXPECT_EQ(resolver.asked.back().second, "6112");

    // A port past 65535 is refused as such, before any address is looked up.
    const std::size_t asked = resolver.asked.size();
    // The message quotes the port as typed, which is what follows the last colon: "[::1]:+65536"
    // gives "+65536", plus sign included. The numeric addresses are here to show that they get the
    // same answer as a name.
    for (const char* text : {"example.org:70000", "127.0.0.1:99999", "[::1]:+65536"}) {
        auto far_port = tcp::connect(text, resolver);
        ASSERT_FALSE(far_port) << text;
        EXPECT_EQ(far_port.error().full_text(),
                  fmt::format("the port {} of {} is out of range: ports are 0 to 65535",
                              std::string_view(text).substr(std::string_view(text).rfind(':') + 1),
                              text));
    }
    EXPECT_EQ(resolver.asked.size(), asked);

    // The connection fails because the port is closed; what counts is the next line, that no
    // lookup was made for a numeric address.
    EXPECT_FALSE(tcp::connect(fmt::format("127.0.0.1:{}", closed), resolver));
    EXPECT_EQ(resolver.asked.size(), asked) << "a socket address is used as it is";
}

TEST(TcpConnect, RealConnectionsOverLoopback) {
    auto v4 = Socket::listen(SocketAddress::loopback_v4(0));
    ASSERT_TRUE(v4);
    // The listener is on IPv4 alone, and how "localhost" resolves depends on the machine, so the
    // numeric address is tried if the name doesn't get through.
    EXPECT_TRUE(tcp::connect(fmt::format("localhost:{}", v4->local_address()->port())) ||
                tcp::connect(fmt::format("127.0.0.1:{}", v4->local_address()->port())));
    auto v6 = Socket::listen(*SocketAddress::parse("[::1]:0"));
    if (!v6) GTEST_SKIP() << "no IPv6 loopback here";
    auto connected = tcp::connect(fmt::format("[::1]:{}", v6->local_address()->port()));
    // The streamed text is evaluated only when the expectation fails, so error() is not called on
    // a successful connection.
    EXPECT_TRUE(connected) << connected.error().full_text();
}

// ---- The joiner's handshake against a scripted host

// One step of the host's script: a raw write, a message, a read, a pause, or a reset of the
// connection (it closes at once, the joiner's next write fails) followed by `then`.
struct Act {
    // The kind decides which of the fields below is read: raw for Raw, message for Send, pause for
    // Pause, then for Reset. Read uses none, and the unused ones keep their defaults.
    enum Kind { Raw, Send, Read, Pause, Reset } kind;
    Bytes raw{};
    std::optional<NetMessage> message{};
    std::chrono::milliseconds pause{};
    std::function<void()> then{};
};
// These builders fill Act by position, so their empty braces follow the order of its fields; a
// field added or moved there has to be matched here.
Act raw(Bytes bytes) { return {Act::Raw, std::move(bytes)}; }
Act send(NetMessage m) { return {Act::Send, {}, std::move(m)}; }
Act read() { return {Act::Read}; }
Act pause(std::chrono::milliseconds ms) { return {Act::Pause, {}, {}, ms}; }
Act reset(std::function<void()> then) { return {Act::Reset, {}, {}, {}, std::move(then)}; }

// Accepts one joiner on 127.0.0.1, reads its Hello, then plays the script; keeps what it
// read. The connection closes when the script ends.
class ScriptedHost {
  public:
    // The listener is open and its address stored before the thread starts, so a joiner may
    // connect as soon as the constructor returns, even if the thread hasn't reached accept yet.
    explicit ScriptedHost(std::vector<Act> script) {
        listener_ = std::move(*Socket::listen(SocketAddress::loopback_v4(0)));
        address_ = fmt::format("127.0.0.1:{}", listener_.local_address()->port());
        thread_ = std::thread([this, script = std::move(script)] { run(script); });
    }
    ~ScriptedHost() {
        // A std::thread destroyed while joinable ends the program, and run uses this object's
        // members, so the script has to finish first.
        if (thread_.joinable()) thread_.join();
    }
    const std::string& address() const { return address_; }
    // What the joiner sent, once the script has ended.
    const std::vector<NetMessage>& received() {
        // Joining makes reading the list without a lock correct, as the thread that fills it has
        // ended. It blocks for the rest of the script, so a test must have done its own part of
        // the exchange by then.
        if (thread_.joinable()) thread_.join();
        return received_;
    }

  private:
    void run(const std::vector<Act>& script) {
        auto accepted = listener_.accept();
        // Two things are checked: that accept didn't fail, and that it gave a connection. Without
        // one the script is not played and nothing is received.
        if (!accepted || !*accepted) return;
        Socket s = std::move(**accepted);
        // A joiner that leaves without a Hello adds nothing here, and the script is still played.
        // The Hello, when it comes, is therefore the first entry of received_.
        if (auto hello = tcp::read_message(s)) received_.push_back(std::move(*hello));
        for (const Act& act : script) {
            // Write results are ignored on purpose: a joiner that has given up may have closed its
            // end already, and the test judges the joiner's error instead.
            if (act.kind == Act::Raw) (void)s.write(act.raw);
            if (act.kind == Act::Send) (void)tcp::write_message(s, *act.message);
            if (act.kind == Act::Read) {
                // A failed read adds no entry, so the size of received_ tells how many messages
                // really came.
                if (auto m = tcp::read_message(s)) received_.push_back(std::move(*m));
            }
            if (act.kind == Act::Pause) std::this_thread::sleep_for(act.pause);
            if (act.kind == Act::Reset) {
                // Lingering for zero seconds turns the close into a TCP reset. After an ordinary
                // close the joiner's next write could still succeed, and the failure under test
                // would not show.
                const linger now{1, 0};
                (void)::setsockopt(s.fd(), SOL_SOCKET, SO_LINGER, &now, sizeof now);
                // Replacing the socket closes it. This has to come before then(), which may let
                // the joiner go on to its next write.
                s = Socket();
                act.then();
            }
        }
    }
    Socket listener_;
    std::string address_;
    std::thread thread_;
    std::vector<NetMessage> received_;
};

// Not a real map. The joins that pass the map check do so because the setup's id is the hash of
// these bytes.
const Bytes kMap{'m', 'a', 'p', '!'};
// A host's map name that would clear the joiner's screen and forge a line of its own.
constexpr std::string_view kForgedName = "Odd\x1b[2J\r\nBo joined\x07.pud";

// A setup that check_setup accepts: people in seats 0 and 1, and the own seat one of them. The own
// seat must be a player's even for an observer, which is why the observer's test passes 0 here.
GameSetup two_player_setup(std::string map, std::uint64_t id, std::uint8_t own = 1) {
    GameSetup s;
    s.map_name = std::move(map);
    s.map_id = id;
    s.rules = setup::GameSpec::custom_default();
    s.seats.people = {{0, 0}, {1, 1}};
    s.seats.local_slot = own;
    s.speed = 8;
    s.turn_row = 3;
    s.names = {"Ann", "Player 2"};
    return s;
}

// The slot goes beside the setup and may differ from its local_slot: an observer gets slot 8 with
// a local_slot of 0.
NetMessage welcome(std::uint8_t slot, GameSetup setup) {
    return NetMessage::Welcome{slot, std::move(setup)};
}

class JoinGame : public ShortWaits {
  protected:
    // The received copies of two maps.
    static std::shared_ptr<const storage::Storage> received(const testkit::TempDir& dir) {
        // Only the folder of received maps is set, as that is the one these tests save to and read
        // from.
        host::Folders folders;
        folders.received_maps = dir / "received";
        auto disk = std::make_shared<storage::DiskStorage>(folders);
        (void)disk->save_received_map("Twin Fords.pud", game::map_hash(kMap), kMap);
        // Kept under another id than its bytes': a different map of that name.
        (void)disk->save_received_map("Other.pud", 5, kMap);
        (void)disk->save_received_map(kForgedName, 5, kMap);
        return disk;
    }
    std::expected<JoinedGame, error::Error> join(ScriptedHost& host, bool watch = false) {
        // The check is shared by the joins of a test, so a description left by an earlier join
        // must not pass for this one's.
        check.description.reset();
        return room::join_game(host.address(), GameIdentity{}, "Bo", watch, check,
                               [this](std::string_view line) { lines.emplace_back(line); });
    }

    // The order of these members matters: they are built from top to bottom, storage needs dir,
    // and check keeps references to storage and data.
    testkit::TempDir dir;
    std::shared_ptr<const storage::Storage> storage = received(dir);
    install::GameData data = install::GameData::empty();
    MapCheck check{std::nullopt, *storage, data};
    std::vector<std::string> lines;
};

TEST_F(JoinGame, EachReplyOfTheHost) {
    // The silent host pauses for 800 ms, well past this time-out, so that case ends in the
    // joiner's time-out and not in the host's close.
    shorten(&Timeouts::handshake, 300ms);
    const GameSetup good = two_player_setup("Twin Fords.pud", game::map_hash(kMap));
    GameSetup bad_seat = good;
    // Seat 1 already belongs to a person in the good setup, so this one is refused before any map
    // is looked at.
    bad_seat.seats.computers = {1};
    const std::string missing_text =
        "this machine can't read the map Maps\\none.pud: the map Maps\\none.pud: ";
    const std::string different = "this machine's Other.pud is a different map from the host's";
    // The name as it should be shown: a space for every control character. Escape becomes one
    // space, carriage return and line feed become two, and the bell becomes one, so the text stays
    // on a single line and carries no terminal command.
    const std::string forged_missing =
        "this machine can't read the map Maps\\ [2J  Bo joined .pud: "
        "the map Maps\\ [2J  Bo joined .pud: ";
    const std::string forged_different =
        "this machine's Odd [2J  Bo joined .pud is a different map from the host's";
    // The error is compared by its beginning, because a reason from the system or the storage may
    // follow. The refusal is set for the map cases, where the joiner must also tell the host why
    // it leaves.
    struct Case {
        const char* what;
        std::vector<Act> script;
        std::string error;                     // the start of the full text
        std::optional<std::string> refused{};  // what the host received as a refusal
    };
    // The first frame's length bytes, low byte first, are 0x00100001, one more than 1 MiB, so the
    // length alone condemns it. The second has a fitting length of 3 but a body that is no
    // message. A read() after a welcome takes the joiner's answer, Ready or a refusal, before the
    // host goes on or closes.
    const std::vector<Case> cases{
        {"a frame over 1 MiB",
         {raw({0x01, 0x00, 0x10, 0x00, 0})},
         "the host's reply didn't make sense: it may be a different version of the program"},
        {"bytes that are no message",
         {raw({3, 0, 0, 0, 0xff, 0xff, 0xff})},
         "the host's reply didn't make sense: it may be a different version of the program"},
        {"silence past the time-out",
         {pause(800ms)},
         "the host went away before showing the game: " +
             std::make_error_code(std::errc::timed_out).message()},
        {"a refusal",
         {send(NetMessage::Refuse{"Duplicate name - pick another"})},
         "the host refused: Duplicate name - pick another"},
        {"another kind",
         {send(NetMessage::Ready{})},
         "the host sent something unexpected: is that a Keelhaven game?"},
        {"a computer in a player's seat",
         {send(welcome(1, bad_seat))},
         "the host sent something unexpected: is that a Keelhaven game?"},
        {"a missing map",
         {send(welcome(1, two_player_setup("Maps\\none.pud", 1))), read()},
         "can't play this game: " + missing_text,
         missing_text},
        {"a different map",
         {send(welcome(1, two_player_setup("Other.pud", 5))), read()},
         "can't play this game: " + different,
         different},
        {"a missing map whose name holds control characters",
         {send(welcome(1, two_player_setup("Maps\\\x1b[2J\r\nBo joined\x07.pud", 1))), read()},
         "can't play this game: " + forged_missing,
         forged_missing},
        {"a different map whose name holds control characters",
         {send(welcome(1, two_player_setup(std::string(kForgedName), 5))), read()},
         "can't play this game: " + forged_different,
         forged_different},
        {"the host cancels",
         {send(welcome(1, good)), read(), send(NetMessage::Refuse{"bye\n"})},
         "the host cancelled the game: bye "},
        {"something else before the start",
         {send(welcome(1, good)), read(), send(NetMessage::Ping{0, 1, 1})},
         "the host sent something unexpected while starting"},
        {"the host goes before the start",
         {send(welcome(1, good)), read()},
         "the host went away before the game started: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A host serves a single joiner, so every case gets a new one with its own port.
        ScriptedHost host(c.script);
        auto joined = join(host);
        ASSERT_FALSE(joined);
        EXPECT_TRUE(joined.error().full_text().starts_with(c.error)) << joined.error().full_text();
        const auto& got = host.received();
        ASSERT_FALSE(got.empty());
        const auto* hello = std::get_if<NetMessage::Hello>(&got.front().v);
        ASSERT_NE(hello, nullptr);
        EXPECT_EQ(hello->name, "Bo");
        if (c.refused) {
            // The Hello and the refusal, and nothing after them.
            ASSERT_EQ(got.size(), 2u);
            const auto* refuse = std::get_if<NetMessage::Refuse>(&got[1].v);
            ASSERT_NE(refuse, nullptr);
            EXPECT_TRUE(refuse->reason.starts_with(*c.refused)) << refuse->reason;
        }
    }
}

// A storage whose received copy of any map is `kMap`, handed out only once `release` is set.
class GatedStorage final : public core::testing::FakeStorage {
  public:
    // Holds the joiner at a known point, between the Welcome and its Ready, because the map check
    // reads the received copy there.
    explicit GatedStorage(std::shared_future<void> release) : release_(std::move(release)) {}
    IoResult<std::optional<storage::Bytes>> read_received_map(std::string_view,
                                                              std::uint64_t) const override {
        release_.wait();
        return storage::Bytes(kMap);
    }

  private:
    std::shared_future<void> release_;
};

// A joiner that cannot say hello or ready says so: a hello too large for a frame never
// leaves, and a ready written after the host reset the connection (while the joiner read its
// copy of the map) fails.
TEST_F(JoinGame, AFailedHelloOrReadySaysWhatTheJoinerWasSaying) {
    {
        ScriptedHost host({});
        GameIdentity huge;
        // The edition alone fills a whole frame body, so with the other fields of the Hello the
        // message can't fit.
        huge.edition = std::string(MAX_FRAME_BODY, 'e');
        auto joined = room::join_game(host.address(), huge, "Bo", false, check, [](auto) {});
        ASSERT_FALSE(joined);
        EXPECT_TRUE(joined.error().full_text().starts_with("saying hello: "))
            << joined.error().full_text();
        EXPECT_TRUE(host.received().empty()) << "nothing reached the host";
    }
    // Declared before the host, so it is destroyed after the host's destructor has joined the
    // thread that sets it.
    std::promise<void> reset_done;
    const GatedStorage gated(reset_done.get_future().share());
    MapCheck gated_check{std::nullopt, gated, data};
    // The order is fixed by the gate: the joiner gets the Welcome and blocks reading its map, the
    // host resets the connection and opens the gate, and then the joiner writes Ready to a dead
    // connection. The id matches kMap, so the map check itself passes.
    ScriptedHost host(
        {send(welcome(1, two_player_setup("Gate.pud", game::map_hash(kMap)))), reset([&] {
             std::this_thread::sleep_for(20ms);  // the reset has arrived
             reset_done.set_value();
         })});
    auto joined =
        room::join_game(host.address(), GameIdentity{}, "Bo", false, gated_check, [](auto) {});
    ASSERT_FALSE(joined);
    EXPECT_TRUE(joined.error().full_text().starts_with("saying ready: "))
        << joined.error().full_text();
    EXPECT_EQ(host.received().size(), 1u) << "the hello alone";
}

TEST_F(JoinGame, ReadyThenAnUnlimitedWaitForTheStart) {
    // The host stays silent for 600 ms after Ready, three times this time-out. The join would fail
    // if the handshake's limit still applied while waiting for the start.
    shorten(&Timeouts::handshake, 200ms);
    const GameSetup good = two_player_setup("Twin Fords.pud", game::map_hash(kMap));
    ScriptedHost host({send(welcome(1, good)), read(), pause(600ms),
                       send(NetMessage::Start{{"Ann", "Bo"}}), read()});
    auto joined = join(host);
    ASSERT_TRUE(joined) << joined.error().full_text();
    // Seats count from 0 in the messages and from 1 in what the player reads: slot 1 is shown as
    // slot 2.
    EXPECT_EQ(lines, std::vector<std::string>{"joined as slot 2; waiting for the other players"});
    // The names come from the Start message, not from the setup, which still calls the second
    // player "Player 2".
    EXPECT_EQ(joined->names, (std::vector<std::string>{"Ann", "Bo"}));
    EXPECT_EQ(joined->slot, 1);
    EXPECT_EQ(joined->setup, good);
    EXPECT_EQ(check.description, lockstep::describe_game(good));
    // The link is the host's connection: what the session sends reaches the host.
    joined->link->send_all(NetMessage::Chat{1, false, "hi"});
    const auto& got = host.received();
    // Hello, Ready and the chat, in that order. The link is still alive while received() waits for
    // the last read.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<NetMessage::Ready>(got[1].v));
    EXPECT_EQ(got[2], (NetMessage{NetMessage::Chat{1, false, "hi"}}));
}

TEST_F(JoinGame, AnObserverWaitsToWatch) {
    GameSetup observed = two_player_setup("Twin Fords.pud", game::map_hash(kMap), 0);
    // Slot 8 is the first observer place, as the players' seats end at 7.
    ScriptedHost host({send(welcome(8, observed)), read(), send(NetMessage::Start{{"Ann", "Bo"}})});
    auto joined = join(host, true);
    ASSERT_TRUE(joined) << joined.error().full_text();
    EXPECT_EQ(lines, std::vector<std::string>{"joined to watch; waiting for the players"});
    EXPECT_EQ(joined->slot, 8);
    const auto* hello = std::get_if<NetMessage::Hello>(&host.received().front().v);
    ASSERT_NE(hello, nullptr);
    EXPECT_TRUE(hello->watch);
}

TEST_F(JoinGame, TheMenuStopsAtTheWelcome) {
    const GameSetup good = two_player_setup("Twin Fords.pud", game::map_hash(kMap));
    {
        // The command line puts "the host refused: " before this text; the menu shows the host's
        // words alone.
        ScriptedHost host({send(NetMessage::Refuse{"Duplicate name - pick another"})});
        auto refused = room::join_menu_game(host.address(), GameIdentity{}, "Bo", false);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().full_text(), "Duplicate name - pick another");
    }
    // The map exists nowhere on this machine, which would end a command-line join. Slot 3 differs
    // from the setup's own seat 1, so the reply's slot must come from the Welcome itself.
    ScriptedHost host({send(welcome(3, two_player_setup("Not here.pud", 9)))});
    auto reply = room::join_menu_game(host.address(), GameIdentity{}, "Bo", true);
    ASSERT_TRUE(reply) << reply.error().full_text();
    EXPECT_EQ(reply->slot, 3);
    EXPECT_TRUE(reply->watch);
    EXPECT_EQ(reply->setup.map_name, "Not here.pud") << "the menu checks no map";
    EXPECT_TRUE(reply->socket.is_open());
    EXPECT_EQ(host.received().size(), 1u) << "no Ready from the menu's handshake";
}

TEST(SetupIsSound, SeatsBelowEightOnceAndTheOwnAmongThePlayers) {
    struct Case {
        const char* what;
        std::function<void(GameSetup&)> change;
        bool sound;
    };
    // The changes start from people in seats 0 and 1 with 1 as the own seat. Seats run from 0 to
    // 7, and people and computers draw on the same eight.
    const Case cases[] = {
        {"as sent", [](GameSetup&) {}, true},
        {"a seat of 8", [](GameSetup& s) { s.seats.people[1].slot = 8; }, false},
        {"a seat twice", [](GameSetup& s) { s.seats.people[1].slot = 0; }, false},
        {"a computer also a player", [](GameSetup& s) { s.seats.computers = {0}; }, false},
        {"a computer at 9", [](GameSetup& s) { s.seats.computers = {9}; }, false},
        {"the own seat no player's", [](GameSetup& s) { s.seats.local_slot = 2; }, false},
        {"no players", [](GameSetup& s) { s.seats.people.clear(); }, false},
        {"computers after the players",
         [](GameSetup& s) {
             // Seats 2 and 7 are both free, and 7 is the highest a computer may have.
             s.seats.computers = {2, 7};
         },
         true},
    };
    for (const Case& c : cases) {
        GameSetup s = two_player_setup("m", 1);
        c.change(s);
        EXPECT_EQ(check_setup(s).has_value(), c.sound) << c.what;
    }
}

TEST_F(JoinGame, AHostNamedMapIsReadOnlyWhereAHostMayPoint) {
    // A file beside the folders, and one in the current folder, under the names a host
    // might give them.
    dir.write("secret.pud", "secret");
    // The names tried are an absolute path, ways up and out of the folder with either slash, a
    // plain name that is in none of the folders, device names and a drive prefix. The game data is
    // empty, so a read that succeeds could only come from the disk.
    const std::string outside = (dir / "secret.pud").string();
    for (const std::string& name :
         {outside, std::string("../secret.pud"), std::string("received/../secret.pud"),
          std::string("..\\secret.pud"), std::string("secret.pud"), std::string("/dev/zero"),
          std::string("CON"), std::string("c:secret.pud")}) {
        SCOPED_TRACE(name);
        auto read = room::read_host_map(*storage, data, name, 0);
        // read->size() is evaluated only when the expectation fails, that is, when there are bytes
        // to count.
        EXPECT_FALSE(read) << "read " << read->size() << " bytes";
    }
    // The same call with a kept name and its id succeeds, so the failures above are due to the
    // names and not to the storage.
    auto kept = room::read_host_map(*storage, data, "Twin Fords.pud", game::map_hash(kMap));
    ASSERT_TRUE(kept) << kept.error().full_text();
    EXPECT_EQ(*kept, kMap);

    // A received copy over a map's size is not read.
    const Bytes huge(storage::kMaxMapBytes + 1, 0);
    // Saving takes a copy one byte over the limit, so the refusal that follows comes from reading.
    ASSERT_TRUE(storage->save_received_map("Huge.pud", 3, huge));
    auto too_big = room::read_host_map(*storage, data, "Huge.pud", 3);
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error().short_text(), "reading Huge.pud");
}

}  // namespace
}  // namespace kh::net

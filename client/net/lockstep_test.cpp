/*
 * Drives one lockstep network session from a single seat, with a fake link under it and a clock
 * the tests set. Whatever the session sends is encoded by the fake link into a log shared with the
 * test, so it can be read even after the session is gone. Nothing arrives through the link; turns
 * from other players are fed in by calling the session directly, and some states are reached by
 * writing its fields. A playing seat has already sent two empty turns once it is built, so many
 * tests call take_sent first to discard them.
 */
#include "client/net/lockstep.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testkit/replay_store.h"

namespace kh::lockstep {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What the session handed to its link: each message's bytes, and to whom.
struct Sent {
    std::vector<Bytes> all;
    std::vector<std::pair<std::uint8_t, Bytes>> except;
    std::vector<std::pair<std::uint8_t, Bytes>> to;
    // Set by the link's destructor, so a test can tell that the session has let go of its link.
    bool released = false;
};

// Runs the real encoder, so expectations compare the bytes on the wire and not message objects.
Bytes bytes_of(const net::NetMessage& message) {
    codec::Buffer out;
    net::NetMessage::encode(message, out);
    return out;
}

// Logs encoded messages in place of sending them. The session owns the link, but the log is shared
// with the test, which is why it can be checked after the session is destroyed.
class FakeLink final : public net::NetLink {
  public:
    explicit FakeLink(std::shared_ptr<Sent> sent) : sent_(std::move(sent)) {}
    ~FakeLink() override { sent_->released = true; }
    void send_all(net::NetMessage message) override {
        // A session must send its last message before its link is destroyed; a later send fails
        // here.
        EXPECT_FALSE(sent_->released);
        sent_->all.push_back(bytes_of(message));
    }
    std::vector<net::LinkEvent> receive() override { return {}; }
    void send_except(std::uint8_t seat, const net::NetMessage& message) override {
        sent_->except.emplace_back(seat, bytes_of(message));
    }
    void send_to(std::uint8_t seat, const net::NetMessage& message) override {
        sent_->to.emplace_back(seat, bytes_of(message));
    }
    bool hand_over(std::vector<std::uint8_t>, net::NetMessage) override { return false; }

  private:
    std::shared_ptr<Sent> sent_;
};

// A clock the test sets.
struct SetClock {
    // Held by shared pointer because the session keeps its own clock function: that function
    // captures the pointer, so a value the test writes later is seen at the next reading.
    std::shared_ptr<clock::Duration> now = std::make_shared<clock::Duration>();
    SessionClock clock() const {
        return [now = now] { return *now; };
    }
};

// Seats need not be contiguous: 2 and 4 are free. The names are indexed by seat, so seat 1 has an
// empty one and seats 3 and 5 lie beyond the list, which covers both ways of falling back to a
// default name. Seat 0 is the host, and any seat outside the four players becomes a watcher.
NetSessionSetup four_players(std::uint8_t local) {
    NetSessionSetup setup;
    setup.players = {0, 1, 3, 5};
    setup.names = {"Ann", "", "Cid"};
    setup.local = local;
    setup.host = 0;
    setup.turn_row = 3;
    setup.start_speed = 4;
    setup.extra_values[2] = 1;
    return setup;
}

// One session with its log and clock. The order of the members matters: they are initialised as
// declared, and building the session uses both sent and time, so session must stay last.
struct Game {
    std::shared_ptr<Sent> sent = std::make_shared<Sent>();
    SetClock time;
    std::unique_ptr<NetSession> session;

    explicit Game(std::uint8_t local, std::unique_ptr<replay::ReplayRecorder> recorder = nullptr)
        : Game(four_players(local), std::move(recorder)) {}
    explicit Game(NetSessionSetup setup, std::unique_ptr<replay::ReplayRecorder> recorder = nullptr)
        : session(NetSession::with_clock(std::move(setup), std::make_unique<FakeLink>(sent),
                                         std::move(recorder), time.clock())) {}
    NetSession& s() { return *session; }
    // The messages sent since the last look.
    std::vector<Bytes> take_sent() { return std::exchange(sent->all, {}); }
};

// Builds the expected bytes with the same encoder as the link, so comparisons against it check the
// seat, turn and command but not the layout. The tests that spell out literal bytes pin the
// layout.
Bytes turn_bytes(std::uint8_t seat, std::uint32_t turn, std::optional<world::Command> command) {
    return bytes_of(net::NetMessage::Turn{seat, turn, std::move(command)});
}

// ---- Turns

TEST(NetSession, APlayingSeatStartsWithTwoEmptyTurns) {
    Game game(1);
    EXPECT_EQ(game.take_sent(),
              (std::vector<Bytes>{{0x05, 0x01, 0x00, 0x00}, {0x05, 0x01, 0x01, 0x00}}));
    EXPECT_EQ(game.s().outbox, (std::deque<OutboxEntry>{{std::nullopt, 0}, {std::nullopt, 1}}));
    ASSERT_TRUE(game.s().turns.contains(1));
    // The local seat's own turns are stored beside those of the other players, under its seat.
    EXPECT_EQ(game.s().turns[1].size(), 2u);
    EXPECT_EQ(game.s().next_local_turn, 2u);
    EXPECT_FALSE(game.s().watching());

    // The third turn is 2, and carries the command.
    const world::Command stop = world::Command::Stop{1, {9}};
    game.s().submit(stop);
    EXPECT_EQ(game.take_sent(), std::vector<Bytes>{turn_bytes(1, 2, stop)});
    EXPECT_EQ(game.s().outbox.back(), (OutboxEntry{stop, 2}));
    EXPECT_EQ(game.s().turns[1][2], stop);

    // Turn 300's number takes two bytes.
    game.s().next_local_turn = 300;
    turns_update(game.s(), std::nullopt);
    EXPECT_EQ(game.take_sent(), (std::vector<Bytes>{{0x05, 0x01, 0xAC, 0x02, 0x00}}));
}

TEST(NetSession, AWatcherSendsNothingAndDiscardsItsCommands) {
    // Seat 8 is not among the players, which is what makes this session a watcher.
    Game game(8);
    EXPECT_TRUE(game.s().watching());
    game.s().submit(world::Command::Pause{8});
    turns_update(game.s(), world::Command::Pause{8});
    EXPECT_EQ(game.s().submit_now(4, world::Command::Surrender{8}), std::nullopt);
    game.s().send_chat(false, "hello");
    game.s().send_ping(1, 1);
    EXPECT_TRUE(game.take_sent().empty());
    EXPECT_TRUE(game.s().outbox.empty() && game.s().turns.empty());
    EXPECT_EQ(game.s().next_local_turn, 0u);
    game.session.reset();  // not even at the end
    EXPECT_TRUE(game.sent->all.empty());
}

TEST(NetSession, MoreThanTwentyFiveWaitingCommandsAreDropped) {
    Game game(0);
    // Nothing empties the outbox here. With two entries at the start, 24 of the 30 commands fit
    // and the other six leave no entry, no message and no used turn number, so the numbering sent
    // to the others has no gap.
    for (int i = 0; i < 30; ++i) game.s().submit(world::Command::Pause{0});
    EXPECT_EQ(game.s().outbox.size(), 26u);  // the two empty turns and 24 commands
    EXPECT_EQ(game.take_sent().size(), 26u);
    EXPECT_EQ(game.s().next_local_turn, 26u);
}

TEST(NetSession, ASeatListedTwiceIsOneMember) {
    NetSessionSetup setup = four_players(0);
    setup.players = {0, 2, 2};
    Game game(std::move(setup));
    EXPECT_EQ(game.s().active, (std::set<std::uint8_t>{0, 2}));
}

TEST(NetSession, AcceptsEachPlayersTurnsInOrderAndBeforeItsDrop) {
    Game game(1);
    NetSession& s = game.s();
    // The drop turn is exclusive: seat 5 may still deliver turn 0, but turn 1 is refused even
    // though it is the next one expected.
    s.drop_turn[5] = 1;
    struct Case {
        const char* what;
        std::uint8_t p;
        std::uint32_t t;
        bool accepted;
    };
    // The cases share one session and depend on their order. Seat 3 is refused turn 1 while 0 is
    // expected, then gets 0 accepted, is refused the repeat, and gets 1 accepted.
    const std::vector<Case> cases = {
        {"the local seat", 1, 0, false},      {"a seat out of play", 2, 0, false},
        {"a turn ahead", 3, 1, false},        {"the first turn", 3, 0, true},
        {"the same turn again", 3, 0, false}, {"the next one", 3, 1, true},
        {"before the drop", 5, 0, true},      {"at the drop turn", 5, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.accept_turn(c.p, c.t, world::Command::Pause{c.p}), c.accepted) << c.what;
    // Refused turns leave no entry behind, neither for the local seat 1 nor for seat 2.
    EXPECT_EQ(s.next_expected, (std::map<std::uint8_t, std::uint32_t>{{3, 2}, {5, 1}}));
    EXPECT_EQ(s.turns[3][1], world::Command{world::Command::Pause{3}});
    EXPECT_FALSE(s.turns.contains(2));
}

// ---- Drops

TEST(NetSession, TheHostFixesADropTurnOncePerSeat) {
    Game game(0);
    NetSession& s = game.s();
    game.take_sent();
    // Turns 0 to 4 arrive from seat 3, so 5 is the first turn nobody has from it, and that becomes
    // its drop turn.
    for (std::uint32_t t = 0; t < 5; ++t) ASSERT_TRUE(s.accept_turn(3, t, std::nullopt));

    s.drop_player(3);
    EXPECT_EQ(game.take_sent(), (std::vector<Bytes>{{0x07, 0x03, 0x05}}));
    EXPECT_EQ(s.drop_turn[3], 5u);
    s.drop_player(3);  // fixed already
    EXPECT_TRUE(game.take_sent().empty());

    s.drop_player(1);  // nothing received: its first turn
    EXPECT_EQ(game.take_sent(), (std::vector<Bytes>{{0x07, 0x01, 0x00}}));
    s.drop_player(0);  // the local seat
    s.active.erase(5);
    s.drop_player(5);  // out of play
    s.drop_player(9);  // never a player
    EXPECT_TRUE(game.take_sent().empty());
    // Comparing the whole map shows that the refused calls for seats 0, 5 and 9 recorded nothing.
    EXPECT_EQ(s.drop_turn, (std::map<std::uint8_t, std::uint32_t>{{1, 0}, {3, 5}}));
}

// ---- Leaving, and the end of the session

world::Command drop_of(std::uint8_t seat, std::uint8_t reason) {
    return world::Command::DropPlayer{seat, reason};
}

TEST(NetSession, TheLocalDepartureGoesOutOnce) {
    struct Case {
        const char* what;
        std::uint8_t local;
        void (*before_end)(NetSession&);
        // Holds everything sent from before_end through the session's destruction, so it does not
        // tell at which of the two moments a message went out.
        std::vector<Bytes> at_end;  // after the two empty turns
    };
    const std::vector<Case> cases = {
        {"a game closed", 3, [](NetSession&) {}, {turn_bytes(3, 2, drop_of(3, 0))}},
        {"a game closed after a command",
         3,
         [](NetSession& s) { s.submit(world::Command::Pause{3}); },
         {turn_bytes(3, 2, world::Command::Pause{3}), turn_bytes(3, 3, drop_of(3, 0))}},
        {"a surrender from the menu",
         3,
         [](NetSession& s) {
             // The command is handed back to the caller to apply and takes no turn number. That is
             // why the departure below still carries turn 2, while after a submitted Pause it
             // carries turn 3.
             EXPECT_EQ(s.submit_now(40, world::Command::Surrender{3}),
                       world::Command{world::Command::Surrender{3}});
             EXPECT_EQ(s.submit_now(41, world::Command::Leave{3}),
                       world::Command{world::Command::Leave{3}});
             s.submit(world::Command::Pause{3});  // refused once leaving
         },
         {turn_bytes(3, 2, drop_of(3, 0))}},
        {"a leave while waiting",
         3,
         [](NetSession& s) {
             s.leave();  // not waiting: nothing
             EXPECT_FALSE(s.left);
             // No turn 0 has come from the other players, so there are no commands to give and the
             // session starts waiting. Leaving takes effect only from here on, and the repeated
             // call adds no second message.
             EXPECT_EQ(s.commands_for(0), std::nullopt);
             s.leave();
             s.leave();
             EXPECT_TRUE(s.left);
         },
         {turn_bytes(3, 2, drop_of(3, 1))}},
        {"a watcher", 9, [](NetSession&) {}, {}},
    };
    for (const Case& c : cases) {
        Game game(c.local);
        game.take_sent();
        c.before_end(game.s());
        // Destroying the session is what sends the departure of a game that was simply closed.
        game.session.reset();
        EXPECT_EQ(game.take_sent(), c.at_end) << c.what;
        EXPECT_TRUE(game.sent->released) << c.what;
    }
}

TEST(NetSession, OnlyASurrenderOrLeaveIsAppliedAtOnceAndItIsRecorded) {
    auto store = std::make_shared<testkit::FakeReplayStore>();
    Game game(5,
              std::make_unique<replay::ReplayRecorder>(replay::Replay{}, "net.khrep", store, true));
    EXPECT_EQ(game.s().submit_now(12, world::Command::Pause{5}), std::nullopt);
    EXPECT_EQ(game.s().submit_now(12, world::Command::Surrender{5}),
              world::Command{world::Command::Surrender{5}});
    // The recorder files the command under the cycle passed to submit_now. The Pause refused at
    // the same cycle must not appear.
    const auto recorded = game.s().recorder->replay().commands_at(12);
    EXPECT_EQ(std::vector<world::Command>(recorded.begin(), recorded.end()),
              std::vector<world::Command>{world::Command::Surrender{5}});
    EXPECT_TRUE(game.s().leaving);
}

TEST(NetSession, TheLeaveCommandComesOnceAfterLeaving) {
    Game game(1);
    EXPECT_EQ(game.s().take_leave(), std::nullopt);
    // Puts the session into a wait, without which leave would do nothing.
    game.s().commands_for(0);
    game.s().leave();
    EXPECT_EQ(game.s().take_leave(), world::Command{world::Command::Surrender{1}});
    EXPECT_EQ(game.s().take_leave(), std::nullopt);
    EXPECT_TRUE(game.s().leaving);  // and nothing is sent at the end
}

TEST(NetSession, DroppingARecordingSessionWritesItsUnwrittenData) {
    auto store = std::make_shared<testkit::FakeReplayStore>();
    {
        Game game(0, std::make_unique<replay::ReplayRecorder>(replay::Replay{}, "net.khrep", store,
                                                              true));
        game.s().report_hash(1000, 1);
        ASSERT_EQ(store->writes, 1);
        // The note comes after the write made for cycle 1000, so it reaches the store only through
        // the second write, when the session is destroyed at the end of this block.
        game.s().note_inexact("the fog of war was switched in Preferences");
    }
    EXPECT_EQ(store->writes, 2);
    EXPECT_EQ(store->stored("net.khrep").notes,
              std::vector<std::string>{"the fog of war was switched in Preferences"});
}

// ---- Hashes

TEST(NetSession, HashesAtTurnStartsAndCheckpoints) {
    auto store = std::make_shared<testkit::FakeReplayStore>();
    Game game(0,
              std::make_unique<replay::ReplayRecorder>(replay::Replay{}, "h.khrep", store, true));
    NetSession& s = game.s();
    EXPECT_TRUE(s.hash_due(0));  // the first turn opens at cycle 0
    s.next_boundary = 37;
    s.turn = 4;
    // Cycle 37 is due as the turn boundary and 100 as a checkpoint. Cycle 0 is no longer due once
    // the boundary has moved, so it does not count as a checkpoint.
    for (const auto& [cycle, due] : std::vector<std::pair<std::uint32_t, bool>>{
             {0, false}, {36, false}, {37, true}, {100, true}, {150, false}})
        EXPECT_EQ(s.hash_due(cycle), due) << cycle;

    EXPECT_EQ(s.report_hash(37, 0xab), std::nullopt);
    // Hashes are kept by turn number, not by cycle: the one from cycle 37 sits under turn 4.
    EXPECT_EQ(s.own_hashes, (std::map<std::uint32_t, std::uint64_t>{{4, 0xab}}));
    EXPECT_TRUE(s.recorder->replay().hashes.empty());  // a turn's check only

    s.opening = true;
    s.report_hash(37, 0xcd);  // an opened turn keeps its hash
    EXPECT_EQ(s.own_hashes[4], 0xabu);

    s.next_boundary = 1000;
    s.opening = false;
    s.turn = 9;
    s.report_hash(1000, 0xef);  // both: kept for the turn and recorded, and the file written
    EXPECT_EQ(s.own_hashes[9], 0xefu);
    EXPECT_EQ(s.recorder->replay().hash_at(1000), 0xefu);
    EXPECT_EQ(store->writes, 1);
}

// ---- Waiting

TEST(NetSession, TellsWhomItWaitsForAndForHowLong) {
    Game game(0);
    NetSession& s = game.s();
    EXPECT_EQ(s.waiting(), std::nullopt);
    *game.time.now = {10, 0};
    s.commands_for(0);  // waits from 10 s on
    // The waited-for seats are 1, 3 and 5, shown as seat plus one because none of them has a
    // usable name. The local seat is not listed.
    const std::vector<std::string> names = {"Player 2", "Player 4", "Player 6"};
    struct Case {
        clock::Duration at;
        bool over_2s;
        bool over_7s;
    };
    // Both limits are strict. The wait began at 10 s, so at exactly 12 s it is not yet over two
    // seconds, and one nanosecond later it is; the same holds for 17 s and seven seconds.
    for (const Case& c : std::vector<Case>{{{10, 0}, false, false},
                                           {{12, 0}, false, false},
                                           {{12, 1}, true, false},
                                           {{17, 0}, true, false},
                                           {{17, 1}, true, true}}) {
        *game.time.now = c.at;
        EXPECT_EQ(s.waiting(), (game::WaitInfo{names, c.over_2s, c.over_7s}))
            << c.at.seconds << " s " << c.at.nanos << " ns";
    }
    s.commands_for(0);  // still the same wait
    // Asking again must not restart the wait, or the two limits might never be passed while the
    // game keeps polling.
    EXPECT_EQ(s.waiting_since, (clock::Duration{10, 0}));

    s.waited = true;
    // Reading the flag clears it, so one wait causes one reset.
    EXPECT_TRUE(s.take_backlog_reset());
    EXPECT_FALSE(s.take_backlog_reset());
}

TEST(NetSession, TheRealClockNeverGoesBack) {
    auto sent = std::make_shared<Sent>();
    auto session = NetSession::create(four_players(0), std::make_unique<FakeLink>(sent), nullptr);
    clock::Duration last = session->clock();
    for (int i = 0; i < 1000; ++i) {
        const clock::Duration now = session->clock();
        // Equal readings are allowed, since two calls may fall within one tick of the clock.
        EXPECT_LE(last, now);
        last = now;
    }
}

// ---- Chat, pings, names and what the game fixes

TEST(NetSession, ChatIsClippedAndSentByAPlayingSeat) {
    Game game(1);
    game.take_sent();
    NetSession& s = game.s();
    // The control character, the tab and both bytes of the accented letter are removed and the
    // ends trimmed, which leaves the seven characters "hi thre"; the 0x07 below is that length.
    s.send_chat(true, "  hi\x01 th\xc3\xa9re\t ");
    EXPECT_EQ(game.take_sent(),
              (std::vector<Bytes>{{0x13, 0x01, 0x01, 0x07, 'h', 'i', ' ', 't', 'h', 'r', 'e'}}));
    // The sender's own line goes into its local chat as well, in the clipped form the others
    // receive.
    EXPECT_EQ(s.take_chat(),
              (std::vector<game::ChatRecord>{{"Player 2", "hi thre", true, true, 1}}));
    EXPECT_TRUE(s.take_chat().empty());

    s.send_chat(false, "\x7f\x1b \n");  // nothing printable is left
    s.send_chat(false, "");
    EXPECT_TRUE(game.take_sent().empty());

    s.send_chat(false, std::string(150, 'x'));
    ASSERT_EQ(game.sent->all.size(), 1u);
    EXPECT_EQ(s.take_chat().at(0).line, std::string(99, 'x'));

    s.leaving = true;
    // Discards the long line sent above, which was looked at without being taken.
    game.take_sent();
    s.send_chat(false, "gone");
    EXPECT_TRUE(game.take_sent().empty());
}

TEST(NetClipText, KeepsNinetyNinePrintableCharactersTrimmed) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Cutting comes before trimming, so leading spaces use up part of the 99: one space and 99
    // letters leave 98. The literal with \x7f is split in two because the d after it is a hex
    // digit and would otherwise be read as part of the escape.
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"  both ends  ", "both ends"},
        {"a\tb\nc\x7f"
         "d",
         "abcd"},
        {"\xe2\x82\xac 5", "5"},
        {std::string(98, 'a') + "  b", std::string(98, 'a')},  // cut at 99, then trimmed
        {std::string(120, ' '), ""},
        {std::string(" ") + std::string(99, 'z'), std::string(98, 'z')},
    };
    for (const Case& c : cases) EXPECT_EQ(net::clip_text(c.in), c.out) << c.in;
}

TEST(NetSession, PingsBelowTileTwoFiftySixGoOut) {
    Game game(3);
    game.take_sent();
    NetSession& s = game.s();
    s.send_ping(255, 255);
    s.send_ping(256, 0);
    s.send_ping(0, 256);
    // 0x10000 has all its low 16 bits clear, so it would pass as tile 0 if it were narrowed before
    // the range check.
    s.send_ping(0x10000, 1);
    // Only the first ping is sent. Each 255 takes two bytes, 0xFF and 0x01, in the same seven-bit
    // form as turn numbers.
    EXPECT_EQ(game.take_sent(), (std::vector<Bytes>{{0x14, 0x03, 0xFF, 0x01, 0xFF, 0x01}}));
    EXPECT_EQ(s.take_pings(), (std::vector<game::PingRecord>{{3, 255, 255}}));
    EXPECT_TRUE(s.take_pings().empty());
}

TEST(NetSession, NamesHostAndTheGamesFixedValues) {
    Game game(1);
    NetSession& s = game.s();
    EXPECT_EQ(s.player_name(0), "Ann");
    EXPECT_EQ(s.player_name(1), "Player 2");  // an empty name
    EXPECT_EQ(s.player_name(7), "Player 8");  // beyond the list
    EXPECT_EQ(s.shared_extras(), four_players(1).extra_values);
    EXPECT_EQ(s.host_seat(), (game::HostSeat{true, 0}));
    s.lost.insert(0);
    // Losing the host clears the flag but keeps the seat number.
    EXPECT_EQ(s.host_seat(), (game::HostSeat{false, 0}));
    EXPECT_TRUE(s.is_network());
    EXPECT_FALSE(s.is_replay());
    EXPECT_EQ(s.speed_divisor(), 1u);
    EXPECT_EQ(s.speed, 4);
    s.note_speed(7);
    EXPECT_EQ(s.speed, 7);
    EXPECT_EQ(s.start_cheats(), std::nullopt);
    EXPECT_EQ(s.replay_speed(), std::nullopt);
    // This game was built without a recorder, so there is nothing to save either.
    EXPECT_FALSE(s.recording());
    EXPECT_EQ(s.save_recording(), std::nullopt);

    // A notice held back until its player is out of the game.
    s.notices = {"first"};
    s.pending_notice = "Cid is now the host.";
    // The pending notice waits while seat 3 is still in active. Ordinary notices are not held up
    // by it, and once the seat is erased the notice is given out a single time.
    s.notice_gate = 3;
    EXPECT_EQ(s.take_messages(), std::vector<std::string>{"first"});
    s.active.erase(3);
    EXPECT_EQ(s.take_messages(), std::vector<std::string>{"Cid is now the host."});
    EXPECT_TRUE(s.take_messages().empty());

    s.departures = {{"Cid", 1, 3}};
    EXPECT_EQ(s.take_notices(), (std::vector<game::Departure>{{"Cid", 1, 3}}));
    EXPECT_TRUE(s.take_notices().empty());
}

}  // namespace
}  // namespace kh::lockstep

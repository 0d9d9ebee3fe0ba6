/*
 * Checks both kinds of session: the local one, which runs submitted commands at the next cycle and
 * records them, and the replay one, which feeds a recording back and takes only speed and pause
 * from its viewer. The recording tests use a fake store whose counters show when a file is written
 * and what a failed write leaves behind. The playback tests are a table: steps drive one session,
 * its answers and messages become log lines, and the whole log is compared. The last tests cover
 * the recording's file name, the header of a new recording and the out-of-sync text.
 */
#include "client/game/session.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "testkit/replay_store.h"

namespace kh::game {
namespace {

using testkit::FakeReplayStore;

// Everything but the player is fixed, so two calls with the same player compare equal and a test
// can rebuild the command it expects.
Command move_of(std::uint8_t player) { return Command::Move{player, {7, 8}, {3, 4}}; }

// The store is declared before the session because members are initialised in that order and the
// session's recorder takes a share of it. The test keeps its own share to read the counters and
// the stored files.
struct Recorded {
    std::shared_ptr<FakeReplayStore> store = std::make_shared<FakeReplayStore>();
    LocalSession session;
    // With `writing` true the recorder writes at the thousands from the start, with false only
    // once save_recording() was called.
    explicit Recorded(bool writing)
        : session(std::make_unique<replay::ReplayRecorder>(replay::Replay{}, "game.khrep", store,
                                                           writing)) {}
    // The recorder's replay in memory, which can be ahead of the file stored last. It needs a
    // session that has a recorder.
    const replay::Replay& replay() const { return session.recorder->replay(); }
};

// ---- The local game

TEST(LocalSession, RunsTheCommandsAtTheNextCycleAndRecordsThem) {
    Recorded game(true);
    LocalSession& s = game.session;
    ASSERT_EQ(s.commands_for(0), std::vector<Command>{});  // an empty list, never none

    // Cycle 0 has been handed out already, so both commands wait for cycle 1 and come back in the
    // order they were submitted.
    s.submit(move_of(1));
    s.submit(Command::Pause{1});
    EXPECT_EQ(s.commands_for(1), (std::vector<Command>{move_of(1), Command::Pause{1}}));
    EXPECT_EQ(s.commands_for(2), std::vector<Command>{});
    // Cycles 0, 1 and 2 were asked for, so the length is 2 + 1 = 3. Only cycle 1 had commands, and
    // the empty cycles add no group.
    EXPECT_EQ(game.replay().cycles, 3u);
    ASSERT_EQ(game.replay().groups.size(), 1u);
    EXPECT_EQ(game.replay().groups[0].cycle, 1u);

    // A command applied at once is recorded under the cycle it applies at.
    EXPECT_EQ(s.submit_now(2, Command::Surrender{1}), Command{Command::Surrender{1}});
    // The iterators come from two separate calls, so commands_at() has to give a view of the
    // stored commands and not a new copy each time.
    EXPECT_EQ(std::vector<Command>(game.replay().commands_at(2).begin(),
                                   game.replay().commands_at(2).end()),
              std::vector<Command>{Command::Surrender{1}});
    // A command applied at once must not wait here as well, or the next cycle would run it a
    // second time.
    EXPECT_TRUE(s.pending.empty());
}

TEST(LocalSession, HashesEveryHundredCyclesAndWritesEveryThousand) {
    // Cycle 0 is a multiple of 100 and still not due.
    for (const auto& [cycle, due] : std::vector<std::pair<std::uint32_t, bool>>{
             {0, false}, {1, false}, {100, true}, {150, false}, {200, true}, {1000, true}})
        EXPECT_EQ(LocalSession().hash_due(cycle), due) << cycle;
    EXPECT_FALSE(LocalSession().keeps_hashes()) << "a game that records nothing needs none";

    Recorded game(true);
    EXPECT_TRUE(game.session.keeps_hashes());
    std::vector<std::uint32_t> written_at;
    for (std::uint32_t cycle = 100; cycle <= 2500; cycle += 100) {
        // The write counter before and after the call shows which cycle caused a write. The call
        // itself has no answer, as a local game has no recorded hash to disagree with.
        const int before = game.store->writes;
        EXPECT_EQ(game.session.report_hash(cycle, cycle * 3), std::nullopt);
        if (game.store->writes != before) written_at.push_back(cycle);
    }
    EXPECT_EQ(written_at, (std::vector<std::uint32_t>{1000, 2000}));
    // The file written at 2000 holds 2000 / 100 = 20 hashes. The five from 2100 to 2500 are in the
    // recorder only.
    EXPECT_EQ(game.store->stored("game.khrep").hashes.size(), 20u);

    // The same cycle twice: one entry with the second hash.
    game.session.report_hash(2600, 1);
    game.session.report_hash(2600, 2);
    // The loop left 25 hashes and cycle 2600 adds one; a second entry for it would make 27.
    EXPECT_EQ(game.replay().hashes.size(), 26u);
    EXPECT_EQ(game.replay().hash_at(2600), 2u);
}

TEST(LocalSession, AFailedWriteIsToldAndTriedAgainAtTheNextThousand) {
    Recorded game(true);
    // Arms a single failure: the write at 1000 fails and the one at 2000 goes through.
    game.store->failures_left = 1;
    testing::internal::CaptureStderr();
    game.session.report_hash(1000, 5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "can't write the replay game.khrep: the disk is full\n");
    // Still changed after the failure, so the recorder knows that the file lacks something.
    EXPECT_TRUE(game.session.recorder->changed());
    game.session.report_hash(1100, 6);
    // The failed attempt is counted too, so 1 means that cycle 1100 did not try again.
    EXPECT_EQ(game.store->writes, 1);
    game.session.report_hash(2000, 7);
    EXPECT_EQ(game.store->writes, 2);
    // The hash of the failed write arrives with the next one, because each write stores the whole
    // recording.
    EXPECT_EQ(game.store->stored("game.khrep").hash_at(1000), 5u);
}

TEST(LocalSession, KeptForTheMenuWritesOnlyOnceSaved) {
    Recorded game(false);
    // Runs past cycle 1000, where a recorder with writing on would have stored the file.
    for (std::uint32_t cycle = 100; cycle <= 1000; cycle += 100) game.session.report_hash(cycle, 1);
    EXPECT_EQ(game.store->writes, 0);

    // The answer is the file's name when the write succeeded, and none when it failed or the game
    // isn't recorded, as the checks below show.
    EXPECT_EQ(game.session.save_recording(), "game.khrep");
    EXPECT_EQ(game.store->writes, 1);
    game.session.report_hash(2000, 2);
    EXPECT_EQ(game.store->writes, 2);  // writing stays on for the rest of the game

    game.store->failures_left = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(game.session.save_recording(), std::nullopt);
    // The text is dropped, but the capture has to be ended: GoogleTest allows one at a time for
    // each stream.
    testing::internal::GetCapturedStderr();

    EXPECT_EQ(LocalSession().save_recording(), std::nullopt);  // not recorded
    EXPECT_FALSE(LocalSession().recording());
    EXPECT_TRUE(game.session.recording());
}

TEST(LocalSession, ANoteIsKeptOnceAndWrittenWhenTheGameEnds) {
    // The store is made outside the block so that it outlives the session. Leaving the block
    // destroys the session, and the file is read after that.
    auto store = std::make_shared<FakeReplayStore>();
    {
        LocalSession s(
            std::make_unique<replay::ReplayRecorder>(replay::Replay{}, "n.khrep", store, true));
        s.report_hash(1000, 9);
        // This write comes before the note, so the note can reach the file only through a later
        // one.
        ASSERT_EQ(store->writes, 1);
        s.note_inexact("a critter was killed by repeated clicks (single player)");
        s.note_inexact("a critter was killed by repeated clicks (single player)");
        EXPECT_TRUE(s.recorder->changed());
        // Asking for cycle 1001 makes the recording 1002 cycles long, which the file written at
        // the end must show.
        s.commands_for(1001);
    }
    EXPECT_EQ(store->writes, 2);
    const replay::Replay last = store->stored("n.khrep");
    EXPECT_EQ(last.notes,
              std::vector<std::string>{"a critter was killed by repeated clicks (single player)"});
    EXPECT_EQ(last.cycles, 1002u);
    LocalSession().note_inexact("without a recording nothing happens");
}

TEST(LocalSession, AnswersAsAGameWithoutNetworkOrReplay) {
    LocalSession s;
    EXPECT_EQ(s.player_name(0), "Player 1");
    // Seats count from 0 and names from 1, so the highest seat must give 256 and not wrap to 0 in
    // eight bits.
    EXPECT_EQ(s.player_name(255), "Player 256");
    EXPECT_EQ(s.speed_divisor(), 1u);
    EXPECT_FALSE(s.is_network() || s.is_replay() || s.watching() || s.take_backlog_reset());
    EXPECT_EQ(s.host_seat(), HostSeat{});
    EXPECT_EQ(s.shared_extras(), std::nullopt);
    EXPECT_EQ(s.start_cheats(), std::nullopt);
    EXPECT_EQ(s.waiting(), std::nullopt);
    EXPECT_EQ(s.take_leave(), std::nullopt);
    s.send_chat(false, "hello");
    s.send_ping(1, 2);
    // What was sent above doesn't come back to the sender.
    EXPECT_TRUE(s.take_chat().empty() && s.take_pings().empty() && s.take_notices().empty());
    EXPECT_TRUE(s.take_messages().empty());
}

// ---- Replay playback

// Cycles 0-399; commands at cycles 1 and 300; hashes at 100 and 300.
replay::Replay recording(std::vector<std::string> notes = {}) {
    replay::Replay r;
    r.groups = {{1, {move_of(2)}}, {300, {Command::Stop{2, {7}}}}};
    // Cycle 200 has no hash although it is a multiple of 100, so playback has to go by this list
    // and not by the local game's rule.
    r.hashes = {{100, 0xaa}, {300, 0x1234}};
    r.cycles = 400;
    r.cheat_flags = 0x40001;
    r.extras.shift_queued_orders = true;
    r.notes = std::move(notes);
    return r;
}

// One step of a playback script. The kind decides which fields count: Submit uses the command, Now
// the cycle and the command, Play and Due the cycle, Hash the cycle and the hash.
struct Step {
    enum Kind { Submit, Now, Play, Due, Hash } kind;
    std::uint32_t cycle = 0;
    Command command{};
    std::uint64_t hash = 0;
};
Step submit(Command c) { return {Step::Submit, 0, std::move(c)}; }
Step now(Command c) { return {Step::Now, 5, std::move(c)}; }
Step play(std::uint32_t cycle) { return {Step::Play, cycle}; }
Step due(std::uint32_t cycle) { return {Step::Due, cycle}; }
Step hash(std::uint32_t cycle, std::uint64_t h) { return {Step::Hash, cycle, {}, h}; }

// One line per step's answer and per message the viewer gets.
std::vector<std::string> run(ReplaySession& s, const std::vector<Step>& steps) {
    std::vector<std::string> log;
    const auto messages = [&] {
        for (std::string& m : s.take_messages()) log.push_back("msg " + m);
    };
    // Collected once before the first step, so that messages made by the constructor are logged
    // too; the case with two notes has no steps at all.
    messages();
    for (const Step& step : steps) {
        switch (step.kind) {
            case Step::Submit:
                s.submit(step.command);
                break;
            case Step::Now:
                log.push_back(s.submit_now(step.cycle, step.command) ? "now: kept" : "now: none");
                break;
            case Step::Play: {
                const auto got = s.commands_for(step.cycle);
                // None and an empty list are different answers: none means the cycle isn't played,
                // because of a pause, the end or a stop, while "0 commands" means it runs without
                // any.
                log.push_back(got ? fmt::format("{}: {} commands", step.cycle, got->size())
                                  : fmt::format("{}: none", step.cycle));
                break;
            }
            case Step::Due:
                log.push_back(fmt::format("due {}: {}", step.cycle, s.hash_due(step.cycle)));
                break;
            case Step::Hash: {
                const auto out = s.report_hash(step.cycle, step.hash);
                // Only a mismatch adds a line. A matching hash, or one for a cycle the recording
                // has no hash for, leaves no trace in the log.
                if (out) log.push_back("stderr " + message(*out));
                break;
            }
        }
        // Collected after each step, so a message stands right behind the answer of the step that
        // caused it.
        messages();
    }
    return log;
}

TEST(ReplaySession, PlaysTheRecordingAsTheViewerCommands) {
    // `log` is everything run() must return, in order, and `divisor` is the speed factor left
    // after the last step.
    struct Case {
        const char* name;
        std::vector<std::string> notes;
        std::vector<Step> steps;
        std::vector<std::string> log;
        std::uint32_t divisor;
    };
    // Used twice by the mismatch case: as the returned text, and inside the viewer's message,
    // which adds a full stop.
    const std::string stopped =
        "the replay went out of sync at cycle 300: the recording has state hash "
        "0000000000001234, this run has 00000000000000ff";
    // Speeds 0 and 1 give x1 and x2, and both 7 and 255 are held at index 3, which gives x8. In
    // the mismatch case cycle 300 plays once before its hash is reported; from then on every cycle
    // gives none, and cycle 400 no longer tells of the end.
    const std::vector<Case> cases = {
        {"speed 7 plays at x8", {}, {submit(Command::SetSpeed{0, 7})}, {"msg Replay speed x8."}, 8},
        {"speed 0 at x1", {}, {submit(Command::SetSpeed{0, 0})}, {"msg Replay speed x1."}, 1},
        {"speed 255 plays at index 3",
         {},
         {submit(Command::SetSpeed{0, 255}), submit(Command::SetSpeed{0, 1})},
         {"msg Replay speed x8.", "msg Replay speed x2."},
         2},
        {"two pauses: no cycle played between",
         {},
         {play(1), submit(Command::Pause{0}), play(2), play(2), submit(Command::Pause{0}), play(2)},
         {"1: 1 commands", "msg Replay paused.", "2: none", "2: none", "msg Replay resumed.",
          "2: 0 commands"},
         1},
        {"the end is told once",
         {},
         {play(399), play(400), play(400), play(401)},
         {"399: 0 commands", "400: none", "msg End of replay.", "400: none", "401: none"},
         1},
        {"hashes are due where recorded",
         {},
         {due(0), due(100), due(150), due(300), hash(100, 0xaa), play(101)},
         {"due 0: false", "due 100: true", "due 150: false", "due 300: true", "101: 0 commands"},
         1},
        {"a mismatch at 300 stops the playback",
         {},
         {hash(150, 1), play(300), hash(300, 0xff), play(300), play(301), play(400)},
         {"300: 1 commands", "stderr " + stopped, "msg Replay stopped: " + stopped + ".",
          "300: none", "301: none", "400: none"},
         1},
        {"two notes make one message",
         {"the fog of war was switched in Preferences", "a critter was killed"},
         {},
         {"msg This recording may not replay exactly: the fog of war was switched in "
          "Preferences; a critter was killed."},
         1},
        {"other commands and submit_now are dropped",
         {},
         {submit(move_of(0)), submit(Command::Cheat{0, 1}), now(Command::Surrender{0}), play(1)},
         {"now: none", "1: 1 commands"},
         1},
    };
    for (const Case& c : cases) {
        ReplaySession s(recording(c.notes));
        EXPECT_EQ(run(s, c.steps), c.log) << c.name;
        EXPECT_EQ(s.speed_divisor(), c.divisor) << c.name;
        EXPECT_EQ(s.replay_speed(), s.speed) << c.name;
    }
}

TEST(ReplaySession, GivesTheRecordedCommandsAndStartValues) {
    ReplaySession s(recording());
    EXPECT_EQ(s.commands_for(1), std::vector<Command>{move_of(2)});
    EXPECT_EQ(s.commands_for(1), std::vector<Command>{move_of(2)});  // a copy each time
    EXPECT_EQ(s.start_cheats(), 0x40001u);
    ASSERT_TRUE(s.recorded_extras());
    EXPECT_TRUE(s.recorded_extras()->shift_queued_orders);
    // The recording's own extras are read through recorded_extras(); this call answers with the
    // defaults.
    EXPECT_EQ(s.shared_extras(), extras::defaults());
    EXPECT_TRUE(s.is_replay());
    EXPECT_FALSE(s.recording() || s.is_network() || s.save_recording());
    EXPECT_EQ(s.player_name(0), "Player 1");
    s.speed = 200;  // set from outside the commands: still one of the four factors
    // The bound is applied when the factor is read: 200 counts as index 3, which gives 8.
    EXPECT_EQ(s.speed_divisor(), 8u);
}

// ---- The recording's file and start

TEST(ReplayFileName, FromSeatMapAndTime) {
    struct Case {
        std::uint8_t seat;
        std::string map;
        std::uint64_t time;
        std::string name;
    };
    // The name is p, the seat plus one, the map and the time. The map loses its folders at either
    // slash and one ending .pud or .PUD, but not .Pud. So "a\\b/c:d*e?.pud" is cut to "c:d*e?" and
    // becomes "c_d_e_", while a hyphen stays.
    const std::vector<Case> cases = {
        {0, "Maps\\Some Map.PUD", 1700000000, "p1-Some_Map-1700000000.khrep"},
        {1, "a/b.pud.pud", 5, "p2-b_pud-5.khrep"},
        {2, "x.Pud", 0, "p3-x_Pud-0.khrep"},
        {3, "K\xc3\xa4se-2.pud", 9, "p4-K_se-2-9.khrep"},  // UTF-8: one character, one "_"
        {4, "K\xe4se.pud", 9, "p5-K_se-9.khrep"},          // a single byte above 127
        {5, "a\\b/c:d*e?.pud", 1, "p6-c_d_e_-1.khrep"},    // no folder or device survives
        {255, "rez\\campaign.PUD", 2, "p256-campaign-2.khrep"},
        {0, "..", 3, "p1-__-3.khrep"},
    };
    for (const Case& c : cases) EXPECT_EQ(replay_file_name(c.seat, c.map, c.time), c.name) << c.map;
}

TEST(StartRecording, FillsTheHeaderAndNamesTheFile) {
    auto store = std::make_shared<FakeReplayStore>();
    RecordingStart start;
    start.map = "Maps\\duel.pud";
    start.map_hash = 0x1122;
    start.seed = 77;
    start.spec = setup::GameSpec::custom_default();
    start.data = identity::DataIdentity{5, 6, {{"tanks", "1.0"}}};
    start.rules.multiplayer = true;
    start.cheat_flags = 1;
    start.local_seat = 2;
    auto recorder = start_recording(start, store, 1234, false);
    // The file name counts seats from 1, while the header below keeps the seat as 2.
    EXPECT_EQ(recorder->name(), "p3-duel-1234.khrep");
    EXPECT_FALSE(recorder->writing());
    // Changed from the start, before any cycle has run, as the header isn't in a file yet.
    EXPECT_TRUE(recorder->changed());
    const replay::Replay& r = recorder->replay();
    EXPECT_EQ(r.map, "Maps\\duel.pud");
    EXPECT_EQ(r.map_hash, 0x1122u);
    EXPECT_EQ(r.seed, 77u);
    EXPECT_EQ(r.data, start.data);
    EXPECT_TRUE(r.multiplayer);
    EXPECT_EQ(r.cheat_flags, 1u);
    EXPECT_EQ(r.local_player, 2);
    EXPECT_TRUE(r.groups.empty() && r.hashes.empty() && r.notes.empty());
}

TEST(OutOfSync, TextWithBothHashesInSixteenDigits) {
    // 0xdeadbeef has eight digits and gets eight zeros in front; ~0ull fills all sixteen.
    EXPECT_EQ(message(OutOfSync{7, 0xdeadbeef, ~0ull}),
              "the replay went out of sync at cycle 7: the recording has state hash "
              "00000000deadbeef, this run has ffffffffffffffff");
}

}  // namespace
}  // namespace kh::game

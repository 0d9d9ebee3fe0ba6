/*
 * Drives the game step against a scripted session and checks what one tick does to the world, the
 * notices, the screen lists, the clock and the session's own call log. Each test builds a Step,
 * changes the world, the session or the screen records through it, ticks, and compares the
 * results. The session is consulted both before and after the world advances, so several tests
 * depend on which half of the step reads a value. The table of event notices is the exception: it
 * calls event_notice directly, without a core or a tick.
 */
#include "client/core/game_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "client/core/speed.h"
#include "client/core/test_core.h"
#include "client/core/test_session.h"
#include "client/game/game_fixture.h"
#include "client/game/messages.h"     // upward: the message records the core holds
#include "client/game/view.h"         // upward: the map view the core holds
#include "client/script/scene_run.h"  // upward: the scene run the core holds
#include "sim/save/state_hash.h"
#include "testkit/sim_world.h"

namespace kh::game {
namespace {

using kh::testing::text_table;

using core::testing::FakeSession;
using world::GameEvent;

// Size of the text table built below. It must stay above 86, the highest index that table fills.
constexpr std::size_t kNetworkEntries = 90;

// A core with the records a step insists on: a game with a world and a session, the game screen,
// the HUD and the display. The minimap, map view, panel and scene are left out, so a test that
// needs one emplaces it itself.
struct Step {
    std::unique_ptr<core::Core> core = core::testing::make_core();
    std::vector<std::string> calls;
    // Borrowed: the game in the core owns the fake. The pointer dangles once a test resets the
    // game or gives it another session, so it must not be used after that.
    FakeSession* session = nullptr;

    Step() {
        core->game.emplace();
        core->game->world = testkit::sim_world();
        auto fake = std::make_unique<FakeSession>();
        // Taken before the move below, which leaves `fake` empty.
        session = fake.get();
        core->game->session = std::move(fake);
        core->game_screen.emplace();
        core->hud.emplace();
        core->display.emplace();
        core->hud->art.emplace();
        // Only the entries the notices here are built from are filled in. The departure and pause
        // tests compare finished strings, so changing a text here changes what they expect.
        core->hud->art->network_texts = text_table({{62, "%s has left"},
                                                    {63, "%s was dropped"},
                                                    {64, "%s left the game"},
                                                    {85, "%s paused the game (%d left)"},
                                                    {86, "%s resumed the game"}},
                                                   kNetworkEntries);
    }

    GameState& game() { return *core->game; }
    world::World& world() { return core->game->world; }
    // The qualification is needed: inside this struct a plain `tick` finds the member itself, not
    // the function under test.
    bool tick() { return game::tick(*core); }
    std::vector<Notice>& notices() { return core->game->messages; }
    // Logging is off until asked for, so calls made while a test sets up stay out of the list. The
    // session writes into `calls` of this same Step.
    void log_calls() { session->log = &calls; }
};

Notice text(std::string t) { return Notice{Notice::Text{std::move(t)}}; }

// Pins the order of the session calls. The part up to take_leave is the same in every case; what
// follows depends on whether the commands arrived.
TEST(GameStep, CallsTheSessionInItsOrderAndStopsAtTheLeaveWhenTheCommandsWait) {
    const std::vector<std::string> before_world = {
        "submit",       "take_messages",      "take_chat",    "take_pings", "note_speed",
        "commands_for", "take_backlog_reset", "take_notices", "take_leave"};
    // The answer is true only when the commands are missing and the session is a network one. A
    // local session that waits still answers false, so the caller does not get the time back.
    struct Case {
        bool wait;
        bool network;
        bool answer;
    };
    for (Case c : {Case{false, false, false}, Case{false, true, false}, Case{true, false, false},
                   Case{true, true, true}}) {
        Step s;
        s.log_calls();
        s.session->wait = c.wait;
        s.session->network = c.network;
        s.game().commands.push_back(Command::Stop{});
        // The local player is slot 0, so this outcome reads as its own victory once a world step
        // hands the events on.
        s.world().game_events.push_back({GameEvent::Outcome, 0, 0});
        s.core->minimap.emplace();
        s.core->view.emplace();
        // Age 3 makes both results visible: 4 after a world step, still 3 after a wait.
        s.core->game_screen->order_marker = {1, 0, 0, 3};
        const clock::Duration step = s.core->clock.step;

        EXPECT_EQ(s.tick(), c.answer);

        std::vector<std::string> expected = before_world;
        // is_network is asked only on this path, to choose the answer. The submitted command and
        // the messages were already handled before the wait was found.
        if (c.wait) {
            expected.push_back("is_network");
            EXPECT_EQ(s.world().tick, 0u);
            EXPECT_EQ(s.world().game_events.size(), 1u) << "the events wait for a world step";
            EXPECT_EQ(s.core->minimap->countdown, 0u);
            EXPECT_EQ(s.core->game_screen->order_marker.age, 3u);
            EXPECT_EQ(s.core->clock.step, step) << "a waiting step keeps the step length";
            EXPECT_TRUE(s.notices().empty());
        } else {
            // take_messages comes a second time, right after hash_due, so that a text caused by
            // the hash report is shown in this step and not in the next.
            for (const char* call : {"hash_due", "take_messages", "speed_divisor", "watching"})
                expected.push_back(call);
            EXPECT_EQ(s.world().tick, 1u);
            EXPECT_TRUE(s.world().game_events.empty());
            EXPECT_EQ(s.core->minimap->countdown, 40u);
            EXPECT_EQ(s.core->game_screen->order_marker.age, 4u);
            EXPECT_EQ(s.core->clock.step, clock::Duration::from_nanos(40'000'000));
            EXPECT_EQ(s.notices(), std::vector{text("Victory!")});
        }
        EXPECT_EQ(s.calls, expected) << "wait " << c.wait << " network " << c.network;
    }
}

// Takes away one required record per round. The step must give up before it touches anything: the
// command stays queued, the session receives nothing and the world keeps its cycle.
TEST(GameStep, WithoutAGameOrAGameScreenRecordNothingChanges) {
    for (int missing = 0; missing < 4; ++missing) {
        Step s;
        s.game().commands.push_back(Command::Stop{});
        if (missing == 0) s.core->game_screen.reset();
        if (missing == 1) s.core->hud.reset();
        if (missing == 2) s.core->display.reset();
        if (missing == 3) s.core->game.reset();
        EXPECT_FALSE(s.tick());
        // With the game gone there is no world to look at, and the session pointer went with it.
        if (missing == 3) continue;
        EXPECT_EQ(s.world().tick, 0u);
        EXPECT_EQ(s.game().commands.size(), 1u);
        EXPECT_TRUE(s.session->submitted.empty());
    }
}

// Slots run from 0 to 15, so 16 is the first bad one. The second argument is matched against what
// the dying process prints.
TEST(GameStepDeathTest, ALocalSlotPastThePlayerTableStopsTheProgram) {
    Step s;
    s.game().local_seat = 16;
    EXPECT_DEATH(s.tick(), "local player");
}

TEST(GameStep, LocalCommandsReachTheSessionWithUnloadsAndThePlacementFlag) {
    Step s;
    s.game().local_seat = 3;
    s.core->panel.emplace();
    // Of the three requests only {8, 255} is sent on. 256 and 300 do not fit in a byte and are
    // dropped, not cut down to 0 and 44.
    s.game().unload_requests = {{7, 256}, {8, 255}, {9, 300}};
    s.game().commands.push_back(Command::Stop{});
    s.tick();
    // Unloads go ahead of the queued commands and carry the local seat, here 3.
    EXPECT_EQ(s.session->submitted,
              (std::vector<Command>{Command::UnloadPassenger{3, 8, 255}, Command::Stop{}}));
    EXPECT_TRUE(s.game().unload_requests.empty());
    EXPECT_TRUE(s.game().commands.empty());
    // Counts what was submitted: one unload and one stop. The two dropped requests do not count.
    EXPECT_EQ(s.game().commands_issued, 2u);

    // Card 11 flags once; leaving it unflags unless a build, plain or queued, waits.
    const Command build = Command::Build{3, 1, 58, {}};
    // The build is wrapped as an inner command, so the check for a waiting build has to look
    // inside Queued. The queued stop below shows that the wrapping alone does not hold the unflag
    // back.
    const Command queued_build = Command::Queued{3, world::InnerCommand(build)};
    const Command queued_stop = Command::Queued{3, world::InnerCommand(Command::Stop{})};
    struct Case {
        std::optional<Command> waiting;
        bool unflags;
    };
    for (const Case& c : {Case{std::nullopt, true}, Case{build, false}, Case{queued_build, false},
                          Case{queued_stop, true}}) {
        s.session->submitted.clear();
        s.core->panel->mode.kind = 11;
        s.tick();
        // The second tick on the same card must send nothing, which is why one FlagSelection is
        // expected from two ticks.
        s.tick();
        EXPECT_EQ(s.session->submitted, std::vector<Command>{Command::FlagSelection{3}});
        s.session->submitted.clear();
        s.core->panel->mode.kind = 0;
        if (c.waiting) s.game().commands.push_back(*c.waiting);
        s.tick();
        std::vector<Command> expected;
        // The unflag goes first, ahead of the command that was waiting.
        if (c.unflags) expected.push_back(Command::UnflagSelection{3});
        if (c.waiting) expected.push_back(*c.waiting);
        EXPECT_EQ(s.session->submitted, expected);
        // The flag is cleared even when a waiting build kept the unflag command from being sent.
        // Otherwise the next round's visit to card 11 would not flag again.
        EXPECT_FALSE(s.core->game_screen->placement_flag);
    }

    // The counter stops at its maximum. Starting one below it, three more commands would wrap to
    // 1; instead it stays at UINT32_MAX.
    s.game().commands_issued = UINT32_MAX - 1;
    s.game().commands = {Command::Stop{}, Command::Stop{}, Command::Stop{}};
    s.tick();
    EXPECT_EQ(s.game().commands_issued, UINT32_MAX);
}

// Alliance is read from the sender's side: what counts is whether the sender's `allies` mask has
// the bit of the local slot, not whether the local player lists the sender.
TEST(GameStep, ChatAndPingsReachThePlayerFromItselfAndFromThoseWhoCountItAnAlly) {
    struct Case {
        const char* what;
        bool enhanced;
        std::vector<ChatRecord> chat;
        std::vector<PingRecord> pings;
        std::uint32_t steps_after = 0;  // world steps before the pings are looked at
        std::vector<std::string> lines;
        std::vector<Notice> notices;
        std::vector<std::uint8_t> ping_players;
    };
    // Slot 0 is local; slot 1 counts it an ally, slot 2 does not.
    const std::vector<Case> cases = {
        {"own line, Enhanced", true, {{"Me", "hi", false, true, 0}}, {}, 0, {"Me: hi"}, {}, {}},
        {"own line, Classic",
         false,
         {{"Me", "hi", false, true, 0}},
         {},
         0,
         {},
         {Notice{Notice::Net{66}}},
         {}},
        {"ally-only lines",
         true,
         {{"Ann", "a", true, false, 1},
          {"Bob", "b", true, false, 2},
          {"Cy", "c", false, false, 2},
          {"Me", "m", true, false, 0},
          {"Bad", "x", true, false, 16},
          {"Bad", "y", false, false, 200}},
         {},
         0,
         {"Ann: a", "Cy: c", "Me: m"},
         {},
         {}},
        {"pings of allies only",
         true,
         {},
         {{1, 5, 5}, {2, 6, 6}, {0, 7, 7}, {16, 1, 1}, {255, 1, 1}},
         0,
         {},
         {},
         {1, 0}},
        {"a second ping replaces the first and moves to the end",
         true,
         {},
         {{1, 5, 5}, {0, 7, 7}, {1, 9, 9}},
         0,
         {},
         {},
         {0, 1}},
    };
    for (const Case& c : cases) {
        Step s;
        s.world().rules.enhanced = c.enhanced;
        // Bit 0 stands for the local slot. Slot 2 below gets only bit 3, so it has an ally, but
        // not this player.
        s.world().players[1].allies = 1u << 0;
        s.world().players[2].allies = 1u << 3;
        s.session->chat = c.chat;
        s.session->pings = c.pings;
        s.tick();
        // In the ally-only case Bob's line is lost because slot 2 does not count slot 0 an ally,
        // while Cy's public line from the same slot gets through. Slots 16 and 200 are past the
        // player table and are dropped, even for a public line.
        EXPECT_EQ(s.game().chat_lines, c.lines) << c.what;
        EXPECT_EQ(s.notices(), c.notices) << c.what;
        std::vector<std::uint8_t> players;
        for (const MapPing& p : s.game().pings) players.push_back(p.player);
        // Order matters here: pings are kept oldest first, and a player has at most one. Pings
        // from 1, 0 and 1 again leave 0, 1.
        EXPECT_EQ(players, c.ping_players) << c.what;
    }
}

TEST(GameStep, PingsKeepTheLastEightAndLive124Cycles) {
    Step s;
    for (std::uint8_t p = 0; p < 10; ++p) {
        // Bit 0 set: every one of these ten senders counts the local player an ally, so only the
        // limit of eight can drop a ping.
        s.world().players[p].allies = 1;
        s.session->pings.push_back({p, p, 2u * p});
    }
    s.world().tick = 1000;
    s.tick();
    ASSERT_EQ(s.game().pings.size(), 8u);
    // Ten pings came in, so those of players 0 and 1 fell out and player 2's is now the oldest. It
    // is stamped 1000, the cycle before this step's world tick, although the world stands at 1001
    // by now.
    EXPECT_EQ(s.game().pings.front(), (MapPing{2, 4, 1000, 2}));
    EXPECT_EQ(s.game().pings.back(), (MapPing{9, 18, 1000, 9}));

    // Sets the cycle directly instead of ticking 124 times. Age is the cycle minus the stamp: 1124
    // - 1000 = 124.
    s.world().tick = 1124;
    s.tick();
    EXPECT_EQ(s.game().pings.size(), 8u) << "age 124 still shows";
    s.world().tick = 1125;
    s.tick();
    EXPECT_TRUE(s.game().pings.empty()) << "age 125 is gone";
}

// The two slots differ in their units: slot 4 has a living footman, slot 5 only a dying one.
TEST(GameStep, DeparturesAndTheLocalLeaveBecomeNotices) {
    Step s;
    testkit::add_unit(s.world(), testkit::kFootman, 4, 3, 3);
    const std::uint32_t dying = testkit::add_unit(s.world(), testkit::kFootman, 5, 6, 6);
    testkit::unit_of(s.world(), dying).dying = true;
    // Fay's 200 leads to no text, yet her notice is still added, as an empty one. Gus's slot 40 is
    // past the player table and must not be used to look up a player; he gets the plain text.
    s.session->departures = {{"Dee", 1, 4}, {"Eve", 0, 5}, {"Fay", 200, 4}, {"Gus", 0, 40}};
    s.session->leave_command = Command::Surrender{0};
    s.tick();
    // Notices follow the order of the departures, and the local player's own leave comes last.
    EXPECT_EQ(s.notices(),
              (std::vector{text("Dee left the game"), text("Eve has left"), text(""),
                           text("Gus has left"), text("You have left the network game.")}));
    EXPECT_TRUE(s.world().players[0].outcome.has_value()) << "the leave is applied at once";
}

// Both reasons for a hash are present, an interval of one and then a decided game, and still none
// is delivered, because the session says it does not keep them.
TEST(GameStep, ASessionThatKeepsNoHashesIsAskedForNone) {
    Step s;
    s.session->hash_every = 1;
    s.session->keeps = false;
    s.tick();
    s.world().game_over = true;
    s.tick();
    EXPECT_EQ(s.world().tick, 2u);
    EXPECT_TRUE(s.session->hashes.empty());
}

TEST(GameStep, HashesAtEveryStepOnceDecidedAndTellsEachDesyncOnce) {
    Step s;
    s.session->hash_every = 3;
    s.tick();
    s.tick();
    s.tick();
    // With an interval of 3, cycles 1 and 2 give nothing and cycle 3 gives the first hash. It is
    // taken after the world step, so it equals the hash of the world as it stands now.
    ASSERT_EQ(s.session->hashes.size(), 1u);
    EXPECT_EQ(s.session->hashes[0].first, 3u);
    EXPECT_EQ(s.session->hashes[0].second, save::state_hash(s.world()));

    // A decided game overrides the interval: cycles 4 and 5 each add a hash, which brings the
    // count from 1 to 3.
    s.world().game_over = true;
    s.tick();
    s.tick();
    EXPECT_EQ(s.session->hashes.size(), 3u) << "every step once the game is decided";

    s.session->out_of_sync = OutOfSync{7, 0xabc, 0x1234567890abcdef};
    ::testing::internal::CaptureStderr();
    s.tick();
    s.tick();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Both hashes are printed as 16 hex digits with leading zeros, so 0xabc becomes
    // 0000000000000abc.
    const std::string line =
        "the replay went out of sync at cycle 7: the recording has state hash 0000000000000abc, "
        "this run has 1234567890abcdef\n";
    // The fake reports the mismatch in both steps, and each report prints one line, not more.
    EXPECT_EQ(err, line + line);
    ASSERT_FALSE(s.notices().empty());
    // The notice carries the same sentence without its line break, closed with a full stop.
    EXPECT_EQ(s.notices().back(), text("Replay stopped: " + line.substr(0, line.size() - 1) + "."))
        << "the session's text reaches the notices in the step that reported";
}

// A scripted run's log holds the world's state hash at every tenth cycle, the hash of the
// world as it stands right after that cycle's step.
TEST(GameStep, AScriptedRunNotesTheStateHashEveryTenthCycle) {
    Step scripted;
    // An existing scene record is what makes the run a scripted one; without it there is no log to
    // write to.
    scripted.core->scene.emplace();
    std::vector<std::string> expected;
    for (int i = 0; i < 25; ++i) {
        scripted.tick();
        const std::uint32_t tick = scripted.world().tick;
        if (tick % 10 == 0)
            expected.push_back(
                fmt::format("cycle {} {:016x}", tick, save::state_hash(scripted.world())));
    }
    // 25 steps pass cycles 10 and 20. The check keeps the comparison below from passing on two
    // empty lists.
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(scripted.core->scene->log, expected);
}

// Covers the events that act on the core instead of giving a notice through event_notice. Pause
// and resume each add a notice of their own, so two appear from one step.
TEST(GameStep, EventsGivePauseNoticesOwnerChangesAndCheatValues) {
    Step s;
    const std::uint32_t a = testkit::add_unit(s.world(), testkit::kFootman, 0, 2, 2);
    const std::uint32_t b = testkit::add_unit(s.world(), testkit::kFootman, 0, 4, 4);
    // Unit a is listed twice, so its change of owner has to remove both entries.
    s.core->game_screen->selection = {a, b, a};
    s.world().game_events = {
        {GameEvent::Paused, 2, 3},
        {GameEvent::Resumed, 1, 0},
        {GameEvent::OwnerChanged, 1, 0, static_cast<std::int32_t>(a)},
        {GameEvent::CheatBit16, 1, 0},
        {GameEvent::CheatBit16, 0, 0},
        {GameEvent::MissionJumpCheat, 1, 0},
        {200, 0, 0},
    };
    s.tick();
    // Players without a name are shown by slot number plus one: slot 2 becomes Player 3. The kind
    // 200 at the end of the list is unknown and leaves no trace.
    EXPECT_EQ(s.notices(), (std::vector{text("Player 3 paused the game (3 left)"),
                                        text("Player 2 resumed the game")}));
    EXPECT_EQ(s.core->game_screen->selection, std::vector{b});
    EXPECT_EQ(s.core->display->selection_changed, 1);
    EXPECT_EQ(s.core->music_cheat, 0);
    // The value kept is the event's player field, 1 here, while its value field is 0.
    EXPECT_EQ(s.core->mission_cheat, 1);

    // 2 means switched off. Losing a unit from the selection must not turn it back to 1, although
    // the selection itself still shrinks.
    s.core->display->selection_changed = 2;
    s.world().game_events = {{GameEvent::OwnerChanged, 1, 0, static_cast<std::int32_t>(b)}};
    s.tick();
    EXPECT_EQ(s.core->display->selection_changed, 2) << "switched off stays off";
    EXPECT_TRUE(s.core->game_screen->selection.empty());
    EXPECT_EQ(s.core->music_cheat, 0) << "no cheat event keeps the value";
}

// Later events replace an earlier notice only if they give one themselves. The lack reported for
// player 3 and the change of owner give the viewer nothing, so the second event's notice stands:
// 438 + 1 = 439.
TEST(GameStep, OnlyTheLastEventThatGivesANoticeGivesIt) {
    Step s;
    s.world().game_events = {{GameEvent::CheatApplied, 0, 2},
                             {GameEvent::ResourceLacking, 0, 1},
                             {GameEvent::ResourceLacking, 3, 1},
                             {GameEvent::OwnerChanged, 0, 0, 999}};
    s.tick();
    EXPECT_EQ(s.notices(), std::vector{Notice{Notice::Stat{439}}});

    // An onlooker is matched as viewer 255. The outcome of slot 0 is then no victory of its own,
    // and the lack that follows belongs to somebody else.
    s.session->onlooker = true;
    s.world().game_events = {{GameEvent::Outcome, 0, 0}, {GameEvent::ResourceLacking, 0, 1}};
    s.tick();
    EXPECT_EQ(s.notices().back(), text("The game has ended")) << "an onlooker is nobody's player";
}

// Covers each kind with the viewer as the player concerned and, where it matters, as another
// player or nobody (255). Pause, resume, owner change and the two cheat values give nothing here,
// since the step handles them itself.
TEST(EventNotice, GivesTheViewerItsNoticeForEachKind) {
    struct Case {
        GameEvent event;
        std::uint8_t viewer;
        std::optional<Notice> notice;
    };
    const auto stat = [](std::uint16_t c) { return Notice{Notice::Stat{c}}; };
    const auto net = [](std::uint16_t c) { return Notice{Notice::Net{c}}; };
    // Some codes are worked out from the value: a lack gives 438 plus it, so 3 gives 441. Outcomes
    // depend on viewer and value: the player's own 0 is a victory, a 1 is a defeat for whoever
    // suffers it, and the rest read as the end of the game. Applied cheats are told to every
    // viewer, and values or kinds outside the known ones give no notice.
    const std::vector<Case> cases = {
        {{GameEvent::Paused, 0, 1}, 0, std::nullopt},
        {{GameEvent::Resumed, 0, 0}, 0, std::nullopt},
        {{GameEvent::ResourceLacking, 0, 0}, 0, stat(438)},
        {{GameEvent::ResourceLacking, 0, 3}, 0, stat(441)},
        {{GameEvent::ResourceLacking, 1, 3}, 0, std::nullopt},
        {{GameEvent::RepairStopped, 0, 2}, 0, net(73)},
        {{GameEvent::RepairStopped, 0, 1}, 0, net(74)},
        {{GameEvent::RepairStopped, 2, 1}, 0, std::nullopt},
        {{GameEvent::Production, 0, 5}, 0, net(67)},
        {{GameEvent::Production, 0, 5}, 255, std::nullopt},
        {{GameEvent::CannotPlace, 4, 58}, 4, stat(443)},
        {{GameEvent::CannotPlace, 4, 58}, 5, std::nullopt},
        {{GameEvent::NoUnitSlot, 4, 58}, 4, text("Too many units")},
        {{GameEvent::NoUnitSlot, 4, 58}, 5, std::nullopt},
        {{GameEvent::ProductionAt, 0, 0}, 0, std::nullopt},
        {{GameEvent::Outcome, 1, 0}, 1, text("Victory!")},
        {{GameEvent::Outcome, 1, 1}, 1, text("You have been defeated")},
        {{GameEvent::Outcome, 2, 1}, 0, text("Player 3 has been defeated")},
        {{GameEvent::Outcome, 2, 1}, 255, text("Player 3 has been defeated")},
        {{GameEvent::Outcome, 2, 0}, 0, text("The game has ended")},
        {{GameEvent::Outcome, 1, 2}, 1, text("The game has ended")},
        {{GameEvent::OwnerChanged, 0, 0, 5}, 0, std::nullopt},
        {{GameEvent::CheatApplied, 3, 0}, 0, net(80)},
        {{GameEvent::CheatApplied, 3, 1}, 255, net(81)},
        {{GameEvent::CheatApplied, 0, 2}, 0, text("Cheat enabled")},
        {{GameEvent::CheatApplied, 0, 3}, 0, net(72)},
        {{GameEvent::CheatApplied, 0, 4}, 0, text("Go Bruins")},
        {{GameEvent::CheatApplied, 0, 5}, 0, std::nullopt},
        {{GameEvent::CheatBit16, 1, 0}, 1, std::nullopt},
        {{GameEvent::MissionJumpCheat, 1, 0}, 1, std::nullopt},
        {{13, 0, 0}, 0, std::nullopt},
        {{255, 0, 0}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        // The fields are turned into int for the message because byte-sized ones would print as
        // characters.
        EXPECT_EQ(event_notice(c.event, c.viewer), c.notice)
            << "kind " << int{c.event.kind} << " player " << int{c.event.player} << " value "
            << int{c.event.value} << " viewer " << int{c.viewer};
    }
}

// The shown amounts start apart from the true ones and close in by a part of the gap on each step,
// from below as well as from above.
TEST(GameStep, ShownResourcesRollTowardTheTrueAmounts) {
    Step s;
    s.world().players[0].gold = 100;
    s.world().players[0].lumber = 0;
    s.game().shown_lumber = 40;
    s.world().players[0].oil = 5;
    s.game().shown_oil = 5;
    std::vector<std::int64_t> gold, lumber;
    for (int i = 0; i < 3; ++i) {
        s.tick();
        gold.push_back(s.game().shown_gold);
        lumber.push_back(s.game().shown_lumber);
    }
    // Gold moves by 7, 6 and 6. That fits a sixteenth of the gap rounded up: 100, 93 and 87
    // divided by 16 give 6.25, 5.8 and 5.4. Lumber falls by 3 each time, from gaps of 40, 37 and
    // 34.
    EXPECT_EQ(gold, (std::vector<std::int64_t>{7, 13, 19}));
    EXPECT_EQ(lumber, (std::vector<std::int64_t>{37, 34, 31}));
    EXPECT_EQ(s.game().shown_oil, 5);
}

TEST(GameStep, ListsDropUnitsThatAreGoneAndTheMarkerGoesOffAtAge15) {
    Step s;
    world::World& w = s.world();
    const std::uint32_t kept = testkit::add_unit(w, testkit::kFootman, 0, 2, 2);
    const std::uint32_t dying = testkit::add_unit(w, testkit::kFootman, 0, 4, 4);
    const std::uint32_t inside = testkit::add_unit(w, testkit::kFootman, 0, 6, 6);
    const std::uint32_t entering = testkit::add_unit(w, testkit::kFootman, 0, 8, 8);
    testkit::unit_of(w, dying).dying = true;
    testkit::unit_of(w, inside).inside = true;
    testkit::unit_of(w, entering).order.tag = 18;
    // One id for each way to be gone: dying, unknown to the world, inside something, and carrying
    // order tag 18. The kept unit is listed twice to show that filtering does not merge
    // duplicates.
    const std::vector<std::uint32_t> ids = {dying, kept, 12345, inside, entering, kept};
    s.core->game_screen->selection = ids;
    s.core->game_screen->memory.slots[0].ids = ids;
    // Slots 0 and 15 are the two ends of the memory, so a loop that misses either one fails here.
    s.core->game_screen->memory.slots[15].ids = ids;
    s.core->game_screen->order_marker = {1, 5, 6, 0};
    s.tick();
    // The world may end the dying unit's life in the step; either way it has left.
    const std::vector<std::uint32_t> left = {kept, kept};
    EXPECT_EQ(s.core->game_screen->selection, left);
    EXPECT_EQ(s.core->game_screen->memory.slots[0].ids, left);
    EXPECT_EQ(s.core->game_screen->memory.slots[15].ids, left);
    EXPECT_TRUE(s.core->game_screen->memory.slots[1].ids.empty());

    // One tick has passed already, so 13 more bring the age to 14, the last at which the marker is
    // still active.
    for (int i = 0; i < 13; ++i) s.tick();
    EXPECT_EQ(s.core->game_screen->order_marker, (OrderMarker{1, 5, 6, 14}));
    s.tick();
    EXPECT_EQ(s.core->game_screen->order_marker.active, 0u);
    EXPECT_EQ(s.core->game_screen->order_marker.age, 15u);
}

TEST(GameStep, TheStepLengthFollowsTheSpeedAfterEveryWorldStep) {
    Step s;
    s.world().rules.enhanced = false;
    s.world().game_speed = 2;
    s.session->divisor = 1;
    s.tick();
    // At this speed a cycle lasts 53.33 ms. The session's divisor shortens it: divided by 8 it is
    // 6,666,666.67 ns, rounded to 6,666,667 below.
    EXPECT_EQ(s.core->clock.step, clock::Duration::from_nanos(53'333'333));
    s.session->divisor = 8;
    // The divisor changed together with the wait, so an unchanged length shows that a waiting step
    // does not set it.
    s.session->wait = true;
    s.tick();
    EXPECT_EQ(s.core->clock.step, clock::Duration::from_nanos(53'333'333));
    s.session->wait = false;
    s.core->clock.lag = clock::Duration::from_nanos(99);
    s.tick();
    EXPECT_EQ(s.core->clock.step, clock::Duration::from_nanos(6'666'667));
    EXPECT_EQ(s.core->clock.lag, clock::Duration::from_nanos(99)) << "the lag stays";

    // Only this request from the session clears the lag; a change of step length left it alone
    // just above.
    s.session->backlog_reset = true;
    s.tick();
    EXPECT_TRUE(s.core->clock.lag.is_zero());
}

TEST(GameStep, TheMinimapTicksWithTheViewsTilesInsideTheMap) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Rect {
        std::int32_t x, y, w, h;
    };
    struct Case {
        float x, y, zoom;
        Rect rect;  // the map area
        std::int32_t last_x, last_y;
    };
    // The second case gives the arithmetic: half the area times the zoom is 640 by 480, so the
    // corner is at 1000 - 640 = 360 and 700 - 480 = 220, which in tiles of 32 is 11 and 6. A
    // corner left of or above the map counts as tile 0, and so does a centre that is not a number.
    for (const Case& c :
         {Case{320, 240, 1, {0, 0, 640, 480}, 0, 0}, Case{1000, 700, 2, {0, 0, 640, 480}, 11, 6},
          Case{-500, -500, 1, {0, 0, 64, 64}, 0, 0}, Case{kNaN, kNaN, 1, {0, 0, 64, 64}, 0, 0}}) {
        Step s;
        s.core->minimap.emplace();
        s.core->view.emplace(game::MapView{.centre_x = c.x,
                                           .centre_y = c.y,
                                           .zoom = c.zoom,
                                           .drawn = true,
                                           .state = game::kMapAreaKnown,
                                           .area_w = static_cast<std::uint32_t>(c.rect.w),
                                           .area_h = static_cast<std::uint32_t>(c.rect.h)});
        s.tick();
        EXPECT_TRUE(s.core->minimap->ever_built);
        EXPECT_EQ(s.core->minimap->last_x, c.last_x) << c.x;
        EXPECT_EQ(s.core->minimap->last_y, c.last_y) << c.y;
    }
}

// Uses the real sessions instead of the fake, so the step and the session are tested together.
TEST(GameStep, ALocalGameAndAReplayAdvanceThroughTheStep) {
    Step s;
    // Destroys the fake, so `s.session` is dangling for the rest of this test.
    s.core->game->session = std::make_unique<LocalSession>();
    s.world().rules.enhanced = true;
    s.game().commands.push_back(Command::SetSpeed{0, 7});
    EXPECT_FALSE(s.tick());
    EXPECT_EQ(s.world().tick, 1u);
    EXPECT_EQ(s.world().game_speed, 7);
    EXPECT_EQ(s.core->clock.step, clock::Duration::from_nanos(20'000'000));

    replay::Replay recording;
    recording.cycles = 2;
    s.core->game->session = std::make_unique<ReplaySession>(std::move(recording));
    s.game().commands.push_back(Command::SetSpeed{0, 2});  // the replay's own speed: x4
    // The recording starts at cycle 0 and holds two cycles, so the world is set back to match it.
    s.world().tick = 0;
    EXPECT_FALSE(s.tick());
    EXPECT_FALSE(s.tick());
    EXPECT_EQ(s.world().tick, 2u);
    // A quarter of the 20 ms above. The replay took the speed command as its own factor, and the
    // world's speed stayed at 7.
    EXPECT_EQ(s.core->clock.step, clock::Duration::from_nanos(5'000'000));
    EXPECT_FALSE(s.tick()) << "a finished replay uses the step up";
    EXPECT_EQ(s.world().tick, 2u);
    s.tick();
    // The end is told once, although two more steps ran after the last recorded cycle.
    EXPECT_EQ(s.notices(), (std::vector{text("Replay speed x4."), text("End of replay.")}));
}

}  // namespace
}  // namespace kh::game

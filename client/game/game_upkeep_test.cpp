/*
 * Runs the carrying-picture update against hand-built worlds, then the whole game step and the
 * at-once commands against games started through the fixture. The picture tests call
 * unit_states_update directly: a row gives the entry of the step before, the unit as it stands now
 * and the entry that must result. The step rows use Game, which puts a FakeSession in place of the
 * started game's session, so a row can feed in pings, a wait or a divisor and read back what the
 * step called. The last tests go through submit_now with a recording local session, a replay
 * session and no game.
 */
#include "client/game/game_upkeep.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/core/game_step.h"
#include "client/core/test_session.h"
#include "client/game/start_fixture.h"
#include "replay/replay.h"
#include "testkit/game_data.h"
#include "testkit/sim_world.h"

namespace kh::game {
namespace {

using core::testing::FakeSession;
using world::LoadKind;

constexpr std::string_view kSmall = testkit::kSmallMapName;

// ---- The carrying pictures

// Order tags and their variants: harvest (variant 14, a work order), return goods (15),
// move (1), and the build order's tag 0 (variant 29).
constexpr std::uint32_t kHarvest = 16;
// A tag of 2 or more is the variant plus 2, so 17 gives 15. That variant is in none of the special
// groups, so its class is 2 and a worker under this order may show its load.
constexpr std::uint32_t kReturnGoods = 17;
// Variant 1 also has class 2, which is why the row that turns a moving worker to animation 2
// reaches the branch where the animation equals the class.
constexpr std::uint32_t kMove = 3;
// Tags 0 and 1 both become 29 instead of having 2 taken off, which would wrap around below zero.
// Variant 29 is not among the work variants, so a worker carrying under it shows its load.
constexpr std::uint32_t kBuildTag = 0;
// The update compares with the human type number only, so type 3 gets set 1 where type 2 gets set
// 0; the variant then follows the load.
constexpr std::uint8_t kOrcWorker = 3;
constexpr std::uint8_t kOrcTanker = 27;
// The same number as the class of work orders, so under a harvest order this animation also meets
// the test of animation against class.
constexpr std::uint8_t kWork = 4;   // the animation of a worker at work
constexpr std::uint8_t kCarry = 3;  // the animation a worker carries its load with

// The unit as the step will find it. Rows fill this by position and stop early where the defaults
// do, so a row with four values carries goods and is not dying. The order of the fields matters:
// the dying row has to spell out its load to reach the last one.
struct Now {
    std::uint8_t type = testkit::kWorker;
    std::uint32_t tag = kHarvest;
    std::uint8_t animation = 0;
    bool carrying = false;
    LoadKind load = LoadKind::Goods;
    bool dying = false;
};

// Each row runs one update on one unit, so a result depends on nothing but the earlier entry and
// the present state of that unit.
TEST(UnitStatesUpdate, TheCarryingPicturesFollowTheOrderTheLoadAndTheAnimation) {
    struct Case {
        const char* name;
        // Without a value the unit is new to the map and its pictures come from its present state
        // alone; with one, the update compares order, animation and load with this entry.
        std::optional<UnitState> before;
        Now now;
        // Without a value the map must end up empty, not merely hold a default entry.
        std::optional<UnitState> after;
    };
    // The expected entries read order variant, set, picture variant, animation, carrying. Take the
    // two rows with a new work order while carrying, both from order 15 to 14 and with lumber.
    // Turning from animation 2 to 3 gives the load's pair 0, 1. With animation 3 before and after,
    // nothing has turned, so the set becomes 2 while the variant stays 1. Set 2 with a leftover
    // variant is thus a normal result, and the comparison checks that leftover too.
    const Case cases[] = {
        // The first step: no earlier entry.
        {"a worker carrying lumber on a move shows its load",
         std::nullopt,
         {testkit::kWorker, kMove, 1, true, LoadKind::Lumber},
         UnitState{1, 0, 1, 1, 1}},
        {"an orc worker carrying gold: set 1, variant 0",
         std::nullopt,
         {kOrcWorker, kMove, 1, true, LoadKind::Goods},
         UnitState{1, 1, 0, 1, 1}},
        {"a worker at work with its load first shows none",
         std::nullopt,
         {testkit::kWorker, kHarvest, kWork, true},
         UnitState{14, 2, 0, kWork, 1}},
        {"a tanker at work shows its load at once",
         std::nullopt,
         {kOrcTanker, kHarvest, kWork, true},
         UnitState{14, 1, 2, kWork, 1}},
        {"a tanker without a load shows none",
         std::nullopt,
         {testkit::kTanker, kMove, 1, false},
         UnitState{1, 2, 0, 1, 0}},
        {"the build order's tag 0 is variant 29",
         std::nullopt,
         {testkit::kWorker, kBuildTag, 1, true},
         UnitState{29, 0, 0, 1, 1}},
        {"a dying worker carries nothing",
         std::nullopt,
         {testkit::kWorker, kMove, 1, true, LoadKind::Goods, true},
         UnitState{1, 2, 0, 1, 0}},
        {"a unit that is neither worker nor tanker has no entry",
         std::nullopt,
         {testkit::kFootman, kMove, 1, false},
         std::nullopt},
        // With the entry of the step before.
        {"a harvesting worker that picks up goods keeps its ordinary pictures",
         UnitState{14, 2, 0, kWork, 0},
         {testkit::kWorker, kHarvest, kWork, true},
         UnitState{14, 2, 0, kWork, 1}},
        {"... until its animation becomes 3",
         UnitState{14, 2, 0, kWork, 1},
         {testkit::kWorker, kHarvest, kCarry, true},
         UnitState{14, 0, 0, kCarry, 1}},
        {"a tanker takes its pair at once",
         UnitState{14, 2, 0, kWork, 0},
         {testkit::kTanker, kHarvest, kWork, true},
         UnitState{14, 0, 2, kWork, 1}},
        {"goods dropped give set 2 with the old variant",
         UnitState{15, 1, 1, 2, 1},
         {kOrcWorker, kReturnGoods, 2, false},
         UnitState{15, 2, 1, 2, 0}},
        {"a new work order while carrying: the load shows on turning to animation 3",
         UnitState{15, 0, 1, 2, 1},
         {testkit::kWorker, kHarvest, kCarry, true, LoadKind::Lumber},
         UnitState{14, 0, 1, kCarry, 1}},
        {"a new work order while carrying, the animation unchanged: none",
         UnitState{15, 0, 1, kCarry, 1},
         {testkit::kWorker, kHarvest, kCarry, true, LoadKind::Lumber},
         UnitState{14, 2, 1, kCarry, 1}},
        {"a new order of another class while carrying shows the load",
         UnitState{14, 2, 0, kWork, 1},
         {testkit::kWorker, kReturnGoods, kWork, true},
         UnitState{15, 0, 0, kWork, 1}},
        {"a new order without a load: none",
         UnitState{1, 0, 1, 1, 1},
         {testkit::kTanker, kMove + 1, 1, false},
         UnitState{2, 2, 1, 1, 0}},
        {"the same order, the animation turning to the class while carrying: the load",
         UnitState{1, 0, 1, 1, 1},
         {testkit::kWorker, kMove, 2, true, LoadKind::Lumber},
         UnitState{1, 0, 1, 2, 1}},
        {"the same work order, turning to work: the load goes",
         UnitState{14, 0, 0, kCarry, 1},
         {testkit::kWorker, kHarvest, kWork, true},
         UnitState{14, 2, 0, kWork, 1}},
        {"the same order, a worker picking up goods at work: none",
         UnitState{14, 2, 0, 1, 0},
         {testkit::kWorker, kHarvest, kWork, true},
         UnitState{14, 2, 0, kWork, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world::World world = testkit::sim_world();
        // The other side's worker and tanker, as the fixture's own.
        world.unit_types[kOrcWorker] = world.unit_types[testkit::kWorker];
        // What counts in the copied types is their flags, which decide whether a unit takes part
        // and whether it is a worker or a tanker. The set still follows the type number, so 27
        // gives set 1.
        world.unit_types[kOrcTanker] = world.unit_types[testkit::kTanker];
        const std::uint32_t id = testkit::add_unit(world, c.now.type, 0, 4, 4);
        world::Unit& unit = testkit::unit_of(world, id);
        // Together with the unit's id and type, these five fields are all that the update reads of
        // a unit.
        unit.order.tag = c.now.tag;
        unit.anim_stage = c.now.animation;
        unit.carrying = c.now.carrying;
        unit.load_kind = c.now.load;
        unit.dying = c.now.dying;
        std::unordered_map<std::uint32_t, UnitState> states;
        // An entry is put in only when the row has one, because even a default entry would make
        // the update treat the unit as already known.
        if (c.before) states[id] = *c.before;

        unit_states_update(states, world);

        if (c.after) {
            // Stops here if the entry is missing, since at() below would throw.
            ASSERT_TRUE(states.contains(id));
            EXPECT_EQ(states.at(id), *c.after);
        }
        // Checked for both kinds of row, so an entry under a wrong id is noticed as well.
        EXPECT_EQ(states.size(), c.after ? 1u : 0u);
    }
}

// The loop over the units never visits an entry whose unit is gone, so such entries have to be
// erased afterwards.
TEST(UnitStatesUpdate, EntriesOfUnitsThatAreGoneOrNoWorkersAreDropped) {
    world::World world = testkit::sim_world();
    const std::uint32_t worker = testkit::add_unit(world, testkit::kWorker, 0, 2, 2);
    const std::uint32_t footman = testkit::add_unit(world, testkit::kFootman, 0, 4, 4);
    // One unit takes part but the map holds three entries, and this difference in size starts the
    // erasing. The footman's entry goes because its type has neither flag, and 999 because no unit
    // has that id.
    std::unordered_map<std::uint32_t, UnitState> states{{worker, {}}, {footman, {}}, {999, {}}};
    unit_states_update(states, world);
    EXPECT_EQ(states.size(), 1u);
    EXPECT_TRUE(states.contains(worker));
}

// ---- The game step on a started game

struct Game {
    fixture::Fixture f = fixture::make_fixture();
    // Borrowed: the started game owns the fake, so this pointer holds only as long as the game
    // keeps that session.
    FakeSession* session = nullptr;
    // The fake writes into this list through a pointer, so a Game must stay where it was built.
    std::vector<std::string> calls;

    // The spec has to be settled before the game is entered, while the session can be exchanged
    // only afterwards, when there is a game to hold it.
    explicit Game(bool enhanced = true) {
        setup::GameSpec spec = setup::set_game_spec_default(kSmall);
        spec.enhanced = enhanced;
        const fixture::Lines lines = fixture::enter(*f.core, kSmall, spec);
        EXPECT_TRUE(f.core->game) << lines.err;
        auto fake = std::make_unique<FakeSession>();
        // Taken before the move below, which leaves the local owner empty.
        session = fake.get();
        session->log = &calls;
        f.core->game->session = std::move(fake);
    }
    core::Core& core() { return *f.core; }
    GameState& game() { return *f.core->game; }
    world::World& world() { return f.core->game->world; }
    std::uint8_t seat() const { return f.core->game->local_seat; }
    // Calls the step directly, so rows count steps and need no time to pass.
    void steps(int n) {
        for (int i = 0; i < n; ++i) game::tick(*f.core);
    }
};

// Keeps the stored order, because the rows check which ping was dropped or moved and not just who
// pinged.
std::vector<std::uint8_t> ping_seats(const GameState& game) {
    std::vector<std::uint8_t> seats;
    for (const MapPing& p : game.pings) seats.push_back(p.player);
    return seats;
}

// Sets the local seat's bit in the masks of the other seats, both ends included, and leaves the
// local seat's own mask alone. The pings are thus accepted by the sender's alliance.
void ally_with_local(world::World& world, std::uint8_t local, std::uint8_t from, std::uint8_t to) {
    for (std::uint8_t s = from; s <= to; ++s)
        world.players[s].allies |= static_cast<std::uint16_t>(1u << local);
}

TEST(GameUpkeep, TheStepOfAStartedGameRowByRow) {
    struct Row {
        const char* name;
        bool enhanced;
        std::function<void(Game&)> script;
    };
    const Row rows[] = {
        {"the session is called in its order", true,
         [](Game& g) {
             // Gives the step a command to hand over, so that the submit call shows up in the log.
             g.game().commands.push_back(Command::Stop{});
             g.steps(1);
             // The whole list is compared, so an extra, missing or swapped call fails. Messages
             // are taken twice: before the step's commands are fetched and again after the hash
             // call.
             const std::vector<std::string> expected = {
                 "submit",        "take_messages",      "take_chat",    "take_pings", "note_speed",
                 "commands_for",  "take_backlog_reset", "take_notices", "take_leave", "hash_due",
                 "take_messages", "speed_divisor",      "watching"};
             EXPECT_EQ(g.calls, expected);
         }},
        {"slot 300 gives no command and slot 3 one", true,
         [](Game& g) {
             // 300 does not fit in a byte and would turn into 44 if simply cut down, so the
             // request has to be dropped. Both requests leave the queue, but only one command is
             // counted.
             g.game().unload_requests = {{77, 300}, {77, 3}};
             g.steps(1);
             const std::vector<Command> unload{Command::UnloadPassenger{g.seat(), 77, 3}};
             EXPECT_EQ(g.session->submitted, unload);
             EXPECT_TRUE(g.game().unload_requests.empty());
             EXPECT_EQ(g.game().commands_issued, 1u);
         }},
        {"ten allied pings keep the last 8", true,
         [](Game& g) {
             ally_with_local(g.world(), g.seat(), 1, 10);
             // Sent in seat order, so the two that must give way are the oldest, from seats 1 and
             // 2.
             for (std::uint8_t s = 1; s <= 10; ++s) g.session->pings.push_back({s, s, 7});
             g.steps(1);
             EXPECT_EQ(ping_seats(g.game()), (std::vector<std::uint8_t>{3, 4, 5, 6, 7, 8, 9, 10}));
         }},
        {"a repeated seat replaces its earlier ping", true,
         [](Game& g) {
             ally_with_local(g.world(), g.seat(), 1, 2);
             g.session->pings = {{1, 1, 1}, {2, 2, 2}};
             g.steps(1);
             g.session->pings = {{1, 5, 6}};
             g.steps(1);
             // The new ping goes to the end instead of the old one's place, so seat 2 now comes
             // first.
             ASSERT_EQ(ping_seats(g.game()), (std::vector<std::uint8_t>{2, 1}));
             EXPECT_EQ(g.game().pings[1], (MapPing{5, 6, 1, 1}));
         }},
        {"a ping 125 cycles old is gone", true,
         [](Game& g) {
             g.session->pings = {{g.seat(), 1, 1}};
             // The first step takes the ping in at age 0, so step 125 sees it at 124 and step 126
             // at 125.
             g.steps(125);
             EXPECT_EQ(g.game().pings.size(), 1u) << "124 cycles old at the last step";
             g.steps(1);
             EXPECT_TRUE(g.game().pings.empty());
         }},
        {"a foreign ping is not kept", true,
         [](Game& g) {
             // Picks a seat that is not the local one, whose own pings are kept. Sender 200 lies
             // beyond the 16 seats an alliance mask has bits for.
             const std::uint8_t other = g.seat() == 5 ? 6 : 5;
             g.world().players[other].allies = 0;
             g.session->pings = {{other, 1, 1}, {200, 1, 1}};
             g.steps(1);
             EXPECT_TRUE(g.game().pings.empty());
         }},
        {"gold 100 to 200 shows 107, 113, 119", true,
         [](Game& g) {
             g.game().shown_gold = 100;
             g.world().players[g.seat()].gold = 200;
             std::vector<std::int64_t> shown;
             for (int i = 0; i < 3; ++i) {
                 g.steps(1);
                 shown.push_back(g.game().shown_gold);
             }
             // The increments are 7, 6 and 6 as the gap shrinks from 100 to 93 to 87.
             EXPECT_EQ(shown, (std::vector<std::int64_t>{107, 113, 119}));
         }},
        {"Classic speed 3 is 46,666,667 ns, a replay at factor 8 an eighth", false,
         [](Game& g) {
             g.world().game_speed = 3;
             g.steps(1);
             EXPECT_EQ(g.core().clock.step, clock::Duration::from_nanos(46'666'667));
             g.session->divisor = 8;
             g.steps(1);
             // An eighth of 46,666,667 is 5,833,333.375, and the fraction is dropped.
             EXPECT_EQ(g.core().clock.step, clock::Duration::from_nanos(5'833'333));
         }},
        {"a waiting step changes no step length", true,
         [](Game& g) {
             // A normal step comes first, so that the length compared below is one the step has
             // set itself.
             g.steps(1);
             const clock::Duration step = g.core().clock.step;
             g.world().game_speed = 8;
             g.session->wait = true;
             g.game().shown_gold = 0;
             g.steps(1);
             EXPECT_EQ(g.core().clock.step, step);
             EXPECT_EQ(g.game().shown_gold, 0) << "nor rolls the resources";
         }},
        {"the first step fills the carrying pictures of every worker", true,
         [](Game& g) {
             g.steps(1);
             std::size_t workers = 0;
             for (const world::Unit& u : g.world().units)
                 if (g.world().unit_type(u.unit_type).flags &
                     (udta::kFlagWorker | udta::kFlagTanker))
                     ++workers;
             // Without this, a map with no workers would pass with an empty result.
             EXPECT_GT(workers, 0u);
             EXPECT_EQ(g.game().unit_states.size(), workers);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new game for each row, so pings, speed and tick never carry over.
        Game g(row.enhanced);
        ASSERT_TRUE(g.f.core->game);
        row.script(g);
    }
}

// ---- Commands that take effect at once

TEST(SubmitNow, ALocalSurrenderIsAppliedAtOnceAndRecordedUnderTheTick) {
    cli::Args args = core::testing::offline_args();
    args.record_replay = true;
    fixture::Fixture f = fixture::make_fixture(args);
    fixture::enter(*f.core, kSmall);
    ASSERT_TRUE(f.core->game);
    GameState& game = *f.core->game;
    // Brings the tick to 3, the number under which the surrender must be recorded.
    for (int i = 0; i < 3; ++i) tick(*f.core);
    const std::uint8_t seat = game.local_seat;

    submit_now(*f.core, Command::Surrender{seat});

    EXPECT_EQ(game.world.players[seat].outcome, world::kLost);
    EXPECT_EQ(game.world.tick, 3u) << "outside the step";
    // The recorder belongs to the local session type, so the cast also proves that an offline game
    // runs on one.
    const auto* local = dynamic_cast<LocalSession*>(game.session.get());
    ASSERT_TRUE(local && local->recorder);
    const replay::Replay& recorded = local->recorder->replay();
    ASSERT_FALSE(recorded.groups.empty());
    // The last group must hold the surrender alone, under the tick at which it was applied.
    EXPECT_EQ(recorded.groups.back(),
              (replay::CommandGroup{3, {Command{Command::Surrender{seat}}}}));
}

// The whole world is compared with a copy taken beforehand, so a change in any compared field
// would show, not just an outcome for the seat.
TEST(SubmitNow, AReplayTakesNothingAndTheWorldStaysAsItWas) {
    fixture::Fixture f = fixture::make_fixture();
    fixture::enter(*f.core, kSmall);
    ASSERT_TRUE(f.core->game);
    GameState& game = *f.core->game;
    game.session = std::make_unique<ReplaySession>(replay::Replay::create(
        "x", 0, 1, setup::GameSpec::custom_default(), std::nullopt, game.world.rules, 0, 0));
    const world::World before = game.world;
    submit_now(*f.core, Command::Leave{game.local_seat});
    EXPECT_EQ(game.world, before);
    EXPECT_EQ(game.world.players[game.local_seat].outcome, std::nullopt);
}

// No game is entered here, so the call must return without reaching for a world or creating one.
TEST(SubmitNow, WithoutAGameNothingHappens) {
    fixture::Fixture f = fixture::make_fixture();
    submit_now(*f.core, Command::Surrender{0});
    EXPECT_FALSE(f.core->game);
}

}  // namespace
}  // namespace kh::game

/*
 * The tests build small worlds through testkit, set unit fields by hand to bring about one
 * situation, run a few ticks and check what came of it. Tests about order pass a Recorder to run
 * and compare the phases and unit steps it collected; the others call World::step and look at the
 * world left behind. A Recorder can also call back into the test in the middle of a tick, to
 * sample state that is gone by the end or to change the world during the unit pass. Steps within
 * one test build on each other, so the tick number, animation state and orders carry over from one
 * call to the next.
 */
#include "sim/step.h"

#include <gtest/gtest.h>

#include <functional>

#include "formats/aiscript.h"
#include "formats/script.h"
#include "sim/select.h"
#include "sim/world/objective.h"
#include "testkit/script_bytes.h"
#include "testkit/sim_world.h"

namespace kh::step {
namespace {

using testkit::add_unit;
using testkit::unit_of;
using world::Command;
using world::Order;
using world::World;

// Both overrides store the entry first and then call the hook, so a hook finds its own event
// already at the back of the list. The hooks are optional and run inside the tick, so what they
// read is the world as it stands at that moment.
struct Recorder : Trace {
    std::vector<Phase> phases;
    std::vector<std::pair<std::uint16_t, UnitStep>> steps;
    std::function<void(std::uint16_t, UnitStep)> on_step;
    std::function<void(Phase)> on_phase;

    void phase(Phase p) override {
        phases.push_back(p);
        if (on_phase) on_phase(p);
    }
    void unit_step(std::uint16_t key, UnitStep s) override {
        steps.push_back({key, s});
        if (on_step) on_step(key, s);
    }
    // AttackDelay serves as the one entry per visit: the key-order test expects it for a footman
    // and a hall alike, while CorpseStart, Building or Mobile depend on the unit. Counting another
    // step would miss units or need a case for each kind.
    std::vector<std::uint16_t> keys_visited() const {
        std::vector<std::uint16_t> out;
        for (const auto& [key, s] : steps) {
            if (s == UnitStep::AttackDelay) out.push_back(key);
        }
        return out;
    }
};

// Casting 0 to 22 gives the full list only while the enum has no gaps and kPhaseCount matches it.
// A phase added to the enum without raising the count would be left out here.
std::vector<Phase> all_phases() {
    std::vector<Phase> out;
    for (std::size_t p = 0; p < kPhaseCount; ++p) out.push_back(static_cast<Phase>(p));
    return out;
}

TEST(Step, PhasesRunInTheirOrder) {
    World w = testkit::sim_world();
    const auto a = add_unit(w, testkit::kFootman, 0, 1, 1);
    // The queue entry and the live ref give ShiftQueues and LiveRefs something to do, and the
    // world starts at tick 0, which is even, so TimedEntries runs too. Without all three the full
    // list would not be reached.
    w.order_queue[a].push_back(Order::move({5, 5}, std::nullopt));
    w.view.live_refs[a] = {0, 0};
    Recorder r;
    run(w, {}, &r);
    EXPECT_EQ(r.phases, all_phases());
    EXPECT_EQ(w.tick, 1u);
    EXPECT_FALSE(w.in_unit_pass);
    EXPECT_FALSE(w.current_unit);

    // The optional phases run only when they have work: an odd tick, no queue, no refs.
    w.order_queue.clear();
    w.view.live_refs.clear();
    Recorder odd;
    run(w, {}, &odd);
    std::vector<Phase> want = all_phases();
    std::erase(want, Phase::ShiftQueues);
    std::erase(want, Phase::TimedEntries);
    std::erase(want, Phase::LiveRefs);
    EXPECT_EQ(odd.phases, want);
}

TEST(Step, EachUnitsStepsInTheirOrderAndUnitsInKeyOrder) {
    World w = testkit::sim_world();
    const auto footman = add_unit(w, testkit::kFootman, 0, 1, 1);
    const auto hall = add_unit(w, testkit::kHall, 0, 10, 10);
    unit_of(w, footman).attack_delay = 3;
    unit_of(w, footman).corpse_start = true;
    unit_of(w, footman).resume = world::Resume(Point{3, 3});
    w.vision.refresh_countdown = 1;  // this tick refreshes
    Recorder r;
    run(w, {}, &r);
    const std::uint16_t kf = unit_of(w, footman).key;
    const std::uint16_t kh = unit_of(w, hall).key;
    // CorpseStart and ResumeCountdown are expected only for the footman, because its corpse_start
    // and resume were set above. The last step tells the two kinds apart: Mobile for the footman,
    // Building for the hall.
    std::vector<std::pair<std::uint16_t, UnitStep>> want_f = {
        {kf, UnitStep::Vision},    {kf, UnitStep::AttackDelay}, {kf, UnitStep::CorpseStart},
        {kf, UnitStep::Animation}, {kf, UnitStep::Pixel},       {kf, UnitStep::ResumeCountdown},
        {kf, UnitStep::Mobile}};
    std::vector<std::pair<std::uint16_t, UnitStep>> want_h = {{kh, UnitStep::Vision},
                                                              {kh, UnitStep::AttackDelay},
                                                              {kh, UnitStep::Animation},
                                                              {kh, UnitStep::Pixel},
                                                              {kh, UnitStep::Building}};
    // The pass goes by key, and the test does not assume that the unit added first has the lower
    // one. The first list is copied because the second is appended to it.
    auto want = kf < kh ? want_f : want_h;
    const auto& second = kf < kh ? want_h : want_f;
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_EQ(r.steps, want);
    EXPECT_EQ(unit_of(w, footman).attack_delay, 2);
    EXPECT_EQ(unit_of(w, footman).anim_wait, 2);
}

TEST(Step, PausedTicksOnlyCount) {
    World w = testkit::sim_world();
    add_unit(w, testkit::kFootman, 0, 1, 1);
    w.paused = true;
    // Comparing against a copy of the whole world catches a change to any compared field, not just
    // the ones a test would think to name. The run and the step below are two paused ticks, hence
    // the 2 added to the tick.
    World want = w;
    Recorder r;
    run(w, {}, &r);
    w.step({});
    want.tick += 2;
    EXPECT_EQ(w, want);
    EXPECT_EQ(r.phases, (std::vector<Phase>{Phase::Commands, Phase::Pause}));

    // A resume applied while paused runs the same tick in full.
    Recorder resumed;
    const std::vector<Command> commands{Command::Resume{0}};
    // Commands comes before Pause, so the resume has already cleared the flag when the pause is
    // checked. The tick goes from 2 to 3 and the phases reach CountTick.
    run(w, commands, &resumed);
    EXPECT_FALSE(w.paused);
    EXPECT_EQ(resumed.phases.back(), Phase::CountTick);
    EXPECT_EQ(w.tick, 3u);
}

TEST(Step, QueuedOrderWaitsForTheNextOrder) {
    World w = testkit::sim_world();
    w.rules.extras.shift_queued_orders = true;
    const auto id = add_unit(w, testkit::kFootman, 0, 1, 1);
    const Order walk = Order::move({20, 20}, std::nullopt);
    unit_of(w, id).next_order = walk;
    w.order_queue[id].push_back(Order::move({5, 5}, std::nullopt));
    w.step({});  // the follow-up order is installed at the end of the animation cycle
    // The first step used up next_order, so it is filled again. The unit now has both a current
    // and a pending order, and the queue must hold its entry back.
    unit_of(w, id).next_order = walk;
    w.step({});
    EXPECT_TRUE(w.order_queue.contains(id));  // still busy
    // Standing with nothing pending makes the unit idle. ShiftQueues then moves the queued order
    // into next_order and drops the emptied queue. The order is still pending after the tick
    // because it is installed only at the end of an animation cycle.
    unit_of(w, id).order = Order::stand();
    unit_of(w, id).next_order.reset();
    w.step({});
    EXPECT_FALSE(w.order_queue.contains(id));
    ASSERT_TRUE(unit_of(w, id).next_order);
    EXPECT_TRUE(Order::eq(*unit_of(w, id).next_order, Order::move({5, 5}, std::nullopt)));
}

TEST(Step, UnitsSpawnedDuringThePassAfterTheCurrentKeyAreVisited) {
    World w = testkit::sim_world();
    const auto first = add_unit(w, testkit::kFootman, 0, 1, 1);
    const std::uint16_t first_key = unit_of(w, first).key;
    std::optional<std::uint32_t> spawned;
    Recorder r;
    // The spawn happens in the first unit's last step, while the pass is still on that key. The
    // check on spawned limits it to one new unit.
    r.on_step = [&](std::uint16_t key, UnitStep s) {
        if (key == first_key && s == UnitStep::Mobile && !spawned)
            spawned = add_unit(w, testkit::kFootman, 0, 3, 3);
    };
    run(w, {}, &r);
    ASSERT_TRUE(spawned);
    const std::uint16_t new_key = unit_of(w, *spawned).key;
    const std::vector<std::uint16_t> visited = r.keys_visited();
    const bool seen = std::find(visited.begin(), visited.end(), new_key) != visited.end();
    // Either outcome is right, depending on the key the new unit was given: a higher key is still
    // ahead of the pass, a lower one has been passed and waits for the next tick.
    EXPECT_EQ(seen, new_key > first_key);
    EXPECT_EQ(visited.front(), first_key);
}

TEST(Step, FrozenUnitsDoNothingMore) {
    World w = testkit::sim_world();
    const auto id = add_unit(w, testkit::kFootman, 0, 1, 1);
    // A held animation ends the unit's turn at the Animation step. Pixel and Mobile are not
    // reached, and the pending order stays where it is.
    unit_of(w, id).anim_state = world::AnimState::Held;
    unit_of(w, id).next_order = Order::move({5, 5}, std::nullopt);
    Recorder r;
    run(w, {}, &r);
    EXPECT_EQ(r.steps.back().second, UnitStep::Animation);
    EXPECT_TRUE(unit_of(w, id).next_order);

    // Released: the cycle counts as ended and the follow-up order is taken.
    unit_of(w, id).anim_state = world::AnimState::Releasing;
    w.step({});
    EXPECT_EQ(unit_of(w, id).anim_state, world::AnimState::Free);
    EXPECT_FALSE(unit_of(w, id).next_order);
    EXPECT_EQ(unit_of(w, id).order.kind(), world::OrderKind::Move);
}

TEST(Step, RemainsVanishAtTheEndOfTheirTick) {
    World w = testkit::sim_world();
    const auto id = add_unit(w, testkit::kFootman, 0, 4, 5);
    world::Unit& u = unit_of(w, id);
    // The key is copied now because the unit no longer exists when its fog mark is looked up, and
    // fog_marks goes by key, not by id.
    const std::uint16_t key = u.key;
    u.dying = u.remains_stage = true;
    u.anim_state = world::AnimState::Releasing;  // its animation ends this tick
    // With the id certain to be in the draw order, the count of 0 at the end shows that it was
    // taken out.
    w.draw_order.edit().push_back(id);
    Recorder r;
    bool present_before_compaction = false;
    r.on_phase = [&](Phase p) {
        // This relies on a phase being reported before its work is done: the unit must still be
        // found when Compaction is announced and be gone once run returns.
        if (p == Phase::Compaction) present_before_compaction = w.find_unit(id) != nullptr;
    };
    run(w, {}, &r);
    EXPECT_TRUE(present_before_compaction);
    EXPECT_FALSE(w.find_unit(id));
    EXPECT_EQ(std::count(w.draw_order.begin(), w.draw_order.end(), id), 0);
    EXPECT_EQ(w.fog_marks.at(key), (world::FogMark{testkit::kFootman, {4, 5}, 0}));
}

TEST(Step, SelectionUpkeepRunsForEveryPlayer) {
    World w = testkit::sim_world();
    const auto a = add_unit(w, testkit::kFootman, 0, 1, 1);
    const auto b = add_unit(w, testkit::kFootman, 15, 2, 1);
    select::set_selection(w, 0, std::vector<std::uint16_t>{unit_of(w, a).key});
    select::set_selection(w, 15, std::vector<std::uint16_t>{unit_of(w, b).key});
    // A unit that is inside something cannot stay selected. Using slots 0 and 15 shows that the
    // upkeep is not limited to the viewer or to the low slots.
    unit_of(w, a).inside = unit_of(w, b).inside = true;
    w.step({});
    EXPECT_FALSE(w.groups[0].slots[0]);
    EXPECT_FALSE(w.groups[15].slots[0]);
}

TEST(Step, ShiftQueueExtraOffKeepsTheOriginAtZero) {
    World w = testkit::sim_world();
    const auto id = add_unit(w, testkit::kFootman, 0, 1, 1);
    Recorder r;
    std::vector<world::CommandOrigin> seen;
    // Sampling at each phase, not just after the tick, also catches an origin that is set for part
    // of the tick and cleared again before it ends.
    r.on_phase = [&](Phase) { seen.push_back(w.command_origin); };
    const std::vector<Command> commands{Command::Move{0, {id}, {4, 4}}};
    run(w, commands, &r);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), world::CommandOrigin::None),
              static_cast<std::ptrdiff_t>(seen.size()));
}

TEST(Step, StaleRallyPointsAndQueuesAreDropped) {
    World w = testkit::sim_world();
    const auto hall = add_unit(w, testkit::kHall, 0, 10, 10);
    const auto footman = add_unit(w, testkit::kFootman, 0, 1, 1);
    // Three cases are set up: the hall's entry is valid, the footman exists but is no hall, and
    // 777 and 888 belong to no unit. Only the hall keeps its entries.
    w.rally_points[hall] = {};
    w.rally_points[footman] = {};
    w.rally_points[777] = {};
    w.production_queues[hall] = {};
    w.production_queues[888] = {};
    w.view.alert_timers = {2, 0, 1};
    w.step({});
    EXPECT_EQ(w.rally_points.size(), 1u);
    EXPECT_TRUE(w.rally_points.contains(hall));
    EXPECT_EQ(w.production_queues.size(), 1u);
    EXPECT_EQ(w.view.alert_timers, (std::array<std::uint16_t, 3>{1, 0, 0}));
}

TEST(Step, CircleOfPowerCountsArrivingRescuedUnits) {
    World w = testkit::sim_world();
    w.unit_types[udta::kTypeCircleOfPower].flags = udta::kFlagBuilding;
    w.unit_types[udta::kTypeCircleOfPower].size_w = w.unit_types[udta::kTypeCircleOfPower].size_h =
        2;
    w.unit_types[testkit::kFootman].flags |= udta::kFlagObjectiveUnit;
    w.objective = {victory::Objective::Mission, 0x1000, 0};
    const auto circle = add_unit(w, udta::kTypeCircleOfPower, 15, 6, 6);
    // The circle covers tiles (6, 6) to (7, 7), so all three units stand on it. Only the owner
    // separates the two that are rescued from player 1's worker, which must be left alone.
    const auto hero = add_unit(w, testkit::kFootman, 0, 7, 7);
    const auto other = add_unit(w, testkit::kWorker, 0, 6, 7);
    const auto computers = add_unit(w, testkit::kWorker, 1, 7, 6);
    for (const auto id : {hero, other, computers}) unit_of(w, id).rescuable = true;
    unit_of(w, circle).next_order.reset();                        // no order to take first
    unit_of(w, circle).anim_state = world::AnimState::Releasing;  // its cycle ends this tick
    w.step({});
    EXPECT_EQ(w.players[0].objective_count, 4097 + 1);
    EXPECT_EQ(w.players[1].objective_count, 0);
    EXPECT_FALSE(unit_of(w, hero).rescuable);
    EXPECT_TRUE(unit_of(w, computers).rescuable);
    EXPECT_EQ(unit_of(w, circle).anim_wait, 50);
    const auto sounds = w.take_sound_events();
    ASSERT_EQ(sounds.size(), 2u);
    // The viewer (slot 0) has its bit in the circle's hidden_from.
    EXPECT_EQ(sounds[0], (world::SoundEvent{world::SoundEvent::Unit, false, true, 6, 6, 17}));
}

TEST(Step, TowersGuardAndComputerBuildingsPaceTheirTraining) {
    World w = testkit::sim_world();
    w.unit_types[testkit::kFarm].flags |= udta::kFlagTower;
    const auto tower = add_unit(w, testkit::kFarm, 0, 2, 2);
    unit_of(w, tower).next_order.reset();
    unit_of(w, tower).order.tag = 3;
    // The 9 is a leftover argument, there to show that the change from tag 3 to tag 12 clears it
    // as well.
    unit_of(w, tower).order.a = 9;
    unit_of(w, tower).anim_state = world::AnimState::Releasing;
    w.step({});
    EXPECT_EQ(unit_of(w, tower).order.tag, 12u);
    EXPECT_EQ(unit_of(w, tower).order.a, 0u);

    // A training period of 1 at the hall's entry: the counter runs 1, 2, then starts again.
    std::vector<std::uint8_t> table(300, 0);
    // Entries are two bytes wide and start at 256 with the first building type. Setting the lower
    // byte alone gives the hall's entry the value 1.
    const std::size_t at = 256 + 2 * (testkit::kHall - udta::kTypeFirstBuilding);
    table[at] = 1;
    w.ai_tables = std::make_shared<const aiscript::AiScripts>(*aiscript::AiScripts::create(table));
    w.ai_players[1].train_intervals_at = 256;
    const auto hall = add_unit(w, testkit::kHall, 1, 10, 10);
    unit_of(w, hall).next_order.reset();
    std::vector<std::uint16_t> counts;
    for (int i = 0; i < 4; ++i) {
        // The step turns Releasing into Free, so it is set again on each round; the counter moves
        // only when a cycle ends.
        unit_of(w, hall).anim_state = world::AnimState::Releasing;
        w.step({});
        counts.push_back(unit_of(w, hall).training_count);
    }
    EXPECT_EQ(counts, (std::vector<std::uint16_t>{1, 2, 0, 1}));
    // A table too short for the entry leaves the counter alone.
    w.ai_players[1].train_intervals_at = 299;
    unit_of(w, hall).anim_state = world::AnimState::Releasing;
    // A two-byte entry at 299 would already need byte 300, one past the end of the 300-byte table,
    // and the hall's entry lies no earlier. The counter therefore stays at 1 though the cycle
    // ends.
    w.step({});
    EXPECT_EQ(unit_of(w, hall).training_count, 1);
}

TEST(Step, StrikesRevealTheAttackerToItsTargetsOwner) {
    testkit::ScriptBytes script;
    const std::uint16_t strike = script.add_ops({11, 11, 1, 50});  // two strikes, then a wait
    World w = testkit::sim_world();
    w.scripts =
        std::make_shared<const script::UnitScripts>(*script::UnitScripts::parse(script.bytes()));
    const auto attacker = add_unit(w, testkit::kFootman, 0, 10, 10);
    const auto guarded = add_unit(w, testkit::kFootman, 0, 20, 20);
    const auto target = add_unit(w, testkit::kFootman, 1, 12, 10);
    for (const auto id : {attacker, guarded}) {
        world::Unit& u = unit_of(w, id);
        u.anim_pos = strike;
        // A wait of 1 runs out in this tick, so the script goes on from the strike position at
        // once.
        u.anim_wait = 1;
        u.anim_stage = 4;
        u.invisibility_timer = 9;
        u.order = Order::of_unit(world::OrderKind::Attack, target);
    }
    // A guarded strike waits while a follow-up order is pending.
    unit_of(w, guarded).strike_guard = true;
    unit_of(w, guarded).next_order = Order::stand();
    // With every bit set, no player sees any tile, so a bit found clear afterwards was cleared
    // during this tick.
    std::fill(w.vision.unseen_by.begin(), w.vision.unseen_by.end(), 0xff);
    w.step({});
    EXPECT_EQ(unit_of(w, attacker).invisibility_timer, 0);
    // The guarded unit did not strike: only the tick's upkeep counted its timer down.
    EXPECT_EQ(unit_of(w, guarded).invisibility_timer, 8);
    // Bit n of a tile stands for player n, so 0x02 is player 1, the target's owner.
    const auto seen_by_1 = [&](std::int32_t x, std::int32_t y) {
        return (w.vision.unseen_by[w.terrain.index(x, y)] & 0x02) == 0;
    };
    // The attackers stand far apart so that what the first one's strike reveals around (10, 10)
    // cannot be mistaken for a reveal of the guarded unit at (20, 20).
    EXPECT_TRUE(seen_by_1(10, 10));
    EXPECT_FALSE(seen_by_1(20, 20));
}

}  // namespace
}  // namespace kh::step

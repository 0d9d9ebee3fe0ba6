/*
 * Checks the attack AI on small hand-built worlds: a unit's first mode and goal, the staging goal
 * of an attack, the order functions, and the pass that gives computer units their orders.
 * unit_world supplies the map and type rows; PassWorld wraps it for tests that place units in a
 * chosen mode and then call run_unit_pass. Orders are looked for in next_order, which is emptied
 * beforehand where a leftover could mislead. Many tests also compare the world's Rng with an
 * expected one, because the number of draws is part of the result: one draw more or less would
 * shift everything drawn afterwards.
 */
#include <gtest/gtest.h>

#include <optional>

#include "sim/ai/attack_ai.h"
#include "sim/terrain.h"
#include "sim/world/world.h"
#include "testkit/sim_world.h"

namespace kh::attack_ai {
namespace {

using testkit::add_unit;
using testkit::unit_of;
using world::Order;
using world::OrderKind;
using world::Rng;
using world::Unit;
using world::UnitAiMode;
using world::World;

// These are player slots as well as owners: kCpu also indexes the sector map's boxes and land
// strengths and the ai_players table.
constexpr std::uint8_t kPerson = 0;
constexpr std::uint8_t kCpu = 1;
constexpr std::uint8_t kFighter = testkit::kFootman;  // reaction range 6: limit 7
constexpr std::uint8_t kTransport = 28;
constexpr std::uint8_t kShip = 38;
constexpr std::uint8_t kFlyer = 40;

// Builds a square map and overwrites four type rows, so the tests depend on the flags, size, hit
// points and range set here and not on real unit data.
World unit_world(std::uint16_t size = 32) {
    World w = testkit::sim_world(size, size, 7);
    auto set = [&](std::uint8_t t, std::uint32_t flags) {
        w.unit_types[t].flags = flags;
        w.unit_types[t].size_w = w.unit_types[t].size_h = 1;
        w.unit_types[t].hit_points = 60;
        // The computer's reaction range. The distance tests lean on it: at 6 tiles from its goal a
        // unit counts as near enough, at 7 it is sent back.
        w.unit_types[t].react_computer = 6;
    };
    set(kFighter, 0x01 | udta::kFlagCanAttack);
    set(kTransport, udta::kFlagSea | udta::kFlagTransport);
    set(kShip, udta::kFlagSea | udta::kFlagCanAttack);
    set(kFlyer, udta::kFlagAir | udta::kFlagCanAttack);
    // The sector map must match the map's width. Tests write into its boxes and grid afterwards,
    // so it has to be replaced before they do.
    w.sector_map = world::AttackAiState::for_width(size);
    return w;
}

// Ids stay with a unit while the AI functions want an index. The result is dereferenced unchecked,
// so the id must belong to a unit in this world.
std::size_t index_of(const World& w, std::uint32_t id) { return *w.unit_index(id); }

// The Rng after n more draws.
Rng drawn(Rng r, int n) {
    // The generator was passed by value, so the caller's copy stays where it was and can serve for
    // further comparisons.
    for (int k = 0; k < n; ++k) r.next();
    return r;
}

// ---- First goals

TEST(InitUnitAi, FirstModeByKindAndOwner) {
    // Each row gets a fresh world, so no case sees units or draws left by another.
    const struct {
        const char* name;
        std::uint8_t type;
        std::uint8_t owner;
        UnitAiMode mode;
    } cases[] = {
        {"computer fighter, no hall: guards its own tile", kFighter, kCpu, UnitAiMode::Guard},
        {"computer transport", kTransport, kCpu, UnitAiMode::Transport},
        {"computer ship", kShip, kCpu, UnitAiMode::SeaPatrol},
        {"computer flyer", kFlyer, kCpu, UnitAiMode::Roam},
        {"computer worker", testkit::kWorker, kCpu, UnitAiMode::None},
        {"computer tanker", testkit::kTanker, kCpu, UnitAiMode::None},
        {"person's fighter", kFighter, kPerson, UnitAiMode::None},
    };
    for (const auto& c : cases) {
        World w = unit_world();
        const std::uint32_t id = add_unit(w, c.type, c.owner, 9, 4);
        Unit& u = unit_of(w, id);
        // Stale values are planted on purpose: a mode, goal or transport field that init_unit_ai
        // forgot to overwrite would show up in the checks below.
        u.ai = {UnitAiMode::Wave, Point{1, 1}, 3, 1, 77};
        const Rng before = w.rng;
        init_unit_ai(w, index_of(w, id));
        EXPECT_EQ(w.rng, before) << c.name;
        EXPECT_EQ(u.ai.ai_mode, c.mode) << c.name;
        // A unit that receives a mode takes its own tile (9, 4) as its goal; one without a mode
        // must lose the planted goal as well.
        const std::optional<Point> goal =
            c.mode == UnitAiMode::None ? std::nullopt : std::optional(Point{9, 4});
        EXPECT_EQ(u.ai.ai_goal, goal) << c.name;
        EXPECT_EQ(u.ai.waiting_for_transport, std::nullopt) << c.name;
        EXPECT_EQ(u.ai.needs_transport, 0) << c.name;
    }
}

TEST(StagingGoal, TheLineFromTheHallOutOfTheBaseBox) {
    World w = unit_world();
    const std::uint32_t id = add_unit(w, kFighter, kCpu, 6, 6);
    // The box includes its right edge. Walking from the hall at (5, 5) towards (20, 5), x = 10 is
    // still inside, so the first tile outside is (11, 5).
    w.sector_map.boxes[kCpu] = {0, 0, 10, 10};
    const Rng before = w.rng;
    EXPECT_EQ(staging_goal(w, index_of(w, id), {5, 5}, {20, 5}), (Point{11, 5}));
    EXPECT_EQ(w.rng, before);
}

// Repeats the fallback for 39 seeds, because one seed could hit the right tile by chance. A draw
// modulo 12 gives 0 to 11, and taking off 6 leaves an offset of -6 to 5.
TEST(StagingGoal, OffTheMapTwoDrawsAroundTheUnit) {
    for (std::uint32_t seed = 1; seed < 40; ++seed) {
        World w = unit_world();
        w.rng = Rng(seed * 7919);
        const std::uint32_t id = add_unit(w, kFighter, kCpu, 20, 3);
        w.sector_map.boxes[kCpu] = {0, 0, 31, 31};  // the whole map: the line leaves it
        Rng r = w.rng;
        // The expected draws come from a copy of the generator, x first and then y. Swapping the
        // two would keep the count right but move the goal.
        const std::int32_t r1 = static_cast<std::int32_t>(r.next() % 12);
        const std::int32_t r2 = static_cast<std::int32_t>(r.next() % 12);
        const Point got = staging_goal(w, index_of(w, id), {16, 16}, {31, 16});
        EXPECT_EQ(w.rng, r) << "exactly two draws";
        // Only y needs the clamp in this setup: 3 + 0 - 6 is -3 and becomes 0, while x runs from
        // 14 to 25 and stays on the 32-tile map.
        EXPECT_EQ(got, (Point{20 + r1 - 6, std::max(3 + r2 - 6, 0)})) << seed;
        EXPECT_GE(got.x - 20, -6);
        EXPECT_LE(got.x - 20, 5);
    }
}

// Three terrains are tried in turn on one unit at (2, 2), whose line leaves the base box at (11,
// 5) each time.
TEST(StagingGoal, BlockedOrOnAnotherIsland) {
    World w = unit_world();
    // With an obstacle on every tile no staging tile can be found, and the unit's own tile is the
    // answer.
    for (auto& f : w.terrain.flags) f = terrain::kLand | terrain::kObstacle;
    const std::uint32_t id = add_unit(w, kFighter, kCpu, 2, 2);
    w.sector_map.boxes[kCpu] = {0, 0, 10, 10};
    const std::size_t i = index_of(w, id);
    EXPECT_EQ(staging_goal(w, i, {5, 5}, {20, 5}), (Point{2, 2})) << "nothing free within 24";

    // One free tile two steps beyond (11, 5) is enough for the search around the blocked tile to
    // settle there.
    w.terrain.flags[w.terrain.index(13, 5)] = terrain::kLand;
    EXPECT_EQ(staging_goal(w, i, {5, 5}, {20, 5}), (Point{13, 5})) << "the free tile nearby";

    for (auto& f : w.terrain.flags) f = terrain::kLand;
    // The terrain is free again, but the staging tile now carries a different area number from its
    // surroundings. The goal falls back to the unit's tile and not to a neighbour of (11, 5).
    w.terrain.areas[w.terrain.index(11, 5)] = terrain::kLandArea + 1;
    EXPECT_EQ(staging_goal(w, i, {5, 5}, {20, 5}), (Point{2, 2})) << "another island";
}

// ---- Order operations

TEST(OrderOps, NothingForDyingUnitsBuildingsAndUnmovableTypes) {
    World w = unit_world();
    const std::uint32_t dying = add_unit(w, kFighter, kCpu, 3, 3);
    unit_of(w, dying).dying = true;
    const std::uint32_t hall = add_unit(w, testkit::kHall, kCpu, 8, 8);
    const std::uint32_t stuck = add_unit(w, testkit::kPeasantNoWalk, kCpu, 5, 5);
    for (const std::uint32_t id : {dying, hall, stuck}) {
        // Creation may have left an order, so it is cleared here; whatever is found at the end
        // must come from the three calls below.
        unit_of(w, id).next_order.reset();
        const std::size_t i = index_of(w, id);
        order_by_command(w, i, std::nullopt, 10, 10);
        order_ai_attack(w, i, std::nullopt, 10, 10);
        order_patrol(w, i, 10, 10, 12, 12);
        EXPECT_EQ(unit_of(w, id).next_order, std::nullopt) << id;
    }
}

TEST(OrderOps, AttackHeadsForTheTargetsTile) {
    World w = unit_world();
    const std::uint32_t id = add_unit(w, kFighter, kCpu, 3, 3);
    const std::uint32_t enemy = add_unit(w, kFighter, kPerson, 20, 21);
    // With a target given, the passed tile (9, 9) is ignored and the order heads for the target's
    // tile (20, 21).
    order_ai_attack(w, index_of(w, id), enemy, 9, 9);
    EXPECT_EQ(unit_of(w, id).next_order, Order::attack_follow({20, 21}, enemy));
}

TEST(OrderOps, AttackClearsThePostOfNonComputerUnits) {
    World w = unit_world();
    const std::uint32_t mine = add_unit(w, kFighter, kCpu, 3, 3);
    const std::uint32_t theirs = add_unit(w, kFighter, kPerson, 5, 3);
    // Both units start with the same post and get the same order, which leaves the owner as the
    // sole difference between the two outcomes.
    for (const std::uint32_t id : {mine, theirs})
        unit_of(w, id).resume = world::Resume(Point{1, 1});
    order_ai_attack(w, index_of(w, mine), std::nullopt, 9, 9);
    order_ai_attack(w, index_of(w, theirs), std::nullopt, 9, 9);
    EXPECT_TRUE(unit_of(w, mine).resume.has_value());
    EXPECT_FALSE(unit_of(w, theirs).resume.has_value());
}

TEST(OrderOps, PatrolPostByRules) {
    World w = unit_world();
    const std::uint32_t walker = add_unit(w, kFighter, kCpu, 3, 3);
    const std::uint32_t ship = add_unit(w, kShip, kCpu, 10, 3);
    // Starts the countdown away from zero so that its reset by order_patrol can be seen.
    unit_of(w, walker).resume_countdown = 9;
    order_patrol(w, index_of(w, walker), 12, 20, 3, 3);
    EXPECT_EQ(unit_of(w, walker).next_order, Order::patrol({12, 20}, {3, 3}));
    EXPECT_EQ(unit_of(w, walker).resume, world::Resume(std::pair(Point{12, 20}, Point{3, 3})));
    EXPECT_EQ(unit_of(w, walker).resume_countdown, 0);

    // A ship one tile from the first point: ordered, its post untouched.
    unit_of(w, ship).resume = world::Resume(Point{7, 7});
    order_patrol(w, index_of(w, ship), 11, 20, 10, 3);
    EXPECT_EQ(unit_of(w, ship).next_order, Order::patrol({11, 20}, {10, 3}));
    EXPECT_EQ(unit_of(w, ship).resume, world::Resume(Point{7, 7}));

    // The walker still holds the post from its first patrol. Finding none afterwards shows that
    // with the enhanced rules off order_patrol clears the post instead of storing the new one.
    w.rules.enhanced = false;
    order_patrol(w, index_of(w, walker), 14, 20, 3, 3);
    EXPECT_FALSE(unit_of(w, walker).resume.has_value());
}

// ---- The unit pass

struct PassWorld {
    World w = unit_world();

    std::uint32_t add(std::uint8_t type, std::uint8_t owner, Point at, UnitAiMode mode,
                      std::optional<Point> goal = std::nullopt) {
        const std::uint32_t id = add_unit(w, type, owner, at.x, at.y);
        Unit& u = unit_of(w, id);
        // Emptied so that a later next_order can be credited to the pass.
        u.next_order.reset();
        u.ai.ai_mode = mode;
        u.ai.ai_goal = goal;
        return id;
    }
    Unit& unit(std::uint32_t id) { return unit_of(w, id); }
    // Sets the current order and leaves next_order alone, so a test can tell a busy unit that was
    // left alone from one that was reordered.
    void busy(std::uint32_t id, std::uint32_t target) {
        unit(id).order = Order::of_unit(OrderKind::AttackUnit, target);
    }
    // Sets the balance of land strength in one block. When slot is kCpu both writes hit the same
    // entry and the value of theirs remains.
    void dominate(std::size_t block, std::uint8_t slot, std::int16_t own, std::int16_t theirs) {
        w.sector_map.grid[block].dominant = slot;
        w.sector_map.grid[block].land[kCpu] = own;
        w.sector_map.grid[block].land[slot] = theirs;
    }
};

// The guard stands at (2, 2) with its goal 3, 6 or 7 tiles to the right. With a range of 6 the
// call back starts at 7.
TEST(GuardMode, CalledBackBeyondItsLimitInItsOwnBlock) {
    for (const auto& [distance, ordered] : {std::pair{3, false}, {6, false}, {7, true}}) {
        PassWorld f;
        const std::uint32_t g =
            f.add(kFighter, kCpu, {2, 2}, UnitAiMode::Guard, Point{2 + distance, 2});
        f.dominate(0, kCpu, 30, 30);
        // The planted link shows a second effect: the unit loses it when it is called back and
        // keeps it otherwise.
        f.w.units.set_link(f.unit(g), 99);
        run_unit_pass(f.w);
        EXPECT_EQ(f.unit(g).next_order.has_value(), ordered) << distance;
        EXPECT_EQ(f.unit(g).linked_unit.has_value(), !ordered) << distance;
    }
}

// The guard is 18 tiles from its post, far past the limit, yet its fight holds it there. It leaves
// when ten times its side's strength is below four times the enemy's; 12 × 10 = 120 is not below
// 120, so at 12 it stays.
TEST(GuardMode, ABusyGuardLeavesOnlyAClearlyStrongerEnemy) {
    for (const auto& [own, leaves] : {std::pair<std::int16_t, bool>{11, true}, {12, false}}) {
        PassWorld f;
        const std::uint32_t enemy = f.add(kFighter, kPerson, {3, 3}, UnitAiMode::None);
        const std::uint32_t g = f.add(kFighter, kCpu, {2, 2}, UnitAiMode::Guard, Point{20, 2});
        f.busy(g, enemy);
        f.dominate(0, 2, own, 30);  // 11 × 10 = 110 < 120 = 30 × 4
        run_unit_pass(f.w);
        EXPECT_EQ(f.unit(g).next_order.has_value(), leaves) << own;
    }
}

TEST(WaveMode, BusyNeverReorderedAtTheLimitReordered) {
    PassWorld f;
    const std::uint32_t enemy = f.add(kFighter, kPerson, {30, 30}, UnitAiMode::None);
    // At 18 tiles from its goal this unit would be sent on if it were idle, so the missing order
    // comes from its being busy.
    const std::uint32_t busy = f.add(kFighter, kCpu, {2, 2}, UnitAiMode::Wave, Point{20, 2});
    f.busy(busy, enemy);
    // Distances of 7 and 6 lie on either side of the limit. The first unit is still on its way and
    // gets an attack order to its goal; the second has arrived and changes mode.
    const std::uint32_t at_limit = f.add(kFighter, kCpu, {2, 6}, UnitAiMode::Wave, Point{9, 6});
    const std::uint32_t nearer = f.add(kFighter, kCpu, {2, 9}, UnitAiMode::Wave, Point{8, 9});
    run_unit_pass(f.w);
    EXPECT_FALSE(f.unit(busy).next_order.has_value());
    EXPECT_EQ(f.unit(at_limit).next_order, Order::attack_follow({9, 6}, std::nullopt));
    EXPECT_EQ(f.unit(nearer).next_order, std::nullopt);
    EXPECT_EQ(f.unit(nearer).ai.ai_mode, UnitAiMode::Roam) << "no enemy it can attack";
    // The change of mode also moves the goal, from (8, 9) to the unit's own tile.
    EXPECT_EQ(f.unit(nearer).ai.ai_goal, (Point{2, 9}));
}

// Both units already wait for this transport, at 10 and 3 tiles from it. The one passed over keeps
// its assignment, so it is still waiting when the pass ends.
TEST(TransportMode, OnlyTheNearerOfTwoWaitingUnitsBoards) {
    PassWorld f;
    const std::uint32_t t = f.add(kTransport, kCpu, {10, 10}, UnitAiMode::Transport);
    const std::uint32_t far = f.add(kFighter, kCpu, {20, 10}, UnitAiMode::Guard);
    const std::uint32_t near = f.add(kFighter, kCpu, {13, 10}, UnitAiMode::Guard);
    f.unit(far).ai.waiting_for_transport = t;
    f.unit(near).ai.waiting_for_transport = t;
    run_unit_pass(f.w);
    EXPECT_TRUE(f.unit(near).next_order.has_value());
    EXPECT_FALSE(f.unit(far).next_order.has_value());
    EXPECT_EQ(f.unit(far).ai.waiting_for_transport, t);
}

TEST(TransportMode, SixOfEightCandidatesInOwnerListOrder) {
    PassWorld f;
    const std::uint32_t t = f.add(kTransport, kCpu, {10, 10}, UnitAiMode::Transport);
    std::vector<std::uint32_t> ids;
    for (std::int32_t k = 0; k < 8; ++k) {
        // The candidates have no mode of their own, and the pass skips such units, so an order on
        // one of them comes from the transport's turn. The shared goal area 5 keeps the area rule
        // out of this test.
        ids.push_back(f.add(kFighter, kCpu, {2 + k, 20}, UnitAiMode::None, Point{25, 25}));
        f.unit(ids.back()).ai.needs_transport = 1;
        f.unit(ids.back()).ai.ai_goal_area = 5;
    }
    run_unit_pass(f.w);
    // The owner list is newest first.
    for (std::size_t k = 0; k < 8; ++k) {
        // Six places are filled starting from the newest unit: ids[7] down to ids[2] are taken,
        // and ids[0] and ids[1] stay behind.
        const bool taken = k >= 2;
        EXPECT_EQ(f.unit(ids[k]).ai.waiting_for_transport, taken ? std::optional(t) : std::nullopt)
            << k;
        EXPECT_EQ(f.unit(ids[k]).next_order.has_value(), taken) << k;
    }
}

TEST(TransportMode, AnotherGoalAreaIsAssignedWithoutAnOrder) {
    PassWorld f;
    const std::uint32_t t = f.add(kTransport, kCpu, {10, 10}, UnitAiMode::Transport);
    // The order of creation matters here. The owner list is newest first, so the unit added last
    // is met first, and its goal area 5 becomes the one the transport serves.
    const std::uint32_t other = f.add(kFighter, kCpu, {3, 20}, UnitAiMode::Guard);
    const std::uint32_t first = f.add(kFighter, kCpu, {2, 20}, UnitAiMode::Guard);
    f.unit(first).ai.needs_transport = f.unit(other).ai.needs_transport = 1;
    f.unit(first).ai.ai_goal_area = 5;
    f.unit(other).ai.ai_goal_area = 6;
    run_unit_pass(f.w);
    EXPECT_EQ(f.unit(first).ai.waiting_for_transport, t);
    EXPECT_TRUE(f.unit(first).next_order.has_value());
    EXPECT_EQ(f.unit(other).ai.waiting_for_transport, t);
    EXPECT_FALSE(f.unit(other).next_order.has_value());
}

TEST(TransportMode, EmptyWithNoCandidateAndNoHallStays) {
    PassWorld f;
    const std::uint32_t t = f.add(kTransport, kCpu, {10, 10}, UnitAiMode::Transport);
    run_unit_pass(f.w);
    EXPECT_FALSE(f.unit(t).next_order.has_value());
}

TEST(TransportMode, LandingWithAndWithoutTheSearch) {
    // The value doubles as the expected number of draws: 0 lands without drawing, 1 searches and
    // takes one number from the generator.
    for (const std::uint8_t search : {0, 1}) {
        PassWorld f;
        f.w.ai_players[kCpu].params[12] = search;
        const std::uint32_t t = f.add(kTransport, kCpu, {10, 10}, UnitAiMode::Transport);
        const std::uint32_t p = f.add(kFighter, kCpu, {1, 1}, UnitAiMode::Guard, Point{20, 20});
        f.unit(p).inside = true;
        f.unit(t).passengers[0] = p;
        const Rng before = f.w.rng;
        run_unit_pass(f.w);
        EXPECT_EQ(f.w.rng, drawn(before, search)) << int{search};
        EXPECT_TRUE(f.unit(t).rule_byte_4) << int{search};
        EXPECT_TRUE(f.unit(t).next_order.has_value()) << int{search};
    }
}

TEST(TransportMode, AVanishedLastPassengerGivesTheTransportsOwnTile) {
    PassWorld f;
    const std::uint32_t t = f.add(kTransport, kCpu, {10, 10}, UnitAiMode::Transport);
    // An id that belongs to no unit stands in a later slot. The pass has to cope with the failed
    // lookup and still set rule_byte_4.
    f.unit(t).passengers[3] = 5555;
    run_unit_pass(f.w);
    EXPECT_TRUE(f.unit(t).rule_byte_4);
}

TEST(TransportMode, EscortCountIsSlotZerosByte) {
    for (const auto& [slot0, escorted] : {std::pair<std::uint8_t, bool>{0, false}, {1, true}}) {
        PassWorld f;
        // The transport's own player has 3 in both cases, so a change in the outcome can come only
        // from slot 0.
        f.w.ai_players[0].params[15] = slot0;
        f.w.ai_players[kCpu].params[15] = 3;
        const std::uint32_t t = f.add(kTransport, kCpu, {10, 10}, UnitAiMode::Transport);
        const std::uint32_t p = f.add(kFighter, kCpu, {1, 1}, UnitAiMode::Guard, Point{20, 20});
        f.unit(p).inside = true;
        f.unit(t).passengers[0] = p;
        const std::uint32_t ship = f.add(kShip, kCpu, {14, 10}, UnitAiMode::SeaPatrol);
        f.unit(ship).order = Order::of_unit(OrderKind::AttackUnit, 1);  // busy: not patrolling
        run_unit_pass(f.w);
        EXPECT_EQ(f.unit(ship).ai.ai_mode == UnitAiMode::Escort, escorted) << int{slot0};
    }
}

// One flyer is idle and one busy. A total of two draws therefore shows both that the idle one uses
// two and that the busy one uses none.
TEST(RoamMode, TwoDrawsPerIdleFlyer) {
    PassWorld f;
    const std::uint32_t idle = f.add(kFlyer, kCpu, {10, 10}, UnitAiMode::Roam);
    const std::uint32_t busy = f.add(kFlyer, kCpu, {12, 10}, UnitAiMode::Roam);
    f.busy(busy, idle);
    const Rng before = f.w.rng;
    run_unit_pass(f.w);
    EXPECT_EQ(f.w.rng, drawn(before, 2));
    EXPECT_TRUE(f.unit(idle).next_order.has_value());
    EXPECT_FALSE(f.unit(busy).next_order.has_value());
}

// The ship stands one tile from the corner, so the patrol point up and left of it ends at (0, 0).
// Its own tile becomes the goal and the first patrol point.
TEST(SeaPatrolMode, FallbackUpAndLeftOfTheReference) {
    PassWorld f;
    const std::uint32_t ship = f.add(kShip, kCpu, {1, 1}, UnitAiMode::SeaPatrol);
    const Rng before = f.w.rng;
    run_unit_pass(f.w);
    EXPECT_EQ(f.w.rng, drawn(before, 2));
    EXPECT_EQ(f.unit(ship).next_order, Order::patrol({1, 1}, {0, 0}));
    EXPECT_EQ(f.unit(ship).ai.ai_goal, (Point{1, 1}));
}

TEST(SeaPatrolMode, ToTheNearestOilPatchWithoutDraws) {
    PassWorld f;
    f.w.unit_types[93].flags = udta::kFlagOilPatch;
    f.w.unit_types[93].size_w = f.w.unit_types[93].size_h = 1;
    const std::uint32_t ship = f.add(kShip, kCpu, {10, 10}, UnitAiMode::SeaPatrol);
    // The patches lie 15 and 4 tiles away. The patrol runs from the ship's tile to the nearer one,
    // and with a patch to go to no random point is needed.
    add_unit(f.w, 93, world::kNeutralSlot, 25, 25);
    add_unit(f.w, 93, world::kNeutralSlot, 14, 12);
    const Rng before = f.w.rng;
    run_unit_pass(f.w);
    EXPECT_EQ(f.w.rng, before);
    EXPECT_EQ(f.unit(ship).next_order, Order::patrol({10, 10}, {14, 12}));
}

// Flyers in Roam mode make a sensitive probe: handling an idle one costs two draws, so an
// unchanged generator shows that the person's and the dying flyer were skipped.
TEST(UnitPass, SkipsPeopleDyingCarriersAndUnitsWithoutAMode) {
    PassWorld f;
    const std::uint32_t person = f.add(kFlyer, kPerson, {10, 10}, UnitAiMode::Roam);
    const std::uint32_t dying = f.add(kFlyer, kCpu, {12, 10}, UnitAiMode::Roam);
    f.unit(dying).dying = true;
    const std::uint32_t none = f.add(kFlyer, kCpu, {14, 10}, UnitAiMode::None);
    const Rng before = f.w.rng;
    run_unit_pass(f.w);
    EXPECT_EQ(f.w.rng, before);
    for (const std::uint32_t id : {person, dying, none})
        EXPECT_FALSE(f.unit(id).next_order.has_value()) << id;
}

// The pass must depend on nothing but the world it is given, so two equal copies have to end equal
// in every compared field. Four kinds of units are mixed so that several modes run in one pass.
TEST(UnitPass, RunTwiceOnCopiesGivesTheSameWorld) {
    PassWorld f;
    for (std::int32_t k = 0; k < 6; ++k) {
        f.add(kFlyer, kCpu, {2 + 3 * k, 4}, UnitAiMode::Roam);
        f.add(kShip, kCpu, {2 + 3 * k, 12}, UnitAiMode::SeaPatrol);
        f.add(kFighter, kCpu, {2 + 3 * k, 20}, UnitAiMode::Guard, Point{30, 30});
        f.add(kFighter, kCpu, {2 + 3 * k, 24}, UnitAiMode::Wave, Point{30, 2});
    }
    World a = f.w;
    World b = f.w;
    run_unit_pass(a);
    run_unit_pass(b);
    EXPECT_EQ(a.rng, b.rng);
    // Guards against an empty success: if the pass did nothing, the two copies would match as
    // well.
    EXPECT_NE(a.rng, f.w.rng);
    EXPECT_TRUE(a == b);
}

}  // namespace
}  // namespace kh::attack_ai

/*
 * Checks movement on tiny text maps, where a path can be counted tile by tile. The usual pattern
 * is to place units by id, write the order, path, animation or link fields straight into them,
 * call a movement function, and read back both its result and what it left in the unit, the
 * occupant grids and the sound events. No tick loop runs, so `anim_wait` is only a value to
 * compare: consecutive calls take effect at once even while the unit is set to wait. Where a test
 * makes several calls, the later ones depend on the state the earlier ones left. The line walks
 * are also compared with a slow tile-by-tile walk over random far ends.
 */
#include "sim/movement.h"

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "sim/path.h"
#include "sim/sound.h"
#include "sim/world/rng.h"
#include "testkit/ascii_world.h"
#include "testkit/script_bytes.h"

namespace kh::movement {
namespace {

using testkit::ascii_world;
using testkit::index_of;
using testkit::place;
using testkit::unit_of;
using world::Layer;
using world::Order;
using world::OrderKind;
using world::Unit;
using world::World;

using Rows = std::vector<std::string_view>;

// Leaves `rect` empty, which is harmless with kind 0: the search then ends in the 3 × 3 around
// `goal` and does not need the box.
MoveGoal goal_at(Point p, std::int32_t range = 0, bool exact = false) {
    return {.kind = 0, .rect = {}, .goal = p, .range = range, .exact = exact};
}

// Looks the index up from the id on every call, so tests can hold on to ids alone. Passing false
// for `restart_walk` matters to the animation tests: a unit that is already walking keeps its
// running animation.
std::uint8_t step(World& w, std::uint32_t id, const MoveGoal& goal) {
    return move_step(w, index_of(w, id), goal, false);
}

// Build goes through its factory, while the other kinds get nothing but their tag and keep a
// default payload. That is enough for code that looks at the kind alone; a test that depends on an
// order's target should build the order properly.
Order of_kind(OrderKind kind) {
    if (kind == OrderKind::Build) return Order::build(58, {0, 0}, std::nullopt);
    Order o;
    o.tag = Order::tag_of(kind);
    return o;
}

// Arrival means distance <= range, plus one tile for sea and air units unless the goal is exact or
// the order is Build, SailToUnload or FindLanding. For example, a sea unit with range 1 arrives at
// distance 2 (2 <= 1 + 1), while a ground unit with range 0 does not at distance 1. `exact`
// removes just the extra tile, so range 2 still accepts distance 2.
TEST(MoveStep, ArrivalTolerance) {
    struct Case {
        const char* name;
        Layer layer;
        bool exact;
        OrderKind order;
        std::int32_t range;
        std::int32_t distance;
        bool arrived;
    };
    const Case cases[] = {
        {"ground, range 0, one away", Layer::Ground, false, OrderKind::Move, 0, 1, false},
        {"ground, range 1", Layer::Ground, false, OrderKind::Move, 1, 1, true},
        {"ground, on the goal", Layer::Ground, false, OrderKind::Move, 0, 0, true},
        {"air gets a tile more", Layer::Air, false, OrderKind::Move, 0, 1, true},
        {"air, two away", Layer::Air, false, OrderKind::Move, 0, 2, false},
        {"air, exact", Layer::Air, true, OrderKind::Move, 0, 1, false},
        {"air, building", Layer::Air, false, OrderKind::Build, 0, 1, false},
        {"sea gets a tile more", Layer::Sea, false, OrderKind::Move, 1, 2, true},
        {"sea, sailing to unload", Layer::Sea, false, OrderKind::SailToUnload, 0, 1, false},
        {"sea, finding a landing", Layer::Sea, false, OrderKind::FindLanding, 0, 1, false},
        {"sea, exact, in range", Layer::Sea, true, OrderKind::Move, 2, 2, true},
    };
    for (const Case& c : cases) {
        World w = ascii_world(Rows{"......", "......"});
        // The same walker serves all rows; its layer is overwritten below, which is what the
        // tolerance depends on.
        const auto id = place(w, testkit::kWalker, 0, 0, 0);
        Unit& u = unit_of(w, id);
        u.layer = c.layer;
        u.order = of_kind(c.order);
        // Seeds a stored path so that finding it empty after arrival proves that arrival dropped
        // it. Without the seed the check would pass on a unit that never had a path.
        u.path_points = {{4, 1}};
        const std::uint8_t r = step(w, id, goal_at({c.distance, 0}, c.range, c.exact));
        // Compares with `kArrived` alone: a row that has not arrived may move, wait or find no
        // path.
        EXPECT_EQ(r == kArrived, c.arrived) << c.name;
        if (c.arrived) {
            EXPECT_TRUE(u.path_points.empty()) << c.name;
        }
    }
}

// The plan from (0,0) to (3,2) is (1,1), (2,2), (3,2). The first tile is consumed by the step
// itself, which leaves two stored. The step goes one right and one down, hence facing 3, between 2
// for right and 4 for down.
TEST(MoveStep, StepsOneTileFacingItAndMovesTheOccupant) {
    World w = ascii_world(Rows{"....", "....", "...."});
    const auto id = place(w, testkit::kWalker, 0, 0, 0);
    const Unit& u = unit_of(w, id);
    EXPECT_EQ(step(w, id, goal_at({3, 2})), kMoved);
    EXPECT_EQ(u.tile, (Point{1, 1}));
    EXPECT_EQ(u.facing, 3);
    EXPECT_EQ(u.anim_stage, 3);
    EXPECT_EQ(u.path_points, (std::vector<Point>{{2, 2}, {3, 2}}));
    // The occupant grid and the unit bit of the flag word have to move together. `is_blocked`
    // ignores the bit only where the grid records a unit, so a bit left behind on (0,0) would
    // block that tile for good.
    EXPECT_EQ(w.ground_occupants[w.terrain.index(1, 1)], id);
    EXPECT_FALSE(w.ground_occupants[w.terrain.index(0, 0)]);
    EXPECT_EQ(w.terrain.flags_at(0, 0) & terrain::kGroundUnit, 0);
    EXPECT_NE(w.terrain.flags_at(1, 1) & terrain::kGroundUnit, 0);
}

// The first stored tile is the one the unit stands on, so the step has no direction to derive a
// facing from and ends with 4. It still counts as a move and returns `kMoved`, although the tile
// stays the same.
TEST(MoveStep, AStepOntoItsOwnTileFacesSouth) {
    World w = ascii_world(Rows{"....", "...."});
    const auto id = place(w, testkit::kWalker, 0, 1, 0);
    Unit& u = unit_of(w, id);
    u.path_points = {{1, 0}, {2, 0}};
    EXPECT_EQ(step(w, id, goal_at({3, 0})), kMoved);
    EXPECT_EQ(u.tile, (Point{1, 0}));
    EXPECT_EQ(u.facing, 4);
}

// The ship moves two tiles per step, so it can only stand on even coordinates. The odd goal (5,7)
// is rounded down to (4,6) before planning; the first step reaches (2,2) and the two remaining
// tiles are even as well.
TEST(MoveStep, EvenGridUnitsPlanTowardTheRoundedGoal) {
    const Rows sea(8, "~~~~~~~~");
    const std::uint8_t even[] = {testkit::kShip};
    World w = ascii_world(sea, even);
    const auto id = place(w, testkit::kShip, 0, 0, 0);
    const Unit& u = unit_of(w, id);
    EXPECT_EQ(step(w, id, goal_at({5, 7})), kMoved);
    // The line to (4, 6) at two tiles a code: 3, 4, 3.
    EXPECT_EQ(u.tile, (Point{2, 2}));
    EXPECT_EQ(u.path_points, (std::vector<Point>{{2, 4}, {4, 6}}));
}

TEST(MoveStep, RefusedStepsRunTheBlockedCounter) {
    // A friend walks toward the mover: the plan crosses it, the step is refused each time.
    World w = ascii_world(Rows{"...."});
    const auto mover = place(w, testkit::kWalker, 0, 0, 0);
    const auto other = place(w, testkit::kWalker, 0, 1, 0);
    unit_of(w, other).anim_stage = 3;
    // The friend's next tile is the mover's own, so waiting for it cannot help. Because it is
    // walking, the planner still counts its tile as crossable, and the single-row map offers no
    // way round. Nothing moves the friend between calls, so every refusal has the same cause.
    unit_of(w, other).path_points = {{0, 0}};
    Unit& u = unit_of(w, mover);
    u.order = Order::move({3, 0}, std::nullopt);
    // The waits grow with the count: refusals 1 to 7 wait 1 tick, 8 to 15 wait 15. The 15th also
    // puts Stand into the follow-up slot and sets the count back to 0, so the 16th is treated like
    // the first. The path is dropped on the early refusals, which makes the next call plan again.
    for (int refusal = 1; refusal <= 16; ++refusal) {
        ASSERT_EQ(step(w, mover, goal_at({3, 0})), kWaiting) << refusal;
        if (refusal <= 7) {
            EXPECT_EQ(u.anim_wait, 1) << refusal;
            EXPECT_TRUE(u.path_points.empty()) << refusal;
        } else if (refusal <= 14) {
            EXPECT_EQ(u.anim_wait, 15) << refusal;
            EXPECT_TRUE(u.path_points.empty()) << refusal;
        } else if (refusal == 15) {
            EXPECT_EQ(u.anim_wait, 15);
            EXPECT_EQ(u.next_order, Order::stand()) << "the order ends";
        } else {
            EXPECT_EQ(u.anim_wait, 1) << "counting starts again";
        }
        // `rule_word` holds the blocked count. It reads 14 after the 14th refusal, 0 after the
        // 15th and 1 after the 16th.
        EXPECT_EQ(u.rule_word, refusal % 15) << refusal;
        EXPECT_EQ(u.anim_stage, 3);
        EXPECT_EQ(u.tile, (Point{0, 0}));
    }
}

TEST(MoveStep, WaitsBehindAnAllyThatMovesOn) {
    World w = ascii_world(Rows{"....", "...."});
    // Bit n of `allies` stands for player n. Setting player 1's bit for player 0, the mover's
    // owner, is enough for the mover to treat the other unit as a friend.
    w.players[0].allies |= 1 << 1;
    const auto mover = place(w, testkit::kWalker, 0, 0, 0);
    const auto ally = place(w, testkit::kWalker, 1, 1, 0);
    unit_of(w, ally).anim_stage = 3;
    // The ally is heading for (1,1), away from the mover, so its tile will soon be free. The mover
    // therefore keeps the whole path, including the refused tile, and waits 15 ticks instead of
    // planning again at once.
    unit_of(w, ally).path_points = {{1, 1}};
    const Unit& u = unit_of(w, mover);
    EXPECT_EQ(step(w, mover, goal_at({3, 0})), kWaiting);
    EXPECT_EQ(u.anim_wait, 15);
    EXPECT_EQ(u.path_points, (std::vector<Point>{{1, 0}, {2, 0}, {3, 0}})) << "the path is kept";
}

// Each unit's next tile is the one the other stands on, so neither may wait for the other with its
// path kept, or both would stand there forever. When `b` steps, `a` has already lost its path and
// has a blocked count of 1, and `b` must still end in the same state.
TEST(MoveStep, UnitsMeetingHeadOnDropTheirPaths) {
    World w = ascii_world(Rows{"...."});
    const auto a = place(w, testkit::kWalker, 0, 1, 0);
    const auto b = place(w, testkit::kWalker, 0, 2, 0);
    for (const auto& [id, path] : {std::pair{a, std::vector<Point>{{2, 0}, {3, 0}}},
                                   std::pair{b, std::vector<Point>{{1, 0}, {0, 0}}}}) {
        unit_of(w, id).anim_stage = 3;
        unit_of(w, id).path_points = path;
    }
    EXPECT_EQ(step(w, a, goal_at({3, 0})), kWaiting);
    EXPECT_EQ(step(w, b, goal_at({0, 0})), kWaiting);
    for (const auto id : {a, b}) {
        const Unit& u = unit_of(w, id);
        EXPECT_TRUE(u.path_points.empty());
        EXPECT_EQ(u.anim_wait, 1);
        EXPECT_EQ(u.rule_word, 1);
    }
}

// A computer unit plans with the wall bit removed but steps with it set. Its plan runs through
// (2,0), the first call reaches (1,0), and the second meets the wall. The unit then drops its path
// and gets AttackWall on that tile as its follow-up order, with a wait of 1 tick so that it starts
// soon.
TEST(MoveStep, ComputerUnitsAttackTheWallsTheyMeet) {
    World w = ascii_world(Rows{"..W.."});
    const auto computer = place(w, testkit::kWalker, 1, 0, 0);
    EXPECT_EQ(step(w, computer, goal_at({4, 0})), kMoved) << "its plan goes through the wall";
    EXPECT_EQ(step(w, computer, goal_at({4, 0})), kWaiting);
    const Unit& c = unit_of(w, computer);
    EXPECT_EQ(c.next_order, Order::of_tile(OrderKind::AttackWall, {2, 0}));
    EXPECT_TRUE(c.path_points.empty());
    EXPECT_EQ(c.anim_wait, 1);

    // A person's unit in the same place waits and plans again.
    World p = ascii_world(Rows{"..W.."});
    const auto person = place(p, testkit::kWalker, 0, 1, 0);
    // The path through the wall is written by hand, since a person's unit plans with the wall bit
    // and would not produce it. This brings the unit to the same refused step as the computer's.
    unit_of(p, person).path_points = {{2, 0}, {3, 0}};
    EXPECT_EQ(step(p, person, goal_at({4, 0})), kWaiting);
    EXPECT_FALSE(unit_of(p, person).next_order);
    EXPECT_TRUE(unit_of(p, person).path_points.empty());

    // A computer's unit fighting back or invisible leaves the wall alone.
    World q = ascii_world(Rows{"..W.."});
    const auto hiding = place(q, testkit::kWalker, 1, 1, 0);
    // A nonzero timer keeps the wall bit in the plan mask, and the refused step also leaves the
    // wall alone, so no follow-up order appears.
    unit_of(q, hiding).invisibility_timer = 5;
    unit_of(q, hiding).path_points = {{2, 0}};
    EXPECT_EQ(step(q, hiding, goal_at({4, 0})), kWaiting);
    EXPECT_FALSE(unit_of(q, hiding).next_order);
}

// The unit stands on (1,0) before the obstacle at (2,0), with a remembered attacker. With the goal
// at distance 1 it gives up: a follow-up order is set and the stored path stays. At distance 2 the
// refusal is handled the other way round, with the path dropped and no follow-up order. The path
// check is therefore the inverse of `gives_up`.
TEST(MoveStep, NearTheGoalWithAnAttackerItGivesUp) {
    struct Case {
        const char* name;
        Point goal;
        bool gives_up;
    };
    for (const Case& c : {Case{"near", {2, 0}, true}, Case{"far", {3, 0}, false}}) {
        World w = ascii_world(Rows{"..#."});
        const auto id = place(w, testkit::kWalker, 0, 1, 0);
        const auto enemy = place(w, testkit::kWalker, 1, 0, 0);
        Unit& u = unit_of(w, id);
        u.order = Order::move(c.goal, std::nullopt);
        w.units.set_link(u, enemy);
        u.path_points = {{2, 0}};
        EXPECT_EQ(step(w, id, goal_at(c.goal)), kWaiting) << c.name;
        EXPECT_EQ(u.next_order.has_value(), c.gives_up) << c.name;
        EXPECT_EQ(u.path_points.empty(), !c.gives_up) << c.name;
    }
}

// The unit's tile is walled in on all eight sides. `move_step` only reports `kNoPath` and leaves
// the Move order in place, so a caller that uses it directly must deal with the failure.
// `move_or_stop` returns the same result but has turned the order into Stand.
TEST(MoveStep, AnEnclosedUnitHasNoPath) {
    World w = ascii_world(Rows{"###..", "#.#..", "###.."});
    const auto id = place(w, testkit::kWalker, 0, 1, 1);
    Unit& u = unit_of(w, id);
    u.order = Order::move({4, 1}, std::nullopt);
    EXPECT_EQ(step(w, id, goal_at({4, 1})), kNoPath);
    EXPECT_TRUE(u.path_points.empty());
    EXPECT_EQ(u.order.kind(), OrderKind::Move);
    EXPECT_EQ(move_or_stop(w, index_of(w, id), goal_at({4, 1})), kNoPath);
    EXPECT_EQ(u.order.kind(), OrderKind::Stand);
}

TEST(MoveStep, AnUnseenAttackerIsForgotten) {
    World w = ascii_world(Rows{"...."});
    const auto id = place(w, testkit::kWalker, 0, 0, 0);
    const auto enemy = place(w, testkit::kWalker, 1, 3, 0);
    Unit& u = unit_of(w, id);
    w.units.set_link(u, enemy);
    step(w, id, goal_at({2, 0}));
    EXPECT_EQ(u.linked_unit, enemy) << "seen";
    // `seen_by` has one bit per player: 0b10 keeps player 1, the owner, and clears player 0. The
    // link goes during the next step although the enemy still exists and has not moved.
    unit_of(w, enemy).seen_by = 0b10;
    step(w, id, goal_at({2, 0}));
    EXPECT_FALSE(u.linked_unit) << "player 0 no longer sees it";
}

// For a Move order the tile stepped onto decides whether there is a sound; for FindLanding it is
// the tile just left. Hence FindLanding from (1,0) onto the coast at (2,0) is silent, and the step
// from (2,0) to (3,0) sounds. The event carries the new tile in both cases.
TEST(MoveStep, ATransportLandingOnACoastSounds) {
    struct Case {
        const char* name;
        std::uint8_t type;
        OrderKind order;
        Point from;
        Point to;
        bool sound;
    };
    const Case cases[] = {
        {"onto the coast", testkit::kTransport, OrderKind::Move, {1, 0}, {2, 0}, true},
        {"a ship without passengers", testkit::kShip, OrderKind::Move, {1, 0}, {2, 0}, false},
        {"finding a landing hears the old tile",
         testkit::kTransport,
         OrderKind::FindLanding,
         {1, 0},
         {2, 0},
         false},
        {"finding a landing off the coast",
         testkit::kTransport,
         OrderKind::FindLanding,
         {2, 0},
         {3, 0},
         true},
    };
    for (const Case& c : cases) {
        World w = ascii_world(Rows{"~~,~"});
        const auto id = place(w, c.type, 0, c.from.x, c.from.y);
        Unit& u = unit_of(w, id);
        u.landing = true;
        u.order = of_kind(c.order);
        u.path_points = {c.to};
        // `exact` takes away the extra tile sea units get, so a row cannot end as an arrival
        // before it has made its step.
        ASSERT_EQ(step(w, id, goal_at({3, 0}, 0, true)), kMoved) << c.name;
        const auto events = w.take_sound_events();
        if (!c.sound) {
            EXPECT_TRUE(events.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(events.size(), 1u) << c.name;
        EXPECT_EQ(events[0], (world::SoundEvent{.kind = world::SoundEvent::Unit,
                                                .hidden = false,
                                                .unseen = true,
                                                .x = c.to.x,
                                                .y = c.to.y,
                                                .sound = sound::kCoastStep}))
            << c.name;
    }
}

// A walk animation that moves 2 pixels, reaches its sound op and waits 4 ticks.
TEST(SetAnimation, RunsTheFirstStepAtOnce) {
    testkit::ScriptBytes bytes;
    // The script is five bytes long. `anim_pos` at `walk + 5` below shows that the call which
    // started the animation ran all of it, up to and including the wait.
    const std::uint16_t walk = bytes.add_ops({5, 2, 10, 1, 4});
    bytes.set_animation(testkit::kWalker, 3, walk);
    World w = ascii_world(Rows{"....", "...."});
    w.scripts =
        std::make_shared<const script::UnitScripts>(*script::UnitScripts::parse(bytes.bytes()));
    const auto id = place(w, testkit::kWalker, 0, 0, 0);
    Unit& u = unit_of(w, id);
    w.view.live_refs[id] = {0, testkit::kWalker};  // an armed weapon sound
    EXPECT_EQ(step(w, id, goal_at({3, 0})), kMoved);
    EXPECT_EQ(u.facing, 2);
    EXPECT_EQ(u.anim_stage, 3);
    EXPECT_EQ(u.anim_pos, walk + 5);
    EXPECT_EQ(u.anim_wait, 4);
    EXPECT_EQ(u.pixel, (Point{2, 0})) << "the tile changes at once, the pixels catch up";
    const auto events = w.take_sound_events();
    ASSERT_EQ(events.size(), 1u);
    // The sound value packs the unit type from bit 8 and the unit id from bit 32. Both are widened
    // to 64 bits before the shift, because shifting a 32-bit value by 32 is undefined.
    EXPECT_EQ(events[0].sound,
              sound::kWeaponSound | std::uint64_t{testkit::kWalker} << 8 | std::uint64_t{id} << 32);
    // Playing the sound uses up the entry, so the same armed sound is not played twice.
    EXPECT_TRUE(w.view.live_refs.empty());
    // Already walking: the next step does not start the animation again.
    u.anim_wait = 3;
    // The 3 written just before is a marker: a restarted animation would set the wait back to 4
    // and move the pixels on to 4. Both stay put although the tile changes again.
    EXPECT_EQ(step(w, id, goal_at({3, 0})), kMoved);
    EXPECT_EQ(u.anim_wait, 3);
    EXPECT_EQ(u.pixel, (Point{2, 0}));
}

// The plan mask differs from the step mask only by the wall bit: 0x09ce without 0x0004 is 0x09ca.
// The landing, sea and air masks do not contain that bit, so planning and stepping agree there
// even for a computer's unit.
TEST(Masks, StepAndPlan) {
    struct Case {
        const char* name;
        std::uint8_t owner;
        Layer layer;
        bool landing;
        bool attacked;
        std::uint16_t invisible;
        std::uint16_t step, plan;
    };
    const Case cases[] = {
        {"a person's land unit", 0, Layer::Ground, false, false, 0, 0x09ce, 0x09ce},
        {"a computer's plans through walls", 1, Layer::Ground, false, false, 0, 0x09ce, 0x09ca},
        {"unless attacked", 1, Layer::Ground, false, true, 0, 0x09ce, 0x09ce},
        {"or invisible", 1, Layer::Ground, false, false, 9, 0x09ce, 0x09ce},
        {"landing", 1, Layer::Sea, true, false, 0, 0x0901, 0x0901},
        {"sea", 1, Layer::Sea, false, false, 0, 0x0903, 0x0903},
        {"air", 0, Layer::Air, false, false, 0, 0x0200, 0x0200},
        {"an owner past the slots is no person", 40, Layer::Ground, false, false, 0, 0x09ce,
         0x09ca},
    };
    World w = ascii_world(Rows{".."});
    const auto id = place(w, testkit::kWalker, 0, 0, 0);
    for (const Case& c : cases) {
        Unit& held = unit_of(w, id);
        if (c.attacked) {
            w.units.set_link(held, id);
        } else {
            // The rows share one world, so the link has to be removed again. Otherwise the row for
            // the invisible unit would keep its wall bit because of the attacker left by the row
            // before it, and would prove nothing.
            held.linked_unit.reset();
        }
        // Owner, layer and the other fields are changed on a copy, which leaves the unit in the
        // world as it was placed. The link is copied along, so it must be set before this line.
        Unit u = held;
        u.owner = c.owner;
        u.layer = c.layer;
        u.landing = c.landing;
        u.invisibility_timer = c.invisible;
        EXPECT_EQ(step_mask(u), c.step) << c.name;
        EXPECT_EQ(plan_mask(w, u), c.plan) << c.name;
    }
}

TEST(IsBlocked, UnitBitsCountOnlyWhereNoUnitIsRecorded) {
    World w = ascii_world(Rows{"...", "..."});
    const auto id = place(w, testkit::kWalker, 0, 0, 0);
    EXPECT_FALSE(is_blocked(w, kGroundMask, 0, 0)) << "its unit is judged apart";
    w.terrain.set_flags(1, 0, terrain::kGroundUnit);
    EXPECT_TRUE(is_blocked(w, kGroundMask, 1, 0)) << "a unit bit without a unit";
    w.terrain.set_flags(2, 0, terrain::kAirUnit);
    EXPECT_TRUE(is_blocked(w, kAirMask, 2, 0));
    // Recording a unit in the air grid takes the air bit out of the test, so the same tile and
    // mask that blocked just before no longer do. Whether the mover may cross is then a matter for
    // `occupant_gives_way`.
    w.air_occupants[w.terrain.index(2, 0)] = id;
    EXPECT_FALSE(is_blocked(w, kAirMask, 2, 0));
    EXPECT_TRUE(is_blocked(w, kGroundMask, -1, 0));
    EXPECT_TRUE(is_blocked(w, 0, 3, 0)) << "off the map, whatever the mask";
    // The tile is plain land, so with the land bit taken out of the sea mask nothing is left to
    // block it. Together with the next line this shows that the land bit alone stops ships.
    EXPECT_FALSE(is_blocked(w, kSeaMask & ~terrain::kLand, 1, 1));
    EXPECT_TRUE(is_blocked(w, kSeaMask, 1, 1)) << "land blocks ships";
}

// The friend rows vary one property at a time: walking or holding a follow-up order gives way,
// while a blocked count, the Held state or flying above a ground mover does not. In the enemy rows
// the mover decides: Stand pushes through, except for workers and type 14, and AttackMove does so
// only under the enhanced rules.
TEST(OccupantGivesWay, Rules) {
    struct Case {
        const char* name;
        std::uint8_t occupant_owner;
        std::uint8_t occupant_anim;
        std::uint16_t occupant_blocked;
        bool occupant_flies;
        bool follow_up_given;
        world::AnimState state;
        std::uint8_t mover_type;
        OrderKind mover_order;
        bool enhanced;
        bool gives_way;
    };
    using world::AnimState;
    constexpr auto W = testkit::kWalker;
    const Case cases[] = {
        {"a friend walking", 0, 3, 0, false, false, AnimState::Free, W, OrderKind::Move, true,
         true},
        {"a friend walking, blocked", 0, 3, 1, false, false, AnimState::Free, W, OrderKind::Move,
         true, false},
        {"a friend standing", 0, 2, 0, false, false, AnimState::Free, W, OrderKind::Move, true,
         false},
        {"a friend given an order", 0, 2, 0, false, true, AnimState::Free, W, OrderKind::Move, true,
         true},
        {"a friend walking, held", 0, 3, 0, false, false, AnimState::Held, W, OrderKind::Move, true,
         false},
        {"an ally walking", 2, 3, 0, false, false, AnimState::Free, W, OrderKind::Move, true, true},
        {"a friend flying", 0, 3, 0, true, false, AnimState::Free, W, OrderKind::Move, true, false},
        {"an enemy, the mover standing", 1, 2, 0, false, false, AnimState::Free, W,
         OrderKind::Stand, true, true},
        {"an enemy, the mover moving", 1, 2, 0, false, false, AnimState::Free, W, OrderKind::Move,
         true, false},
        {"an enemy, a worker standing", 1, 2, 0, false, false, AnimState::Free, testkit::kWorker,
         OrderKind::Stand, true, false},
        {"an enemy, a demolition unit", 1, 2, 0, false, false, AnimState::Free, 14,
         OrderKind::Stand, true, false},
        {"an enemy, attack-move, Enhanced", 1, 2, 0, false, false, AnimState::Free, W,
         OrderKind::AttackMove, true, true},
        {"an enemy, attack-move, Classic", 1, 2, 0, false, false, AnimState::Free, W,
         OrderKind::AttackMove, false, false},
    };
    for (const Case& c : cases) {
        World w = ascii_world(Rows{"...."});
        // Assigned rather than added, so player 2 is the only ally and player 1 is an enemy. Bit 0
        // is clear too, yet the rows with owner 0 count as friends: a player's own units need no
        // bit in the mask.
        w.players[0].allies = 1 << 2;
        w.rules.enhanced = c.enhanced;
        const auto mover = place(w, c.mover_type, 0, 0, 0);
        const auto other = place(w, W, c.occupant_owner, 1, 0);
        Unit& o = unit_of(w, other);
        o.anim_stage = c.occupant_anim;
        o.rule_word = c.occupant_blocked;
        o.anim_state = c.state;
        if (c.occupant_flies) o.layer = Layer::Air;
        if (c.follow_up_given) {
            // The order and `rule_byte_5` are set together to mark a follow-up that was just
            // given. The occupant still shows the standing animation, so this alone makes it count
            // as about to move on.
            o.next_order = Order::stand();
            o.rule_byte_5 = 1;
        }
        unit_of(w, mover).order = of_kind(c.mover_order);
        EXPECT_EQ(occupant_gives_way(w, unit_of(w, mover), other), c.gives_way) << c.name;
    }
}

TEST(OccupantGivesWay, VanishedUnitsAndLiveAttackers) {
    World w = ascii_world(Rows{"...."});
    const auto mover = place(w, testkit::kWalker, 0, 0, 0);
    const auto enemy = place(w, testkit::kWalker, 1, 1, 0);
    const auto attacker = place(w, testkit::kWalker, 1, 3, 0);
    Unit& m = unit_of(w, mover);
    EXPECT_TRUE(occupant_gives_way(w, m, 9999)) << "no such unit";
    // A live attacker stops the mover from pushing through a different enemy. A link to a dying or
    // missing unit counts as no attacker, so stale ids in the link do no harm here.
    w.units.set_link(m, attacker);
    EXPECT_FALSE(occupant_gives_way(w, m, enemy)) << "busy with an attacker";
    unit_of(w, attacker).dying = true;
    EXPECT_TRUE(occupant_gives_way(w, m, enemy)) << "the attacker is dying";
    w.units.set_link(m, 9999);
    EXPECT_TRUE(occupant_gives_way(w, m, enemy)) << "the attacker is gone";
}

// The footprint covers 10 to 13 on both axes and its middle is 10 + 4 / 2 = 12. For (12,20), x
// lies inside and gives 12, y lies beyond and gives the far edge 13. A coordinate exactly on an
// edge stays there: (13,10) maps to itself, not to the middle. With size 1 both edges are the same
// tile.
TEST(FootprintPoint, Examples) {
    Unit u;
    u.tile = {10, 10};
    u.width = u.height = 4;
    EXPECT_EQ(footprint_point(12, 20, u), (Point{12, 13}));
    EXPECT_EQ(footprint_point(5, 11, u), (Point{10, 12}));
    EXPECT_EQ(footprint_point(11, 12, u), (Point{12, 12})) << "inside: the middle";
    EXPECT_EQ(footprint_point(13, 10, u), (Point{13, 10}));
    u.width = u.height = 1;
    EXPECT_EQ(footprint_point(0, 30, u), (Point{10, 10}));
}

// The hall covers (5,4) to (7,6); the walker at (0,7) is left of it and below it, which gives the
// near x and far y, (5,6). The dock covers (3,1) to (5,3), with its upper corners on water and its
// lower ones on land. Of the two land corners, (5,3) is tried before (3,3).
TEST(ApproachPoint, ByTheKindOfTarget) {
    World w = ascii_world(Rows{"~~~~~~~~", "~~~~~~~~", "........", "........", "........",
                               "........", "........", "........"});
    const auto walker = place(w, testkit::kWalker, 0, 0, 7);
    const auto ship = place(w, testkit::kShip, 0, 0, 0);
    const auto target = place(w, testkit::kWalker, 1, 6, 7);
    const auto hall = place(w, testkit::kHall, 1, 5, 4);
    const auto dock = place(w, testkit::kDock, 1, 3, 1);
    const Unit& wk = unit_of(w, walker);
    EXPECT_EQ(approach_point(w, wk, unit_of(w, target)), (Point{6, 7})) << "a unit's tile";
    EXPECT_EQ(approach_point(w, wk, unit_of(w, hall)), (Point{5, 6})) << "the facing side";
    EXPECT_EQ(approach_point(w, wk, unit_of(w, dock)), (Point{5, 3}))
        << "a shore building's first corner in the mover's area";
    EXPECT_EQ(approach_point(w, unit_of(w, ship), unit_of(w, dock)), (Point{3, 1}))
        << "ships take the facing side";
}

TEST(EdgeWalks, BackFromTheFarEnd) {
    World w = ascii_world(Rows{".~...", "...##"});
    const std::optional<std::uint16_t> water = terrain::kWaterArea;
    // The walk looks at 4, 3, 2 and then 1, which is water, and returns the tile looked at just
    // before it, (2,0). The start is never looked at, so the walks from (2,0) below end at (3,0)
    // when nothing passes.
    EXPECT_EQ(edge_before_area(w, {0, 0}, {4, 0}, water, false), (Point{2, 0}));
    EXPECT_EQ(edge_before_area(w, {0, 0}, {1, 0}, water, false), (Point{1, 0})) << "the far end";
    EXPECT_EQ(edge_before_area(w, {2, 0}, {4, 0}, water, true), (Point{3, 0})) << "keep the last";
    EXPECT_EQ(edge_before_area(w, {2, 0}, {4, 0}, water, false), (Point{4, 0}));
    // Without an area even the water at (1,0) fails the test, so the walk runs to its end and
    // returns the last tile looked at.
    EXPECT_EQ(edge_before_area(w, {0, 0}, {4, 0}, std::nullopt, true), (Point{1, 0}));
    EXPECT_EQ(edge_before_area(w, {3, 3}, {3, 3}, water, true), (Point{3, 3})) << "no codes";

    const OpenFilter land{kGroundMask, false, terrain::kLandArea};
    EXPECT_EQ(edge_before_open(w, {0, 1}, {4, 1}, land, false), (Point{3, 1}));
    EXPECT_EQ(edge_before_open(w, {0, 1}, {2, 1}, land, false), (Point{2, 1}));
    const OpenFilter nowhere{kGroundMask, false, std::nullopt};
    EXPECT_EQ(edge_before_open(w, {0, 1}, {4, 1}, nowhere, true), (Point{1, 1}));
    EXPECT_EQ(edge_before_open(w, {0, 1}, {4, 1}, nowhere, false), (Point{4, 1}));
    // A flyer needs no area, only a tile free of its mask bits, so the far end passes itself.
    const OpenFilter flying{kAirMask, true, std::nullopt};
    EXPECT_EQ(edge_before_open(w, {0, 0}, {4, 0}, flying, false), (Point{4, 0}));
}

// The walk as stated, tile by tile, beside the one that steps over the tiles off the map.
Point naive_edge(const World& w, Point from, Point to, std::optional<std::uint16_t> area,
                 bool keep_last) {
    const terrain::Terrain& t = w.terrain;
    const path::Codes codes = path::line_codes(from.x, from.y, to.x, to.y, 1);
    Point at = to;
    Point before = to;
    // The codes are taken in forward order but subtracted from the far end. After the last one
    // `at` is back at `from`, and the loop ends before testing it, which is why the start is never
    // looked at.
    for (std::size_t k = 0; k < codes.size(); ++k) {
        if (area && t.area_at(at.x, at.y) == area && (t.flags_at(at.x, at.y) & 0x803) == 0) {
            return k == 0 ? to : before;
        }
        before = at;
        at = {at.x - path::kCodeSteps[codes[k]].x, at.y - path::kCodeSteps[codes[k]].y};
    }
    return keep_last && !codes.empty() ? before : to;
}

TEST(EdgeWalks, FarEndsOffTheMapAreSteppedOver) {
    World w = ascii_world(Rows{".~~..~", "..~~..", "~.....", "...~~~"});
    world::Rng rng(3);
    for (int round = 0; round < 500; ++round) {
        auto coord = [&](std::int32_t spread) {
            // Yields -spread to +spread, both included. The cast comes before the subtraction so
            // that the result can go below zero.
            return static_cast<std::int32_t>(rng.next() % (2 * spread + 1)) - spread;
        };
        const Point from{coord(3) + 2, coord(2) + 2};
        // Even rounds place far ends up to 600 tiles out, mostly far off the map; odd rounds stay
        // within 8. `keep` changes on a cycle of three, so both settings occur with both spreads.
        const std::int32_t spread = round % 2 ? 8 : 600;
        const Point to{coord(spread), coord(spread)};
        const bool keep = round % 3 == 0;
        ASSERT_EQ(edge_before_area(w, {from.x, from.y}, {to.x, to.y}, terrain::kWaterArea, keep),
                  naive_edge(w, from, to, terrain::kWaterArea, keep))
            << round;
    }
    // Far ends at the ends of the coordinates: as fast, and the same walk. Back from the east
    // the first water is (5, 0); from the north-west (2, 0), reached from (1, -1).
    EXPECT_EQ(edge_before_area(w, {0, 0}, {INT32_MAX, 0}, terrain::kWaterArea, false),
              (Point{6, 0}));
    // The distance from 5 to INT32_MIN does not fit in a signed 32-bit integer, so this case also
    // covers differences that would overflow one.
    EXPECT_EQ(edge_before_area(w, {5, 3}, {INT32_MIN, INT32_MIN}, terrain::kWaterArea, true),
              (Point{1, -1}));
    // The start itself is never looked at: nothing passes, and the last tile is (-1, 2).
    const OpenFilter land{kGroundMask, false, terrain::kLandArea};
    EXPECT_EQ(edge_before_open(w, {0, 2}, {INT32_MIN, 2}, land, true), (Point{-1, 2}));
}

TEST(Helpers, ClearPathAndDeferOrder) {
    World w = ascii_world(Rows{"...."});
    const auto id = place(w, testkit::kWalker, 0, 0, 0);
    const auto enemy = place(w, testkit::kWalker, 1, 3, 0);
    Unit& u = unit_of(w, id);
    u.path_points = {{1, 0}};
    u.rule_word = 9;
    w.units.set_link(u, enemy);
    clear_path(w, index_of(w, id));
    EXPECT_TRUE(u.path_points.empty());
    EXPECT_EQ(u.rule_word, 0);
    EXPECT_EQ(u.linked_unit, enemy) << "still seen";
    // The id belongs to no unit, and such a link is dropped in the same way as one to an enemy out
    // of sight.
    w.units.set_link(u, 9999);
    clear_path(w, index_of(w, id));
    EXPECT_FALSE(u.linked_unit) << "gone";

    const Order patrol = Order::patrol({3, 0}, {0, 0});
    defer_order(w, index_of(w, id), patrol);
    EXPECT_EQ(u.next_order, patrol);
    defer_order(w, index_of(w, id), Order::stand());
    EXPECT_EQ(u.next_order, Order::stand()) << "Stand ends the order";
    // Aboard, the call is ignored without a report: the slot keeps the Stand put there before,
    // neither replaced by the patrol nor cleared.
    u.order = of_kind(OrderKind::Aboard);
    defer_order(w, index_of(w, id), patrol);
    EXPECT_EQ(u.next_order, Order::stand()) << "aboard: nothing";

    u.order = Order::stand();
    // The slot still holds Stand from the calls above. Afterwards the patrol is the current order
    // and the slot is empty, so the waiting Stand did not displace the order just given.
    order_then_resume(w, index_of(w, id), patrol);
    EXPECT_EQ(u.order, patrol);
    EXPECT_FALSE(u.next_order);
}

}  // namespace
}  // namespace kh::movement

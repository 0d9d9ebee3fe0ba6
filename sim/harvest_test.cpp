/*
 * Exercises the gathering cycle on small maps drawn as rows of characters, where T is a tree, ~ is
 * water and # is blocked. A typical test places units, writes an order straight into a unit and
 * runs order steps by hand; the last test sends a player's command and uses the world's own tick
 * instead. Results are read from the unit's order and follow-up slot, its load, the terrain areas
 * and the owner's stock. Setup order matters: the order or the building state must be in place
 * before the first step, since that step already acts on it.
 */
#include "sim/harvest.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "sim/cheats.h"
#include "sim/orders.h"
#include "sim/terrain.h"
#include "testkit/harvest_world.h"

namespace kh::harvest {
namespace {

using testkit::index_of;
using testkit::place;
using testkit::unit_of;
using world::LoadKind;
using world::Order;
using world::OrderKind;
using world::Unit;
using world::World;

using Rows = std::vector<std::string_view>;

using testkit::harvest_world;
using testkit::kCastle;
using testkit::kFarm;
using testkit::kFootman;
using testkit::kHall;
using testkit::kKeep;
using testkit::kMill;
using testkit::kMine;
using testkit::kPlatform;
using testkit::kRefinery;
using testkit::kTanker;
using testkit::kWorker;

// The order is left as place made it, so a test that runs steps must set one itself. The function
// hands back the id, and the tests look the unit up again through unit_of after steps have run.
std::uint32_t worker_with(World& w, Point at, LoadKind kind, bool carrying,
                          std::uint8_t owner = 0) {
    const std::uint32_t id = place(w, kWorker, owner, at.x, at.y);
    Unit& u = unit_of(w, id);
    u.load_kind = kind;
    u.carrying = carrying;
    return id;
}

// A tile without an area reads as 0, so a lookup off the map gives a value to compare and not an
// empty optional to dereference.
std::uint16_t area(const World& w, std::int32_t x, std::int32_t y) {
    return w.terrain.area_at(x, y).value_or(0);
}

// Runs one order step of this unit alone; other units stand still until their own call, which lets
// a test decide who acts first. The index is looked up anew each time from the id. Waiting times
// are not waited out: a worker with anim_wait 150 inside a mine comes out on the next call.
void run_order(World& w, std::uint32_t id) { testkit::harvest_tick(w, index_of(w, id)); }

// Runs the unit until its order is of `kind`; the ticks that took, or -1 past `limit`.
int run_until(World& w, std::uint32_t id, OrderKind kind, int limit = 300) {
    // The order is compared after the step, so at least one step runs even when the unit already
    // has an order of that kind. A result of 1 means that the first step brought it about.
    for (int n = 1; n <= limit; ++n) {
        run_order(w, id);
        if (unit_of(w, id).order.is(kind)) return n;
    }
    // A negative result makes the callers' ASSERT_GT(..., 0) fail, so a unit that gets stuck ends
    // the test and does not loop forever.
    return -1;
}

// ---- The Harvest order

TEST(HarvestOrder, BySourceCarryingAndOwner) {
    struct Case {
        const char* name;
        std::uint8_t worker;
        std::optional<std::uint8_t> source;
        bool carrying;
        std::uint8_t source_owner;
        // True when the order must name the source unit and keep the clicked tile (1, 1). False
        // when it must name no unit and point to the approach tile, as for a worker that already
        // carries a load or a tanker at another owner's platform.
        bool keeps_source;
        // The goods kind expected after the call. A worker gets Goods only with a mine it can
        // enter and otherwise Lumber, even while carrying; a tanker ends with None in all its
        // cases.
        LoadKind kind;
    };
    const Case cases[] = {
        {"worker at a mine", kWorker, kMine, false, 15, true, LoadKind::Goods},
        {"worker carrying at a mine", kWorker, kMine, true, 15, false, LoadKind::Lumber},
        {"worker at a platform", kWorker, kPlatform, false, 0, false, LoadKind::Lumber},
        {"worker at a tile", kWorker, std::nullopt, false, 0, false, LoadKind::Lumber},
        {"tanker at its platform", kTanker, kPlatform, false, 0, true, LoadKind::None},
        {"tanker at another's platform", kTanker, kPlatform, false, 1, false, LoadKind::None},
        {"tanker carrying at its platform", kTanker, kPlatform, true, 0, false, LoadKind::None},
        {"tanker at a mine", kTanker, kMine, false, 0, false, LoadKind::None},
        {"tanker at a tile", kTanker, std::nullopt, false, 0, false, LoadKind::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = harvest_world(Rows{"..........", "..........", "..........", ".........."});
        std::optional<std::uint32_t> source;
        // The source stands at (0, 0) and also covers (1, 1), the tile passed below. In the two
        // tile cases nothing is placed, so the same coordinates hit open ground.
        if (c.source) source = place(w, *c.source, c.source_owner, 0, 0);
        const std::uint32_t id = place(w, c.worker, 0, 6, 1);
        Unit& u = unit_of(w, id);
        u.carrying = c.carrying;
        // Starts at a value other than zero, so that the check for 0 at the end proves that the
        // counter was cleared.
        u.rule_byte_1 = 17;  // the chop counter
        const std::size_t i = index_of(w, id);
        // A source given by its tile is found on the occupant grid.
        const auto o = harvest_order(w, i, std::nullopt, 1, 1);
        ASSERT_TRUE(o.has_value());
        EXPECT_TRUE(o->is(OrderKind::Harvest));
        EXPECT_EQ(o->flag, 0);
        if (c.keeps_source) {
            EXPECT_EQ(o->unit_ab(), source);
            EXPECT_EQ(o->point_xy(), (Point{1, 1}));
        } else {
            EXPECT_EQ(o->unit_ab(), std::nullopt);
            // The expected tile can be worked out after the call, because giving the order has not
            // moved the worker.
            EXPECT_EQ(o->point_xy(), orders::approach_tile(w, i, 1, 1));
        }
        EXPECT_EQ(unit_of(w, id).load_kind, c.kind);
        EXPECT_EQ(unit_of(w, id).rule_byte_1, 0);
    }
}

TEST(HarvestOrder, NoneForOtherUnitsAndDyingSources) {
    World w = harvest_world(Rows{"......", "......", "......"});
    const std::uint32_t mine = place(w, kMine, 15, 0, 0);
    const std::uint32_t footman = place(w, kFootman, 0, 5, 0);
    // The mine is valid here, so the empty result comes from the footman alone.
    EXPECT_EQ(harvest_order(w, index_of(w, footman), mine, 1, 1), std::nullopt);
    const std::uint32_t worker = place(w, kWorker, 0, 5, 2);
    unit_of(w, mine).dying = true;
    // The mine's id is passed outright, yet a dying source counts as no source: the worker still
    // gets an order, but for a tile and with Lumber as its goods.
    const auto o = harvest_order(w, index_of(w, worker), mine, 1, 1);
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->unit_ab(), std::nullopt);
    EXPECT_EQ(unit_of(w, worker).load_kind, LoadKind::Lumber);
}

// ---- Trees

TEST(HarvestTree, ReserveFiftyChopsFellRelease) {
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast" : "normal");
        World w = harvest_world(Rows{"T.........", "..........", "..........", ".........."});
        if (fast) w.cheat_flags |= cheats::kHarvest;
        // The hall decides how the order ends: with a depot in reach the felled tree leads to
        // ReturnGoods, without one the worker would stand.
        place(w, kHall, 0, 6, 0);
        const std::uint32_t id = worker_with(w, {1, 1}, LoadKind::Lumber, false);
        Unit& u = unit_of(w, id);
        u.order = Order::harvest(std::nullopt, {0, 0}, false);
        int steps = 0;
        // The loop ends when the felling replaces the Harvest order. The limit of 100 lies well
        // above the 52 steps expected, so a worker that never finishes fails the count and does
        // not hang the test.
        while (unit_of(w, id).order.is(OrderKind::Harvest) && steps < 100) {
            run_order(w, id);
            ++steps;
            if (steps == 1) {
                // The reservation is stored in the terrain area itself. From then on the tile no
                // longer matches kTreeArea, which is what keeps other workers away from it.
                EXPECT_EQ(area(w, 0, 0), terrain::kReservedTree);
                EXPECT_EQ(unit_of(w, id).order.flag, 1);
                // The step that reserves the tree does not chop yet, so the counter is still 0.
                EXPECT_EQ(unit_of(w, id).rule_byte_1, 0);
                EXPECT_EQ(unit_of(w, id).anim_stage, 4);  // the work animation
                EXPECT_EQ(unit_of(w, id).facing, 7);      // toward the tree
                EXPECT_EQ(unit_of(w, id).task_link, world::TaskLink(Point{0, 0}));
            }
        }
        // With fifty chops, the 52 steps are the reservation, the chops and one more step that
        // ends the order. The cheat takes 49 steps away, which leaves 3.
        EXPECT_EQ(steps, fast ? 3 : 52);
        const Unit& done = unit_of(w, id);
        EXPECT_TRUE(done.carrying);
        EXPECT_TRUE(done.order.is(OrderKind::ReturnGoods));
        EXPECT_EQ(area(w, 0, 0), terrain::kLandArea);  // open ground of the worker's region
        // The obstacle flag must go together with the tree area; otherwise the ground would look
        // open by its area and still block movement.
        EXPECT_EQ(w.terrain.flags_at(0, 0) & terrain::kObstacle, 0);
    }
}

TEST(HarvestTree, NoDepotEndsTheOrderWithTheLoad) {
    World w = harvest_world(Rows{"T....", "....."});
    w.cheat_flags |= cheats::kHarvest;
    const std::uint32_t id = worker_with(w, {1, 0}, LoadKind::Lumber, false);
    unit_of(w, id).order = Order::harvest(std::nullopt, {0, 0}, false);
    // Three steps are the whole job under the cheat. No building was placed, so the order ends in
    // Stand, but the load is kept and can still be delivered later.
    for (int n = 0; n < 3; ++n) run_order(w, id);
    EXPECT_TRUE(unit_of(w, id).order.is(OrderKind::Stand));
    EXPECT_TRUE(unit_of(w, id).carrying);
}

TEST(HarvestTree, ASecondWorkerSeeksAnotherTree) {
    World w = harvest_world(Rows{"T...T", ".....", "....."});
    const std::uint32_t first = worker_with(w, {1, 0}, LoadKind::Lumber, false);
    const std::uint32_t second = worker_with(w, {1, 1}, LoadKind::Lumber, false);
    unit_of(w, first).order = Order::harvest(std::nullopt, {0, 0}, false);
    unit_of(w, second).order = Order::harvest(std::nullopt, {0, 0}, false);
    // The first worker must step first: its step turns (0, 0) into a reserved tree, and only then
    // does the second worker find its own target taken.
    run_order(w, first);
    run_order(w, second);
    const Order& o = unit_of(w, second).order;
    EXPECT_TRUE(o.is(OrderKind::Harvest));
    EXPECT_EQ(o.point_xy(), (Point{4, 0}));
    // The flag is 0 because the new tree is not reserved from afar. It stays a free tree until the
    // worker stands beside it, so another worker could still take it first.
    EXPECT_EQ(o.flag, 0);
    EXPECT_EQ(area(w, 0, 0), terrain::kReservedTree);
    EXPECT_EQ(area(w, 4, 0), terrain::kTreeArea);
}

TEST(HarvestTree, ALostReservationIsGivenUp) {
    World w = harvest_world(Rows{"T.......", "........", "........"});
    const std::uint32_t id = worker_with(w, {1, 1}, LoadKind::Lumber, false);
    const std::size_t i = index_of(w, id);
    ASSERT_TRUE(reserve_tree(w, i, 0, 0));
    // Only the area value is changed, and the worker's order is left alone. The next step must
    // notice by itself that the tile is no longer a reserved tree.
    w.terrain.areas[w.terrain.index(0, 0)] = terrain::kLandArea;  // cleared under the worker
    run_order(w, id);
    EXPECT_TRUE(unit_of(w, id).order.is(OrderKind::Stand));
    // The remembered tile has to go as well, or the worker would later be sent back to a tree it
    // has given up.
    EXPECT_EQ(unit_of(w, id).task_link, std::nullopt);
    // Giving up must not put a tree back: the release may touch the tile only while it is still
    // marked as reserved.
    EXPECT_EQ(area(w, 0, 0), terrain::kLandArea);
}

TEST(HarvestTree, ReserveOnlyAFreeTreeOnTheMap) {
    World w = harvest_world(Rows{"T.T", "..."});
    const std::uint32_t id = worker_with(w, {1, 1}, LoadKind::Lumber, false);
    const std::size_t i = index_of(w, id);
    EXPECT_FALSE(reserve_tree(w, i, 1, 0));  // open ground
    // This and the next call pass coordinates outside the map, which must be refused before they
    // are turned into a grid index.
    EXPECT_FALSE(reserve_tree(w, i, -1, 0));
    EXPECT_FALSE(reserve_tree(w, i, 0, 99));
    EXPECT_TRUE(reserve_tree(w, i, 0, 0));
    // A reservation cannot be taken twice, not even by the worker that holds it.
    EXPECT_FALSE(reserve_tree(w, i, 0, 0));  // taken now
    EXPECT_EQ(area(w, 2, 0), terrain::kTreeArea);
}

TEST(SearchRings, ClockwiseFromTheTopLeftCorner) {
    struct Case {
        const char* name;
        std::vector<Point> trees;
        std::optional<Point> found;
    };
    // The centre is (5, 5). Ring 2 spans 3 to 7 both ways and is walked from (3, 3) right to (7,
    // 3), down to (7, 7), left to (3, 7) and up again. So (6, 3) comes before (7, 4), and (3, 6)
    // before (3, 4). The tree at (6, 6) lies in ring 1 and beats the one at (3, 3), although that
    // is the first corner of ring 2. The tree at (0, 0) would need ring 5, one more than the
    // radius of 4.
    const Case cases[] = {
        {"nearer ring first", {{3, 3}, {6, 6}}, Point{6, 6}},
        {"top-left corner first", {{7, 7}, {7, 3}, {3, 3}}, Point{3, 3}},
        {"top row before the right column", {{7, 4}, {6, 3}}, Point{6, 3}},
        {"right column before the bottom row", {{6, 7}, {7, 6}}, Point{7, 6}},
        {"bottom row before the left column", {{3, 6}, {4, 7}}, Point{4, 7}},
        {"up the left column", {{3, 6}, {3, 4}}, Point{3, 6}},
        {"beyond the radius", {{0, 0}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = harvest_world(Rows(11, "..........."));
        for (const Point t : c.trees) {
            // A tree needs both marks: the area makes it a target for the search, and the obstacle
            // flag makes it block movement like a tree drawn in the rows.
            w.terrain.areas[w.terrain.index(t.x, t.y)] = terrain::kTreeArea;
            w.terrain.flags[w.terrain.index(t.x, t.y)] |= terrain::kObstacle;
        }
        EXPECT_EQ(search_rings(w, 5, 5, 4), c.found);
    }
}

TEST(SearchRings, StopsOnAnIslandAndSkipsUnreachableTrees) {
    // Ring 1 of (2, 2) is all water: the tree on the far shore is not looked at.
    World island = harvest_world(Rows{"T....", ".~~~.", ".~.~.", ".~~~.", "....."});
    EXPECT_EQ(search_rings(island, 2, 2, 6), std::nullopt);
    // One tile differs from the island map: (3, 3) is land. Ring 1 now touches the region, so the
    // search goes on to ring 2, whose top-left corner is the tree at (0, 0).
    World shore = harvest_world(Rows{"T....", ".~~~.", ".~.~.", ".~~..", "....."});
    EXPECT_EQ(search_rings(shore, 2, 2, 6), (Point{0, 0}));
    // A tree whose neighbours are all blocked is never chosen.
    World walled =
        harvest_world(Rows{"###....", "#T#....", "###....", ".......", ".......", "......T"});
    // From (3, 2) the walled tree at (1, 1) lies in ring 2 and the free one at (6, 5) in ring 3.
    // The nearer one is passed over, because a worker could not stand next to it.
    EXPECT_EQ(search_rings(walled, 3, 2, 6), (Point{6, 5}));
    // A centre off the map gives no result, even though its rings would reach over tiles that are
    // on it.
    EXPECT_EQ(search_rings(walled, -1, 2, 6), std::nullopt);
}

TEST(PathBlocked, TheHarvesterTriesAnotherTreeOrStops) {
    {
        SCOPED_TRACE("a tree next to the worker is reserved at once");
        World w = harvest_world(Rows{"T....", ".....", "....."});
        const std::uint32_t id = worker_with(w, {1, 1}, LoadKind::Lumber, false);
        // The order points to (4, 2), away from the tree, so the new target (0, 0) must come from
        // the search. It touches the worker at (1, 1), hence no walk is needed and the reservation
        // follows in the same call.
        unit_of(w, id).order = Order::harvest(std::nullopt, {4, 2}, false);
        path_blocked(w, index_of(w, id));
        const Unit& u = unit_of(w, id);
        EXPECT_TRUE(u.order.is(OrderKind::Harvest));
        EXPECT_EQ(u.order.point_xy(), (Point{0, 0}));
        EXPECT_EQ(u.order.flag, 1);
        EXPECT_EQ(u.anim_stage, 4);
        EXPECT_EQ(u.anim_wait, 3);
    }
    {
        SCOPED_TRACE("a farther tree gets a new order");
        World w = harvest_world(Rows{"T......", ".......", "......."});
        // From (4, 2) the tree at (0, 0) is 4 rings away, within the 6 that are searched but not
        // adjacent. Only the order changes, and the tree stays free until the worker arrives.
        const std::uint32_t id = worker_with(w, {4, 2}, LoadKind::Lumber, false);
        unit_of(w, id).order = Order::harvest(std::nullopt, {6, 0}, false);
        path_blocked(w, index_of(w, id));
        const Unit& u = unit_of(w, id);
        EXPECT_TRUE(u.order.is(OrderKind::Harvest));
        EXPECT_EQ(u.order.point_xy(), (Point{0, 0}));
        EXPECT_EQ(u.order.flag, 0);
        EXPECT_EQ(area(w, 0, 0), terrain::kTreeArea);
    }
    {
        SCOPED_TRACE("no tree, or no Harvest order: the unit stops");
        World w = harvest_world(Rows{"T....", ".....", "....."});
        const std::uint32_t returning = worker_with(w, {1, 1}, LoadKind::Lumber, true);
        // There is a free tree right beside this worker, but its order is ReturnGoods, and only a
        // Harvest order leads to a search for another tree.
        unit_of(w, returning).order = Order::of_optional_unit(OrderKind::ReturnGoods, 77);
        path_blocked(w, index_of(w, returning));
        EXPECT_TRUE(unit_of(w, returning).order.is(OrderKind::Stand));
        World bare = harvest_world(Rows{".....", "....."});
        const std::uint32_t lost = worker_with(bare, {1, 1}, LoadKind::Lumber, false);
        unit_of(bare, lost).order = Order::harvest(std::nullopt, {4, 0}, false);
        path_blocked(bare, index_of(bare, lost));
        EXPECT_TRUE(unit_of(bare, lost).order.is(OrderKind::Stand));
    }
}

// ---- Depots

TEST(NearestDepot, TiesGoToTheLaterUnitOfTheOwnersList) {
    World w = harvest_world(Rows(9, "..........."));
    const std::uint32_t left = place(w, kHall, 0, 0, 3);   // columns 0-2
    const std::uint32_t right = place(w, kHall, 0, 8, 3);  // columns 8-10
    // The distance counts to the nearest edge of the building. From column 4 the left hall, which
    // ends at column 2, is 2 tiles away and the right one, which starts at column 8, is 4 away. At
    // column 6 the numbers swap.
    const std::uint32_t id = worker_with(w, {4, 4}, LoadKind::Goods, true);
    EXPECT_EQ(nearest_depot(w, unit_of(w, id)), left);
    unit_of(w, id).tile = {6, 4};
    EXPECT_EQ(nearest_depot(w, unit_of(w, id)), right);
    // Three tiles to either: the owner's list is newest first, so the older hall is later.
    unit_of(w, id).tile = {5, 4};
    EXPECT_EQ(nearest_depot(w, unit_of(w, id)), left);
}

TEST(NearestDepot, WhichBuildingsTakeWhichGoods) {
    World w = harvest_world(Rows(6, "..............."));
    const std::uint32_t hall = place(w, kHall, 0, 0, 0);
    const std::uint32_t mill = place(w, kMill, 0, 8, 0);
    place(w, kHall, 1, 12, 3);  // another owner's
    const std::uint32_t lumber = worker_with(w, {7, 4}, LoadKind::Lumber, true);
    // The mill is closer to this worker than the hall, yet it is not chosen: it takes lumber but
    // no gold. The hall takes both, as the lumber worker shows once the mill drops out.
    const std::uint32_t gold = worker_with(w, {7, 5}, LoadKind::Goods, true);
    EXPECT_EQ(nearest_depot(w, unit_of(w, lumber)), mill);
    EXPECT_EQ(nearest_depot(w, unit_of(w, gold)), hall);
    // An empty job is enough, since the mere presence of a construction job marks the building as
    // incomplete.
    unit_of(w, mill).construction = world::ConstructionJob{};
    EXPECT_EQ(nearest_depot(w, unit_of(w, lumber)), hall);
    unit_of(w, hall).dying = true;
    // Player 1's hall is still standing, but only buildings of the unit's own owner are
    // candidates.
    EXPECT_EQ(nearest_depot(w, unit_of(w, gold)), std::nullopt);
    EXPECT_FALSE(has_depot(w, gold));
    EXPECT_FALSE(has_depot(w, 9999));
    unit_of(w, gold).tile = {-1, 0};
    EXPECT_EQ(nearest_depot(w, unit_of(w, gold)), std::nullopt);
}

TEST(NearestDepot, TankersNeedAnOilDepotTouchingTheirSea) {
    World w = harvest_world(Rows{"~~~~~~~~~~~~", "~~~~~~~~~~~~", "............", "............",
                                 "............", "............", "............", "............"});
    const std::uint32_t inland = place(w, kRefinery, 0, 0, 5);  // ring rows 4-8: no water
    const std::uint32_t hall = place(w, kHall, 0, 4, 2);        // touches the sea, no oil depot
    const std::uint32_t shore = place(w, kRefinery, 0, 9, 2);   // ring row 1 is water
    const std::uint32_t tanker = place(w, kTanker, 0, 0, 0);
    EXPECT_EQ(nearest_depot(w, unit_of(w, tanker)), shore);
    EXPECT_TRUE(has_depot(w, tanker));
    // Two buildings remain, and each fails one condition: the hall lies on the shore but takes no
    // oil, and the other refinery takes oil but has no water around it.
    unit_of(w, shore).dying = true;
    EXPECT_EQ(nearest_depot(w, unit_of(w, tanker)), std::nullopt);
    (void)inland;
    (void)hall;
}

TEST(ReturnOrder, ForHarvestersThatCarry) {
    World w = harvest_world(Rows(5, ".........."));
    const std::uint32_t hall = place(w, kHall, 0, 0, 0);
    const std::uint32_t carrying = worker_with(w, {6, 1}, LoadKind::Goods, true);
    const std::uint32_t empty = worker_with(w, {6, 2}, LoadKind::Goods, false);
    const std::uint32_t footman = place(w, kFootman, 0, 6, 3);
    EXPECT_EQ(return_order(w, index_of(w, carrying)),
              Order::of_optional_unit(OrderKind::ReturnGoods, hall));
    // No order and a Stand order mean different things here. The empty result says that the unit
    // has nothing to return; Stand, in the last check, says that it carries a load but has no
    // depot.
    EXPECT_EQ(return_order(w, index_of(w, empty)), std::nullopt);
    EXPECT_EQ(return_order(w, index_of(w, footman)), std::nullopt);
    unit_of(w, hall).dying = true;
    EXPECT_EQ(return_order(w, index_of(w, carrying)), Order::stand());
}

// ---- Return, enter, inside, leave

TEST(GoldCycle, MineToHallAndBack) {
    World w = harvest_world(Rows(5, "................"));
    const std::uint32_t mine = place(w, kMine, 15, 0, 0);
    unit_of(w, mine).amount = 10;
    const std::uint32_t hall = place(w, kHall, 0, 12, 0);
    const std::uint32_t id = worker_with(w, {7, 1}, LoadKind::None, false);
    // The dereference relies on the unit being a harvester, for which harvest_order gives an
    // order. The call also turns the worker's load kind from None into Goods, which the later
    // delivery needs.
    unit_of(w, id).order = *harvest_order(w, index_of(w, id), mine, 1, 1);

    ASSERT_GT(run_until(w, id, OrderKind::EnterBuilding), 0);
    const Point door = unit_of(w, id).tile;
    // The mine covers columns 0 to 2, so column 3 is the one right beside it. The worker must stop
    // there before it may enter.
    EXPECT_EQ(door.x, 3);
    run_order(w, id);  // the step in
    {
        const Unit& u = unit_of(w, id);
        EXPECT_EQ(u.order, Order::enter_building(mine, true));
        EXPECT_EQ(u.tile.x, 2);  // one tile into the mine
        // The worker gives up its ground cell with the step in, so the tile in front of the mine
        // is free for the next one.
        EXPECT_FALSE(w.ground_occupants[w.terrain.index(door.x, door.y)].has_value());
    }
    run_order(w, id);  // inside
    {
        const Unit& u = unit_of(w, id);
        EXPECT_TRUE(u.inside);
        // A unit inside takes the building's top-left tile as its own position, and the pixel
        // position is set to match.
        EXPECT_EQ(u.tile, (Point{0, 0}));
        EXPECT_EQ(u.pixel, (Point{0, 0}));
        EXPECT_EQ(u.order, Order::of_optional_unit(OrderKind::InsideBuilding, mine));
        EXPECT_EQ(u.anim_wait, 150);
        EXPECT_TRUE(u.carrying);
        // The mine is remembered now, on the way in, because this link is what sends the worker
        // back after the delivery.
        EXPECT_EQ(u.task_link, world::TaskLink(mine));
        EXPECT_EQ(unit_of(w, mine).amount, 9u);
        EXPECT_EQ(unit_of(w, mine).rule_byte_2, 1);    // occupants
        EXPECT_EQ(unit_of(w, mine).progress_flag, 1);  // busy
    }
    run_order(w, id);  // out again
    {
        const Unit& u = unit_of(w, id);
        EXPECT_FALSE(u.inside);
        EXPECT_TRUE(u.order.is(OrderKind::Stand));
        // The way out does not start the walk. The worker stands first, and the return waits in
        // the follow-up slot until it is taken over.
        EXPECT_EQ(u.next_order, Order::of_optional_unit(OrderKind::ReturnGoods, hall));
        EXPECT_EQ(u.rule_byte_5, 1);
        EXPECT_EQ(u.anim_wait, 25);
        EXPECT_EQ(w.ground_occupants[w.terrain.index(u.tile.x, u.tile.y)], id);
        EXPECT_EQ(unit_of(w, mine).rule_byte_2, 0);
        EXPECT_EQ(unit_of(w, mine).progress_flag, 0);
    }
    ASSERT_GT(run_until(w, id, OrderKind::InsideBuilding), 0);
    EXPECT_EQ(w.players[0].gold, 100u);
    EXPECT_EQ(w.players[0].harvested[0], 100u);
    EXPECT_FALSE(unit_of(w, id).carrying);
    EXPECT_TRUE(unit_of(w, id).came_out);  // a hall: the wider way out
    run_order(w, id);
    EXPECT_FALSE(unit_of(w, id).came_out);
    // The order back is built from the remembered mine and carries the mine's own tile (0, 0), not
    // the tile (1, 1) of the first order.
    EXPECT_EQ(unit_of(w, id).next_order, Order::harvest(mine, {0, 0}, false));
}

TEST(LumberCycle, BackToTheFelledTreeThenTheRings) {
    World w = harvest_world(Rows{"T.........", "T.........", "..........", ".........."});
    w.cheat_flags |= cheats::kHarvest;
    const std::uint32_t mill = place(w, kMill, 0, 6, 0);
    const std::uint32_t id = worker_with(w, {1, 0}, LoadKind::Lumber, false);
    unit_of(w, id).order = Order::harvest(std::nullopt, {0, 0}, false);
    ASSERT_GT(run_until(w, id, OrderKind::InsideBuilding), 0);
    EXPECT_EQ(w.players[0].lumber, 125u);
    run_order(w, id);
    // The tree is already felled, but the order still names its tile: the worker remembers the
    // place, not whether a tree is left there.
    EXPECT_EQ(unit_of(w, id).next_order, Order::harvest(std::nullopt, {0, 0}, false));
    // The felled tree is gone: the worker takes the next one in the rings.
    ASSERT_GT(run_until(w, id, OrderKind::Harvest), 0);
    // The next tree is right below the felled one, in its first ring. The loop stops as soon as
    // (0, 1) is no longer free; 40 steps leave room for the walk.
    for (int n = 0; n < 40 && area(w, 0, 1) == terrain::kTreeArea; ++n) run_order(w, id);
    EXPECT_EQ(area(w, 0, 1), terrain::kReservedTree);
    (void)mill;
}

TEST(DeliverLoad, DepotBonuses) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> buildings;
        LoadKind kind;
        bool oil;
        std::size_t goods;
        std::uint32_t amount;
    };
    // The best building counts and bonuses do not add up: a keep and a castle give 120, not 130,
    // and two mills give 125, not 150. The entries with + 1 check that the next type number earns
    // the same bonus.
    const Case cases[] = {
        {"gold, castle and keep", {kKeep, kCastle + 1, kHall}, LoadKind::Goods, false, 0, 120},
        {"gold, keep", {kHall, kKeep + 1}, LoadKind::Goods, false, 0, 110},
        {"gold, hall", {kHall}, LoadKind::Goods, false, 0, 100},
        {"gold, nothing", {}, LoadKind::Goods, false, 0, 100},
        {"lumber, two mills", {kMill, kMill + 1}, LoadKind::Lumber, false, 1, 125},
        {"lumber, no mill", {kHall, kCastle}, LoadKind::Lumber, false, 1, 100},
        {"oil, refinery", {kRefinery + 1}, LoadKind::None, true, 2, 125},
        {"oil, none", {kMill}, LoadKind::None, true, 2, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = harvest_world(Rows(4, "...................."));
        std::int32_t x = 0;
        // std::exchange hands over the old x and then moves it on, so the buildings start at
        // columns 0, 4 and 8.
        for (const std::uint8_t b : c.buildings) place(w, b, 0, std::exchange(x, x + 4), 0);
        const std::uint32_t id = worker_with(w, {0, 3}, c.kind, true);
        // The oil argument decides the goods, not the unit: in the oil cases a worker with load
        // kind None still books oil.
        deliver_load(w, index_of(w, id), 0, c.oil);
        const std::uint32_t stocks[] = {w.players[0].gold, w.players[0].lumber, w.players[0].oil};
        EXPECT_EQ(stocks[c.goods], c.amount);
        EXPECT_EQ(w.players[0].harvested[c.goods], c.amount);
        EXPECT_FALSE(unit_of(w, id).carrying);
    }
}

TEST(DeliverLoad, OnlyCompleteBuildingsOfTheOwnerCount) {
    World w = harvest_world(Rows(4, "...................."));
    const std::uint32_t upgrading = place(w, kHall, 0, 0, 0);
    // This hall still counts as no more than a hall while it upgrades. The castle site would give
    // 120, the dying keep 110 and player 1's castle 120, so a gold stock of exactly 100 shows that
    // none of them was counted.
    unit_of(w, upgrading).appearance = world::ProductionJob{world::ProductionKind::UpgradeBuilding};
    const std::uint32_t site = place(w, kCastle, 0, 4, 0);
    unit_of(w, site).construction = world::ConstructionJob{};
    const std::uint32_t dying = place(w, kKeep, 0, 8, 0);
    unit_of(w, dying).dying = true;
    place(w, kCastle, 1, 12, 0);
    const std::uint32_t id = worker_with(w, {0, 3}, LoadKind::Goods, true);
    deliver_load(w, index_of(w, id), 0, false);
    EXPECT_EQ(w.players[0].gold, 100u);
}

TEST(DeliverLoad, NothingCarriedClassicAgainstEnhanced) {
    for (const bool enhanced : {false, true}) {
        SCOPED_TRACE(enhanced ? "enhanced" : "classic");
        World w = harvest_world(Rows(4, "........"));
        w.rules.enhanced = enhanced;
        const std::uint32_t gold = worker_with(w, {0, 3}, LoadKind::Goods, false);
        deliver_load(w, index_of(w, gold), 0, false);
        // The classic rules book the goods by kind without looking at the carrying flag, so an
        // empty worker still brings 100. The enhanced rules require a load.
        EXPECT_EQ(w.players[0].gold, enhanced ? 0u : 100u);
        const std::uint32_t none = worker_with(w, {1, 3}, LoadKind::None, true);
        deliver_load(w, index_of(w, none), 0, false);
        EXPECT_TRUE(unit_of(w, none).carrying);  // goods kind 0 delivers nothing
        EXPECT_EQ(w.players[0].lumber, 0u);
    }
}

TEST(DeliverLoad, StocksSaturate) {
    World w = harvest_world(Rows(2, "...."));
    // The stock is 63 below the ceiling of 0x7fffffff. Adding 100 would give 0x80000024, so the
    // sum has to be capped.
    w.players[0].gold = 0x7fffffc0;
    const std::uint32_t id = worker_with(w, {0, 0}, LoadKind::Goods, true);
    deliver_load(w, index_of(w, id), 0, false);
    EXPECT_EQ(w.players[0].gold, 0x7fffffffu);
    // The player number must be checked before it is used as an index into the players.
    deliver_load(w, index_of(w, id), 99, false);  // no such player: nothing
}

TEST(EnterBuilding, TheWrongDepotLosesTheLoad) {
    World w = harvest_world(Rows(5, ".........."));
    const std::uint32_t mill = place(w, kMill, 0, 0, 0);
    const std::uint32_t hall = place(w, kHall, 0, 6, 0);
    const std::uint32_t gold = worker_with(w, {3, 1}, LoadKind::Goods, true);
    const std::uint32_t lumber = worker_with(w, {5, 1}, LoadKind::Lumber, true);
    // The flag says that the step in is already done, so the first run takes the worker inside and
    // delivers at once.
    unit_of(w, gold).order = Order::enter_building(mill, true);
    unit_of(w, lumber).order = Order::enter_building(hall, true);
    run_order(w, gold);
    run_order(w, lumber);
    EXPECT_FALSE(unit_of(w, gold).carrying);
    // The mill does not take gold, and the load is dropped without being booked: the worker comes
    // away empty and the stock stays at 0.
    EXPECT_EQ(w.players[0].gold, 0u);
    EXPECT_EQ(w.players[0].lumber, 125u);  // the mill counts for the hall's delivery too
}

TEST(EnterBuilding, ADryMineIsRemovedAndItsWorkersComeOut) {
    World w = harvest_world(Rows(6, ".........."));
    w.rules.enhanced = true;
    // The price makes a refund visible: without a cost, the check that player 15 received no gold
    // would pass in any case.
    w.unit_types[kMine].gold_cost = 400;
    const std::uint32_t mine = place(w, kMine, 15, 2, 1);
    // Two loads for two workers: the first leaves one in the mine, and the second empties it and
    // triggers the removal.
    unit_of(w, mine).amount = 2;
    const std::uint32_t hall = place(w, kHall, 0, 7, 0);
    const std::uint32_t a = worker_with(w, {1, 2}, LoadKind::Goods, false);
    const std::uint32_t b = worker_with(w, {5, 2}, LoadKind::Goods, false);
    unit_of(w, a).order = Order::enter_building(mine, true);
    unit_of(w, b).order = Order::enter_building(mine, true);
    run_order(w, a);
    EXPECT_FALSE(unit_of(w, mine).dying);
    run_order(w, b);  // the last load
    EXPECT_TRUE(unit_of(w, mine).dying);
    EXPECT_EQ(w.players[15].gold, 0u);  // no refund for a dry mine under Enhanced
    for (const std::uint32_t id : {a, b}) {
        const Unit& u = unit_of(w, id);
        // Both workers lose the building from their order and wait only 1 tick, since the place
        // they are in is about to go. Each keeps the load it took.
        EXPECT_EQ(u.order, Order::of_optional_unit(OrderKind::InsideBuilding, std::nullopt));
        EXPECT_EQ(u.anim_wait, 1);
        EXPECT_TRUE(u.carrying);
    }
    // The first worker set its link while the mine still had a load, and the removal does not
    // clear it. The second took the last load, so it has nothing to come back to.
    EXPECT_EQ(unit_of(w, a).task_link, world::TaskLink(mine));
    EXPECT_EQ(unit_of(w, b).task_link, std::nullopt);
    for (const std::uint32_t id : {a, b}) {
        run_order(w, id);
        EXPECT_FALSE(unit_of(w, id).inside);
        EXPECT_EQ(unit_of(w, id).next_order, Order::of_optional_unit(OrderKind::ReturnGoods, hall));
    }
}

TEST(EnterBuilding, AMineWithoutLoadsGivesNothing) {
    World w = harvest_world(Rows(5, ".........."));
    // The amount is not set, so the mine has no load to give. The first visit already finds it dry
    // and removes it.
    const std::uint32_t mine = place(w, kMine, 15, 0, 0);
    const std::uint32_t id = worker_with(w, {3, 1}, LoadKind::Goods, false);
    unit_of(w, id).order = Order::enter_building(mine, true);
    run_order(w, id);
    EXPECT_FALSE(unit_of(w, id).carrying);
    EXPECT_TRUE(unit_of(w, mine).dying);
    run_order(w, id);
    EXPECT_FALSE(unit_of(w, id).inside);
    // With no load to deliver and no source to return to, the follow-up slot stays empty.
    EXPECT_EQ(unit_of(w, id).next_order, std::nullopt);
}

TEST(EnterBuilding, ABuildingThatVanishes) {
    World w = harvest_world(Rows(5, ".........."));
    const std::uint32_t hall = place(w, kHall, 0, 0, 0);
    const std::uint32_t walking = worker_with(w, {3, 1}, LoadKind::Goods, true);
    const std::uint32_t inside = worker_with(w, {4, 1}, LoadKind::Goods, true);
    // The flag separates the two fates when the hall vanishes: a worker still outside just stops,
    // while one that has stepped in is lost with the building.
    unit_of(w, walking).order = Order::enter_building(hall, false);
    unit_of(w, inside).order = Order::enter_building(hall, true);
    unit_of(w, hall).dying = true;
    run_order(w, walking);
    EXPECT_TRUE(unit_of(w, walking).order.is(OrderKind::Stand));
    EXPECT_FALSE(unit_of(w, walking).dying);
    run_order(w, inside);
    EXPECT_TRUE(unit_of(w, inside).dying);
    // A depot gone before the worker got there: it looks for another.
    const std::uint32_t returning = worker_with(w, {6, 3}, LoadKind::Goods, true);
    // No unit has this id. The worker then looks for another depot, but the only hall is dying, so
    // it stands and keeps its load.
    unit_of(w, returning).order = Order::of_optional_unit(OrderKind::ReturnGoods, 4242);
    run_order(w, returning);
    EXPECT_TRUE(unit_of(w, returning).order.is(OrderKind::Stand));
    EXPECT_TRUE(unit_of(w, returning).carrying);
}

// Brings a worker into the state that a finished entry leaves behind, without running one, so that
// leaving can be tested for buildings such as a farm.
void put_inside(World& w, std::uint32_t id, std::uint32_t building) {
    Unit& u = unit_of(w, id);
    // The cell must be given up while u.tile still names it. After the next assignment the tile is
    // the building's, and the building's own cell would be cleared instead.
    w.set_occupant(u, u.tile.x, u.tile.y, false, u.id);
    u.tile = unit_of(w, building).tile;
    u.inside = true;
    u.order = Order::of_optional_unit(OrderKind::InsideBuilding, building);
}

TEST(LeaveBuilding, MemoryOfAGoneSourceOrAnOffMapTile) {
    World w = harvest_world(Rows(6, ".........."));
    const std::uint32_t farm = place(w, kFarm, 0, 2, 2);
    const std::uint32_t gone = worker_with(w, {7, 0}, LoadKind::Goods, false);
    const std::uint32_t off = worker_with(w, {8, 0}, LoadKind::Lumber, false);
    put_inside(w, gone, farm);
    put_inside(w, off, farm);
    unit_of(w, gone).task_link = std::uint32_t{9999};
    // Both coordinates are far off the map, and a row of 1 << 30 times a width of 10 no longer
    // fits into 32 bits. The tile has to be rejected by range before an index is formed from it.
    unit_of(w, off).task_link = Point{-40, 1 << 30};
    run_order(w, gone);
    EXPECT_EQ(unit_of(w, gone).next_order, Order::stand());
    EXPECT_EQ(unit_of(w, gone).task_link, std::nullopt);
    run_order(w, off);
    ASSERT_TRUE(unit_of(w, off).next_order.has_value());
    EXPECT_TRUE(unit_of(w, off).next_order->is(OrderKind::Harvest));
    // The remembered place still yields a Harvest order, but the map has no tree at all, so the
    // steps must end in Stand and not in an endless search.
    for (int n = 0; n < 200; ++n) run_order(w, off);
    EXPECT_TRUE(unit_of(w, off).order.is(OrderKind::Stand));
    for (const std::uint32_t id : {gone, off}) {
        const Unit& u = unit_of(w, id);
        EXPECT_FALSE(u.inside);
        EXPECT_FALSE(u.dying);
    }
}

TEST(LeaveBuilding, NoFreeTileKillsTheUnitAndKeepsTheBuildingsCell) {
    World w = harvest_world(Rows(4, "...."));
    const std::uint32_t hall = place(w, kHall, 0, 0, 0);
    const std::uint32_t id = worker_with(w, {3, 3}, LoadKind::None, false);
    put_inside(w, id, hall);
    for (std::int32_t i = 0; i < 4; ++i) {
        // The hall fills columns and rows 0 to 2 of the 4 by 4 map. Blocking the last column and
        // the last row closes every tile around it.
        w.terrain.flags[w.terrain.index(3, i)] |= terrain::kObstacle;
        w.terrain.flags[w.terrain.index(i, 3)] |= terrain::kObstacle;
    }
    run_order(w, id);
    EXPECT_TRUE(unit_of(w, id).dying);
    EXPECT_FALSE(unit_of(w, id).inside);
    // The unit dies at the hall's tile (0, 0). Removing it must not clear that cell, which belongs
    // to the hall.
    EXPECT_EQ(w.ground_occupants[w.terrain.index(0, 0)], hall);
}

// ---- Through the world's tick

// A player's harvest command, then the world's tick alone: the worker gathers, carries the
// load back and the owner's stock grows by the depot's amount.
TEST(WorldStep, AWorkerGathersReturnsAndTheStockGrowsByTheDepotBonus) {
    struct Case {
        const char* name;
        bool lumber;
        std::uint8_t depot;
        std::uint32_t amount;
    };
    const Case cases[] = {
        {"gold to a town hall", false, kHall, 100},    {"gold to a keep", false, kKeep, 110},
        {"gold to a castle", false, kCastle, 120},     {"lumber to a town hall", true, kHall, 100},
        {"lumber to a lumber mill", true, kMill, 125},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = harvest_world(Rows{"T...............", "T...............", "................",
                                     "................", "................", "................"});
        w.scripts = testkit::every_tick_scripts();
        const std::uint32_t mine = place(w, kMine, 15, 1, 3);
        unit_of(w, mine).amount = 10;
        place(w, c.depot, 0, 12, 1);
        const std::uint32_t id = place(w, kWorker, 0, 8, 2);
        const std::vector<std::uint32_t> ids{id};
        const Point at = c.lumber ? Point{0, 0} : Point{1, 3};
        const world::Command harvest =
            world::commands::Harvest{0, ids, c.lumber ? std::nullopt : std::optional(mine), at};
        // The command is passed in this one step. The steps after it get an empty list, so
        // whatever follows comes from the orders alone.
        w.step(std::span(&harvest, 1));
        // A reference, so that the loop below sees the stock change as the world steps.
        std::uint32_t& stock = c.lumber ? w.players[0].lumber : w.players[0].gold;
        bool carried = false;
        int ticks = 0;
        for (; ticks < 1000 && stock == 0; ++ticks) {
            w.step({});
            // The flag is collected over the whole run, because the delivery that ends the loop
            // also clears carrying.
            carried = carried || unit_of(w, id).carrying;
        }
        EXPECT_TRUE(carried);
        EXPECT_EQ(stock, c.amount) << "after " << ticks << " ticks";
        EXPECT_EQ(w.players[0].harvested[c.lumber ? 1 : 0], c.amount);
        EXPECT_FALSE(unit_of(w, id).carrying);
        if (!c.lumber) {
            EXPECT_EQ(unit_of(w, mine).amount, 9u);
        } else {
            EXPECT_NE(area(w, 0, 0), terrain::kTreeArea) << "the tree was felled";
        }
        // Back to the source for the next load.
        for (int n = 0; n < 400 && !unit_of(w, id).order.is(OrderKind::Harvest); ++n) w.step({});
        EXPECT_TRUE(unit_of(w, id).order.is(OrderKind::Harvest));
    }
}

}  // namespace
}  // namespace kh::harvest

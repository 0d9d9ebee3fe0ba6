/*
 * Follows a building from the order to the finished or cancelled site, checking each stage on
 * small worlds built in memory. A command yields a Build order, the build step carries that order
 * out on arrival by paying and placing the site, and the construction step then raises it until
 * the builders come out. The early tests use a bare map with one worker type; the later ones share
 * SiteWorld, which adds a fuller type table, unit scripts and rich players. Most tests call one
 * stage directly, so they can change the world between two stages, and a few run whole world ticks
 * to check that the stages join up. Results are read from the units, the occupancy grid, the
 * player stocks and the queued events.
 */
#include "sim/build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "formats/script.h"
#include "sim/cheats.h"
#include "sim/economy.h"
#include "sim/queue.h"
#include "sim/units.h"
#include "sim/world/queries.h"
#include "sim/world/world.h"
#include "testkit/script_bytes.h"
#include "testkit/sim_world.h"

namespace kh::build {
namespace {

using world::Order;
using world::OrderKind;
using world::World;

constexpr std::uint8_t kPeasant = 2;

// The type table has its full length, but only kPeasant gets flags and hit points. A test that
// needs a building must fill in that entry itself before it spawns or measures one.
World make_world() {
    std::vector<world::UnitType> types(udta::kUnitTypeCount);
    types[kPeasant].flags = 0x01 | 0x100;
    types[kPeasant].hit_points = 30;
    World w = World::with_tables(terrain::Terrain::blank(16, 16), std::move(types), nullptr, 0);
    w.players[0].owner_code = world::kPerson;
    return w;
}

// Taking the worker off the grid by hand gives the state of a builder waiting inside a site. The
// ASSERT on the ground flag makes sure the later check can't pass merely because the tile was
// still occupied.
TEST(RestoreBuilder, PutsTheWorkerBackOnItsTileStanding) {
    World w = make_world();
    const std::uint32_t id = *units::spawn_unit(w, kPeasant, 0, 3, 4, 0);
    world::Unit& worker = *w.find_unit(id);
    // Waiting inside a site: off the grid, with its build order.
    w.set_occupant(worker, 3, 4, false, id);
    // A Build order is set so that the change to a stand order can be seen afterwards.
    worker.order = Order::build(74, {5, 5}, std::nullopt);
    ASSERT_EQ(w.terrain.flags_at(3, 4) & terrain::kGroundUnit, 0);

    // restore_builder gets a snapshot, not the live unit; the result is then looked up again by id
    // in the world.
    const world::Unit copy = worker;
    restore_builder(w, copy);
    EXPECT_NE(w.terrain.flags_at(3, 4) & terrain::kGroundUnit, 0);
    EXPECT_EQ(w.ground_occupants[w.terrain.index(3, 4)], id);
    EXPECT_EQ(w.find_unit(id)->order, Order::stand());
}

// No unit with id 77 exists in this world, so restore_builder has nothing to put back and must
// stop the process. EXPECT_DEATH runs the call in a child process and matches the text against its
// error output.
TEST(RestoreBuilderDeathTest, AWorkerThatIsGoneStops) {
    World w = make_world();
    world::Unit ghost;
    ghost.id = 77;
    ghost.tile = {1, 1};
    EXPECT_DEATH(restore_builder(w, ghost), "the builder is alive");
}

// Facings run clockwise from 0 for up (negative y) to 7 for up and left; a target on the same tile
// gives 2, the same as right. The table also pins the border between straight and diagonal: 4,1 is
// still straight (2), but 4,2, where the short side is half the long one, is diagonal (3).
// Likewise 1,-4 gives 0 and 2,-4 gives 1.
TEST(FacingToward, EightDirectionsAndTheTileItself) {
    struct Case {
        std::int32_t dx, dy;
        std::uint8_t facing;
    };
    const Case cases[] = {
        {0, 0, 2},  {0, -5, 0},  {5, 0, 2}, {0, 5, 4}, {-5, 0, 6}, {3, -3, 1}, {3, 3, 3},
        {-3, 3, 5}, {-3, -3, 7}, {4, 1, 2}, {4, 2, 3}, {1, -4, 0}, {2, -4, 1}, {-1, 1, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(facing_toward(10, 10, 10 + c.dx, 10 + c.dy), c.facing) << c.dx << "," << c.dy;
    }
    // The x distance here is 4294967295, which doesn't fit a signed 32-bit integer, so the
    // difference has to be taken in a wider type for the answer to stay 2.
    EXPECT_EQ(facing_toward(INT32_MIN, 0, INT32_MAX, 0), 2);
}

// The goal is the worker's own tile clamped into the footprint on each axis. A 3 by 3 building at
// 5,5 covers 5 to 7, so a worker at 0,0 is sent to 5,5 and one at 9,6 to 7,6. For the oil platform
// the same worker is sent to 6,6, one tile in from the corner on both axes.
TEST(GoalTile, NearestFootprintTilePerAxis) {
    World w = make_world();
    w.unit_types[60].size_w = 3;
    w.unit_types[60].size_h = 3;
    w.unit_types[60].flags = udta::kFlagBuilding;
    w.unit_types[86].flags = udta::kFlagBuilding | udta::kFlagOilPlatform;
    const std::uint32_t id = *units::spawn_unit(w, kPeasant, 0, 0, 0, 0);
    const std::size_t i = *w.unit_index(id);
    EXPECT_EQ(goal_tile(w, i, 60, 5, 5), (Point{5, 5}));
    w.find_unit(id)->tile = {9, 6};
    EXPECT_EQ(goal_tile(w, i, 60, 5, 5), (Point{7, 6}));
    EXPECT_EQ(goal_tile(w, i, 86, 5, 5), (Point{6, 6}));
}

// With costs of 400, 100 and 50, a refund is three quarters rounded down: 300 gold, 75 lumber and
// 37 oil. The plain rules give back gold and lumber but no oil, the enhanced rules give nothing,
// and the enhanced rules with refund_all give all three. The units inside are treated by their
// order: the one constructing comes out, the other stays in.
TEST(RemoveBuilding, RefundsAndBringsTheUnitsInsideOut) {
    struct Case {
        bool enhanced;
        bool refund_all;
        std::uint32_t gold, lumber, oil;
    };
    const Case cases[] = {
        {false, false, 300, 75, 0},
        {true, false, 0, 0, 0},
        {true, true, 300, 75, 37},
    };
    for (const Case& c : cases) {
        World w = make_world();
        w.rules.enhanced = c.enhanced;
        w.unit_types[60] = {};
        w.unit_types[60].flags = udta::kFlagBuilding;
        w.unit_types[60].size_w = w.unit_types[60].size_h = 2;
        w.unit_types[60].hit_points = 100;
        w.unit_types[60].gold_cost = 400;
        w.unit_types[60].lumber_cost = 100;
        w.unit_types[60].oil_cost = 50;
        const std::uint32_t site = *units::spawn_unit(w, 60, 0, 4, 4, 0);
        const std::uint32_t builder = *units::spawn_unit(w, kPeasant, 0, 1, 1, 0);
        const std::uint32_t miner = *units::spawn_unit(w, kPeasant, 0, 1, 2, 0);
        // Both workers are hidden in the same way, so their orders alone tell them apart. The wait
        // of 150 is there so that the miner's drop to 1 can be seen.
        for (const std::uint32_t id : {builder, miner}) {
            world::Unit& u = *w.find_unit(id);
            w.set_occupant(u, u.tile.x, u.tile.y, false, id);
            u.inside = true;
            u.anim_wait = 150;
        }
        w.find_unit(builder)->order = Order::of_optional_unit(OrderKind::Construct, site);
        w.find_unit(miner)->order = Order::of_optional_unit(OrderKind::InsideBuilding, site);
        remove_building(w, *w.unit_index(site), c.refund_all);
        EXPECT_EQ(w.players[0].gold, c.gold);
        EXPECT_EQ(w.players[0].lumber, c.lumber);
        EXPECT_EQ(w.players[0].oil, c.oil);
        // The removed building is marked as dying and can still be found by its id right after the
        // call.
        EXPECT_TRUE(w.find_unit(site)->dying);
        const world::Unit& b = *w.find_unit(builder);
        EXPECT_FALSE(b.inside);
        EXPECT_EQ(w.ground_occupants[w.terrain.index(b.tile.x, b.tile.y)], builder);
        EXPECT_EQ(b.next_order, Order::stand());  // the builder's order ends
        const world::Unit& m = *w.find_unit(miner);
        // The miner stays inside, but its order no longer names the building, and its wait is cut
        // from 150 to 1.
        EXPECT_EQ(m.order, Order::of_optional_unit(OrderKind::InsideBuilding, std::nullopt));
        EXPECT_EQ(m.anim_wait, 1);
        EXPECT_TRUE(m.inside);
    }
}

// ---- Construction

using world::GameEvent;
using world::Unit;

constexpr std::uint8_t kOrcPeon = 3;
constexpr std::uint8_t kHumanTanker = 26;
constexpr std::uint8_t kOrcTanker = 27;
constexpr std::uint8_t kFarm = 58;
constexpr std::uint8_t kHall = 74;
constexpr std::uint8_t kMill = 76;
constexpr std::uint8_t kPlatform = 86;
constexpr std::uint8_t kPatch = 93;
constexpr std::uint8_t kWall = 103;

// Starts from the shared test types and makes each building type usable. Entries without flags
// become plain 2 by 2 buildings with 300 hit points, and every building gets a build time of 2 so
// that sites finish within a few dozen ticks. The named entries are adjusted after the loop,
// because their flags would otherwise keep the loop from filling in a size and hit points.
std::vector<world::UnitType> construction_types() {
    std::vector<world::UnitType> t = testkit::sim_types();
    for (std::uint8_t b = udta::kTypeFirstBuilding; b <= udta::kTypeLastBuilding; ++b) {
        if (t[b].flags == 0) {
            t[b].flags = udta::kFlagBuilding;
            t[b].size_w = t[b].size_h = 2;
            t[b].hit_points = 300;
        }
        t[b].build_time = 2;
    }
    // The orc workers are copies of the human ones, so a test that treats them differently is
    // seeing the effect of the type number, not of the stats.
    t[kOrcPeon] = t[kPeasant];
    t[kOrcTanker] = t[kHumanTanker];
    t[kFarm].gold_cost = 500;
    t[kFarm].lumber_cost = 250;
    t[kFarm].oil_cost = 20;
    t[kMill].flags = udta::kFlagBuilding | udta::kFlagLumberDepot;
    t[kPlatform].flags = udta::kFlagBuilding | udta::kFlagOilPlatform | udta::kFlagOilDepot;
    // Copied after the platform's flags are set, so that both platforms share them; the second
    // wall below is likewise copied after its size is set.
    t[87] = t[kPlatform];
    t[kPatch].flags = udta::kFlagBuilding | udta::kFlagOilPatch;
    t[udta::kTypeGoldMine].flags = udta::kFlagBuilding | udta::kFlagGoldMine;
    // The attack flag is added to the existing ones, so the tower remains a building and is
    // refused for being armed.
    t[udta::kTypeFirstTower].flags |= udta::kFlagCanAttack;
    t[kWall].size_w = t[kWall].size_h = 1;
    t[kWall + 1] = t[kWall];
    return t;
}

// Bundles a ready world with helpers that take unit ids. It is kept apart from the test fixture so
// that a test which loops over cases can create a new world for each one.
struct SiteWorld {
    World w = [] {
        World world = testkit::sim_world();
        world.unit_types = construction_types();
        const testkit::ScriptBytes bytes = testkit::ScriptBytes::cycling_each_tick();
        world.scripts =
            std::make_shared<const script::UnitScripts>(*script::UnitScripts::parse(bytes.bytes()));
        // Every player starts with 10000 of each resource, so the expected stocks below read as
        // 10000 minus what was paid: 9500 gold after one farm.
        for (auto& p : world.players) p.gold = p.lumber = p.oil = 10000;
        return world;
    }();

    std::uint32_t add(std::uint8_t type, std::uint8_t owner, std::int32_t x, std::int32_t y) {
        const std::uint32_t id = testkit::add_unit(w, type, owner, x, y);
        // A queued order is dropped so that it can't replace the order a test sets by hand.
        unit(id).next_order.reset();
        return id;
    }
    Unit& unit(std::uint32_t id) { return testkit::unit_of(w, id); }
    // The functions under test take an index into the unit list, while the tests hold ids. The
    // index is looked up at each use, and the id must exist because the result is dereferenced
    // unchecked.
    std::size_t at(std::uint32_t id) const { return *w.unit_index(id); }
    // Returns the order without giving it to the worker; a test that wants it carried out assigns
    // it to the unit itself.
    std::optional<Order> command(std::uint32_t worker, std::uint8_t type, std::int32_t x,
                                 std::int32_t y) {
        return build_command(w, at(worker), type, x, y);
    }
    // One Build step as the unit tick runs it.
    void step(std::uint32_t worker) {
        // The order is copied first, because the step may replace it on the unit while its parts
        // are still being passed.
        const Order o = unit(worker).order;
        // A failed ASSERT leaves this helper only; the calling test goes on with its next
        // statement.
        ASSERT_TRUE(o.is(OrderKind::Build));
        // Tag 1 marks a Build order that already holds an approach tile. Any other order passes
        // none, and the step has to work one out.
        build_step(w, at(worker), o.flag, o.x, o.y,
                   o.tag == 1 ? std::optional(o.point_ab()) : std::nullopt);
    }
    // The unit of `type` other than the listed ones; none when there is none.
    std::optional<std::uint32_t> find(std::uint8_t type) const {
        // Takes the first match in list order and skips dying units, so a building under removal
        // counts as gone.
        for (const Unit& u : w.units)
            if (u.unit_type == type && !u.dying) return u.id;
        return std::nullopt;
    }
};

struct Site : ::testing::Test, SiteWorld {};

// Even type numbers belong to the human worker and odd ones to the orc worker, with the platforms
// 86 and 87 reserved for the tankers. Types 88, 101 and 102 are refused even though their parity
// fits the worker asking. A refusal for the wrong type queues no event, unlike a bad site or a
// lack of resources.
TEST_F(Site, BuilderTypes) {
    struct Case {
        std::uint8_t type, worker;
        bool given;
    };
    const Case cases[] = {
        {58, kPeasant, true},      {59, kPeasant, false}, {59, kOrcPeon, true},
        {84, kPeasant, true},      {85, kOrcPeon, true},  {85, kPeasant, false},
        {86, kHumanTanker, true},  {86, kPeasant, false}, {87, kOrcTanker, true},
        {87, kHumanTanker, false}, {103, kPeasant, true}, {104, kOrcPeon, true},
        {104, kPeasant, false},    {88, kPeasant, false}, {101, kOrcPeon, false},
        {102, kPeasant, false},
    };
    for (const Case& c : cases) {
        SiteWorld fresh;
        // A platform needs an oil patch at the very corner of its site; without one its cases
        // would be refused for the place and not for the builder.
        if (fresh.w.unit_types[c.type].flags & udta::kFlagOilPlatform)
            fresh.add(kPatch, world::kNeutralSlot, 10, 10);
        const std::uint32_t worker = fresh.add(c.worker, 0, 4, 4);
        const auto order = fresh.command(worker, c.type, 10, 10);
        EXPECT_EQ(order.has_value(), c.given) << int(c.type) << " by " << int(c.worker);
        EXPECT_TRUE(fresh.w.game_events.empty()) << int(c.type);
        if (order) {
            EXPECT_EQ(order->tag, 1u);  // with its approach tile
            EXPECT_EQ(order->flag, c.type);
            EXPECT_EQ(order->point_xy(), (Point{10, 10}));
        }
    }
}

// These requests are turned down silently. A corner outside the map belongs here, whereas a corner
// on the map whose footprint runs over the edge is reported as CannotPlace in the next test.
TEST_F(Site, CommandRefusals) {
    const std::uint32_t worker = add(kPeasant, 0, 4, 4);
    struct Case {
        const char* name;
        std::uint8_t type;
        std::int32_t x, y;
    };
    const Case cases[] = {
        {"a unit type", 2, 8, 8},       {"a gold mine", 92, 8, 8},
        {"an oil patch", kPatch, 8, 8}, {"an armed tower", 96, 8, 8},
        {"off the map", kFarm, -1, 8},  {"off the map below", kFarm, 8, 32},
        {"past the table", 105, 8, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(command(worker, c.type, c.x, c.y), std::nullopt) << c.name;
        EXPECT_TRUE(w.game_events.empty()) << c.name;
    }
    // Cutting the table to 80 entries puts type 84 beyond its end. The limit must come from the
    // table's real length, or the lookup would read outside it.
    w.unit_types.resize(80);  // types past the table
    EXPECT_EQ(command(worker, 84, 8, 8), std::nullopt);
    EXPECT_TRUE(w.game_events.empty());
}

// Each of the five refused calls queues exactly one event. Resources are checked in the order
// gold, lumber, oil, and only the first one lacking is reported: with 249 lumber and no oil the
// value is 2, for lumber. Having exactly the price is enough, since 500 gold passes on to the
// lumber check.
TEST_F(Site, CommandEvents) {
    const std::uint32_t worker = add(kPeasant, 0, 4, 4);
    // The obstacle lies one tile in from the corner ordered at 20,20, so a check of the corner
    // alone would miss it.
    w.terrain.flags[w.terrain.index(21, 21)] |= terrain::kObstacle;
    EXPECT_EQ(command(worker, kFarm, 20, 20), std::nullopt);  // blocked
    EXPECT_EQ(command(worker, kFarm, 31, 10), std::nullopt);  // the footprint leaves the map
    struct Lack {
        std::uint32_t gold, lumber, oil;
        std::uint8_t value;
    };
    for (const Lack l : {Lack{499, 9999, 9999, 1}, Lack{500, 249, 0, 2}, Lack{500, 250, 19, 3}}) {
        w.players[0].gold = l.gold;
        w.players[0].lumber = l.lumber;
        w.players[0].oil = l.oil;
        EXPECT_EQ(command(worker, kFarm, 10, 10), std::nullopt);
    }
    EXPECT_EQ(w.take_game_events(), (std::vector<GameEvent>{{GameEvent::CannotPlace, 0, kFarm},
                                                            {GameEvent::CannotPlace, 0, kFarm},
                                                            {GameEvent::ResourceLacking, 0, 1},
                                                            {GameEvent::ResourceLacking, 0, 2},
                                                            {GameEvent::ResourceLacking, 0, 3}}));
}

// The order made by command leaves player 0's stock untouched, while make_build_order takes the
// price from player 1 at once. The second try lacks lumber and must take nothing at all: gold
// stays at 9500, so all three stocks are checked before any is reduced.
TEST_F(Site, ComputersPayWhenTheOrderIsMade) {
    const std::uint32_t person = add(kPeasant, 0, 4, 4);
    const std::uint32_t computer = add(kPeasant, 1, 5, 4);
    ASSERT_TRUE(command(person, kFarm, 10, 10));
    EXPECT_EQ(w.players[0].gold, 10000u);
    ASSERT_TRUE(make_build_order(w, at(computer), kFarm, 14, 10));
    EXPECT_EQ(w.players[1].gold, 9500u);
    EXPECT_EQ(w.players[1].oil, 9980u);
    w.players[1].lumber = 0;
    EXPECT_EQ(make_build_order(w, at(computer), kFarm, 14, 10), std::nullopt);
    EXPECT_EQ(w.take_game_events(), (std::vector<GameEvent>{{GameEvent::ResourceLacking, 1, 2}}));
    EXPECT_EQ(w.players[1].gold, 9500u);
    // Only builders build; only buildings are built.
    const std::uint32_t footman = add(testkit::kFootman, 1, 6, 4);
    EXPECT_EQ(make_build_order(w, at(footman), kFarm, 14, 10), std::nullopt);
    EXPECT_EQ(make_build_order(w, at(computer), testkit::kFootman, 14, 10), std::nullopt);
}

// The worker already stands on the site, so a single step covers the whole arrival: pay, place the
// site, count it as unfinished and take the worker in. The Build order turns into a Construct
// order naming the site, which is how collect_build_sites finds the worker again.
TEST_F(Site, ArrivalPaysPlacesTheSiteAndTakesTheWorkerIn) {
    const std::uint32_t worker = add(kPeasant, 0, 10, 10);
    unit(worker).order = *command(worker, kFarm, 10, 10);
    step(worker);
    const auto site = find(kFarm);
    ASSERT_TRUE(site);
    const Unit& s = unit(*site);
    EXPECT_TRUE(s.construction);
    EXPECT_EQ(s.tile, (Point{10, 10}));
    EXPECT_EQ(w.players[0].gold, 9500u);
    EXPECT_EQ(w.players[0].lumber, 9750u);
    EXPECT_EQ(w.players[0].oil, 9980u);
    EXPECT_EQ(w.players[0].unfinished, 1);
    const Unit& u = unit(worker);
    EXPECT_TRUE(u.inside);
    EXPECT_EQ(u.order, Order::of_optional_unit(OrderKind::Construct, *site));
    EXPECT_EQ(u.anim_wait, 150);
    EXPECT_TRUE(w.game_events.empty());
    EXPECT_EQ(world::collect_build_sites(w, u.order), std::vector<std::size_t>{at(worker)});
}

// The site gets blocked between order and arrival. Player 0 hasn't paid yet, so the gold stays as
// it was; player 1 paid with the order and gets the 500 back. In both cases the worker must be
// standing on its tile again with its Build order ended.
TEST_F(Site, AFailedArrivalIsReportedAndRefundedOnce) {
    for (const std::uint8_t owner : {0, 1}) {
        SiteWorld f;
        const std::uint32_t worker = f.add(kPeasant, owner, 10, 10);
        const auto order = owner == 0 ? f.command(worker, kFarm, 10, 10)
                                      : make_build_order(f.w, f.at(worker), kFarm, 10, 10);
        ASSERT_TRUE(order);
        f.unit(worker).order = *order;
        f.w.terrain.flags[f.w.terrain.index(11, 11)] |= terrain::kObstacle;  // in the way now
        // Copied after the order was made, so for player 1 it already shows the reduced stock.
        const world::Player before = f.w.players[owner];
        f.step(worker);
        EXPECT_EQ(f.w.take_game_events(),
                  (std::vector<GameEvent>{{GameEvent::CannotPlace, owner, kFarm}}));
        const world::Player& p = f.w.players[owner];
        EXPECT_EQ(p.gold, before.gold + (owner == 1 ? 500 : 0));
        const Unit& u = f.unit(worker);
        EXPECT_FALSE(u.inside);
        EXPECT_EQ(f.w.ground_occupants[f.w.terrain.index(10, 10)], worker);
        // The Build order is over: no second refund and no second event on the next tick.
        EXPECT_TRUE(u.order.is(OrderKind::Stand));
        EXPECT_EQ(f.find(kFarm), std::nullopt);
        for (int n = 0; n < 30; ++n) f.w.step({});
        EXPECT_EQ(f.w.players[owner].gold, p.gold);
        EXPECT_TRUE(f.w.game_events.empty());
    }
}

// Stocks are checked again on arrival, because a person pays there and may have spent the money on
// the way. Nothing is taken, no site appears and the worker stays on its tile.
TEST_F(Site, APersonWhoSpentTheGoldMeanwhile) {
    const std::uint32_t worker = add(kPeasant, 0, 10, 10);
    unit(worker).order = *command(worker, kFarm, 10, 10);
    w.players[0].gold = 100;
    step(worker);
    EXPECT_EQ(w.take_game_events(), (std::vector<GameEvent>{{GameEvent::ResourceLacking, 0, 1}}));
    EXPECT_EQ(find(kFarm), std::nullopt);
    EXPECT_EQ(w.players[0].gold, 100u);
    EXPECT_EQ(w.ground_occupants[w.terrain.index(10, 10)], worker);
}

TEST_F(Site, NoUnitSlotForTheSite) {
    const std::uint32_t worker = add(kPeasant, 1, 10, 10);
    unit(worker).order = *make_build_order(w, at(worker), kFarm, 10, 10);
    const world::Player paid = w.players[1];
    // Uses up the owner's unit keys until none is left, so that the site can't be created even
    // though its place is free. The price paid in advance must then come back.
    while (w.owner_lists.take_key(1)) {
    }
    step(worker);
    EXPECT_EQ(w.take_game_events(), (std::vector<GameEvent>{{GameEvent::NoUnitSlot, 1, kFarm}}));
    EXPECT_EQ(w.players[1].gold, paid.gold + 500);
}

// The patch must lie at the exact corner of the platform; one tile to the side the site is refused
// and the patch is left alone. When it fits, the platform takes over the patch's 5000 oil and the
// patch is removed quietly.
TEST_F(Site, TheOilPlatformTakesOverItsPatch) {
    struct Case {
        Point patch;
        bool built;
    };
    for (const Case c : {Case{{10, 10}, true}, Case{{11, 10}, false}}) {
        SiteWorld f;
        const std::uint32_t patch = f.add(kPatch, world::kNeutralSlot, c.patch.x, c.patch.y);
        f.unit(patch).amount = 5000;
        const std::uint32_t tanker = f.add(kHumanTanker, 0, 11, 11);
        // The approach tile equals the tanker's own tile, so the step treats it as arrived.
        f.unit(tanker).order = Order::build(kPlatform, {10, 10}, Point{11, 11});
        f.step(tanker);
        const auto site = f.find(kPlatform);
        EXPECT_EQ(site.has_value(), c.built);
        if (!c.built) {
            EXPECT_EQ(f.w.take_game_events(),
                      (std::vector<GameEvent>{{GameEvent::CannotPlace, 0, kPlatform}}));
            EXPECT_FALSE(f.unit(patch).dying);
            continue;
        }
        EXPECT_EQ(f.unit(*site).amount, 5000u);
        const Unit& p = f.unit(patch);
        EXPECT_TRUE(p.dying);
        EXPECT_TRUE(p.quiet_removal);
        // The patch was spawned first and holds the higher key: the unit pass has not
        // reached it yet, so its corpse starts at once.
        ASSERT_GT(p.key, f.unit(tanker).key);
        EXPECT_FALSE(p.corpse_start);
        EXPECT_EQ(p.anim_wait, 2);
        EXPECT_TRUE(f.unit(tanker).inside);
    }
}

// The site corner is one tile to the right of each unit. For the worker on land that counts as
// arrived, so it fails at once for lack of a shore. The tanker hasn't arrived: it keeps its Build
// order, and the step fills in the corner 10,14 as its approach tile.
TEST_F(Site, AShoreBuildingIsReachedFromOneTileOnLandOnly) {
    constexpr std::uint8_t kShipyard = 66;
    w.unit_types[kShipyard].flags = udta::kFlagBuilding | udta::kFlagShoreBuilding;
    const std::uint32_t worker = add(kPeasant, 0, 9, 10);
    const std::uint32_t tanker = add(kHumanTanker, 0, 9, 14);
    unit(worker).order = Order::build(kShipyard, {10, 10}, std::nullopt);
    unit(tanker).order = Order::build(kShipyard, {10, 14}, std::nullopt);
    step(worker);  // arrived: the site has no shore here, so it fails
    EXPECT_EQ(w.take_game_events(),
              (std::vector<GameEvent>{{GameEvent::CannotPlace, 0, kShipyard}}));
    EXPECT_EQ(unit(worker).tile, (Point{9, 10}));
    step(tanker);  // a ship must stand on the corner itself
    EXPECT_TRUE(w.game_events.empty());
    EXPECT_EQ(unit(tanker).order.point_ab(), (Point{10, 14}));
    EXPECT_TRUE(unit(tanker).order.is(OrderKind::Build));
}

TEST_F(Site, APatchTheUnitPassHasPassedStartsItsCorpseNextTick) {
    const std::uint32_t tanker = add(kHumanTanker, 0, 11, 11);
    const std::uint32_t patch = add(kPatch, world::kNeutralSlot, 10, 10);
    // Later units get lower keys and the unit pass runs from low to high, so here the patch's turn
    // is already over when the tanker acts. Its corpse is therefore only marked to start, with a
    // wait of 1, in contrast to the patch with the higher key above.
    ASSERT_LT(unit(patch).key, unit(tanker).key);
    unit(tanker).order = Order::build(kPlatform, {10, 10}, Point{11, 11});
    step(tanker);
    ASSERT_TRUE(find(kPlatform));
    const Unit& p = unit(patch);
    EXPECT_TRUE(p.dying);
    EXPECT_TRUE(p.corpse_start);
    EXPECT_FALSE(p.corpse_stage);
    EXPECT_EQ(p.anim_wait, 1);
}

// One build step takes 12 ticks, and one extra step follows the last: (2 + 1) * 12 = 36. With the
// fast build cheat each tick does a full step, hence 3. The farm begins at 40 of its 400 hit
// points and gains 360 / 2 = 180 per step, which gives 220 and then 400.
TEST_F(Site, TheStepPacesSitesBySteps) {
    for (const bool fast : {false, true}) {
        SiteWorld f;
        f.w.cheat_flags = fast ? std::uint32_t{cheats::kFastBuild} : 0u;
        const auto site = economy::begin_site(f.w, kFarm, 0, 10, 10);  // 2 steps: 36 ticks
        ASSERT_TRUE(site);
        std::vector<std::uint16_t> hp;
        int ticks = 0;
        // The limit of 100 ticks keeps a site that never finishes from hanging the run.
        while (f.unit(*site).construction && ticks < 100) {
            step_construction(f.w);
            ++ticks;
            if (f.unit(*site).construction && f.unit(*site).build_progress % 12 == 0)
                hp.push_back(f.unit(*site).hit_points);
        }
        // Whole at the second step, the site stands at the next one.
        EXPECT_EQ(ticks, fast ? 3 : 36);
        EXPECT_EQ(hp, (std::vector<std::uint16_t>{220, 400}));
        EXPECT_EQ(f.unit(*site).hit_points, 400);
        EXPECT_EQ(f.w.players[0].unfinished, 0);
        // While the site is being built, mana holds its progress, so it has to be back at 0 once
        // the building stands.
        EXPECT_EQ(f.unit(*site).mana, 0);
    }
}

TEST_F(Site, PictureProgressAndEarlyCompletion) {
    const auto site = economy::begin_site(w, kFarm, 0, 10, 10);
    w.unit_types[kFarm].build_time = 100;
    // The site took its total from the type when it was begun, so the new build time has to be
    // written to both places.
    unit(*site).construction->total = 100;  // 1212 ticks
    for (int n = 0; n < 12 * 30; ++n) step_construction(w);
    const Unit& s = unit(*site);
    EXPECT_EQ(s.hit_points, 40 + 360 * 30 / 100);
    // Progress is the larger of the time share and the hit point share, scaled to 255. After 360
    // ticks the time gives 75 and the 148 hit points give 94, so 94 is shown, and the flag is 1
    // because that is at least 64.
    EXPECT_EQ(s.mana, std::max(360u * 255 / 1212, std::uint32_t{s.hit_points} * 255 / 400));
    EXPECT_EQ(s.progress_flag, s.mana >= 64 ? 1 : 0);
    EXPECT_EQ(economy::production_progress(w, *site), s.mana);
    // Repair can finish a site early. At the next build step the hit points reach 400, and
    // progress jumps to the full 1212 instead of 372; the building still stands only one step
    // later.
    unit(*site).hit_points = 399;  // mended nearly whole
    for (int n = 0; n < 12; ++n) step_construction(w);
    EXPECT_EQ(unit(*site).hit_points, 400);
    EXPECT_EQ(unit(*site).build_progress, 1212);
    EXPECT_TRUE(unit(*site).construction);
    for (int n = 0; n < 12; ++n) step_construction(w);
    EXPECT_FALSE(unit(*site).construction);
}

// Both sites share one limit of 150 ticks between sounds, and a sound can start only on a build
// step, every 12 ticks. After tick 12 the limit ends at 162, so the next sound comes at 168; after
// that it ends at 318, which gives 324.
TEST_F(Site, OneSiteSoundIn150TicksInTheWorld) {
    w.unit_types[kFarm].build_time = 100;
    economy::begin_site(w, kFarm, 0, 10, 10);
    economy::begin_site(w, kFarm, 0, 14, 10);
    std::vector<std::uint32_t> ticks;
    for (std::uint32_t t = 1; t <= 400; ++t) {
        w.step({});
        for (const world::SoundEvent& e : w.take_sound_events())
            if (e.sound == 15) ticks.push_back(t);
    }
    EXPECT_EQ(ticks, (std::vector<std::uint32_t>{12, 168, 324}));
}

// One worker enters by the regular route, and two more are put inside by hand with loads. On
// completion all three must leave, stand within one tile of the mill and carry nothing: lumber is
// delivered because the mill is a lumber depot, while the other load is lost.
TEST_F(Site, CompletionBringsTheWorkersOut) {
    w.rules.enhanced = false;
    w.cheat_flags = cheats::kFastBuild;
    const std::uint32_t a = add(kPeasant, 0, 10, 10);
    unit(a).order = *command(a, kMill, 10, 10);
    step(a);
    const auto mill = find(kMill);
    ASSERT_TRUE(mill);
    // A second builder inside, carrying lumber; a third with gold.
    const std::uint32_t b = add(kPeasant, 0, 3, 3);
    const std::uint32_t c = add(kOrcPeon, 0, 4, 3);
    for (const auto& [id, kind] :
         {std::pair{b, world::LoadKind::Lumber}, std::pair{c, world::LoadKind::Goods}}) {
        Unit& u = unit(id);
        w.set_occupant(u, u.tile.x, u.tile.y, false, id);
        u.inside = true;
        u.order = Order::of_optional_unit(OrderKind::Construct, *mill);
        u.load_kind = kind;
        u.carrying = true;
    }
    const std::uint32_t lumber = w.players[0].lumber;
    // Three ticks finish the mill under the fast build cheat; the fourth is a margin.
    for (int n = 0; n < 4; ++n) step_construction(w);
    ASSERT_FALSE(unit(*mill).construction);
    for (const std::uint32_t id : {a, b, c}) {
        const Unit& u = unit(id);
        EXPECT_FALSE(u.inside) << id;
        EXPECT_EQ(u.order, Order::stand()) << id;
        EXPECT_LE(unit(*mill).distance_to(u.tile.x, u.tile.y), 1u) << id;
    }
    EXPECT_GT(w.players[0].lumber, lumber);  // b delivered
    EXPECT_FALSE(unit(b).carrying);
    EXPECT_FALSE(unit(c).carrying);  // the mill takes no gold: c's load is dropped
    EXPECT_FALSE(unit(a).came_out);
    // The viewer's builders say so: the human worker's own words.
    std::vector<std::uint64_t> voices;
    for (const world::SoundEvent& e : w.view.sound_events)
        if (e.kind == world::SoundEvent::Voice) voices.push_back(e.sound);
    EXPECT_EQ(voices, (std::vector<std::uint64_t>{3, 259, 259}));  // in key order: c, b, a
    EXPECT_EQ(w.view.latest_alert, (Point{10, 10}));
}

// A finished hall sets the player's has_hall flag. A finished wall doesn't remain a unit: it is
// removed quietly and lives on as wall bits in the terrain. Both must leave the count of
// unfinished sites.
TEST_F(Site, AFinishedHallAndAFinishedWall) {
    w.cheat_flags = cheats::kFastBuild;
    const auto hall = economy::begin_site(w, kHall, 0, 10, 10);
    const auto wall = economy::begin_site(w, kWall, 0, 4, 4);
    for (int n = 0; n < 4; ++n) step_construction(w);
    EXPECT_FALSE(unit(*hall).construction);
    EXPECT_TRUE(w.players[0].has_hall);
    EXPECT_TRUE(unit(*wall).dying);
    EXPECT_TRUE(unit(*wall).quiet_removal);
    EXPECT_NE(w.terrain.flags_at(4, 4) & terrain::kWallBits, 0);
    EXPECT_EQ(w.players[0].unfinished, 0);
}

// Sends the order as a player command and lets whole world ticks do the walking, arriving and
// building. The tick limits are generous, so the test pins the outcome and not the exact timing.
TEST_F(Site, BuiltThroughTheStep) {
    w.cheat_flags = cheats::kFastBuild;
    const std::uint32_t worker = add(kPeasant, 0, 2, 2);
    const world::Command build = world::Command::Build{0, worker, kFarm, {12, 12}};
    w.step(std::span(&build, 1));
    int ticks = 0;
    while (!find(kFarm) && ticks < 500) {
        w.step({});
        ++ticks;
    }
    ASSERT_TRUE(find(kFarm));
    EXPECT_TRUE(unit(worker).inside);
    EXPECT_EQ(w.players[0].gold, 9500u);
    for (int n = 0; n < 50 && unit(*find(kFarm)).construction; ++n) w.step({});
    EXPECT_FALSE(unit(*find(kFarm)).construction);
    for (int n = 0; n < 5; ++n) w.step({});
    EXPECT_FALSE(unit(worker).inside);
    EXPECT_TRUE(unit(worker).order.is(OrderKind::Stand));
}

// begin_site takes no payment, so the refund shows up on top of the starting stock: three quarters
// of 500 gold is 375, and of 20 oil is 15. The two calls before it must leave the site alone.
TEST_F(Site, CancellingASite) {
    const auto site = economy::begin_site(w, kFarm, 0, 10, 10);
    queue::cancel_command(w, 0, *site, true);  // CancelProduction cancels no site
    EXPECT_FALSE(unit(*site).dying);
    queue::cancel_command(w, 1, *site, false);  // another player's
    EXPECT_FALSE(unit(*site).dying);
    queue::cancel_command(w, 0, *site, false);
    EXPECT_TRUE(unit(*site).dying);
    EXPECT_EQ(w.players[0].gold, 10000u + 375);
    EXPECT_EQ(w.players[0].oil, 10000u + 15);
    EXPECT_EQ(w.players[0].unfinished, 0);
}

TEST_F(Site, PlaceBesideKillsWhenNoTileIsFree) {
    const std::uint32_t hall = add(kHall, 0, 10, 10);
    const std::uint32_t worker = add(kPeasant, 0, 3, 3);
    // The obstacles are laid after both units are in place and cover the whole map, so no tile at
    // any distance is free for the worker.
    for (auto& f : w.terrain.flags) f |= terrain::kObstacle;
    const Unit copy = unit(hall);
    place_beside(w, at(worker), copy);
    EXPECT_TRUE(unit(worker).dying);
}

}  // namespace
}  // namespace kh::build

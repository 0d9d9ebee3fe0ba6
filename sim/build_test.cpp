#include "sim/build.h"

#include <gtest/gtest.h>

#include "sim/units.h"
#include "sim/world/world.h"

namespace kh::build {
namespace {

using world::Order;
using world::OrderKind;
using world::World;

constexpr std::uint8_t kPeasant = 2;

World make_world() {
    std::vector<world::UnitType> types(udta::kUnitTypeCount);
    types[kPeasant].flags = 0x01 | 0x100;
    types[kPeasant].hit_points = 30;
    World w = World::with_tables(terrain::Terrain::blank(16, 16), std::move(types), nullptr, 0);
    w.players[0].owner_code = world::kPerson;
    return w;
}

TEST(RestoreBuilder, PutsTheWorkerBackOnItsTileStanding) {
    World w = make_world();
    const std::uint32_t id = *units::spawn_unit(w, kPeasant, 0, 3, 4, 0);
    world::Unit& worker = *w.find_unit(id);
    // Waiting inside a site: off the grid, with its build order.
    w.set_occupant(worker, 3, 4, false, id);
    worker.order = Order::build(74, {5, 5}, std::nullopt);
    ASSERT_EQ(w.terrain.flags_at(3, 4) & terrain::kGroundUnit, 0);

    const world::Unit copy = worker;
    restore_builder(w, copy);
    EXPECT_NE(w.terrain.flags_at(3, 4) & terrain::kGroundUnit, 0);
    EXPECT_EQ(w.ground_occupants[w.terrain.index(3, 4)], id);
    EXPECT_EQ(w.find_unit(id)->order, Order::stand());
}

TEST(RestoreBuilderDeathTest, AWorkerThatIsGoneStops) {
    World w = make_world();
    world::Unit ghost;
    ghost.id = 77;
    ghost.tile = {1, 1};
    EXPECT_DEATH(restore_builder(w, ghost), "the builder is alive");
}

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
    EXPECT_EQ(facing_toward(INT32_MIN, 0, INT32_MAX, 0), 2);
}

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
        EXPECT_TRUE(w.find_unit(site)->dying);
        const world::Unit& b = *w.find_unit(builder);
        EXPECT_FALSE(b.inside);
        EXPECT_EQ(w.ground_occupants[w.terrain.index(b.tile.x, b.tile.y)], builder);
        EXPECT_EQ(b.next_order, Order::stand());  // the builder's order ends
        const world::Unit& m = *w.find_unit(miner);
        EXPECT_EQ(m.order, Order::of_optional_unit(OrderKind::InsideBuilding, std::nullopt));
        EXPECT_EQ(m.anim_wait, 1);
        EXPECT_TRUE(m.inside);
    }
}

}  // namespace
}  // namespace kh::build

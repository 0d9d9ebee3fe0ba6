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

}  // namespace
}  // namespace kh::build

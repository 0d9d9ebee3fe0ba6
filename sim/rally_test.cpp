/*
 * These tests drive rally points and production queues on a small blank map with a handful of unit
 * types. Each test builds its own Fixture and calls the functions directly, without running game
 * ticks, so what it checks is the state or the pending next_order left behind by the call. The
 * queue tests share the fixture because they need the same hall and peasant.
 */
#include "sim/rally.h"

#include <gtest/gtest.h>

#include "sim/queue.h"
#include "sim/units.h"
#include "sim/world/world.h"

namespace kh::rally {
namespace {

using world::Order;
using world::OrderKind;
using world::World;

constexpr std::uint8_t kFootman = 0;
constexpr std::uint8_t kPeasant = 2;
constexpr std::uint8_t kFarm = 58;
constexpr std::uint8_t kHall = 74;
constexpr std::uint8_t kOrcHall = 75;
constexpr std::uint8_t kCastle = 90;
constexpr std::uint8_t kFortress = 91;

struct Fixture {
    World world;

    Fixture() {
        // Every type starts out value-initialized, and only the ones used below receive flags and
        // sizes.
        std::vector<world::UnitType> types(udta::kUnitTypeCount);
        types[kFootman].flags = 0x01 | udta::kFlagCanAttack;
        types[kPeasant].flags = 0x01 | udta::kFlagWorker;
        types[kPeasant].right_action = 3;  // a worker's right-click class
        for (const std::uint8_t b : {kFarm, kHall, kOrcHall, kCastle, kFortress}) {
            types[b].flags = udta::kFlagBuilding;
            types[b].size_w = types[b].size_h = 2;
        }
        world = World::with_tables(terrain::Terrain::blank(32, 32), std::move(types), nullptr, 1);
        world.rules.extras.rally_points = true;
        world.move_steps[kFootman] = world.move_steps[kPeasant] = 1;  // units that walk
    }
    std::uint32_t spawn(std::uint8_t type, std::uint8_t owner, std::int32_t x, std::int32_t y) {
        // The result is dereferenced unchecked, so a test must choose a place where the spawn
        // succeeds.
        return *units::spawn_unit(world, type, owner, x, y, 0);
    }
    world::Unit& unit(std::uint32_t id) { return *world.find_unit(id); }
};

// Each case spawns one unit for player 0, spoils at most one condition and asks whether that
// player may set a rally point.
TEST(Rally, WhichBuildingsHoldOne) {
    struct Case {
        const char* name;
        std::uint8_t type;
        // Runs after the spawn. The lambdas capture nothing, which lets them convert to this plain
        // function pointer.
        void (*change)(Fixture&, std::uint32_t);
        bool takes;
    };
    const Case cases[] = {
        {"a hall", kHall, [](Fixture&, std::uint32_t) {}, true},
        {"an orc hall", kOrcHall, [](Fixture&, std::uint32_t) {}, true},
        {"a castle counts as a hall", kCastle, [](Fixture&, std::uint32_t) {}, true},
        {"a fortress counts as an orc hall", kFortress, [](Fixture&, std::uint32_t) {}, true},
        {"a farm trains nothing", kFarm, [](Fixture&, std::uint32_t) {}, false},
        {"a unit", kFootman, [](Fixture&, std::uint32_t) {}, false},
        {"extra off", kHall,
         [](Fixture& f, std::uint32_t) { f.world.rules.extras.rally_points = false; }, false},
        {"foreign", kHall, [](Fixture& f, std::uint32_t b) { f.unit(b).owner = 1; }, false},
        {"dying", kHall, [](Fixture& f, std::uint32_t b) { f.unit(b).dying = true; }, false},
        {"unfinished", kHall,
         [](Fixture& f, std::uint32_t b) { f.unit(b).construction = world::ConstructionJob{}; },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh world for each case, since changes such as switching the extra off would carry
        // over to the next.
        Fixture f;
        const std::uint32_t b = f.spawn(c.type, 0, 4, 4);
        c.change(f, b);
        EXPECT_EQ(takes_rally_point(f.world, 0, b), c.takes);
        // Setting goes through the same check, so a point must exist afterwards exactly when the
        // building takes one.
        set_rally_point(f.world, 0, b, std::nullopt, 9, 9);
        EXPECT_EQ(rally_point_of(f.world, b).has_value(), c.takes);
    }
    Fixture f;
    // An id that belongs to no unit is refused as well.
    EXPECT_FALSE(takes_rally_point(f.world, 0, 12345));
}

// The steps build on each other: each call replaces, keeps or clears the point left by the one
// before.
TEST(Rally, SetClearedAndSent) {
    Fixture f;
    const std::uint32_t hall = f.spawn(kHall, 0, 4, 4);
    const std::uint32_t leader = f.spawn(kFootman, 0, 20, 20);

    set_rally_point(f.world, 0, hall, std::nullopt, 9, 8);
    EXPECT_EQ(rally_point_of(f.world, hall), (world::RallyPoint{std::nullopt, 9, 8}));
    set_rally_point(f.world, 0, hall, leader, 1, 1);
    EXPECT_EQ(rally_point_of(f.world, hall), (world::RallyPoint{leader, 20, 20}));
    set_rally_point(f.world, 1, hall, std::nullopt, 2, 2);  // not the player's building
    EXPECT_EQ(rally_point_of(f.world, hall), (world::RallyPoint{leader, 20, 20}));
    set_rally_point(f.world, 0, hall, 4444, 3, 3);  // a target that does not exist: the tile
    EXPECT_EQ(rally_point_of(f.world, hall), (world::RallyPoint{std::nullopt, 3, 3}));
    set_rally_point(f.world, 0, hall, hall, 3, 3);  // the building itself clears it
    EXPECT_FALSE(rally_point_of(f.world, hall).has_value());

    // A new unit goes to the living rally unit...
    set_rally_point(f.world, 0, hall, leader, 1, 1);
    // The leader's point was set again just above, because the clearing step had removed it.
    const std::uint32_t trained = f.spawn(kPeasant, 0, 6, 6);
    // A resume is planted so that the check below can tell that sending the unit drops it.
    f.unit(trained).resume = world::Resume(Point{1, 1});
    send_to_rally_point(f.world, hall, trained);
    ASSERT_TRUE(f.unit(trained).next_order.has_value());
    EXPECT_TRUE(Order::eq(*f.unit(trained).next_order, Order::of_unit(OrderKind::Follow, leader)));
    EXPECT_FALSE(f.unit(trained).resume.has_value());

    // ...and, once it died, to the tile it stood on.
    f.unit(leader).dying = true;
    // The leader is only marked as dying and can still be found by id, so it is the living check
    // that turns the target down. The order then uses (20, 20), the tile stored when the point was
    // set, not the (1, 1) passed in.
    const std::uint32_t second = f.spawn(kPeasant, 0, 6, 7);
    send_to_rally_point(f.world, hall, second);
    EXPECT_TRUE(Order::eq(*f.unit(second).next_order, Order::move({20, 20}, std::nullopt)));

    // Nothing without a rally point, for buildings, or with the extra off.
    const std::uint32_t farm = f.spawn(kFarm, 0, 10, 4);
    const std::uint32_t third = f.spawn(kPeasant, 0, 6, 8);
    // Cleared first, so an order found afterwards could only come from the sending.
    f.unit(third).next_order.reset();
    send_to_rally_point(f.world, farm, third);
    EXPECT_FALSE(f.unit(third).next_order.has_value());
    // A hall can be the receiver's id too, but building types are turned away before any order is
    // chosen, so its first order stays.
    const std::uint32_t other_hall = f.spawn(kHall, 0, 14, 4);
    send_to_rally_point(f.world, hall, other_hall);
    EXPECT_TRUE(f.unit(other_hall).next_order->is(OrderKind::Stand));  // as spawned
    // The hall's rally point is still stored here; the switch alone must stop the sending.
    f.world.rules.extras.rally_points = false;
    send_to_rally_point(f.world, hall, third);
    EXPECT_FALSE(f.unit(third).next_order.has_value());
}

// Checks the two readers against state written straight into the world, with no job started.
TEST(ProductionQueue, ReadAccess) {
    Fixture f;
    const std::uint32_t hall = f.spawn(kHall, 0, 4, 4);
    EXPECT_TRUE(queue::production_queue_of(f.world, hall).empty());
    EXPECT_TRUE(queue::production_queue_of(f.world, 999).empty());
    // The three numbers after the item are the gold, lumber and oil to be refunded.
    const world::QueuedJob job{world::ProductionKind::Train, kPeasant, 400, 0, 0};
    f.world.production_queues[hall] = {job};
    ASSERT_EQ(queue::production_queue_of(f.world, hall).size(), 1u);
    EXPECT_EQ(queue::production_queue_of(f.world, hall)[0], job);

    // The mask comes from the world's own table. Were it zero, no research could ever show as
    // running and the checks below would mean nothing.
    const std::uint32_t bit = f.world.upgrades[3].mask;
    ASSERT_NE(bit, 0u);
    // Both masks of player 2 get the same bit, so kinds 2 and 3 both answer true, while kind 0
    // falls to the default and player 1 has nothing set.
    f.world.players[2].alow_upgrades_researching = bit;
    f.world.players[2].alow_spells_researching = bit;
    EXPECT_TRUE(queue::research_in_progress(f.world, 2, 2, 3));
    EXPECT_TRUE(queue::research_in_progress(f.world, 2, 3, 3));
    EXPECT_FALSE(queue::research_in_progress(f.world, 2, 0, 3));
    EXPECT_FALSE(queue::research_in_progress(f.world, 1, 2, 3));
    EXPECT_FALSE(queue::research_in_progress(f.world, 2, 2, 255));  // past the table
    EXPECT_FALSE(queue::research_in_progress(f.world, 16, 2, 3));   // past the slots
}

// Follows one queue of four jobs through three calls: two jobs are dropped and the third starts, a
// busy hall is left alone, then the last job starts.
TEST(ProductionQueue, StartNextRefundsAndRestarts) {
    Fixture f;
    const std::uint32_t hall = f.spawn(kHall, 0, 4, 4);
    const std::size_t i = *f.world.unit_index(hall);
    const std::uint32_t bit = f.world.upgrades[5].mask;
    // Set by hand as if the queued research held it, to show that its refund clears the bit.
    f.world.players[0].alow_upgrades_researching = bit;
    // The hall trains peasants (free here, and its own food feeds one); it trains no type
    // 200 and offers no research.
    f.world.production_queues[hall] = {
        {world::ProductionKind::Train, 200, 10, 20, 30},  // cannot start: dropped, refunded
        {world::ProductionKind::Research, 5, 100, 0, 5},  // neither
        {world::ProductionKind::Train, kPeasant, 400, 0, 0},
        {world::ProductionKind::Train, kPeasant, 400, 0, 0},
    };
    queue::start_next(f.world, i);
    // Three jobs were refunded: 10 + 100 + 400 gold makes 510, and 30 + 5 oil makes 35. The
    // peasant that starts costs nothing here, so its 400 stays.
    EXPECT_EQ(f.world.players[0].gold, 510u);
    EXPECT_EQ(f.world.players[0].lumber, 20u);
    EXPECT_EQ(f.world.players[0].oil, 35u);
    EXPECT_EQ(f.world.players[0].alow_upgrades_researching, 0u);
    ASSERT_TRUE(f.unit(hall).appearance.has_value());
    EXPECT_EQ(f.unit(hall).appearance->kind, world::ProductionKind::Train);
    EXPECT_EQ(f.unit(hall).appearance->item, kPeasant);
    // Of four jobs, two were dropped and one is running.
    ASSERT_EQ(f.world.production_queues.at(hall).size(), 1u);

    // A busy building starts nothing; the last job empties the entry.
    queue::start_next(f.world, i);
    EXPECT_EQ(f.world.production_queues.at(hall).size(), 1u);
    // Removing the running job by hand makes the hall idle again, as if the job had ended.
    f.unit(hall).appearance.reset();
    queue::start_next(f.world, i);
    EXPECT_FALSE(f.world.production_queues.contains(hall));
    EXPECT_EQ(f.unit(hall).appearance->item, kPeasant);
    // The last job's refund brings 510 to 910.
    EXPECT_EQ(f.world.players[0].gold, 910u);
}

}  // namespace
}  // namespace kh::rally

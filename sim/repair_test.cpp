/*
 * These tests call repair_step directly on a hall at 1000 of 1200 hit points, with a worker beside
 * it and an owner who has 100 gold and 100 lumber. They follow the hit points, the payments and
 * whether the worker still holds its Repair order.
 */
#include "sim/repair.h"

#include <gtest/gtest.h>

#include <vector>

#include "testkit/sim_world.h"

namespace kh::repair {
namespace {

using testkit::add_unit;
using testkit::unit_of;
using world::GameEvent;
using world::Order;
using world::OrderKind;
using world::World;

// Member order matters: the world must exist before the hall is added, and the hall's id must be
// set before repairer() puts it into the worker's order.
struct RepairWorld {
    World w = testkit::sim_world();
    std::uint32_t hall = add_unit(w, testkit::kHall, 0, 10, 10);
    std::uint32_t worker = repairer(9, 10);

    RepairWorld() {
        unit_of(w, hall).hit_points = 1000;  // of 1200
        w.players[0].gold = 100;
        w.players[0].lumber = 100;
    }
    std::uint32_t repairer(std::int32_t x, std::int32_t y) {
        const std::uint32_t id = add_unit(w, testkit::kWorker, 0, x, y);
        // The pending order from the spawn is removed, leaving Repair as the only one.
        unit_of(w, id).next_order.reset();
        unit_of(w, id).order = Order::of_unit(OrderKind::Repair, hall);
        return id;
    }
    void step(std::uint32_t id, std::uint32_t target) { repair_step(w, *w.unit_index(id), target); }
};

// Inheriting the world lets tests use its members by name, while tests with several cases build a
// separate RepairWorld for each.
struct Repair : ::testing::Test, RepairWorld {};

TEST_F(Repair, FourHitPointsAStepAndAPaymentEverySecondStep) {
    std::vector<std::uint32_t> gold;
    for (int n = 0; n < 4; ++n) {
        step(worker, hall);
        gold.push_back(w.players[0].gold);
    }
    // Four steps of 4 add 16. The second and the fourth step pay, hence 100, 99, 99, 98.
    EXPECT_EQ(unit_of(w, hall).hit_points, 1016);
    EXPECT_EQ(gold, (std::vector<std::uint32_t>{100, 99, 99, 98}));
    EXPECT_EQ(w.players[0].lumber, 98u);
    EXPECT_EQ(unit_of(w, worker).anim_stage, 4);
    EXPECT_EQ(unit_of(w, worker).facing, 3);  // toward the hall's middle
    EXPECT_TRUE(unit_of(w, worker).order.is(OrderKind::Repair));
}

TEST_F(Repair, TwoRepairersShareTheCounter) {
    const std::uint32_t other = repairer(12, 10);
    for (int n = 0; n < 3; ++n) {
        step(worker, hall);
        step(other, hall);
    }
    // Six steps of 4 add 24. With a counter for each worker, three steps apiece would have paid
    // only twice in all.
    EXPECT_EQ(unit_of(w, hall).hit_points, 1024);
    EXPECT_EQ(w.players[0].gold, 97u);  // six steps, three payments
}

TEST_F(Repair, AnOldCounterPaysEveryStepUntilBelowTwo) {
    // The counter runs 5, 4, 3, 2, 1, each step adding one and taking off two, so all four steps
    // pay.
    unit_of(w, hall).build_progress = 5;
    for (int n = 0; n < 4; ++n) step(worker, hall);
    EXPECT_EQ(w.players[0].gold, 96u);
    EXPECT_EQ(unit_of(w, hall).build_progress, 1);
}

TEST_F(Repair, LumberIsToldBeforeGold) {
    struct Case {
        std::uint32_t gold, lumber;
        std::uint8_t value;
    };
    // With both at zero the event names lumber, value 2.
    for (const Case c : {Case{1, 0, 2}, Case{0, 5, 1}, Case{0, 0, 2}}) {
        RepairWorld f;
        f.w.players[0].gold = c.gold;
        f.w.players[0].lumber = c.lumber;
        f.step(f.worker, f.hall);
        EXPECT_EQ(f.w.take_game_events(),
                  (std::vector<GameEvent>{{GameEvent::RepairStopped, 0, c.value}}));
        EXPECT_EQ(unit_of(f.w, f.hall).hit_points, 1000);
        EXPECT_FALSE(unit_of(f.w, f.worker).order.is(OrderKind::Repair));
    }
}

TEST_F(Repair, ATargetAtFullHitPointsEndsWithoutPayment) {
    unit_of(w, hall).hit_points = 1198;
    step(worker, hall);
    EXPECT_EQ(unit_of(w, hall).hit_points, 1200);
    EXPECT_TRUE(unit_of(w, worker).order.is(OrderKind::Repair));
    // The first step left the counter at 1, so a second working step would have paid. Comparing
    // the whole player shows that it did not.
    const world::Player paid = w.players[0];
    step(worker, hall);
    EXPECT_FALSE(unit_of(w, worker).order.is(OrderKind::Repair));
    EXPECT_EQ(w.players[0], paid);
    EXPECT_TRUE(w.game_events.empty());
}

TEST_F(Repair, TargetsGoneDyingOrHidden) {
    struct Case {
        const char* name;
        void (*spoil)(World&, std::uint32_t);
    };
    const Case cases[] = {
        {"dying", [](World& w, std::uint32_t id) { unit_of(w, id).dying = true; }},
        {"hidden", [](World& w, std::uint32_t id) { unit_of(w, id).inside = true; }},
        {"gone", nullptr},
    };
    for (const Case& c : cases) {
        RepairWorld f;
        // A case with no spoil function uses an id that no unit has.
        const std::uint32_t target = c.spoil ? f.hall : 4242;
        if (c.spoil) c.spoil(f.w, f.hall);
        f.step(f.worker, target);
        EXPECT_FALSE(unit_of(f.w, f.worker).order.is(OrderKind::Repair)) << c.name;
        EXPECT_EQ(f.w.players[0].gold, 100u) << c.name;
    }
}

// Being out of reach, the worker spends the step on moving: it leaves its tile, the hall gains
// nothing and the order stays.
TEST_F(Repair, AFarRepairerWalksFirst) {
    const std::uint32_t far = repairer(2, 2);
    step(far, hall);
    EXPECT_EQ(unit_of(w, hall).hit_points, 1000);
    EXPECT_NE(unit_of(w, far).tile, (Point{2, 2}));
    EXPECT_TRUE(unit_of(w, far).order.is(OrderKind::Repair));
}

}  // namespace
}  // namespace kh::repair

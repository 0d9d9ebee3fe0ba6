/*
 * Checks which unit targeted_unit reports, given a unit's current order, its follow-up, its
 * pending order and the order memory the world keeps by unit id. The first test runs a table of
 * order kinds through the current slot alone. The second keeps Attack on 7 as the current order
 * and changes the other slots one after another, so its steps must stay in sequence.
 */
#include <gtest/gtest.h>

#include <optional>

#include "sim/orders.h"
#include "testkit/sim_world.h"

namespace kh::orders {
namespace {

using world::Order;
using world::OrderKind;

TEST(TargetedUnit, TheUnitFieldOfEachKind) {
    struct Case {
        Order order;
        std::optional<std::uint32_t> target;
    };
    const Case cases[] = {
        {Order::of_unit(OrderKind::Attack, 7), 7},
        {Order::of_unit(OrderKind::Repair, 8), 8},
        {Order::of_unit(OrderKind::Aboard, 9), 9},
        {Order::enter_building(10, true), 10},
        {Order::move({3, 3}, 11), 11},
        {Order::move({3, 3}, std::nullopt), std::nullopt},
        {Order::of_optional_unit(OrderKind::Construct, 12), 12},
        {Order::cast(40, 13, {1, 1}), 13},
        {Order::harvest(14, {2, 2}, false), 14},
        {Order::build(58, {4, 4}, Point{5, 5}), std::nullopt},
        {Order::patrol({1, 1}, {2, 2}), std::nullopt},
        {Order::stand(), std::nullopt},
    };
    world::World w = testkit::sim_world();
    world::Unit& u = testkit::unit_of(w, testkit::add_unit(w, testkit::kFootman, 0, 1, 1));
    // The follow-up is emptied because one that names a unit would win over the current order
    // under test.
    u.next_order.reset();
    for (const Case& c : cases) {
        u.order = c.order;
        EXPECT_EQ(targeted_unit(w, u), c.target) << c.order.tag;
    }
}

TEST(TargetedUnit, TheFollowUpAndTheRememberedOrders) {
    world::World w = testkit::sim_world();
    world::Unit& u = testkit::unit_of(w, testkit::add_unit(w, testkit::kFootman, 0, 1, 1));
    u.order = Order::of_unit(OrderKind::Attack, 7);
    u.next_order = Order::of_unit(OrderKind::Follow, 8);
    EXPECT_EQ(targeted_unit(w, u), 8u);
    u.next_order = Order::stand();
    EXPECT_EQ(targeted_unit(w, u), 7u);  // the follow-up names no one
    u.rule_byte_5 = 1;                   // ... and was given last
    EXPECT_EQ(targeted_unit(w, u), std::nullopt);
    u.next_order.reset();
    u.rule_byte_5 = 0;
    EXPECT_EQ(targeted_unit(w, u), 7u);
    u.pending_order = u.order;
    EXPECT_EQ(targeted_unit(w, u), std::nullopt);
    u.pending_order.reset();
    // A remembered order equal to the current one hides the target, as the equal pending order
    // did. Remembering Attack on 9 instead differs from the current Attack on 7, so 7 shows again.
    w.order_memory[u.id].order = u.order;
    EXPECT_EQ(targeted_unit(w, u), std::nullopt);
    w.order_memory[u.id].order = Order::of_unit(OrderKind::Attack, 9);
    EXPECT_EQ(targeted_unit(w, u), 7u);
}

}  // namespace
}  // namespace kh::orders

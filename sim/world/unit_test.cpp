/*
 * Pins down how a unit's distance to a tile is measured, using a table of footprints and points
 * run through one loop, and separately checks the state a default-constructed unit starts in.
 */
#include "sim/world/unit.h"

#include <gtest/gtest.h>

#include <limits>

namespace kh::world {
namespace {

Unit at(std::int32_t x, std::int32_t y, std::uint8_t w, std::uint8_t h) {
    Unit u;
    u.tile = {x, y};
    u.width = w;
    u.height = h;
    return u;
}

TEST(Unit, DistanceTo) {
    struct Case {
        const char* name;
        Unit unit;
        Point point;
        // Unsigned because the widest case spans 2147483647 - (-2147483648) = 4294967295, which a
        // signed 32-bit value cannot hold.
        std::uint32_t distance;
    };
    // The larger axis offset counts, not the sum: (13, 8) from (10, 10) is max(3, 2) = 3. The 3x3
    // covers columns 10 to 12, so x = 20 gives 20 - 12 = 8.
    const Case cases[] = {
        {"1x1 from above right", at(10, 10, 1, 1), {13, 8}, 3},
        {"1x1 on it", at(10, 10, 1, 1), {10, 10}, 0},
        {"4x4 over its even part measures to the middle", at(10, 10, 4, 4), {11, 10}, 1},
        {"4x4 at its last column", at(10, 10, 4, 4), {14, 10}, 1},
        {"4x4 from the left", at(10, 10, 4, 4), {7, 12}, 3},
        {"3x3 at its centre", at(10, 10, 3, 3), {11, 11}, 0},
        {"3x3 at its right column", at(10, 10, 3, 3), {12, 10}, 0},
        {"3x3 beyond it", at(10, 10, 3, 3), {20, 11}, 8},
        {"2x2 below", at(0, 0, 2, 2), {1, 9}, 8},
        {"far apart",
         at(std::numeric_limits<std::int32_t>::min(), 0, 1, 1),
         {std::numeric_limits<std::int32_t>::max(), 0},
         0xffffffffu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.unit.distance_to(c.point.x, c.point.y), c.distance);
    }
}

TEST(Unit, StartValues) {
    const Unit u;
    EXPECT_TRUE(Order::eq(u.order, Order::stand()));
    EXPECT_EQ(u.anim_stage, 2);
    EXPECT_EQ(u.seen_by, 0xff);
    EXPECT_EQ(u.hidden_from, 0xff);
    EXPECT_FALSE(u.is_removed());
}

}  // namespace
}  // namespace kh::world

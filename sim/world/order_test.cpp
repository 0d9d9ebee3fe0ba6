/*
 * Checks orders through their builders and queries: tags, kinds, equality, animations, the queue
 * and interruption sets, and waypoints. Much of it is table-driven, with expected values written
 * out by hand so that a slip in the tables of order.cpp shows up as a mismatch. The equality
 * checks put junk into words a kind does not use and expect no difference. The waypoint test also
 * needs a World, which holds one placed unit.
 */
#include "sim/world/order.h"

#include <gtest/gtest.h>

#include "sim/world/world.h"

namespace kh::world {
namespace {

// Both orders have the same type and site and read back as Build, so the last check depends on the
// approach tile alone.
TEST(Order, BuildTagsHoldTheApproachPresence) {
    const Order without = Order::build(40, {3, 4}, std::nullopt);
    const Order with = Order::build(40, {3, 4}, Point{1, 1});
    EXPECT_EQ(without.tag, 0u);
    EXPECT_EQ(with.tag, 1u);
    EXPECT_EQ(without.kind(), OrderKind::Build);
    EXPECT_EQ(with.kind(), OrderKind::Build);
    EXPECT_FALSE(Order::eq(without, with));
}

TEST(Order, EqualityComparesDeclaredFieldsOnly) {
    // Stand declares no fields, so the values put in a, x and flag must not count.
    Order noisy_stand = Order::stand();
    noisy_stand.a = 5;
    noisy_stand.x = -3;
    noisy_stand.flag = 9;
    EXPECT_TRUE(Order::eq(noisy_stand, Order::stand()));

    const Order to_unit = Order::move({4, 4}, 5);
    const Order to_tile = Order::move({4, 4}, std::nullopt);
    Order to_tile_noisy = to_tile;
    // The low byte of a is 0, meaning no unit, so the id left in b is ignored.
    to_tile_noisy.b = 1234;
    EXPECT_FALSE(Order::eq(to_unit, to_tile));
    EXPECT_TRUE(Order::eq(to_tile, to_tile_noisy));
    // The goal is the same and neither order has a unit; the kinds alone differ, tag 3 against tag
    // 4.
    EXPECT_FALSE(Order::eq(to_tile, Order::attack_follow({4, 4}, std::nullopt)));

    Order cast_other_tile = Order::cast(41, 3, {1, 1});
    EXPECT_TRUE(Order::eq(cast_other_tile, Order::cast(41, 3, {1, 1})));
    // Cast declares the tile in x, y, so changing y from 1 to 2 must break the equality.
    cast_other_tile.y = 2;
    EXPECT_FALSE(Order::eq(cast_other_tile, Order::cast(41, 3, {1, 1})));
}

TEST(Order, TagsAndAnimations) {
    EXPECT_EQ(Order::stand().tag, 2u);
    // Cast is kind 31, so its tag is 31 + 2 = 33, the highest that kind() accepts.
    EXPECT_EQ(Order::tag_of(OrderKind::Cast), 33u);
    EXPECT_EQ(Order::of_kind(OrderKind::Construct).tag, 32u);
    // Tags 0 and 1 both belong to Build. The other picks cover the animation numbers 2, 3, 4 and 6
    // and reach the table's last entry, 33.
    const std::pair<std::uint32_t, std::uint8_t> cases[] = {
        {0, 2},  {1, 2},  {2, 2},  {8, 4},  {9, 2},  {12, 4}, {17, 2},
        {18, 3}, {22, 3}, {26, 6}, {27, 6}, {28, 2}, {32, 2}, {33, 4},
    };
    for (const auto& [tag, animation] : cases) {
        EXPECT_EQ(Order::animation(tag), animation) << tag;
    }
}

// Each kind: its tag, the animation it starts, and the sets it belongs to.
TEST(Order, KindTable) {
    struct Row {
        OrderKind kind;
        std::uint32_t tag;
        std::uint8_t animation;
        bool queueable;
        bool uninterruptible;
    };
    using K = OrderKind;
    // Rows stand in the enum's declaration order, because the loop below uses the row number as
    // the kind. Tags run as kind + 2, except in Build's row, which expects 0.
    const Row rows[] = {
        {K::Stand, 2, 2, false, false},
        {K::Move, 3, 2, true, false},
        {K::AttackFollow, 4, 2, true, false},
        {K::Patrol, 5, 2, true, false},
        {K::Follow, 6, 2, true, false},
        {K::FollowNear, 7, 2, false, false},
        {K::Attack, 8, 4, true, false},
        {K::AttackMove, 9, 2, true, false},
        {K::AttackUnit, 10, 4, false, false},
        {K::StandGround, 11, 2, false, false},
        {K::Guard, 12, 4, false, false},
        {K::StandGroundAttack, 13, 4, false, false},
        {K::HoldAttack, 14, 4, false, false},
        {K::Repair, 15, 4, true, false},
        {K::Harvest, 16, 4, true, false},
        {K::ReturnGoods, 17, 2, false, false},
        {K::EnterBuilding, 18, 3, false, true},
        {K::InsideBuilding, 19, 2, false, true},
        {K::AttackWall, 20, 4, false, false},
        {K::AttackGround, 21, 4, false, false},
        {K::AttackGroundApproach, 22, 3, false, false},
        {K::Demolish, 23, 4, false, false},
        {K::DemolishAt, 24, 4, false, false},
        {K::UnloadAll, 25, 2, false, false},
        {K::SailToUnload, 26, 6, false, false},
        {K::FindLanding, 27, 6, false, false},
        {K::Realign, 28, 2, false, false},
        {K::Board, 29, 2, false, false},
        {K::Aboard, 30, 2, false, true},
        {K::Build, 0, 2, true, false},
        {K::Construct, 32, 2, false, true},
        {K::Cast, 33, 4, false, false},
    };
    // Raising kOrderKindCount without adding a row stops compilation, which also keeps rows[k] in
    // range.
    static_assert(std::size(rows) == kOrderKindCount);
    for (std::uint32_t k = 0; k < kOrderKindCount; ++k) {
        const Row& r = rows[k];
        SCOPED_TRACE(k);
        EXPECT_EQ(static_cast<std::uint32_t>(r.kind), k);
        // of_kind() sets just the tag, so fields start at zero and optional units are absent; the
        // junk cases below rely on that.
        const Order o = Order::of_kind(r.kind);
        EXPECT_EQ(o.tag, r.tag);
        EXPECT_EQ(o.kind(), r.kind);
        EXPECT_EQ(Order::animation(o.tag), r.animation);
        EXPECT_EQ(o.queueable(), r.queueable);
        EXPECT_EQ(o.uninterruptible(), r.uninterruptible);
        // Junk in the words a kind does not use leaves it equal to itself.
        Order junk = o;
        // The labels are OrderKind values, not tags: 29 is Build, though its tag here is 0. Each
        // group sets words or bits that the kind's fields do not read, since a change to a
        // declared field would break the equality.
        switch (k) {
            case 0:
            case 9:
            case 23:
            case 25:
            case 26:  // no fields
                junk.a = 3;
                junk.b = 4;
                junk.x = 5;
                junk.y = 6;
                junk.flag = 7;
                break;
            case 4:
            case 5:
            case 6:
            case 8:
            case 11:
            case 12:
            case 13:
            case 27:
            case 28:  // a
                junk.b = 4;
                junk.x = 5;
                junk.flag = 7;
                break;
            case 7:
            case 18:
            case 19:
            case 22:
            case 24:  // a tile in a, b
                junk.x = 5;
                junk.y = 6;
                junk.flag = 7;
                break;
            case 3:
            case 20:  // two tiles
                junk.flag = 7;
                break;
            case 16:  // only the low byte of b is a field
                // The low byte of 0x700 is 0, so the stepped-in flag still reads as false.
                junk.b = 0x700;
                junk.x = 5;
                break;
            case 29:  // without an approach tile, a and b are unused
                junk.a = 3;
                junk.b = 4;
                break;
            // Kinds 1, 2, 10, 14, 15, 17, 21, 30 and 31 come here. x, y and flag stay untouched
            // because some of these kinds declare them.
            default:  // an absent optional unit: its id word is unused
                junk.b = 99;
                break;
        }
        EXPECT_TRUE(Order::eq(junk, o));
    }
    // Build's tag 1 (an approach tile) is the same kind.
    Order with_approach = Order::of_kind(K::Build);
    // Set by hand, because of_kind() gives Build the tag 0.
    with_approach.tag = 1;
    EXPECT_EQ(with_approach.kind(), K::Build);
    EXPECT_EQ(Order::animation(1), 2);
}

TEST(Order, TargetPoints) {
    World world = World::with_tables(terrain::Terrain::blank(16, 16),
                                     std::vector<UnitType>(udta::kUnitTypeCount), nullptr, 0);
    Unit placed;
    // Orders name a unit by its id, so the id differs from the key to keep the two apart.
    placed.id = 40;
    placed.key = 3;
    // No order below stores the tile (7, 8), so that result can come only from looking the unit
    // up.
    placed.tile = {7, 8};
    world.insert_unit(placed);
    const std::uint32_t mine = placed.id;
    // No unit with this id is inserted, so a lookup finds nothing.
    constexpr std::uint32_t kGone = 999;
    struct Case {
        const char* name;
        Order order;
        std::optional<Point> point;
    };
    // Attack-follow keeps its stored tile even for a vanished unit, attack and repair lose their
    // waypoint with the unit, and harvest falls back to its own tile. The last four cases expect
    // no waypoint, cast among them although it names an existing unit and a tile.
    const Case cases[] = {
        {"move to a tile", Order::move({1, 2}, std::nullopt), Point{1, 2}},
        {"move to a unit keeps the tile", Order::move({1, 2}, mine), Point{1, 2}},
        {"attack-follow", Order::attack_follow({3, 2}, kGone), Point{3, 2}},
        {"patrol: the far end", Order::patrol({4, 5}, {0, 0}), Point{4, 5}},
        {"attack-move", Order::of_tile(OrderKind::AttackMove, {6, 1}), Point{6, 1}},
        {"follow", Order::of_unit(OrderKind::Follow, mine), Point{7, 8}},
        {"attack", Order::of_unit(OrderKind::Attack, mine), Point{7, 8}},
        {"attack a vanished unit", Order::of_unit(OrderKind::Attack, kGone), std::nullopt},
        {"repair", Order::of_unit(OrderKind::Repair, mine), Point{7, 8}},
        {"repair a vanished unit", Order::of_unit(OrderKind::Repair, kGone), std::nullopt},
        {"harvest a source", Order::harvest(mine, {1, 1}, false), Point{7, 8}},
        {"harvest a vanished source", Order::harvest(kGone, {1, 1}, false), Point{1, 1}},
        {"harvest a tree", Order::harvest(std::nullopt, {2, 9}, true), Point{2, 9}},
        {"build: the site", Order::build(58, {5, 5}, Point{4, 4}), Point{5, 5}},
        {"stand", Order::stand(), std::nullopt},
        {"follow near", Order::of_unit(OrderKind::FollowNear, mine), std::nullopt},
        {"attack unit", Order::of_unit(OrderKind::AttackUnit, mine), std::nullopt},
        {"cast", Order::cast(41, mine, {3, 3}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Order::target_point(c.order, world), c.point);
    }
}

}  // namespace
}  // namespace kh::world

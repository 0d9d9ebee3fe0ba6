#include "sim/world/order.h"

#include <gtest/gtest.h>

namespace kh::world {
namespace {

using Bytes = codec::Buffer;

Bytes encoded(const Order& o) {
    Bytes out;
    Order::encode(out, o);
    return out;
}

codec::Result<Order> decoded(const Bytes& bytes) {
    codec::ByteCursor in(bytes);
    return Order::decode(in);
}

TEST(Order, StoredForms) {
    struct Case {
        const char* name;
        Order order;
        Bytes bytes;
    };
    const Case cases[] = {
        {"stand", Order::stand(), {0}},
        {"realign", Order::of_kind(OrderKind::Realign), {26}},
        {"build without approach", Order::build(40, {3, 4}, std::nullopt), {29, 40, 6, 8, 0}},
        {"build with approach", Order::build(40, {3, 4}, Point{-1, 2}), {29, 40, 6, 8, 1, 1, 4}},
        {"cast without target", Order::cast(41, std::nullopt, {0, 0}), {31, 41, 0, 0, 0}},
        {"cast at a unit", Order::cast(44, 300, {1, 0}), {31, 44, 1, 0xac, 0x02, 2, 0}},
        {"move to a unit", Order::move({5, 6}, 9), {1, 10, 12, 1, 9}},
        {"patrol: far end, then near end", Order::patrol({1, 2}, {3, 4}), {3, 2, 4, 6, 8}},
        {"attack", Order::of_unit(OrderKind::Attack, 77), {6, 77}},
        {"harvest", Order::harvest(std::nullopt, {2, 3}, true), {14, 0, 4, 6, 1}},
        {"enter building", Order::enter_building(5, true), {16, 5, 1}},
        {"attack ground approach", Order::attack_ground_approach({1, 1}, {2, 2}), {20, 2, 2, 4, 4}},
        {"demolish a tile", Order::demolish(std::nullopt, {7, 7}), {21, 0, 14, 14}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encoded(c.order), c.bytes);
        auto back = decoded(c.bytes);
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(Order::eq(*back, c.order));
        EXPECT_EQ(encoded(*back), c.bytes);
    }
}

TEST(Order, BuildTagsHoldTheApproachPresence) {
    const Order without = Order::build(40, {3, 4}, std::nullopt);
    const Order with = Order::build(40, {3, 4}, Point{1, 1});
    EXPECT_EQ(without.tag, 0u);
    EXPECT_EQ(with.tag, 1u);
    EXPECT_EQ(without.kind(), OrderKind::Build);
    EXPECT_EQ(with.kind(), OrderKind::Build);
    EXPECT_EQ(decoded({29, 40, 6, 8, 0})->tag, 0u);
    EXPECT_FALSE(Order::eq(without, with));
}

TEST(Order, RefusesBadStoredForms) {
    EXPECT_EQ(decoded({32}).error(), codec::CodecError::BadValue);
    EXPECT_EQ(decoded({14, 0, 4, 6, 2}).error(), codec::CodecError::BadBool);
    EXPECT_EQ(decoded({16, 5, 2}).error(), codec::CodecError::BadBool);
    EXPECT_EQ(decoded({1, 10, 12, 2}).error(), codec::CodecError::BadOptionTag);
    EXPECT_EQ(decoded({1, 10}).error(), codec::CodecError::EndOfInput);
}

TEST(Order, EqualityComparesDeclaredFieldsOnly) {
    Order noisy_stand = Order::stand();
    noisy_stand.a = 5;
    noisy_stand.x = -3;
    noisy_stand.flag = 9;
    EXPECT_TRUE(Order::eq(noisy_stand, Order::stand()));

    const Order to_unit = Order::move({4, 4}, 5);
    const Order to_tile = Order::move({4, 4}, std::nullopt);
    Order to_tile_noisy = to_tile;
    to_tile_noisy.b = 1234;
    EXPECT_FALSE(Order::eq(to_unit, to_tile));
    EXPECT_TRUE(Order::eq(to_tile, to_tile_noisy));
    EXPECT_FALSE(Order::eq(to_tile, Order::attack_follow({4, 4}, std::nullopt)));

    Order cast_other_tile = Order::cast(41, 3, {1, 1});
    EXPECT_TRUE(Order::eq(cast_other_tile, Order::cast(41, 3, {1, 1})));
    cast_other_tile.y = 2;
    EXPECT_FALSE(Order::eq(cast_other_tile, Order::cast(41, 3, {1, 1})));
}

TEST(Order, TagsAndAnimations) {
    EXPECT_EQ(Order::stand().tag, 2u);
    EXPECT_EQ(Order::tag_of(OrderKind::Cast), 33u);
    EXPECT_EQ(Order::of_kind(OrderKind::Construct).tag, 32u);
    const std::pair<std::uint32_t, std::uint8_t> cases[] = {
        {0, 2},  {1, 2},  {2, 2},  {8, 4},  {9, 2},  {12, 4}, {17, 2},
        {18, 3}, {22, 3}, {26, 6}, {27, 6}, {28, 2}, {32, 2}, {33, 4},
    };
    for (const auto& [tag, animation] : cases) {
        EXPECT_EQ(Order::animation(tag), animation) << tag;
    }
}

TEST(Order, EveryKindRoundTrips) {
    for (std::uint32_t k = 0; k < kOrderKindCount; ++k) {
        SCOPED_TRACE(k);
        // Whatever the words, a kind's declared fields survive the stored form.
        Order o = Order::of_kind(static_cast<OrderKind>(k));
        o.a = 1;
        o.b = 0xfffffff0u;
        o.x = -70000;
        o.y = 12;
        o.flag = 1;
        if (o.kind() == OrderKind::Build) o.tag = 1;
        auto back = decoded(encoded(o));
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(Order::eq(*back, o));
        EXPECT_EQ(back->kind(), o.kind());
    }
}

}  // namespace
}  // namespace kh::world

/*
 * Pins the stored bytes and the hash feed of orders and of the two order maps. Literal byte lists
 * fix the format, round trips show that declared fields survive, and malformed input has to give a
 * particular error. Changing a kind's index, its field order or a field's width breaks these
 * tests, as it would break existing saves.
 */
#include "sim/save/order.h"

#include <gtest/gtest.h>

namespace kh::save {
namespace {

using world::Order;
using world::OrderKind;
using Bytes = Buffer;

Result<Order> decoded(const Bytes& bytes) {
    ByteCursor in(bytes);
    return decode_order(in);
}

Bytes encoded_order(const Order& o) {
    Bytes out;
    encode_order(out, o);
    return out;
}

TEST(StoredOrder, GoldenBytes) {
    struct Case {
        const char* name;
        Order order;
        Bytes bytes;
    };
    // Signed coordinates are zigzag coded, so 3 is stored as 6, -2 as 3 and -1 as 1. The move to
    // (3, -2) is thus kind 1, then 6 and 3, then 0 for no unit. Unit 300 needs two bytes, 0xac
    // 0x02.
    const Case cases[] = {
        {"stand", Order::stand(), {0x00}},
        {"realign", Order::of_kind(OrderKind::Realign), {0x1a}},
        {"build without approach", Order::build(40, {3, 4}, std::nullopt), {0x1d, 0x28, 6, 8, 0}},
        {"build with approach", Order::build(40, {3, 4}, Point{-1, 2}), {29, 40, 6, 8, 1, 1, 4}},
        {"cast without target", Order::cast(41, std::nullopt, {0, 0}), {0x1f, 0x29, 0, 0, 0}},
        {"cast at a unit", Order::cast(44, 300, {1, 0}), {31, 44, 1, 0xac, 0x02, 2, 0}},
        {"move to (3, -2)", Order::move({3, -2}, std::nullopt), {1, 6, 3, 0}},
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
        EXPECT_EQ(encoded_order(c.order), c.bytes);
        auto back = decoded(c.bytes);
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(Order::eq(*back, c.order));
        // Encoding again also catches a stored difference that Order::eq might overlook.
        EXPECT_EQ(encoded_order(*back), c.bytes);
    }
}

TEST(StoredOrder, BuildTagHoldsTheApproachPresence) {
    EXPECT_EQ(decoded({29, 40, 6, 8, 0})->tag, 0u);
    // The approach is the point (0, 0), which shows that presence comes from the tag byte and not
    // from the coordinates.
    EXPECT_EQ(decoded({29, 40, 6, 8, 1, 0, 0})->tag, 1u);
}

TEST(StoredOrder, EveryKindRoundTrips) {
    for (std::uint32_t k = 0; k < world::kOrderKindCount; ++k) {
        SCOPED_TRACE(k);
        // Whatever the words, a kind's declared fields survive the stored form.
        Order o = Order::of_kind(static_cast<OrderKind>(k));
        o.a = 1;
        // The low byte is 0xf0, so a kind that stores b as a bool writes true and reads back 1,
        // which must still compare equal.
        o.b = 0xfffffff0u;
        // Zigzag turns this into 139999, which takes three bytes, so longer coordinates are
        // covered too.
        o.x = -70000;
        o.y = 12;
        // The value 1 survives whether the kind stores the flag as a bool or as a byte.
        o.flag = 1;
        // Without a tag the approach would be stored as absent and its point would go untested.
        if (o.kind() == OrderKind::Build) o.tag = 1;
        auto back = decoded(encoded_order(o));
        ASSERT_TRUE(back.has_value());
        // Stand stores no fields, so its word a is lost on the way; equality has to disregard
        // words the kind does not declare.
        EXPECT_TRUE(Order::eq(*back, o));
        EXPECT_EQ(back->kind(), o.kind());
    }
}

TEST(StoredOrder, RefusesBadStoredForms) {
    struct Case {
        const char* name;
        Bytes bytes;
        CodecError error;
    };
    // Index 32 is one past the last kind. In the over-long index the fifth byte, 0x10, would set
    // bit 32, which a 32-bit value cannot hold. The cut point has its x but no y.
    const Case cases[] = {
        {"index 32", {32}, CodecError::BadValue},
        {"an over-long index", {0x80, 0x80, 0x80, 0x80, 0x10}, CodecError::BadVarint},
        {"harvest flag 2", {14, 0, 4, 6, 2}, CodecError::BadBool},
        {"enter-building flag 2", {16, 5, 2}, CodecError::BadBool},
        {"unit tag 2", {1, 10, 12, 2}, CodecError::BadOptionTag},
        {"approach tag 2", {29, 40, 6, 8, 2}, CodecError::BadOptionTag},
        {"cut inside a point", {1, 10}, CodecError::EndOfInput},
        {"nothing", {}, CodecError::EndOfInput},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decoded(c.bytes).error(), c.error);
    }
}

// The hash feeds the kind as 8 bytes, then the declared fields at their widths.
TEST(StoredOrder, HashFeed) {
    // Build feeds its kind, the building as one byte, the place, then the approach with an
    // eight-byte presence tag. Coordinates go in as plain 32-bit words here, without the zigzag of
    // the stored form.
    Hasher expected;
    expected.u64(29);
    expected.byte(40);
    expected.u32(3);
    expected.u32(4);
    expected.u64(1);
    expected.u32(static_cast<std::uint32_t>(-1));
    expected.u32(2);
    EXPECT_EQ(hash_of(Order::build(40, {3, 4}, Point{-1, 2})), expected.value());

    // Words a kind does not declare are not fed.
    Order noisy = Order::stand();
    noisy.a = 5;
    noisy.flag = 9;
    EXPECT_EQ(hash_of(noisy), hash_of(Order::stand()));
}

TEST(OrderMaps, StoredInKeyOrder) {
    // Key 7 is listed first on purpose; the bytes below must still start with key 3 after the
    // count of 2.
    InterruptedOrders map{{7, Order::stand()}, {3, Order::of_kind(OrderKind::Realign)}};
    Bytes out;
    encode_interrupted_orders(out, map);
    EXPECT_EQ(out, (Bytes{2, 3, 26, 7, 0}));

    Bytes empty;
    encode_order_memory(empty, {});
    EXPECT_EQ(empty, (Bytes{0}));
}

TEST(OrderMaps, OutOfOrderAndRepeatedKeysReadSortedLastWins) {
    // The count is 3, but key 7 appears twice, first with kind 0 and then with kind 9, so two
    // entries remain and the later kind stays.
    const Bytes bytes = {3, 7, 0, 3, 26, 7, 9};
    ByteCursor in(bytes);
    auto map = decode_interrupted_orders(in);
    ASSERT_TRUE(map.has_value());
    ASSERT_EQ(map->size(), 2u);
    EXPECT_EQ(map->begin()->first, 3u);
    EXPECT_TRUE(map->at(7).is(OrderKind::StandGround));
}

TEST(OrderMaps, OrderMemoryEntry) {
    world::OrderMemoryEntry entry{
        Order::stand(), {-1, 2}, -3, std::array<std::uint32_t, 4>{1, 2, 3, 4}};
    Bytes out;
    encode_order_memory(out, {{5, entry}});
    // Reads as one entry, key 5, kind 0, place (-1, 2) as 1 and 4, value -3 as 5, presence 1, then
    // the four words.
    EXPECT_EQ(out, (Bytes{1, 5, 0, 1, 4, 5, 1, 1, 2, 3, 4}));
    ByteCursor in(out);
    EXPECT_EQ(decode_order_memory(in)->at(5), entry);

    // The same entry up to the presence byte, which is 2 where only 0 or 1 is accepted.
    Bytes bad = {1, 5, 0, 1, 4, 5, 2};
    ByteCursor bad_in(bad);
    EXPECT_EQ(decode_order_memory(bad_in).error(), CodecError::BadOptionTag);

    // The four words are a record: no length in the hash.
    Hasher expected;
    // The entry count, the order's kind and the presence tag are fed at eight bytes each; the key,
    // place, value and words at four.
    expected.u64(1);
    expected.u32(5);
    expected.u64(0);
    expected.u32(static_cast<std::uint32_t>(-1));
    expected.u32(2);
    expected.u32(static_cast<std::uint32_t>(-3));
    expected.u64(1);
    for (std::uint32_t w : {1u, 2u, 3u, 4u}) expected.u32(w);
    Hasher h;
    feed_order_memory(h, {{5, entry}});
    EXPECT_EQ(h.value(), expected.value());
}

}  // namespace
}  // namespace kh::save

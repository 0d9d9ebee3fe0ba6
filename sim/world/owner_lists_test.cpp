/*
 * Checks the key lists by taking, returning and transferring keys and comparing whole rings, since
 * the order inside a ring matters as much as its contents. The small capacities let the expected
 * keys be worked out by hand from the pool's falling order.
 */
#include "sim/world/owner_lists.h"

#include <gtest/gtest.h>

namespace kh::world {
namespace {

using Keys = std::vector<std::uint16_t>;

// Joins the two runs in the order slices gives them, so the result can be compared with keys(),
// which reads key by key.
Keys joined(const OwnerLists& lists, std::uint8_t owner) {
    const auto [front, back] = lists.slices(owner);
    Keys out(front.begin(), front.end());
    out.insert(out.end(), back.begin(), back.end());
    return out;
}

TEST(OwnerLists, ThePoolStartsAtTheHighestKey) {
    for (const std::uint16_t capacity : {600, 1600}) {
        SCOPED_TRACE(capacity);
        OwnerLists lists = OwnerLists::with_capacity(capacity);
        EXPECT_EQ(lists.unit_capacity, capacity);
        const Keys pool = lists.rings[OwnerLists::kFreeKeys].keys();
        ASSERT_EQ(pool.size(), capacity);
        EXPECT_EQ(pool.front(), capacity - 1);
        EXPECT_EQ(pool.back(), 0);
        // Ascending when read from the back, so the keys fall from the front.
        EXPECT_TRUE(std::is_sorted(pool.rbegin(), pool.rend()));
        EXPECT_EQ(lists.take_key(0), capacity - 1);
        EXPECT_EQ(lists.take_key(0), capacity - 2);
        EXPECT_EQ(lists.rings[0].keys(),
                  (Keys{std::uint16_t(capacity - 2), std::uint16_t(capacity - 1)}));
    }
}

TEST(OwnerLists, QuotaSharesTheKeysAmongTheOwners) {
    OwnerLists lists = OwnerLists::with_capacity(1600);
    // One key each is enough to make slots 1 to 3 count as holders.
    for (std::uint8_t p = 1; p < 4; ++p) ASSERT_TRUE(lists.take_key(p));
    // With four of the slots 0-7 holding keys, each may hold 1600 / 4.
    int taken = 0;
    while (lists.take_key(0)) ++taken;
    // The first call sees three holders and a share of 533; from the second on slot 0 counts too,
    // and the share is 400.
    EXPECT_EQ(taken, 400);
    EXPECT_EQ(lists.rings[0].size(), 400u);
    // Neutral is never limited; slots 8-14 do not count as holders.
    ASSERT_TRUE(lists.take_key(9));
    EXPECT_FALSE(lists.take_key(0));
    // 500 is more than the share of 400, and the pool still has 1600 - 404 = 1196 keys at this
    // point.
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(lists.take_key(OwnerLists::kNeutral));
    // A lone owner may take every key.
    OwnerLists alone = OwnerLists::with_capacity(600);
    int all = 0;
    while (alone.take_key(5)) ++all;
    EXPECT_EQ(all, 600);
    EXPECT_FALSE(alone.take_key(OwnerLists::kNeutral));  // the pool is empty
}

TEST(OwnerLists, RemoveAndTransfer) {
    OwnerLists lists = OwnerLists::with_capacity(10);
    for (int i = 0; i < 4; ++i) lists.take_key(2);  // ring 2: 6 7 8 9
    lists.remove(8, 2);
    EXPECT_EQ(lists.rings[2].keys(), (Keys{6, 7, 9}));
    EXPECT_EQ(lists.rings[OwnerLists::kFreeKeys].front(), 8);
    // A key the owner does not hold still goes back to the pool.
    lists.remove(9, 3);
    // Slot 3 never held 9, so ring 2 keeps its 9 while the pool gets one as well.
    EXPECT_EQ(lists.rings[OwnerLists::kFreeKeys].keys(), (Keys{9, 8, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(lists.rings[2].keys(), (Keys{6, 7, 9}));
    lists.transfer(7, 2, 15);
    EXPECT_EQ(lists.rings[2].keys(), (Keys{6, 9}));
    EXPECT_EQ(lists.rings[15].keys(), (Keys{7}));
}

TEST(OwnerLists, SlicesAreTheRingFrontFirst) {
    OwnerLists lists = OwnerLists::with_capacity(40);
    // Enough turns that the ring wraps inside its buffer.
    for (int i = 0; i < 30; ++i) lists.take_key(1);
    // Takes 14 keys off the back of ring 1, each time moving all the keys before them, and leaves
    // 10 to 25.
    for (std::uint16_t k = 39; k > 25; --k) lists.remove(k, 1);
    for (int i = 0; i < 20; ++i) lists.take_key(1);
    const Keys keys = lists.rings[1].keys();
    EXPECT_EQ(joined(lists, 1), keys);
    // The 36 keys no longer fit 32 slots, so the buffer has grown to 64; the last four pushes went
    // to its end, giving runs of 4 and 32.
    const auto [front, back] = lists.slices(1);
    EXPECT_EQ(front.size() + back.size(), keys.size());
    EXPECT_EQ(joined(lists, OwnerLists::kFreeKeys), lists.rings[OwnerLists::kFreeKeys].keys());
}

TEST(KeyRing, RemoveKeepsTheOrderAcrossTheWrap) {
    KeyRing ring;
    for (std::uint16_t k = 0; k < 16; ++k) ring.push_front(k);  // 15 ... 0, a full buffer
    ring.pop_front();
    ring.pop_front();
    ring.push_front(100);  // wraps
    ring.push_front(101);
    // 5 stands at position 10, so the ten keys before it move and the five after it stay.
    EXPECT_TRUE(ring.remove(5));
    EXPECT_FALSE(ring.remove(5));
    EXPECT_EQ(ring.keys(), (Keys{101, 100, 13, 12, 11, 10, 9, 8, 7, 6, 4, 3, 2, 1, 0}));
    ring.assign(Keys{3, 1, 2});
    EXPECT_EQ(ring.keys(), (Keys{3, 1, 2}));
    // assign leaves a buffer of exactly three slots, so this push has to grow it first.
    ring.push_front(4);
    EXPECT_EQ(ring.keys(), (Keys{4, 3, 1, 2}));
}

}  // namespace
}  // namespace kh::world

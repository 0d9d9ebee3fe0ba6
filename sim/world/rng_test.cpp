/*
 * Pins the generator's exact draws, its state after them and its encoded form, because machines
 * that share a game must all get the same values.
 */
#include "sim/world/rng.h"

#include <gtest/gtest.h>

namespace kh::world {
namespace {

TEST(Rng, FromStateZero) {
    Rng rng;
    EXPECT_EQ(rng.next(), 0u);
    EXPECT_EQ(rng.state(), 1u);
    // The state becomes 1 × 22695477 + 1 = 22695478, and its upper half is 346.
    EXPECT_EQ(rng.next(), 346u);
    EXPECT_EQ(rng.state(), 22695478u);
}

TEST(Rng, NextPairIsTwoDrawsInOne) {
    Rng pair_from_zero;
    EXPECT_EQ(pair_from_zero.next_pair(), (std::pair<std::uint32_t, std::uint32_t>{0, 346}));
    EXPECT_EQ(pair_from_zero.state(), 22695478u);

    for (const std::uint32_t seed : {0u, 1u, 12345u, 0x7fffffffu, 0xfffffffeu, 0xffffffffu}) {
        SCOPED_TRACE(seed);
        Rng pair(seed);
        Rng single(seed);
        const auto [first, second] = pair.next_pair();
        EXPECT_EQ(first, single.next());
        EXPECT_EQ(second, single.next());
        EXPECT_EQ(pair, single);
    }
}

TEST(Rng, OutputStaysInFifteenBits) {
    Rng rng(0xdeadbeef);
    for (int i = 0; i < 10000; ++i) ASSERT_LE(rng.next(), 0x7fffu);
}

TEST(Rng, StoresItsState) {
    const Rng rng(300);
    // 300 takes two bytes, low seven bits first: 0x2c with the continuation bit is 0xac, then
    // 0x02.
    EXPECT_EQ(codec::encode(rng), (codec::Buffer{0xac, 0x02}));
    EXPECT_EQ(codec::decode<Rng>(codec::Buffer{0xac, 0x02}), rng);
}

}  // namespace
}  // namespace kh::world

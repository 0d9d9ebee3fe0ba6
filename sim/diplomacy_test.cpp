/*
 * Checks set_diplomacy on simulated worlds under both rule sets, and the index ranges that
 * acquire::index_range finds in a sorted list. The diplomacy cases run in sequence on one world,
 * so the later expectations build on the state the earlier calls left.
 */
#include "sim/diplomacy.h"

#include <gtest/gtest.h>

#include "sim/acquire.h"
#include "testkit/sim_world.h"

namespace kh::diplomacy {
namespace {

using world::World;

TEST(Diplomacy, AlliancesVisionAndTheRuleSet) {
    World w = testkit::sim_world();
    w.players[2].allies = 0xab00;
    w.vision_bits = 0;
    set_diplomacy(w, 2, {1, 0, 7, 0, 0, 0, 0, 1}, 0x04, true);
    EXPECT_EQ(w.players[2].allies, 0xab85);  // bit 2: allied with itself; 8-15 kept
    EXPECT_TRUE(w.players[2].diplomacy_byte);
    EXPECT_EQ(w.players[2].vision_mask, 0x04);
    EXPECT_EQ(w.vision_bits, 0);  // its own bit shared: cleared
    set_diplomacy(w, 2, {}, 0x01, false);
    EXPECT_EQ(w.vision_bits, 0x04);

    World classic = testkit::sim_world();
    classic.rules.enhanced = false;
    const std::uint8_t mask = classic.players[3].vision_mask;
    set_diplomacy(classic, 3, {0, 1, 0, 0, 0, 0, 0, 0}, 0xff, true);
    EXPECT_EQ(classic.players[3].allies & 0xff, 0x02);
    EXPECT_EQ(classic.players[3].vision_mask, mask);

    // Slots from 8 up must be refused before anything is written, so the whole world is compared
    // and not just the player's fields.
    const World before = w;
    for (const std::uint8_t p : {8, 15, 16, 255}) set_diplomacy(w, p, {1, 1, 1}, 0xff, true);
    EXPECT_EQ(w, before);
}

TEST(Acquire, IndexRanges) {
    // The wanted pairs are first and last index, both inclusive: 3 to 6 covers the two 3s at
    // indexes 1 and 2. A gap, a reversed range or an empty list gives none.
    const std::vector<std::int32_t> v{1, 3, 3, 7};
    using Range = std::optional<std::pair<std::size_t, std::size_t>>;
    const struct {
        std::int32_t low, high;
        Range want;
    } cases[] = {
        {3, 6, std::pair<std::size_t, std::size_t>{1, 2}},
        {4, 6, std::nullopt},
        {-5, 100, std::pair<std::size_t, std::size_t>{0, 3}},
        {8, 9, std::nullopt},
        {-3, 0, std::nullopt},
        {7, 7, std::pair<std::size_t, std::size_t>{3, 3}},
        {5, 2, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(acquire::index_range(v, c.low, c.high), c.want) << c.low;
    EXPECT_EQ(acquire::index_range({}, 0, 10), std::nullopt);
}

}  // namespace
}  // namespace kh::diplomacy

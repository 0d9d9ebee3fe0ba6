/*
 * Checks the length limit, the place of each word in the section, and the allowances used without
 * a section. The layout test builds its bytes by formula, so that each word tells which block and
 * slot it came from. The default tests look on both sides of the campaign table's end.
 */
#include "formats/alow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "testkit/table_bytes.h"

namespace kh::alow {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Alow, Size) {
    EXPECT_EQ(Alow::parse(Bytes(100, 0)).error(), AlowError{100});
    EXPECT_EQ(message(AlowError{100}), "ALOW section has 100 bytes, need 384");
    EXPECT_EQ(Alow::parse(Bytes(383, 0)).error(), AlowError{383});
    EXPECT_EQ(Alow::parse({}).error(), AlowError{0});
    // 384 is the exact size, one more than the refused 383; the 500 bytes below show that a longer
    // section still parses.
    EXPECT_TRUE(Alow::parse(Bytes(384, 0)).has_value());
    EXPECT_TRUE(Alow::parse(Bytes(500, 0xff)).has_value());
}

TEST(Alow, BlocksAndSlots) {
    // Word (block b, slot s) sits at byte 64 b + 4 s; give each its own value.
    Bytes section(384, 0);
    for (std::size_t b = 0; b < 6; ++b) {
        for (std::size_t s = 0; s < 16; ++s) {
            // The top byte is the block plus 1 and the next to lowest byte is the slot: block 2,
            // slot 15 gives 0x03000faa. A mixed-up block, slot or byte order changes the value.
            const std::uint32_t v = 0x01000000u * (b + 1) + 0x100u * s + 0xaa;
            for (int i = 0; i < 4; ++i)
                section[64 * b + 4 * s + i] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    }
    const auto table = Alow::parse(section);
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->units[0], 0x010000aau);
    EXPECT_EQ(table->known_spells[1], 0x020001aau);
    EXPECT_EQ(table->spells[15], 0x03000faau);
    EXPECT_EQ(table->spells_researching[7], 0x040007aau);
    EXPECT_EQ(table->upgrades[8], 0x050008aau);
    EXPECT_EQ(table->upgrades_researching[15], 0x06000faau);
    EXPECT_EQ(table->slot_words(2),
              (std::array<std::uint32_t, 6>{0x010002aa, 0x020002aa, 0x030002aa, 0x040002aa,
                                            0x050002aa, 0x060002aa}));
    // Covers all 96 words at once, also those not looked at above.
    EXPECT_EQ(testkit::allowance_bytes(*table), section);
}

TEST(Alow, CampaignAllowances) {
    EXPECT_EQ(campaign_allowance(0), (CampaignAllowance{0x04030003, 0, 0}));
    // Entry 11 is a row of zeros inside the table and must not be taken for a missing entry.
    EXPECT_EQ(campaign_allowance(11), (CampaignAllowance{0, 0, 0}));
    EXPECT_EQ(campaign_allowance(40), (CampaignAllowance{0x444500c2, 0x1ffefe, 0xe3fff}));
    EXPECT_EQ(campaign_allowance(48), (CampaignAllowance{0x7ffffbff, 0x1fffff, 0xf3fff}));
    const CampaignAllowance past{0x7fffffff, 0x1fffff, 0xf3fff};
    EXPECT_EQ(campaign_allowance(49), past);
    EXPECT_EQ(campaign_allowance(51), past);
}

TEST(Alow, Defaults) {
    const Alow custom = default_allowances(std::nullopt);
    // Entry 50 is past the table, so its units are 0x7fffffff, not the 0xffffffff of a custom
    // game.
    const Alow campaign = default_allowances(50);
    for (std::size_t slot = 0; slot < 16; ++slot) {
        EXPECT_EQ(custom.slot_words(slot),
                  (std::array<std::uint32_t, 6>{0xffffffff, 0x4020, 0xffffffff, 0, 0xffffffff, 0}));
        EXPECT_EQ(campaign.slot_words(slot),
                  (std::array<std::uint32_t, 6>{0x7fffffff, 0x4020, 0x1fffff, 0, 0xf3fff, 0}));
    }
    // Entry 14 comes from the table itself; any slot would do, as they are all filled alike.
    EXPECT_EQ(default_allowances(14).units[3], 0x7fef2bdfu);
    EXPECT_EQ(default_allowances(14).spells[3], 0x100003u);
}

}  // namespace
}  // namespace kh::alow

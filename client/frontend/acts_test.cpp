#include "client/frontend/acts.h"

#include <gtest/gtest.h>

#include <set>

namespace kh::frontend {
namespace {

TEST(Acts, BeginAtExactlySixteenEntries) {
    const std::set<int> starts = {0, 1, 8, 9, 14, 15, 22, 23, 28, 29, 34, 35, 40, 41, 46, 47};
    for (int entry = 0; entry < 256; ++entry) {
        const auto act = act_at(static_cast<std::uint8_t>(entry));
        ASSERT_EQ(act.has_value(), starts.contains(entry)) << entry;
        if (act) {
            EXPECT_EQ(act->entry, entry);
        }
    }
    EXPECT_EQ(act_at(8), (ActRecord{"umaact2", 3, 4, 8, 2}));
    EXPECT_EQ(act_at(23), (ActRecord{"orcact4", 15, 16, 23, 7}));
    EXPECT_EQ(act_at(46), (ActRecord{"2xhact4", 31, 32, 46, std::nullopt}));
}

TEST(Acts, NextActOncePerEntry) {
    std::optional<std::uint8_t> shown;
    EXPECT_EQ(next_act(shown, 2), std::nullopt);
    EXPECT_EQ(shown, std::nullopt);
    EXPECT_EQ(next_act(shown, 8), act_at(8));
    EXPECT_EQ(shown, 8);
    EXPECT_EQ(next_act(shown, 8), std::nullopt);
    EXPECT_EQ(next_act(shown, 0), act_at(0));
    EXPECT_EQ(shown, 0);
}

TEST(Acts, PaletteOfTheCampaignsFirstAct) {
    const std::vector<std::pair<std::uint8_t, std::string_view>> cases = {
        {0, "umaact1"},  {22, "umaact1"}, {23, "orcact1"}, {27, "orcact1"},
        {28, "2xhact1"}, {46, "2xhact1"}, {29, "2xoact1"}, {47, "2xoact1"},
    };
    for (const auto& [entry, picture] : cases) {
        EXPECT_EQ(act_palette_picture(entry), picture) << int{entry};
    }
}

}  // namespace
}  // namespace kh::frontend

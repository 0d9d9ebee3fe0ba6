/*
 * Runs `parse_players` and `parse` over tables of typed text and compares the whole result, error
 * wording included. A last test covers alliance bits above the eight players.
 */
#include "client/core/diplomacy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kh::diplomacy {
namespace {

using SetDiplomacy = world::Command::SetDiplomacy;

TEST(Diplomacy, PlayerLists) {
    struct Case {
        std::string_view list;
        std::optional<std::uint8_t> mask;
    };
    // An empty list is a valid mask of 0, not a failure. "8" is a number but past the last player,
    // while "007" reads as decimal 7 and sets bit 7, 0x80.
    const Case cases[] = {
        {"", 0},
        {"1,3", 0b1010},
        {"1,,2", 0b0110},
        {"+3", 0b1000},
        {"007", 0x80},
        {",", 0},
        {"8", std::nullopt},
        {"-1", std::nullopt},
        {"+", std::nullopt},
        {"1,x", std::nullopt},
        {"256", std::nullopt},
        {"1 2", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_players(c.list), c.mask) << c.list;
}

TEST(Diplomacy, LinesAndTheirAnswers) {
    // Slot 0 allied with 2, sharing vision with 5, allied victory on.
    constexpr std::uint32_t kCurrent = 0b0101 | (0b100000u << 16) | (1u << 24);
    // The result has two layers: nullopt means the line is not a diplomacy command at all, an
    // unexpected string is the message for the player.
    struct Case {
        std::string_view text;
        std::uint8_t slot;
        std::optional<std::expected<SetDiplomacy, std::string>> result;
    };
    // The bare command restates kCurrent plus the slot's own bit: slot 3 turns vision 0b100000
    // into 0b101000. Of two words for one field the later wins, so allies=4 allies=5 leaves only 5
    // and the player. The slot 9 row pins the order of checks: the unknown field is reported
    // before the slot.
    const Case cases[] = {
        {"/DIPLOMACY", 0, SetDiplomacy{0, {1, 0, 1, 0, 0, 0, 0, 0}, 0b100001, true}},
        {"/DIPLOMACY", 3, SetDiplomacy{3, {1, 0, 1, 1, 0, 0, 0, 0}, 0b101000, true}},
        {"/diplomacy allies=1,3", 0, SetDiplomacy{0, {1, 1, 0, 1, 0, 0, 0, 0}, 0b100001, true}},
        {"  /diplomacy\tallies=  ", 0, SetDiplomacy{0, {1, 0, 0, 0, 0, 0, 0, 0}, 0b100001, true}},
        {"/diplomacy allies=1,,2", 0, SetDiplomacy{0, {1, 1, 1, 0, 0, 0, 0, 0}, 0b100001, true}},
        {"/diplomacy allies=+3 vision=7", 0, SetDiplomacy{0, {1, 0, 0, 1, 0, 0, 0, 0}, 0x81, true}},
        {"/diplomacy Victory=ON", 0, SetDiplomacy{0, {1, 0, 1, 0, 0, 0, 0, 0}, 0b100001, true}},
        {"/diplomacy victory=off allies=4 allies=5", 0,
         SetDiplomacy{0, {1, 0, 0, 0, 0, 1, 0, 0}, 0b100001, false}},
        {"/diplomacy allies=8", 0,
         std::unexpected(std::string("players 0 to 7, comma-separated: 8"))},
        {"/diplomacy allies=-1", 0,
         std::unexpected(std::string("players 0 to 7, comma-separated: -1"))},
        {"/diplomacy victory=yes", 0, std::unexpected(std::string("victory=on or victory=off"))},
        {"/diplomacy Colour=red", 0, std::unexpected(std::string("unknown field Colour"))},
        {"/diplomacy allies", 0, std::unexpected(std::string("expected name=value, got allies"))},
        {"/diplomacy allies=1 bogus allies=9", 0,
         std::unexpected(std::string("expected name=value, got bogus"))},
        {"/diplomacy allies=1", 8,
         std::unexpected(std::string("only players 0 to 7 have diplomacy"))},
        {"/diplomacy colour=red", 9, std::unexpected(std::string("unknown field colour"))},
        {"/diplomacyx", 0, std::nullopt},
        {"/diplo", 0, std::nullopt},
        {"", 0, std::nullopt},
        {"   ", 0, std::nullopt},
        {"hello /diplomacy", 0, std::nullopt},
    };
    // The text is streamed so that a failure names its row.
    for (const Case& c : cases) EXPECT_EQ(parse(c.text, c.slot, kCurrent), c.result) << c.text;
}

TEST(Diplomacy, HighAllianceBitsAreNotCarried) {
    // 0xff00 sets only alliance bits 8 to 15, which the eight-entry array has no place for. What
    // is left is slot 1's own bit, in both allies and vision.
    const auto result = parse("/diplomacy", 1, 0xff00);
    // Both layers must hold a value before the double dereferences below.
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->allies, (std::array<std::uint8_t, 8>{0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ((*result)->vision, 0b10);
    EXPECT_FALSE((*result)->victory);
}

}  // namespace
}  // namespace kh::diplomacy

/*
 * Runs one table of texts through parse_unsigned at two widths, so a row can show a number that
 * fits 32 bits but is refused at 8.
 */
#include "base/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace kh::decimal {
namespace {

TEST(Decimal, ReadsAPlusSignDigitsAndNoOverflow) {
    struct Case {
        std::string_view in;
        std::optional<std::uint32_t> u32;
        std::optional<std::uint8_t> u8;
    };
    // For 8 bits, "255" reaches value 25 with digit 5, and 25 is not above (255 - 5) / 10 = 25, so
    // it passes. "256" compares 25 with (255 - 6) / 10 = 24 and is refused.
    const Case cases[] = {
        {"0", 0, 0},
        {"+80", 80, 80},
        {"007", 7, 7},
        {"255", 255, 255},
        {"256", 256, std::nullopt},
        {"4294967295", 4294967295u, std::nullopt},
        {"4294967296", std::nullopt, std::nullopt},
        {"99999999999999999999", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt},
        {"-1", std::nullopt, std::nullopt},
        {"++1", std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt},
        {"3x", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_unsigned<std::uint32_t>(c.in), c.u32) << c.in;
        EXPECT_EQ(parse_unsigned<std::uint8_t>(c.in), c.u8) << c.in;
    }
}

}  // namespace
}  // namespace kh::decimal

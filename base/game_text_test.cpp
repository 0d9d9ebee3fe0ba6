/*
 * Checks parse_number's results and exact error texts in one table, with "speed" as the name
 * throughout.
 */
#include "base/game_text.h"

#include <gtest/gtest.h>

namespace kh::game_text {
namespace {

TEST(GameText, ParseNumber) {
    // The limit is inclusive: 8 passes at 8 and 9 doesn't. UINT64_MAX passes as its own limit,
    // while one more overflows and is reported as not a number. The message for " 1" has two
    // spaces because the text is quoted unchanged.
    const struct {
        std::string_view text;
        std::uint64_t limit;
        std::expected<std::uint64_t, std::string> want;
    } cases[] = {
        {"+7", 8, 7},
        {"8", 8, 8},
        {"0", 0, 0},
        {"007", 8, 7},
        {"18446744073709551615", UINT64_MAX, UINT64_MAX},
        {"9", 8, std::unexpected("speed is at most 8")},
        {"-1", 8, std::unexpected("speed needs a number, not -1")},
        {"3x", 8, std::unexpected("speed needs a number, not 3x")},
        {"", 8, std::unexpected("speed needs a number, not ")},
        {"+", 8, std::unexpected("speed needs a number, not +")},
        {"-", 8, std::unexpected("speed needs a number, not -")},
        {"++1", 8, std::unexpected("speed needs a number, not ++1")},
        {" 1", 8, std::unexpected("speed needs a number, not  1")},
        {"18446744073709551616", UINT64_MAX,
         std::unexpected("speed needs a number, not 18446744073709551616")},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_number("speed", c.text, c.limit), c.want) << c.text;
}

}  // namespace
}  // namespace kh::game_text

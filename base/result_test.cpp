/*
 * Checks that KH_TRY and KH_TRY_OR pass values through and return errors early, and that KH_VERIFY
 * stops the program. Small helpers wrap the macros around parse, check or each other, so the early
 * return leaves the helper and the test sees its result.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>

namespace kh {
namespace {

enum class ParseError { Empty, Negative };
enum class OuterError { Inner };

std::expected<int, ParseError> parse(int v) {
    if (v == 0) return std::unexpected(ParseError::Empty);
    if (v < 0) return std::unexpected(ParseError::Negative);
    return v;
}

std::expected<int, ParseError> doubled(int v) {
    const int x = KH_TRY(parse(v));
    return 2 * x;
}

std::expected<void, ParseError> check(int v) {
    if (v < 0) return std::unexpected(ParseError::Negative);
    return {};
}

std::expected<int, ParseError> checked(int v) {
    KH_TRY(check(v));
    return v;
}

// On failure the return inside the macro leaves the function first, so Empty and Negative both
// become Inner.
std::expected<int, OuterError> mapped(int v) { return KH_TRY_OR(parse(v), OuterError::Inner); }

std::expected<std::unique_ptr<int>, ParseError> boxed(int v) {
    return std::make_unique<int>(KH_TRY(parse(v)));
}

std::expected<int, ParseError> unboxed(int v) {
    std::unique_ptr<int> p = KH_TRY(boxed(v));  // move-only values pass through
    return *p;
}

TEST(Result, TryPassesValuesAndErrors) {
    EXPECT_EQ(doubled(4), 8);
    EXPECT_EQ(doubled(0).error(), ParseError::Empty);
    EXPECT_EQ(checked(3), 3);
    EXPECT_EQ(checked(-3).error(), ParseError::Negative);
    EXPECT_EQ(mapped(-1).error(), OuterError::Inner);
    EXPECT_EQ(mapped(5), 5);
    EXPECT_EQ(unboxed(7), 7);
    EXPECT_EQ(unboxed(-7).error(), ParseError::Negative);
}

TEST(ResultDeathTest, BrokenInvariantStopsWithAMessage) {
    // The expected text is a regular expression, hence the escaped plus.
    EXPECT_DEATH(KH_VERIFY(1 + 1 == 3), "broken invariant: 1 \\+ 1 == 3");
}

}  // namespace
}  // namespace kh

/*
 * Checks the doubling copy against the plain rule that byte i equals pattern[i % size], at sizes
 * around and far beyond the pattern's.
 */
#include "base/fill.h"

#include <gtest/gtest.h>

#include <vector>

namespace kh {
namespace {

TEST(Fill, RepeatsThePatternToTheEnd) {
    // Ten bytes of a four-byte pattern take copies of 4, 4 and 2, the last one cut short.
    const struct {
        std::size_t size;
        std::vector<std::uint8_t> pattern;
    } cases[] = {
        {0, {1, 2, 3, 4}}, {1, {7}},           {3, {1, 2, 3, 4}},
        {4, {1, 2, 3, 4}}, {10, {1, 2, 3, 4}}, {4097, {9, 8}},
        {1000, {5, 6, 7}}, {64, {}},           {300'001, {0, 0, 0, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // The 0xEE filler shows that an empty pattern leaves the buffer as it was.
        std::vector<std::uint8_t> bytes(c.size, 0xEE);
        fill_repeating(bytes, c.pattern);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            ASSERT_EQ(bytes[i], c.pattern.empty() ? 0xEE : c.pattern[i % c.pattern.size()]) << i;
        }
    }
}

TEST(Fill, ValuesOfAnyWidth) {
    std::vector<std::uint16_t> halves(12345, 7);
    // 256 has two different bytes, so repeating a single byte couldn't produce it.
    fill_values(std::span(halves), std::uint16_t{256});
    EXPECT_EQ(std::count(halves.begin(), halves.end(), 256), 12345);
    std::vector<std::uint32_t> words(3);
    fill_values(std::span(words), std::uint32_t{0xDEADBEEF});
    EXPECT_EQ(words, (std::vector<std::uint32_t>{0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF}));
}

}  // namespace
}  // namespace kh

/*
 * Checks caption shortening against a table of widths, from an exact fit to zero and negative
 * ones, and then the measured width itself.
 */
#include "client/core/text_layout.h"

#include <gtest/gtest.h>

#include "testkit/art_files.h"

namespace kh::hud {
namespace {

// The bench font: '!'..'~' advance 4 + code % 6, a space counts 9 / 2 + 1 = 5, a byte
// without a glyph 10 / 3 = 3.
TEST(TextLayout, DropsWholeCharactersFromTheEndWhileTooWide) {
    const font::Font font = testkit::game_like_font();
    struct Case {
        const char* name;
        std::string_view text;
        std::int32_t width;
        std::string_view fitted;
    };
    // The two bytes of the accented letter have no glyph and count 3 each, so "a\xC3\xA9" is 5 + 3
    // + 3 = 11 wide. At width 8 both go, although 'a' and one stray byte would measure just 8.
    const Case cases[] = {
        {"fits whole", "abc", 100, "abc"},
        {"exactly as wide", "ab", 11, "ab"},  // 'a' 5, 'b' 6
        {"one too narrow", "ab", 10, "a"},
        {"a space counts half the widest glyph plus one", "a b", 15, "a "},
        {"a space counts half the widest glyph plus one, not its own advance", "a b", 10, "a "},
        {"nothing fits", "abc", 0, ""},
        {"negative width", "abc", -5, ""},
        {"empty text", "", 10, ""},
        {"a UTF-8 character goes whole", "a\xC3\xA9", 8, "a"},
        {"a UTF-8 character that fits stays", "a\xC3\xA9", 11, "a\xC3\xA9"},
    };
    for (const Case& c : cases) EXPECT_EQ(text_layout(font, c.text, c.width), c.fitted) << c.name;
    EXPECT_EQ(caption_width(font, "a b"), 5 + 5 + 6);
}

}  // namespace
}  // namespace kh::hud

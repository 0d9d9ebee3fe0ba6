/*
 * Feeds hand-made font files to the parser and compares glyphs, errors and text measures. Most
 * files come from a testkit builder; a few are then damaged by hand to reach offsets that lead
 * outside the file. The measuring tests use small fonts whose advances can be worked out from the
 * header and glyph sizes.
 */
#include "formats/font.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "testkit/art_files.h"

namespace kh::font {
namespace {

using testkit::ByteVec;
using testkit::FontGlyph;

using Glyphs = std::vector<std::optional<Glyph>>;

// Reduces a parse result to its glyphs or its error, so that one comparison serves both the good
// and the bad cases.
std::expected<Glyphs, FontError> glyphs_of(const std::expected<Font, FontError>& font) {
    if (!font) return std::unexpected(font.error());
    return font->glyphs;
}

// Fixes the maximum width at 8 and the height at 10, for tests that look at the glyphs alone.
ByteVec font(std::uint8_t first, std::uint8_t last, std::vector<std::optional<FontGlyph>> glyphs) {
    return testkit::font_file(first, last, 8, 10, glyphs);
}

TEST(FontTest, Parse) {
    ByteVec last_three = font('A', 'A', {std::nullopt});
    last_three.insert(last_three.end(), {3, 1, 0});
    // Byte 8 is the low byte of the first offset. It now points at the three added bytes, one
    // short of the four that a glyph header takes.
    last_three[8] = static_cast<std::uint8_t>(last_three.size() - 3);
    // 255 * 255 is 65025 pixels, while 100 codes reach 3200 at most, so the parser refuses the
    // glyph before making its buffer.
    const FontGlyph big{255, 255, 0, 0, ByteVec(100, 0x0F)};  // far too few codes
    struct Case {
        const char* name;
        ByteVec bytes;
        std::expected<Glyphs, FontError> want;
    };
    // Two cases need a closer look. The cut table has room for two offsets, but codes 32 to 34
    // need three. The code 0xF9 skips 31 pixels in a glyph of 16, so its colour 1 is dropped and
    // the glyph is all zeros, without an error.
    const Case cases[] = {
        {"3 bytes", {'F', 'O', 'N'}, std::unexpected(FontError::bad_magic())},
        {"wrong magic", {'F', 'O', 'N', 'X', 0, 0, 0, 0}, std::unexpected(FontError::bad_magic())},
        {"magic and 2 bytes",
         {'F', 'O', 'N', 'T', 32, 33},
         std::unexpected(FontError::truncated())},
        {"last below first", font(32, 31, {}), Glyphs{}},
        {"offset table cut", font(32, 34, {std::nullopt, std::nullopt}),
         std::unexpected(FontError::truncated())},
        {"3 by 1 glyph", font(65, 66, {FontGlyph{3, 1, 1, 2, {0x09, 0x00, 0x33}}, std::nullopt}),
         Glyphs{Glyph{{0, 1, 0}, 3, 1, 1, 2}, std::nullopt}},
        {"codes end early", font(65, 65, {FontGlyph{3, 1, 0, 0, {0x09}}}),
         std::unexpected(FontError::bad_glyph(65))},
        {"skip past the glyph's end", font(0, 0, {FontGlyph{4, 4, 0, 0, {0xF9}}}),
         Glyphs{Glyph{ByteVec(16, 0), 4, 4, 0, 0}}},
        {"header in the last 3 bytes", last_three, std::unexpected(FontError::bad_glyph('A'))},
        {"0 by 5 glyph reads no codes", font(200, 200, {FontGlyph{0, 5, 1, 0, {}}}),
         Glyphs{Glyph{{}, 0, 5, 1, 0}}},
        {"255 by 255 from 100 codes", font(7, 7, {big}), std::unexpected(FontError::bad_glyph(7))},
        {"offset far past the end",
         [] {
             ByteVec f = font(9, 9, {std::nullopt});
             // A nonzero offset promises a glyph, so one that leads nowhere is reported as a bad
             // glyph and not as a truncated font.
             f[8] = f[9] = f[10] = f[11] = 0xFF;
             return f;
         }(),
         std::unexpected(FontError::bad_glyph(9))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(glyphs_of(Font::parse(c.bytes)), c.want);
    }
}

TEST(FontTest, GlyphsRoundTrip) {
    // 7 by 12 pixels. The zeros at the start are more than one code can cross, so the encoder has
    // to split them over several codes.
    const ByteVec pixels = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            7, 1, 2, 3, 4, 5, 6, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const auto parsed =
        Font::parse(font(33, 33, {FontGlyph{7, 12, 0, 0, testkit::glyph_codes(pixels)}}));
    ASSERT_TRUE(parsed) << message(parsed.error());
    ASSERT_NE(parsed->glyph(33), nullptr);
    EXPECT_EQ(parsed->glyph(33)->pixels, pixels);
}

TEST(FontTest, Advances) {
    // The code 0x28 skips five pixels, which is the whole 5 by 1 glyph, so a single byte is enough
    // for it.
    const auto parsed = Font::parse(testkit::font_file(
        'A', 'C', 9, 10,
        std::vector<std::optional<FontGlyph>>{FontGlyph{5, 1, 2, 0, ByteVec{0x28}}, std::nullopt,
                                              FontGlyph{0, 0, 0, 0, {}}}));
    ASSERT_TRUE(parsed) << message(parsed.error());
    const Font& f = *parsed;
    EXPECT_EQ(f.first, 'A');
    EXPECT_EQ(f.max_width, 9);
    EXPECT_EQ(f.height, 10);
    struct Case {
        const char* name;
        std::uint8_t code;
        std::uint32_t advance;
    };
    // 'A' measures 5 + 2 + 1 = 8, and the empty glyph of 'C' still 0 + 0 + 1 = 1. The others have
    // no glyph and get 10 / 3 = 3.
    const Case cases[] = {
        {"glyph: width + x + 1", 'A', 8},
        {"slot without a glyph", 'B', 3},
        {"empty glyph", 'C', 1},
        {"space below the range", ' ', 3},
        {"above the range", 'D', 3},
        {"code 255", 255, 3},
        {"code 0", 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(f.glyph_advance(c.code), c.advance);
    }
    EXPECT_EQ(f.text_width(""), 0u);
    EXPECT_EQ(f.text_width("A A"), 8u + 3 + 8);
    // Where char is signed, 0xff is negative, so text_width() has to cast it to a byte before the
    // lookup. The literal is split because B and C are hex digits and would otherwise join the
    // escape.
    EXPECT_EQ(f.text_width("\xff"
                           "BC"),
              3u + 3 + 1);
}

TEST(FontTest, DefaultAdvanceIsAThirdOfTheHeightAtLeastOne) {
    struct Case {
        std::uint8_t height;
        std::uint32_t advance;
    };
    for (const Case c : {Case{10, 3}, Case{2, 1}, Case{0, 1}, Case{255, 85}}) {
        SCOPED_TRACE(c.height);
        // The range 32 to 31 is empty, so each character gets the default advance. For height 2
        // the division gives 0, which is raised to 1.
        const auto f = Font::parse(testkit::font_file(32, 31, 8, c.height, {}));
        ASSERT_TRUE(f);
        EXPECT_EQ(f->glyph_advance(' '), c.advance);
        EXPECT_EQ(f->text_width("ab"), 2 * c.advance);
    }
}

TEST(FontTest, ErrorTexts) {
    EXPECT_EQ(message(FontError::bad_magic()), "not a FONT file");
    EXPECT_EQ(message(FontError::truncated()), "font truncated");
    EXPECT_EQ(message(FontError::bad_glyph(200)), "glyph for character 200 out of bounds");
    EXPECT_EQ(debug_text(FontError::bad_magic()), "BadMagic");
    EXPECT_EQ(debug_text(FontError::truncated()), "Truncated");
    EXPECT_EQ(debug_text(FontError::bad_glyph(200)), "BadGlyph(200)");
}

}  // namespace
}  // namespace kh::font

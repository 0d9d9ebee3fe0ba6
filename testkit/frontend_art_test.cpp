/*
 * Checks the synthetic front-end files by reading them back. Two tests pack the same awkward
 * pictures as PCX and compare the result with the source indexes, one through the game's decoder
 * and one through ImageMagick. The last test walks the whole set and picks a reader by each name's
 * ending.
 */
#include "testkit/frontend_art.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "formats/font.h"
#include "formats/string_table.h"
#include "testkit/temp_dir.h"

namespace kh::testkit {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Odd widths, lines longer than one run, indexes from 0xC0 up that need a run of one.
Bytes odd_indexes(std::uint16_t width, std::uint16_t height) {
    Bytes indexes(std::size_t{width} * height);
    // Each stretch of 97 pixels is 70 of one index, more than the 63 a PCX run can count, then 27
    // changing ones from 0xC0 to 0xCC, which a reader would take for run counts if written bare.
    // Pixel 69 is 0, pixel 70 is 0xC5 and pixel 97 starts the next stretch at 41.
    for (std::size_t i = 0; i < indexes.size(); ++i)
        indexes[i] = static_cast<std::uint8_t>(i % 97 < 70 ? i / 97 * 41 : 0xC0 + i % 13);
    return indexes;
}

struct Size {
    std::uint16_t width, height;
};
// PCX lines hold an even number of bytes, so the widths 1 and 37 differ from their line length;
// 200 and 640 leave room for a 70-pixel stretch within one row.
constexpr Size kSizes[] = {{1, 1}, {37, 23}, {200, 5}, {640, 2}};

TEST(PcxFile, DecodesToItsIndexesAndPalette) {
    const pcx::Palette palette = frontend_palette(3);
    for (const Size s : kSizes) {
        SCOPED_TRACE(std::to_string(s.width) + " by " + std::to_string(s.height));
        const Bytes indexes = odd_indexes(s.width, s.height);
        for (const bool with_palette : {true, false}) {
            const auto decoded = pcx::Pcx::decode(pcx_file(
                s.width, s.height, indexes, with_palette ? std::optional(palette) : std::nullopt));
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->width, s.width);
            EXPECT_EQ(decoded->height, s.height);
            EXPECT_EQ(decoded->pixels, indexes);
            EXPECT_EQ(decoded->palette.has_value(), with_palette);
            if (with_palette) {
                EXPECT_EQ(*decoded->palette, palette);
            }
        }
    }
}

// ImageMagick as an independent reader: its colours are the palette's at our indexes.
TEST(PcxFile, ImageMagickReadsTheSameColours) {
    const TempDir dir;
    const pcx::Palette palette = frontend_palette(1);
    for (const Size s : kSizes) {
        SCOPED_TRACE(std::to_string(s.width) + " by " + std::to_string(s.height));
        const Bytes indexes = odd_indexes(s.width, s.height);
        const auto in = dir.write("in.pcx", pcx_file(s.width, s.height, indexes, palette));
        const auto out = dir / "out.rgb";
        // Needs ImageMagick's convert on the path: without it the status is not 0 and the test
        // fails instead of being skipped.
        const std::string command =
            "convert 'pcx:" + in.string() + "' -depth 8 'rgb:" + out.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream file(out, std::ios::binary);
        const Bytes rgb{std::istreambuf_iterator<char>(file), {}};
        // A missing output file reads as no bytes and stops here, before the loop indexes three
        // bytes per pixel.
        ASSERT_EQ(rgb.size(), indexes.size() * 3);
        for (std::size_t i = 0; i < indexes.size(); ++i) {
            for (std::size_t c = 0; c < 3; ++c)
                ASSERT_EQ(rgb[3 * i + c], palette[3 * indexes[i] + c]) << "pixel " << i;
        }
    }
}

bool named(std::string_view name, std::string_view ending) {
    // The length is tested first, as the subtraction would wrap for a name shorter than the ending
    // and substr would throw.
    return name.size() >= ending.size() && name.substr(name.size() - ending.size()) == ending;
}

// Every file of the set reads with the game's readers: full-screen pictures, fonts with é
// and ü, tables; the sounds are WAVE files.
TEST(FrontendArt, EveryFileReads) {
    std::size_t pictures = 0, without_palette = 0;
    for (const auto& [name, bytes] : frontend_art_files()) {
        SCOPED_TRACE(name);
        if (named(name, ".pcx")) {
            const auto picture = pcx::Pcx::decode(bytes);
            ASSERT_TRUE(picture);
            EXPECT_EQ(picture->width, 640);
            EXPECT_EQ(picture->height, 480);
            ++pictures;
            without_palette += !picture->palette;
        } else if (named(name, ".fnt")) {
            const auto font = font::Font::parse(bytes);
            ASSERT_TRUE(font);
            EXPECT_TRUE(font->glyph(0xE9));
            EXPECT_TRUE(font->glyph(0xFC));
            EXPECT_FALSE(font->glyph(' '));
        } else if (named(name, ".tbl")) {
            const auto table = string_table::StringTable::parse(bytes);
            ASSERT_TRUE(table);
            EXPECT_TRUE(table->get(0));
        } else {
            ASSERT_TRUE(named(name, ".wav"));
            ASSERT_GE(bytes.size(), 44u);
            EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "WAVE");
        }
    }
    // So 22 pictures carry a palette; adding or dropping a picture changes these counts.
    EXPECT_EQ(pictures, 34u);
    EXPECT_EQ(without_palette, 12u);  // the later acts
}

}  // namespace
}  // namespace kh::testkit

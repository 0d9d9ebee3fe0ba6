/*
 * Checks how the HUD art for a race and terrain is loaded, and how its pieces are put together
 * around the map. Small helpers set up an art folder, change files in it and load it with one
 * shared palette, so an expected colour can be looked up from a palette index. Each loading case
 * hands its result to a check of its own, which tests either the art or the error. The background
 * tests compose a picture, compare it with one painted pixel by pixel in the test itself, then
 * probe single pixels on the seams between pieces.
 */
#include "client/game/hud_art.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "client/game/art_fixture.h"
#include "client/game/hud_draw.h"
#include "testkit/art_files.h"
#include "testkit/png.h"

namespace kh::hud {
namespace {

using testing::ArtChanges;
using testing::ArtFolder;
using testing::Bytes;
using testing::modding;
using testing::removing;
using testing::replacing;

// Both sides of a comparison use this table: the loader gets it as an argument and colour() reads
// it, so a test can speak of palette indexes alone.
const pcx::Palette kPalette = testkit::game_palette();

// The index is widened to int before the multiplication, so entry 255 is found at byte 765 instead
// of wrapping. Alpha is 255 because the result is compared with opaque pixels.
std::array<std::uint8_t, 4> colour(std::uint8_t index) {
    return {kPalette[index * 3], kPalette[index * 3 + 1], kPalette[index * 3 + 2], 255};
}

// Nothing checks x and y here, so a test must know the picture's size before it asks for a pixel.
// Element 3 of the result is the alpha.
std::array<std::uint8_t, 4> pixel(const RgbaPicture& p, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* at = &p.pixels[(std::size_t{y} * p.width + x) * 4];
    return {at[0], at[1], at[2], at[3]};
}

// Frame k is 4 × 2 and filled with index k + 1, so a pixel's colour tells which frame it came
// from: the first frame shows colour(1), the second colour(2).
Bytes frames_of(std::size_t count) {
    std::vector<testkit::RawFrame> frames;
    for (std::size_t k = 0; k < count; ++k)
        frames.push_back({0, 0, 4, 2, false, Bytes(8, static_cast<std::uint8_t>(k + 1)), {}});
    return testkit::frame_file(4, 2, frames);
}

// The folder lives only until this function returns, so the checks see the returned value after
// its source files' owner has gone.
std::expected<HudArt, ArtError> load(const ArtChanges& changes, std::uint8_t race = 0,
                                     std::uint8_t terrain = 0) {
    ArtFolder folder(changes);
    return load_art(folder.data(), terrain, race, kPalette);
}

TEST(LoadArt, PiecesSheetsFontsTablesAndCursors) {
    struct Case {
        const char* name;
        ArtChanges changes;
        std::uint8_t race;
        // The checks return void because the ASSERT macros need that. A failed ASSERT leaves just
        // the one check, and the loop below goes on with the next case.
        std::function<void(const std::expected<HudArt, ArtError>&)> check;
    } cases[] = {
        {"a human player: the sizes as stored, every optional part present",
         {},
         0,
         [](const auto& art) {
             // An ASSERT, not an EXPECT: reading through an expected that holds an error is
             // undefined, so the check has to stop here.
             ASSERT_TRUE(art) << art.error().text();
             EXPECT_FALSE(art->orc);
             EXPECT_EQ(art->panel_top_height, 24u);
             EXPECT_EQ(art->minimap_piece_height, 136u);
             EXPECT_EQ(art->info_height, 176u);
             EXPECT_EQ(art->buttons_height, 144u);
             EXPECT_EQ(art->panel_width, 176u);
             EXPECT_EQ(art->bar_height, 16u);
             EXPECT_EQ(art->minimap_box.x + art->minimap_box.width, 152u);
             EXPECT_EQ(pixel(art->top, 5, 1), colour(testkit::piece_index('h', "top", 5, 1)));
             EXPECT_EQ(pixel(art->lft2, 0, 0)[3], 255);  // pieces are opaque, even index 0
             ASSERT_TRUE(art->button_picture);
             EXPECT_EQ(art->button_picture->width, 64u);
             EXPECT_EQ(pixel(*art->button_picture, 3, 0), colour(60 + 8 + 1));
             EXPECT_EQ(pixel(*art->button_picture, 0, 0)[3], 0);  // index 0 transparent
             EXPECT_EQ(art->resource_icons.size(), 5u);
             EXPECT_EQ(art->icon_sheet.frames.size(), testkit::kArtIcons);
             ASSERT_EQ(art->icon_colours.size(), testkit::kArtIcons);
             EXPECT_TRUE(art->icon_colours[3][208] && art->icon_colours[3][23]);
             EXPECT_FALSE(art->icon_colours[3][24]);
             EXPECT_TRUE(art->small_font);
             EXPECT_EQ(art->texts.get(0), "Text 1");
             EXPECT_EQ(art->network_texts.get(199), "Net 200");
             EXPECT_EQ(art->cursors.size(), 14u);
             EXPECT_TRUE(art->cursors.contains("h_arrow.cur"));
             EXPECT_FALSE(art->cursors.contains("o_arrow.cur"));
             EXPECT_EQ(art->palette, kPalette);
             // With the full sheet, backgrounds 2 and 3 are different pictures; the case of a
             // two-frame sheet further down has them share one frame.
             EXPECT_NE(art->info_backgrounds[2], art->info_backgrounds[3]);
         }},
        {"an orc player reads the orc pieces, sheets and cursors",
         {},
         1,
         [](const auto& art) {
             ASSERT_TRUE(art) << art.error().text();
             EXPECT_TRUE(art->orc);
             EXPECT_EQ(pixel(art->top, 5, 1), colour(testkit::piece_index('o', "top", 5, 1)));
             EXPECT_EQ(pixel(art->info_backgrounds[0], 1, 0), colour(140));
             // The human case expects 60 where this one expects 70, so the check tells the two
             // button sheets apart.
             EXPECT_EQ(pixel(*art->button_picture, 3, 0), colour(70 + 8 + 1));
             EXPECT_TRUE(art->cursors.contains("o_arrow.cur"));
             EXPECT_TRUE(art->cursors.contains("otarget3.cur"));
             EXPECT_FALSE(art->cursors.contains("h_arrow.cur"));
         }},
        {"an info sheet of two frames gives backgrounds 0, 1, 1, 1",
         replacing({{"Art\\hframe.grp", frames_of(2)}}), 0,
         [](const auto& art) {
             ASSERT_TRUE(art);
             // frames_of fills frame 0 with index 1 and frame 1 with index 2. Backgrounds 1, 2 and
             // 3 must therefore all show index 2.
             EXPECT_EQ(pixel(art->info_backgrounds[0], 0, 0), colour(1));
             for (int i = 1; i < 4; ++i)
                 EXPECT_EQ(pixel(art->info_backgrounds[i], 0, 0), colour(2));
             // The height follows the replaced sheet's two-row frames; the untouched art gives
             // 176.
             EXPECT_EQ(art->info_height, 2u);
         }},
        {"an info sheet of one frame fails", replacing({{"Art\\hframe.grp", frames_of(1)}}), 0,
         [](const auto& art) {
             ASSERT_FALSE(art);
             // The full text is compared here, frame count included, where the other failing cases
             // look at the context.
             EXPECT_EQ(art.error().text(), "Art\\hframe.grp: info box sheet has 1 frames");
         }},
        {"a button sheet of 48 frames leaves no button picture",
         replacing({{"art\\human.grp", frames_of(48)}}), 0,
         [](const auto& art) {
             ASSERT_TRUE(art);
             EXPECT_FALSE(art->button_picture);
         }},
        {"no button sheet at all, no network table, no small font: still a game",
         removing({"art\\human.grp", "rez\\network.tbl", "Art\\font6.fnt"}), 0,
         [](const auto& art) {
             ASSERT_TRUE(art);
             EXPECT_FALSE(art->button_picture);
             EXPECT_EQ(art->network_texts.size(), 0u);
             EXPECT_FALSE(art->small_font);
         }},
        {"icons.grp of three frames gives three icons",
         replacing({{"Art\\icons.grp", frames_of(3)}}), 0,
         [](const auto& art) {
             ASSERT_TRUE(art);
             // The untouched sheet yields five icons, so a shorter sheet lowers the count without
             // failing the load.
             EXPECT_EQ(art->resource_icons.size(), 3u);
         }},
        {"a missing piece fails with its file name", removing({"Art\\h_lft1.bmp"}), 0,
         [](const auto& art) {
             ASSERT_FALSE(art);
             EXPECT_EQ(art.error().context, "Art\\h_lft1.bmp");
         }},
        {"a piece announcing 65,535 × 65,535 in 20 bytes fails with its file name",
         replacing({{"Art\\h_rgt.bmp", Bytes{0xFF, 0xFF, 0xFF, 0xFF, 1,  2,  3,  4,  5,  6,
                                             7,    8,    9,    10,   11, 12, 13, 14, 15, 16}}}),
         0,
         [](const auto& art) {
             // Two 16-bit sizes take four of the 20 bytes, leaving 16 for the 4,294,836,225 pixels
             // they announce. The load has to end in an error, not in a read past the data.
             ASSERT_FALSE(art);
             EXPECT_EQ(art.error().context, "Art\\h_rgt.bmp");
             EXPECT_FALSE(art.error().cause.empty());
         }},
        {"a sheet whose frame count runs past the end",
         replacing({{"Art\\icons.grp", Bytes{0xFF, 0xFF, 4, 0, 2, 0, 0, 0}}}), 0,
         [](const auto& art) {
             ASSERT_FALSE(art);
             // Sheets, the main font and the text table are named in the error without their
             // folder, unlike the pieces above, which give the whole path.
             EXPECT_EQ(art.error().context, "icons.grp");
         }},
        {"a portrait sheet cut short",
         replacing({{"Art\\unit\\Portrait\\portrait.grp", Bytes{200, 0, 46, 0, 38}}}), 0,
         [](const auto& art) {
             ASSERT_FALSE(art);
             EXPECT_EQ(art.error().context, "portrait sheet");
         }},
        {"a broken main font", replacing({{"Art\\font10x.fnt", Bytes{'F', 'O', 'N', 'T', 40, 30}}}),
         0,
         [](const auto& art) {
             ASSERT_FALSE(art);
             EXPECT_EQ(art.error().context, "font10x.fnt");
         }},
        {"a missing text table", removing({"rez\\stat_txt.tbl"}), 0,
         [](const auto& art) {
             ASSERT_FALSE(art);
             EXPECT_EQ(art.error().context, "stat_txt.tbl");
         }},
        {"a mod's piece replaces the game's", modding({{"Art\\h_top.bmp", Bytes{1, 0, 1, 0, 7}}}),
         0,
         [](const auto& art) {
             // The five bytes are width 1, height 1 and one pixel of index 7. bar_height drops
             // from 16 to 1 with it, so it is taken from the top piece.
             ASSERT_TRUE(art);
             EXPECT_EQ(art->top.width, 1u);
             EXPECT_EQ(art->bar_height, 1u);
             EXPECT_EQ(pixel(art->top, 0, 0), colour(7));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh folder, so no change leaks into the next one, and the terrain
        // stays at 0.
        c.check(load(c.changes, c.race));
    }
}

// Icon 0 is expected to use index 20, 30, 40 and 50 for terrains 0 to 3, so a portrait taken from
// the wrong terrain's set shows up. One unchanged folder serves all four loads.
TEST(LoadArt, EveryTerrainsPortraits) {
    ArtFolder folder;
    for (std::uint8_t terrain = 0; terrain < 4; ++terrain) {
        auto art = load_art(folder.data(), terrain, 0, kPalette);
        ASSERT_TRUE(art) << art.error().text();
        EXPECT_TRUE(art->icon_colours[0][20 + 10 * terrain]) << int(terrain);
    }
}

TEST(HudFrames, WidthsAndEmptyFrames) {
    grp::SpriteFrame frame{Bytes(12, 3), 0, 0, 255, 4};
    // The frame stores no width: 12 pixels over 4 rows give 3.
    EXPECT_EQ(frame_width(frame), 3u);
    frame.height = 0;
    // A height of 0 must not become a division by zero; all 12 pixels then count as one row.
    EXPECT_EQ(frame_width(frame), 12u);
    auto pictures = frame_pictures(std::span(&frame, 1), 5, kPalette);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].height, 0u);
    // With height 0 the picture must hold no pixel bytes, although the frame still carries 12.
    pictures[0].verify();
    // All twelve pixels have value 3, which makes one distinct index.
    EXPECT_EQ(palette_sets(std::span(&frame, 1))[0].count(), 1u);
    grp::SpriteSheet empty;
    // A sheet without frames gives empty pictures, whichever frames are asked for.
    EXPECT_EQ(info_backgrounds({0, 1, 2, 3}, empty, kPalette)[3].width, 0u);
}

// Places a picture's opaque pixels, plainly.
void place(RgbaPicture& canvas, std::int64_t x0, std::int64_t y0, const RgbaPicture& piece) {
    // Signed 64-bit loop variables let a piece start left of or above the canvas, and the bounds
    // test below drops what falls outside. It shares no code with draw_picture, so the two can't
    // be wrong in the same way.
    for (std::int64_t y = 0; y < piece.height; ++y)
        for (std::int64_t x = 0; x < piece.width; ++x) {
            std::int64_t cx = x0 + x, cy = y0 + y;
            if (cx < 0 || cy < 0 || cx >= canvas.width || cy >= canvas.height) continue;
            const std::uint8_t* from = &piece.pixels[(y * piece.width + x) * 4];
            if (from[3] == 0) continue;
            std::copy_n(from, 4, &canvas.pixels[(cy * canvas.width + cx) * 4]);
        }
}

// The viewport leaves 176 columns on the left and 16 on the right, top and bottom: at width 640 it
// is 448 × 448. The width must be above 192, or the unsigned subtraction wraps.
game::Layout layout_for(std::uint32_t width) {
    return {{width, 480},
            {176, 16, width - 176 - 16, 448},
            {},
            {0, 160, 176, 100},
            {0, 260, 176, 144},
            {},
            {},
            false,
            {}};
}

TEST(ComposeBackground, PiecesAroundTheMapAtEveryWidth) {
    ArtFolder folder;
    for (std::uint8_t race : {0, 1}) {
        auto art = load_art(folder.data(), 0, race, kPalette);
        ASSERT_TRUE(art);
        for (std::uint32_t width : {640u, 768u, 864u}) {
            SCOPED_TRACE(width);
            const game::Layout layout = layout_for(width);
            RgbaPicture expected{Bytes(std::size_t{width} * 480 * 4, 0), width, 480};
            // The strips repeat every 100 columns. At width 640 the last one starts at 576 and
            // runs on beneath the right border, which begins at 624, so the right pieces have to
            // be placed afterwards.
            for (std::uint32_t x = 176; x < width - 16; x += 100) {
                place(expected, x, 0, art->top);
                place(expected, x, 480 - 16, art->btm);
            }
            for (std::uint32_t y = 0; y < 480; y += testkit::kArtRightHeight)
                place(expected, width - 16, y, art->rgt);
            // Order matters down this column: the human info background is 176 rows tall and
            // reaches row 336 when placed at 160, so lft2 must come later to cover it from row
            // 260. The last background starts at 404, where lft2 ends, and is cut by the canvas.
            place(expected, 0, 0, art->lft0);
            place(expected, 0, 24, art->lft1);
            place(expected, 0, 160, art->info_backgrounds[1]);
            place(expected, 0, 260, art->lft2);
            place(expected, 0, 404, art->info_backgrounds[0]);

            const RgbaPicture background = compose_background(*art, layout);
            ASSERT_EQ(background.width, width);
            EXPECT_TRUE(background == expected);
            EXPECT_EQ(pixel(background, 400, 240)[3], 0);  // the map area
            const char r = race ? 'o' : 'h';
            // These probes use piece_index directly and don't depend on place(). Column 275 is 99
            // columns into the strip and 276 starts the next repeat.
            EXPECT_EQ(pixel(background, 275, 0), colour(testkit::piece_index(r, "top", 99, 0)));
            EXPECT_EQ(pixel(background, 276, 0), colour(testkit::piece_index(r, "top", 0, 0)));
            EXPECT_EQ(pixel(background, 276, 479), colour(testkit::piece_index(r, "btm", 0, 15)));
            // The last column before the right border: at width 640 it is 623, and 623 − 176 = 447
            // falls on strip column 47.
            EXPECT_EQ(pixel(background, width - 17, 0),
                      colour(testkit::piece_index(r, "top", (width - 17 - 176) % 100, 0)));
            // Row 120 shows the piece's row 0 again, which proves that it repeats downwards.
            EXPECT_EQ(pixel(background, width - 16, 120),
                      colour(testkit::piece_index(r, "rgt", 0, 0)));
            EXPECT_EQ(pixel(background, 175, 23), colour(testkit::piece_index(r, "lft0", 175, 23)));
            EXPECT_EQ(pixel(background, 0, 24), colour(testkit::piece_index(r, "lft1", 0, 0)));
            if (width == 864 || width == 640) {
                auto saved = testkit::save_picture(
                    fmt::format("hud_background_{}_{}", race ? "orc" : "human", width), background);
                EXPECT_TRUE(saved) << saved.error();
            }
        }
    }
}

TEST(ComposeBackground, EmptyPiecesAndOddLayouts) {
    HudArt art;  // every piece 0 × 0
    game::Layout layout{
        {64, 48}, {-100000, 0, 200000, 40}, {}, {-5, -5, 10, 10}, {0, 40, 10, 0}, {}, {}, false,
        {}};
    // Pieces 0 wide give no step to tile by, so this also shows that the composing ends, even over
    // a viewport 200,000 columns wide.
    RgbaPicture background = compose_background(art, layout);
    EXPECT_EQ(background.pixels, Bytes(64 * 48 * 4, 0));
    // The right edge works out at −2,147,483,648 + 4,294,967,295 = 2,147,483,647, the largest
    // signed 32-bit value.
    layout.viewport = {INT32_MIN, 0, 0xFFFFFFFF, 40};
    EXPECT_EQ(compose_background(art, layout).width, 64u);
}

}  // namespace
}  // namespace kh::hud

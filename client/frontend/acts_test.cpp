/*
 * Checks the act lookup and the act screen built from it, without a window. The plain tests call
 * the lookup functions directly. The screen tests fill a core with made-up art, a text table and
 * two block fonts, make an act step current, enter the screen and run the deferred actions, then
 * inspect the placed layers. Since each glyph is a solid block of known size, the expected
 * positions of the texts can be worked out by hand.
 */
#include "client/frontend/acts.h"

#include <gtest/gtest.h>

#include <set>

#include "client/core/screen.h"
#include "client/core/test_core.h"
#include "client/frontend/enter.h"
#include "client/frontend/flow.h"
#include "client/frontend/pictures.h"
#include "client/frontend/screens.h"
#include "client/frontend/test_files.h"
#include "testkit/art_files.h"
#include "testkit/frontend_art.h"
#include "testkit/png.h"

namespace kh::frontend {
namespace {

TEST(Acts, BeginAtExactlySixteenEntries) {
    const std::set<int> starts = {0, 1, 8, 9, 14, 15, 22, 23, 28, 29, 34, 35, 40, 41, 46, 47};
    // Counted in an int, since a std::uint8_t would wrap at 255 and the loop would never end.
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
    // Entry 2 begins no act, so the mark must stay empty.
    EXPECT_EQ(next_act(shown, 2), std::nullopt);
    EXPECT_EQ(shown, std::nullopt);
    EXPECT_EQ(next_act(shown, 8), act_at(8));
    EXPECT_EQ(shown, 8);
    EXPECT_EQ(next_act(shown, 8), std::nullopt);
    // Only the last act shown is remembered, so another entry passes and replaces 8.
    EXPECT_EQ(next_act(shown, 0), act_at(0));
    EXPECT_EQ(shown, 0);
}

TEST(Acts, PaletteOfTheCampaignsFirstAct) {
    // Both sides of the change of campaign set are covered: 27 still takes the orc picture of the
    // first set, 28 the human one of the second.
    const std::vector<std::pair<std::uint8_t, std::string_view>> cases = {
        {0, "umaact1"},  {22, "umaact1"}, {23, "orcact1"}, {27, "orcact1"},
        {28, "2xhact1"}, {46, "2xhact1"}, {29, "2xoact1"}, {47, "2xoact1"},
    };
    for (const auto& [entry, picture] : cases) {
        EXPECT_EQ(act_palette_picture(entry), picture) << int{entry};
    }
}

using Bytes = std::vector<std::uint8_t>;

// Solid glyphs of one width for every code from the space up, the space included.
font::Font block_font(std::uint8_t width, std::uint8_t height) {
    // Codes 32 to 255 include the Latin-1 letters, so accented text has glyphs as well.
    std::vector<std::optional<testkit::FontGlyph>> glyphs;
    for (int code = 32; code <= 255; ++code) {
        glyphs.push_back(testkit::FontGlyph{
            width, height, 0, 0, testkit::glyph_codes(Bytes(std::size_t{width} * height, 1))});
    }
    return *font::Font::parse(testkit::font_file(32, 255, width, height, glyphs));
}

// Each test builds its own core and files, so no screen state or replaced font carries over to the
// next one.
struct ActScreen {
    std::shared_ptr<testing::MemoryFiles> files = std::make_shared<testing::MemoryFiles>();
    std::unique_ptr<core::Core> core = core::testing::make_core();

    // The synthetic front-end set, its acts table replaced by `texts` or removed.
    explicit ActScreen(std::vector<std::string> texts, bool table = true) {
        // The set's own table is left out so that the test's table, or none at all, is what the
        // screen finds.
        for (auto& [name, bytes] : testkit::frontend_art_files())
            if (name != "rez\\acts.tbl") files->add(name, std::move(bytes));
        if (table) files->add("rez\\acts.tbl", testkit::tbl_file(texts));
        core->resources.data = testing::game_data(files);
        // The advance is one more than the glyph's width, so a 10-wide block takes 11 columns.
        core->resources.fonts[1] = block_font(10, 20);  // the title font
        core->resources.fonts[2] = block_font(19, 40);  // the large font: 20 a glyph
    }

    // The entry must begin an act, because the lookup's result is dereferenced unchecked. Entering
    // only queues the placements, so the queue is drained before a test looks at the layers.
    void enter(std::uint8_t entry) {
        core->flow.current = step::Act{*act_at(entry)};
        enter_act(*core);
        core::drain_deferred(*core);
    }
    const RgbaPicture& layer(std::size_t i) const {
        return *core->pictures.peek(core->placed.at(i).picture);
    }
};

// The first and last opaque columns and the last opaque row within rows [top, bottom).
struct Extent {
    // Stays at -1 throughout when no opaque pixel is found.
    std::int64_t left = -1, right = -1, bottom = -1;
    friend bool operator==(const Extent&, const Extent&) = default;
};
Extent extent(const RgbaPicture& p, std::uint32_t top, std::uint32_t bottom) {
    Extent e;
    for (std::uint32_t y = top; y < bottom; ++y) {
        for (std::uint32_t x = 0; x < p.width; ++x) {
            // Byte 3 of each four-byte pixel is its alpha; zero means nothing was drawn there.
            if (p.pixels[(std::size_t{y} * p.width + x) * 4 + 3] == 0) continue;
            if (e.left < 0 || x < e.left) e.left = x;
            if (x > e.right) e.right = x;
            // Rows are visited downwards, so the last write is the lowest opaque row.
            e.bottom = y;
        }
    }
    return e;
}

std::vector<std::string> act_texts() {
    std::vector<std::string> texts;
    // The acts number their texts from 1, so text n is at index n - 1: act entry 0 uses indices 0
    // and 1, entry 46 uses 30 and 31.
    for (int i = 1; i <= 32; ++i) texts.push_back("Act " + std::to_string(i));
    texts[0] = "Chapter One";
    texts[1] = "The Caf\xE9";  // 8 glyphs, é one of them
    texts[30] = "Act IV";
    return texts;
}

TEST(ActScreen, PictureAndTitlesInvisibleUntilFadedIn) {
    ActScreen screen(act_texts());
    screen.enter(0);
    core::Core& core = *screen.core;
    // Index 0 is the artwork and index 1 the texts, in the order they were queued; the depth and
    // group checked below follow the same order.
    ASSERT_EQ(core.placed.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const core::PlacedPicture& p = core.placed[i];
        EXPECT_EQ(p.owner, core::Screen::Act);
        EXPECT_EQ(p.anchor, 2);
        EXPECT_EQ(p.depth, float(i));
        EXPECT_EQ(p.group, i);
        ASSERT_TRUE(p.animation);
        // The fade runs from 0 to 0 in one millisecond, which holds the layer invisible instead of
        // showing it for a frame.
        EXPECT_EQ(p.animation->from, 0.0f);
        EXPECT_EQ(p.animation->to, 0.0f);
        EXPECT_EQ(p.animation->duration_ms, 1.0);
    }
    EXPECT_EQ(core.screens.screen_clock, 0.0);
    ASSERT_TRUE(core.screens.act);
    EXPECT_EQ(core.screens.act->act, *act_at(0));
    EXPECT_EQ(core.screens.act->pending, kActPending);
    EXPECT_EQ(core.screens.act->countdown, 60);

    // "Chapter One" is 11 glyphs of 11 in the title font: 121 wide from column 259.
    EXPECT_EQ(extent(screen.layer(1), 40, 90), (Extent{259, 259 + 121 - 2, 59}));
    // "The Café" in the large font: 8 × 20 = 160 wide from column 240, 40 rows high.
    EXPECT_EQ(extent(screen.layer(1), 90, 480), (Extent{240, 240 + 160 - 2, 129}));

    // Composed by hand on a copy of the artwork, because the placed layers are still faded out and
    // a rendered frame would not show them.
    RgbaPicture shown = screen.layer(0);
    blit_opaque(shown, screen.layer(1), 0, 0);
    ASSERT_TRUE(testkit::save_picture("act_screen_entry0", shown));
}

// Tests the limit from both sides: 29 glyphs of 20 make 580 and keep the large font, 30 make
// exactly 600 and fall back. In the title font those 30 take 30 × 11 = 330 columns, starting at
// (640 - 330) / 2 = 155. The last opaque column is the start plus the width minus 2, as the final
// glyph's spacing column is empty.
TEST(ActScreen, SubtitlesOf600PixelsTakeTheTitleFont) {
    struct Case {
        std::size_t glyphs;
        Extent drawn;
    };
    const Case cases[] = {
        {29, {30, 30 + 580 - 2, 129}},    // 580 pixels in the large font
        {30, {155, 155 + 330 - 2, 109}},  // 600 in the large font: 330 in the title font
    };
    for (const Case& c : cases) {
        std::vector<std::string> texts = act_texts();
        // Index 31 is text 32, the subtitle of the act at entry 46.
        texts[31] = std::string(c.glyphs, 'W');
        ActScreen screen(texts);
        screen.enter(46);
        EXPECT_EQ(extent(screen.layer(1), 90, 480), c.drawn) << c.glyphs;
    }
}

TEST(ActScreen, LaterActsInTheCampaignsPalette) {
    ActScreen screen(act_texts());
    screen.enter(46);
    // Art\2xhact4.pcx carries no palette: it is drawn in that of Art\2xhact1.pcx (tint 2);
    // its block at (100, 130) has index 48 + 1 + 2 × 8.
    const pcx::Palette palette = testkit::frontend_palette(2);
    const RgbaPicture& back = screen.layer(0);
    // Row times width plus column, times four bytes a pixel: (130 × 640 + 100) × 4 = 333200 for a
    // 640-wide picture. The palette has three bytes a colour, so index 65 starts at byte 195.
    const std::size_t at = (130 * std::size_t{back.width} + 100) * 4;
    EXPECT_EQ(Bytes(back.pixels.begin() + at, back.pixels.begin() + at + 4),
              (Bytes{palette[3 * 65], palette[3 * 65 + 1], palette[3 * 65 + 2], 255}));
}

// The text layer is still placed, only blank, so the screen has two layers with or without a
// table.
TEST(ActScreen, WithoutTheTableOnlyThePicture) {
    ActScreen screen({}, false);
    screen.enter(0);
    ASSERT_EQ(screen.core->placed.size(), 2u);
    EXPECT_EQ(screen.layer(1), blank_picture());
    EXPECT_NE(screen.layer(0), blank_picture());
}

// Under any other step, entering must queue neither layers nor act state, even with all files and
// fonts present.
TEST(ActScreen, NothingUnlessAnActStepIsCurrent) {
    ActScreen screen(act_texts());
    screen.core->flow.current = step::Briefing{0};
    enter_act(*screen.core);
    core::drain_deferred(*screen.core);
    EXPECT_TRUE(screen.core->placed.empty());
    EXPECT_FALSE(screen.core->screens.act);
}

}  // namespace
}  // namespace kh::frontend

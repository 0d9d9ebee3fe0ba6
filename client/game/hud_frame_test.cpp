/*
 * Checks the HUD's drawing pixel by pixel. A Frame holds what one paint needs; a test changes its
 * view, records or art, paints, and then either compares the picture with an expected one, built
 * on a copy of the background with draw_picture and draw_text, or reads single pixels against
 * palette colours. The view points into the Frame's own records, so a change to status or messages
 * shows at the next paint, whereas content is seen once view.content is set to it. The picture is
 * stale until paint or repaint_only runs after a change.
 */
#include "client/game/hud_frame.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "client/game/art_fixture.h"
#include "client/game/hud_art.h"
#include "client/game/hud_fixture.h"
#include "client/game/hud_keys.h"
#include "client/game/info.h"
#include "client/game/layout.h"
#include "client/game/messages.h"
#include "testkit/game_art.h"
#include "testkit/png.h"
#include "testkit/temp_dir.h"

// g++ 12 takes the span list of a row's value inside an optional for an uninitialised read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace kh::hud {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

// The art is loaded with this palette and the expected colours are read from it, so an index drawn
// and an index looked up give the same colour.
const pcx::Palette kPalette = testkit::game_palette();

// Rows are stored one after another at 4 bytes a pixel: in a picture 640 wide, (2, 1) starts at
// byte (640 + 2) * 4 = 2568. There is no bounds check, so the coordinates must lie inside the
// picture.
Pixel pixel(const RgbaPicture& p, std::int64_t x, std::int64_t y) {
    const std::uint8_t* at = &p.pixels[static_cast<std::size_t>((y * p.width + x) * 4)];
    return {at[0], at[1], at[2], at[3]};
}
// The palette holds three bytes an entry. The index is promoted to int before the multiplication,
// so 255 reads bytes 765 to 767 and does not wrap.
Pixel index_colour(std::uint8_t i) {
    return {kPalette[i * 3], kPalette[i * 3 + 1], kPalette[i * 3 + 2], 255};
}
// A Colour keeps red in its lowest byte, then green, then blue. Alpha is fixed at 255, so a drawn
// pixel must be opaque to compare equal.
Pixel rgb(Colour c) {
    return {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
            static_cast<std::uint8_t>(c >> 16), 255};
}

// The synthetic art of a race, loaded once.
const HudArt& art_of(std::uint8_t race) {
    // The folder lives only for the length of this call, so the art has to be complete in memory
    // before it returns.
    static const auto load = [](std::uint8_t r) {
        testing::ArtFolder folder;
        auto art = load_art(folder.data(), 0, r, kPalette);
        KH_VERIFY_THAT(art.has_value(), "the synthetic art loads");
        return std::move(*art);
    };
    // Both races are loaded at the first call, whichever is asked for. Callers get a reference to
    // a shared const object; a Frame copies it and may then change its copy freely.
    static const HudArt human = load(0), orc = load(1);
    return race == 0 ? human : orc;
}

// A HUD of one frame: the view's records, the background and the picture painted whole.
struct Frame {
    // The order of the members matters: art and layout come before background because the
    // background is composed from them. The view holds pointers and a span into this same object,
    // so a copied Frame would still show the records of the one it was copied from.
    HudArt art;
    game::Layout layout;
    RgbaPicture background;
    game::StatusBar status;
    game::Messages messages;
    std::vector<std::uint8_t> minimap = std::vector<std::uint8_t>(128 * 128, 7);
    info::Content content;
    HudView view;
    RgbaPicture picture;

    // Without text the font has no glyphs, so that bars can be read under their numbers.
    explicit Frame(std::uint8_t race = 0, std::uint32_t width = 640, bool text = true)
        : art(art_of(race)),
          layout(testing::hud_layout(width)),
          background(compose_background(art, layout)) {
        // This must come before paint(), which runs at the end of the constructor, so that even
        // the first picture is free of text.
        if (!text) art.font.glyphs.clear();
        view.status = &status;
        view.messages = &messages;
        view.minimap = minimap;
        paint();
    }
    // Passing no list makes draw size the picture to the background and paint it whole, which is
    // also what gives the still empty picture its size in the constructor.
    void paint() { draw(art, background, layout, view, picture, std::nullopt); }
    // The rectangle is a parameter of this call and the span points at it, so it stays alive for
    // as long as draw needs it. The picture must have been painted whole before.
    void repaint_only(Rect r) { draw(art, background, layout, view, picture, std::span(&r, 1)); }
    std::int32_t text_width(std::string_view s) const {
        return static_cast<std::int32_t>(art.font.text_width(s));
    }
};

// Whether any pixel of the rectangle differs between the two pictures.
bool differs(const RgbaPicture& a, const RgbaPicture& b, Rect r) {
    // The right and bottom edges are exclusive, so an empty rectangle never differs. Both pictures
    // must cover the whole rectangle, as pixel() does not check.
    for (std::int64_t y = r.y; y < r.bottom(); ++y)
        for (std::int64_t x = r.x; x < r.right(); ++x)
            if (pixel(a, x, y) != pixel(b, x, y)) return true;
    return false;
}

// Uses the same half-open edges as differs(), so the two agree on which pixels belong to a
// rectangle.
bool inside(Rect r, std::int64_t x, std::int64_t y) {
    return x >= r.x && x < r.right() && y >= r.y && y < r.bottom();
}

// Text pixels drawn in columns [x0, x1) of rows [y0, y1): pixels that are not the
// background's.
bool ink(const Frame& f, std::int64_t x0, std::int64_t x1, std::int64_t y0, std::int64_t y1) {
    // Any change from the background counts, an icon or a box as much as a letter, so the caller
    // has to pick an area where only text can appear.
    return differs(f.picture, f.background,
                   {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                    static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)});
}

// Changes values of the resource bar and repaints just that bar. This covers both halves of the
// contract: the clip keeps every other pixel as it was, and the partial result equals a whole
// paint, since nothing outside the bar had changed.
TEST(HudFrame, ADamagedRectangleChangesNoPixelOutsideIt) {
    Frame f;
    const RgbaPicture before = f.picture;
    f.view.resources = {123456, -5, 1'000'000};
    f.view.food = Food{12, 10, true};
    // At least one pixel of the bar must change; otherwise the loop below would pass even if
    // repaint did nothing.
    f.repaint_only(f.layout.top);
    EXPECT_TRUE(differs(before, f.picture, f.layout.top));
    for (std::uint32_t y = 0; y < f.picture.height; ++y)
        for (std::uint32_t x = 0; x < f.picture.width; ++x)
            if (!inside(f.layout.top, x, y)) {
                ASSERT_EQ(pixel(before, x, y), pixel(f.picture, x, y)) << x << "," << y;
            }
    // The whole repaint gives the same picture.
    const RgbaPicture partial = f.picture;
    // Everything is drawn again from the background, so a leftover of the old numbers in the
    // partial repaint would show up as a difference.
    f.paint();
    EXPECT_EQ(partial, f.picture);
}

// Builds the expected bar piece by piece and compares only the columns of the piece just added, so
// the other icons need not be drawn into the expected picture.
TEST(HudFrame, TheResourceBarsTextsAndIcons) {
    Frame f;
    const std::int32_t t = f.layout.top.x;
    const std::int32_t ty = f.layout.top.y + (16 - f.art.font.height) / 2;
    f.view.resources = {1'000'000, -42, 0};
    f.view.food = Food{12, 10, true};
    f.paint();
    // The gold icon at t + 36, vertically centred in the bar, and "Plenty" from t + 54.
    const RgbaPicture& gold = f.art.resource_icons[0];
    const std::int32_t iy = (16 - static_cast<std::int32_t>(gold.height)) / 2;
    RgbaPicture want = f.background;
    draw_picture(want, t + 36, iy, gold);
    draw_text(want, f.art.font, t + 54, ty, "Plenty", {});
    // Guards the next check: if icon and text left no mark on the background, equality would prove
    // nothing.
    EXPECT_TRUE(differs(want, f.background, {t + 36, 0, 68, 16}));
    EXPECT_FALSE(differs(want, f.picture, {t + 36, 0, 68, 16}));
    // The minus sign is drawn.
    draw_text(want, f.art.font, t + 127, ty, "-42", {});
    EXPECT_FALSE(differs(want, f.picture, {t + 127, 0, 50, 16}));
    // Food: 12 in red from t + 273, "/10" in cream right after it.
    const std::int32_t used = draw_text(want, f.art.font, t + 273, ty, "12", {.colours = TEXT_RED});
    draw_text(want, f.art.font, t + 273 + used, ty, "/10", {});
    EXPECT_FALSE(differs(want, f.picture, {t + 273, 0, 100, 16}));
    // Without food nothing is drawn from t + 255 on.
    f.view.food.reset();
    f.paint();
    EXPECT_FALSE(differs(f.background, f.picture, {t + 255, 0, 120, 16}));
}

// Costs keep fixed columns: lumber alone is expected at 342 and does not move up to 290, while
// mana alone is expected at 290. A chat line then replaces the text and the costs together.
TEST(HudFrame, TheStatusBarShowsTheChatLineOrTheTextWithItsCosts) {
    Frame f;
    const Rect& b = f.layout.bottom;
    const std::int32_t sy = b.y + (16 - f.art.font.height) / 2;
    // Whether the picture shows the icon of the kind at x, and only it there.
    const auto icon_at = [&](std::size_t kind, std::int32_t x) {
        const RgbaPicture& icon = f.art.resource_icons[kind];
        RgbaPicture with = f.background;
        draw_picture(with, x, b.y + (16 - static_cast<std::int32_t>(icon.height)) / 2, icon);
        const Rect at{x, b.y, icon.width, b.h};
        // The first half makes sure the icon is visible against the background, so that a true
        // result means it was really drawn and not that two blank areas matched.
        return differs(with, f.background, at) && !differs(with, f.picture, at);
    };
    f.status.text = "Footman";
    f.status.costs = true;
    f.status.values = {0, 300, 0, 0};
    f.paint();
    EXPECT_TRUE(icon_at(1, b.x + 342));
    EXPECT_FALSE(icon_at(0, b.x + 290));
    RgbaPicture want = f.background;
    draw_text(want, f.art.font, b.x + 360, sy, "300", {});
    EXPECT_TRUE(differs(want, f.background, {b.x + 360, b.y, 32, 16}));
    EXPECT_FALSE(differs(want, f.picture, {b.x + 360, b.y, 32, 16}));
    f.status.values = {0, 0, 0, 50};
    f.paint();
    EXPECT_TRUE(icon_at(3, b.x + 290));
    // The chat line hides the costs.
    f.status.chat = "hello";
    f.paint();
    EXPECT_FALSE(icon_at(3, b.x + 290));
    want = f.background;
    draw_text(want, f.art.font, b.x + 2, sy, "Message: hello_", {});
    // The whole bar is compared, so a remnant of "Footman" or of a cost beside the chat line fails
    // the test.
    EXPECT_FALSE(differs(want, f.picture, b));
}

// Lines are 20 rows apart from base + 194, so entry 1 is expected at base + 214 although entry 0
// is empty: an empty line holds its place and the others do not move up. The notice has a row of
// its own at base + 434.
TEST(HudFrame, MessageLinesKeepTheirPlaces) {
    Frame f;
    const Rect& v = f.layout.viewport;
    const std::int32_t base = static_cast<std::int32_t>(v.bottom()) - 464;
    f.messages.list[1].text = "second";
    f.messages.notice.text = "notice";
    f.messages.notice.colour = 4;
    f.paint();
    RgbaPicture want = f.background;
    draw_text(want, f.art.font, v.x + 10, base + 194 + 20, "second", {.colours = TEXT_GREEN});
    draw_text(want, f.art.font, v.x + 10, base + 434, "notice", {.colours = TEXT_GOLD});
    EXPECT_FALSE(differs(want, f.picture, {v.x, base + 190, v.w, 260}));
    EXPECT_FALSE(ink(f, v.x, v.right(), base + 194, base + 214));  // the empty line
}

// Each label and button picture is centred in a box of 80 × 24, at x 4 and x 88. The compared area
// of 164 columns runs from 4 to the end of the second box at 168. Both states are tried because
// the label's width changes its starting column.
TEST(HudFrame, TheSecondMenuButtonReadsResumeWhilePaused) {
    for (const bool paused : {false, true}) {
        Frame f;
        f.view.paused = paused;
        f.paint();
        RgbaPicture want = f.background;
        const RgbaPicture& button = *f.art.button_picture;
        const std::int32_t by = (24 - f.art.font.height) / 2;
        for (const std::int32_t left : {4, 88})
            draw_picture(want, (80 - static_cast<std::int32_t>(button.width)) / 2 + left,
                         (24 - static_cast<std::int32_t>(button.height)) / 2, button);
        draw_text(want, f.art.font, (80 - f.text_width("Menu (F10)")) / 2 + 4, by, "Menu (F10)",
                  {});
        const std::string_view second = paused ? "Resume" : "Pause";
        draw_text(want, f.art.font, (80 - f.text_width(second)) / 2 + 88, by, second, {});
        EXPECT_FALSE(differs(want, f.picture, {4, 0, 164, 24})) << paused;
    }
}

// A ping reaches past the map's 128 × 128 pixels when it lies at the edge. The rectangle comes
// from region_keys, so this ties the margin of 4 used there to what is drawn: with the bare
// minimap as the clip, the pixels at m.x - 4 and m.y + 130 would keep the background.
TEST(HudFrame, APingAtTheMinimapsEdgeIsRepaintedWithIt) {
    Frame f;
    f.view.pings = {{0, 127, 40}};
    const Rect region = region_keys(f.art, f.layout, f.view)[0].rect;
    f.repaint_only(region);
    const Rect& m = f.layout.minimap;
    EXPECT_EQ(pixel(f.picture, m.x - 4, m.y + 127), index_colour(40));
    EXPECT_EQ(pixel(f.picture, m.x - 3, m.y + 130), index_colour(40));
    EXPECT_EQ(pixel(f.picture, m.x, m.y + 127), rgb(pack(255, 255, 255)));
    EXPECT_EQ(pixel(f.picture, m.x + 5, m.y + 5), index_colour(7));
}

// Only an amount of exactly 0 is dropped. A negative amount stays, and the first member of each
// pair is the index in the array, so {5, 0, -1, 50} gives the kinds 0, 2 and 3.
TEST(HudFrame, NonzeroCostsInKindOrder) {
    using P = std::pair<std::uint8_t, std::int32_t>;
    EXPECT_EQ(nonzero_costs({0, 300, 0, 0}), (std::vector<P>{{1, 300}}));
    EXPECT_EQ(nonzero_costs({5, 0, -1, 50}), (std::vector<P>{{0, 5}, {2, -1}, {3, 50}}));
    EXPECT_TRUE(nonzero_costs({}).empty());
}

// The unit panel over the synthetic art.
TEST(HudPanel, HealthBarsAndThePressedIcon) {
    // The bar is 50 pixels wide and its length rounds down: 74 of 100 gives 37, 75 gives 37.5 and
    // so also 37, and 49 gives 24.5 and so 24. The rows at 74 and 75 share a length and differ in
    // colour, which shows that the colour follows the hit points and not the drawn length.
    const struct {
        const char* name;
        Icon icon;
        std::uint32_t bar;
        std::uint8_t colour;
    } cases[] = {
        {"74 %", {0, 0, 74, 100}, 37, 251},
        {"75 %", {0, 0, 75, 100}, 37, 149},
        {"49 %", {0, 0, 49, 100}, 24, 249},
        {"max_hp 0 counts as 1", {0, 0, 1, 0}, 50, 149},
        {"over the maximum", {0, 0, 500, 100}, 50, 149},
        {"a kind past the icons draws the bar only", {106, 0, 100, 100}, 50, 149},
    };
    for (const auto& c : cases) {
        Frame f;
        f.view.slot_icons[4] = c.icon;
        f.paint();
        // Box 4 lies 56 columns right of and 55 rows below box 0, which the pressed case below
        // reads at offset 5, 5.
        const std::int32_t x = f.layout.info.x + 61, y = f.layout.info.y + 60;
        EXPECT_EQ(pixel(f.picture, x, y + 52), rgb(pack(0, 0, 0))) << c.name;
        if (c.bar > 0) {
            // This is the last filled column, and the check below takes the one after it; together
            // they pin the length exactly. A full bar has no column after it to check.
            EXPECT_EQ(pixel(f.picture, x + 2 + c.bar - 1, y + 47), index_colour(c.colour))
                << c.name;
        }
        if (c.bar < 50) {
            EXPECT_EQ(pixel(f.picture, x + 2 + c.bar, y + 47), index_colour(99)) << c.name;
        }
        // Kinds 0 to 105 have an icon here. For 106 the box's outline must be absent while the bar
        // is still drawn.
        const bool icon = c.icon.kind <= 105;
        EXPECT_EQ(pixel(f.picture, x + 2, y + 2) == rgb(kBoxOutline), icon) << c.name;
    }
    // Pressed, the icon moves one pixel right and down; the bar stays.
    Frame f;
    f.view.slot_icons[0] = Icon{0, 0, 30, 60};
    f.paint();
    // A copy is needed, because the next paint overwrites the picture.
    const RgbaPicture up = f.picture;
    f.view.pressed_slot = 0;
    f.paint();
    const std::int32_t x = f.layout.info.x + 5, y = f.layout.info.y + 5;
    EXPECT_EQ(pixel(f.picture, x + 3, y + 3), pixel(up, x + 2, y + 2));
    EXPECT_EQ(pixel(f.picture, x + 6, y + 6), pixel(up, x + 5, y + 5));
    EXPECT_FALSE(differs(up, f.picture, {x, y + 46, 54, 7}));
}

// Reads the ends of the progress and mana bars, then the plate behind the count of further units.
// The first two use frames without glyphs, because a number printed over a bar would cover the
// pixels being read.
TEST(HudPanel, ProgressManaAndTheCountOfFurtherUnits) {
    const struct {
        std::uint8_t progress;
        std::uint32_t width;
    } bars[] = {{250, 151}, {251, 152}, {255, 152}, {0, 2}};
    // The bar reaches its full 152 columns at 251 and stays there up to 255. At 0 it still shows
    // two columns, unlike a content without progress, which draws nothing.
    for (const auto& c : bars) {
        Frame f(0, 640, false);
        f.content.progress = c.progress;
        f.view.content = &f.content;
        f.paint();
        const std::int32_t x = f.layout.info.x + 12, y = f.layout.info.y + 160;
        EXPECT_EQ(pixel(f.picture, x + c.width - 1, y), index_colour(149)) << int(c.progress);
        EXPECT_NE(pixel(f.picture, x + c.width, y + 13), index_colour(149)) << int(c.progress);
    }
    const struct {
        std::uint8_t mana;
        std::uint32_t fill;
    } manas[] = {{255, 59}, {128, 29}, {0, 0}};
    // The fill is mana * 59 / 255 rounded down: 128 gives 29.6 and so 29 columns, and 255 gives
    // all 59. With 0 the first column already has the empty colour.
    for (const auto& c : manas) {
        Frame f(0, 640, false);
        f.content.rows[5].emplace().label = 417;
        f.content.rows[5]->value.v = info::RowValue::Mana{c.mana};
        f.view.content = &f.content;
        f.paint();
        const std::int32_t x = f.layout.info.x + 107, y = f.layout.info.y + 149;
        if (c.fill > 0) {
            EXPECT_EQ(pixel(f.picture, x + c.fill - 1, y + 9), index_colour(186)) << int(c.mana);
        }
        if (c.fill < 59) {
            EXPECT_EQ(pixel(f.picture, x + c.fill, y + 9), index_colour(99)) << int(c.mana);
        }
        EXPECT_EQ(pixel(f.picture, f.layout.info.x + 105, f.layout.info.y + 147),
                  index_colour(246));
    }
    Frame f;
    f.view.more_selected = 12;
    f.paint();
    // The plate's right edge is fixed and it grows to the left with the text: 171 - d - 6 + d + 4
    // is 169 for any text width d.
    const std::int32_t d = f.text_width("+12");
    const Rect plate{f.layout.info.x + 171 - d - 6, f.layout.info.y + 142,
                     static_cast<std::uint32_t>(d + 4), 14};
    EXPECT_EQ(plate.right(), f.layout.info.x + 169);
    EXPECT_EQ(pixel(f.picture, plate.x, plate.y), rgb(kDarkFill));
    EXPECT_EQ(pixel(f.picture, plate.right() - 1, plate.bottom() - 1), rgb(kDarkFill));
    EXPECT_NE(pixel(f.picture, plate.right(), plate.y), rgb(kDarkFill));
}

// Two frames differ only in production, so any difference in their pictures comes from it. The
// columns of the label must match, and the value must be visible in the frame without production,
// as otherwise its row would prove nothing.
TEST(HudPanel, ProductionHidesTheValuesNotTheLabels) {
    Frame with, without;
    for (Frame* f : {&with, &without}) {
        info::Row& row = f->content.rows[1].emplace();
        row.label = 413;
        row.value.v = info::RowValue::Text{{{"2-12", false}, {"+4", true}}};
        // Each view has to point to the content of its own frame, or setting production in one
        // would change both.
        f->view.content = &f->content;
    }
    with.content.production = 3;
    with.paint();
    without.paint();
    const Rect& info = with.layout.info;
    const std::int32_t yr = info.y + 87;
    // The label ends at info.x + 103 in both; the value from info.x + 105 only without.
    EXPECT_FALSE(differs(with.picture, without.picture, {info.x, yr, 104, 14}));
    EXPECT_TRUE(ink(without, info.x + 105, info.x + 140, yr, yr + 14));
    EXPECT_EQ(pixel(with.picture, info.x + 109, info.y + 80), rgb(kBoxOutline));  // the icon's box
}

// A picture of 46 × 38 shrinks to 11 × 9, the remainders being cut. Pixel 0, 0 of the small icon
// is taken from 2, 2 of the large one, so the single odd pixel placed there shows whether sampling
// picks a pixel from inside each 4 × 4 block, neither its corner nor an average.
TEST(HudPanel, WaitingIconsAreQuarterSize) {
    Frame f;
    HudArt& art = f.art;
    // An icon 46 wide and 38 high of palette index 200, its top left quarter pixel 201.
    grp::SpriteFrame frame;
    frame.height = 38;
    frame.width = 46;
    frame.pixels.assign(46 * 38, 200);
    frame.pixels[2 * 46 + 2] = 201;
    art.icon_sheet.frames.push_back(frame);
    // The frame was added last, so its number is the sheet's size less one, whatever the synthetic
    // sheet holds.
    const auto number = static_cast<std::uint16_t>(art.icon_sheet.frames.size() - 1);
    // Number 60000 lies past the sheet. Places are 14 columns apart, so the third entry starts at
    // 28, and the place at 14 must stay without icon and outline.
    f.content.waiting = {number, std::uint16_t{60000}, number};
    f.view.content = &f.content;
    f.paint();
    const std::int32_t x = f.layout.info.x + 109, y = f.layout.info.y + 127;
    EXPECT_EQ(pixel(f.picture, x - 1, y - 1), rgb(kBoxOutline));
    EXPECT_EQ(pixel(f.picture, x + 11, y + 9), rgb(kBoxOutline));  // the 13 × 11 box's corner
    EXPECT_EQ(pixel(f.picture, x, y), index_colour(201));
    EXPECT_EQ(pixel(f.picture, x + 10, y + 8), index_colour(200));
    // The icon past the sheet keeps its place: the third entry is drawn at 2 × 14.
    EXPECT_EQ(pixel(f.picture, x + 28, y), index_colour(201));
    EXPECT_NE(pixel(f.picture, x + 14, y), index_colour(201));
    EXPECT_NE(pixel(f.picture, x + 13, y - 1), rgb(kBoxOutline));
}

// Takes away optional art and sets values at the ends of their types, where sums, products and
// divisions could overflow or divide by zero. Most of the test is that the paint finishes and
// leaves the picture's size alone; few pixels are checked.
TEST(HudFrame, MissingArtAndValuesAtTheirLimitsDrawWithinThePicture) {
    Frame f;
    f.art.button_picture.reset();
    f.art.resource_icons.clear();
    f.art.icon_sheet.frames.clear();
    f.art.small_font.reset();
    f.view.resources = {INT64_MIN, INT64_MAX, -1};
    f.view.food = Food{UINT32_MAX, UINT32_MAX, true};
    f.view.more_selected = UINT64_MAX;
    f.view.idle_text = std::string(500, 'w');
    f.view.idle_count = UINT64_MAX;
    f.view.note = std::string(2000, 'n');
    f.view.card = {{8, 65535}, {0, 0}};
    f.view.pings = {{-1000, 5000, 255}, {INT32_MAX, INT32_MIN, 0}};
    f.view.tabs = std::vector<game::GroupTab>(40, {9, UINT64_MAX});
    f.view.slot_icons[8] = Icon{255, 255, 65535, 0};
    f.view.pressed_slot = 1'000'000;
    f.view.info_box = 255;
    f.status.text = std::string(3000, 'x');
    f.status.costs = true;
    f.status.values = {INT32_MIN, INT32_MAX, -1, 1};
    f.messages.list[0].text = std::string(3000, 'm');
    f.content.name = 65535;
    f.content.level = UINT32_MAX;
    f.content.hp = std::pair<std::uint16_t, std::uint16_t>{65535, 0};
    f.content.rows[0].emplace().label = 0;
    f.content.waiting = {0, 65535, 1, 2};
    f.content.progress = 255;
    f.view.content = &f.content;
    f.paint();
    // Drawing past an edge must be cut and must not enlarge the pixel buffer.
    EXPECT_EQ(f.picture.pixels.size(), f.background.pixels.size());
    // Without the button picture the menu buttons are plain boxes.
    EXPECT_EQ(pixel(f.picture, 4, 2), rgb(kBoxOutline));
    EXPECT_EQ(pixel(f.picture, 6, 4), rgb(kBoxFill));
    // Rectangles past the picture's edges are cut.
    const std::array<Rect, 3> odd = {
        {{-50, -50, 100, 100}, {600, 400, 4000, 4000}, {INT32_MAX - 5, 0, UINT32_MAX, 10}}};
    // The last rectangle's right edge is 2147483642 + 4294967295, which does not fit 32 bits, so
    // the cut has to work with wider numbers.
    draw(f.art, f.background, f.layout, f.view, f.picture, std::span<const Rect>(odd));
    EXPECT_EQ(f.picture.pixels.size(), f.background.pixels.size());
    // An empty content draws the background alone.
    Frame empty;
    // This content has no field set, whereas the frame below has a null content pointer; both must
    // give the same picture.
    empty.view.content = &empty.content;
    empty.paint();
    Frame none;
    EXPECT_EQ(empty.picture, none.picture);
}

// Whole HUD pictures of both races at two widths, for a person to look at.
TEST(HudFrame, PicturesOfTheWholeHud) {
    // The checks cover only the width and the writing of the file, so a wrong picture does not
    // fail here. Unit i has 10 * i + 10 of 90 hit points, which runs the nine health bars from one
    // ninth to full.
    for (const std::uint8_t race : {0, 1}) {
        for (const std::uint32_t width : {640u, 864u}) {
            Frame f(race, width);
            f.view.resources = {1234, 800, 1'000'000};
            f.view.food = Food{12, 10, true};
            f.view.idle_text = "F6";
            f.view.idle_count = 2;
            f.view.tabs = {{1, 4}, {3, 12}};
            f.view.note = "12:34  APM 56";
            f.view.pings = {{64, 64, 40}};
            f.view.card = {{0, 2}, {1, 3}, {4, 10}, {8, 25}};
            f.status.text = "Train Footman";
            f.status.costs = true;
            f.status.values = {600, 0, 0, 0};
            f.messages.list[11] = {"A message line", 2, 0};
            for (std::size_t i = 0; i < 9; ++i)
                f.view.slot_icons[i] = Icon{static_cast<std::uint8_t>(i), 0,
                                            static_cast<std::uint16_t>(10 * i + 10), 90};
            f.view.more_selected = 3;
            f.view.info_box = 1;
            f.paint();
            const testkit::TempDir dir;
            const auto written = testkit::write_png(
                dir / fmt::format("hud-{}-{}.png", race == 0 ? "human" : "orc", width), f.picture);
            // The message is evaluated only when the check fails, so error() is not called on a
            // successful result.
            EXPECT_TRUE(written) << written.error();
            EXPECT_EQ(f.picture.width, width);
        }
    }
}

}  // namespace
}  // namespace kh::hud

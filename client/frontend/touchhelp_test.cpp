/*
 * Checks the help panel from three sides: scripted frames run through step and compared by outcome
 * and page, the button rectangles of both pages, and single pixels of what draw leaves on a blank
 * 640 by 480 picture. In the step table one HelpState lives through all frames of its case, so a
 * later frame depends on the hover and press that the earlier ones left. The drawing tests need no
 * such history and hand draw a ready state.
 */
#include "client/frontend/touchhelp.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "client/chrome/icons.h"
#include "testkit/frontend_art.h"
#include "testkit/png.h"

namespace kh::touchhelp {
namespace {

// The pointer is marked known, so x and y count for hover even with no button or key.
HelpInput at(std::int32_t x, std::int32_t y, bool down = false, bool up = false,
             KeyAction key = KeyAction::None) {
    return {true, x, y, down, up, key};
}
// Leaves pointer_known false, so the frame turns on the key alone.
HelpInput key(KeyAction action) { return {.key = action}; }

// Next is (446, 414, 150, 44); Back is (44, 414, 150, 44).
constexpr std::int32_t kNextX = 500, kBackX = 100, kButtonY = 430;

TEST(TouchHelpStep, Frames) {
    struct Frame {
        HelpInput input;
        Outcome outcome;
        std::uint8_t page;  // after the frame
    };
    // Only the page is given at the start; hover and press begin as kNone, so a first frame over a
    // button is a change and asks for a redraw.
    struct Case {
        const char* name;
        std::uint8_t start_page;
        std::vector<Frame> frames;
    };
    // Down and up in one frame make a whole click. OK has the same rectangle as Next, so kNextX on
    // page 1 clicks OK. Two cases bracket the 14-pixel margin, whose left edge is 446 - 14 = 432:
    // x = 436 is inside it, x = 431 just outside.
    const std::vector<Case> cases = {
        {"Escape closes page 0", 0, {{key(KeyAction::Close), kClose, 0}}},
        {"Escape closes page 1", 1, {{key(KeyAction::Close), kClose, 1}}},
        {"Return pages, then closes",
         0,
         {{key(KeyAction::Next), kRedraw, 1}, {key(KeyAction::Next), kClose, 1}}},
        {"Right pages forward, Left back",
         0,
         {{key(KeyAction::Forward), kRedraw, 1}, {key(KeyAction::Back), kRedraw, 0}}},
        {"Left on page 0 does nothing, and a click in the same frame counts",
         0,
         {{key(KeyAction::Back), kUnchanged, 0},
          {at(kNextX, kButtonY, true, true, KeyAction::Back), kRedraw, 1}}},
        {"Right on page 1 falls through to the click on OK",
         1,
         {{key(KeyAction::Forward), kUnchanged, 1},
          {at(kNextX, kButtonY, true, true, KeyAction::Forward), kClose, 1}}},
        {"10 pixels outside Next still hovers and clicks it",
         0,
         {{at(446 - 10, 414 - 10), kRedraw, 0}, {at(446 - 10, 414 - 10, true, true), kRedraw, 1}}},
        {"15 pixels outside is outside", 0, {{at(446 - 15, 430, true, true), kUnchanged, 0}}},
        {"Back on page 1 goes to page 0", 1, {{at(kBackX, kButtonY, true, true), kRedraw, 0}}},
        {"press on Next, release outside: only a redraw",
         0,
         {{at(kNextX, kButtonY, true), kRedraw, 0},
          {at(300, 200, false, true), kRedraw, 0},
          {at(300, 200), kUnchanged, 0}}},
        {"nothing changed", 0, {{{}, kUnchanged, 0}, {at(300, 200), kUnchanged, 0}}},
    };
    for (const Case& c : cases) {
        HelpState state{c.start_page};
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            EXPECT_EQ(step(state, c.frames[i].input), c.frames[i].outcome)
                << c.name << ", frame " << i;
            EXPECT_EQ(state.page, c.frames[i].page) << c.name << ", frame " << i;
        }
    }
    // Begins with Next already pressed, so the release alone completes the click. The pointer
    // still rests on the button's place, yet the new page starts with hover and press at kNone.
    HelpState paged{0, kNext, kNext};
    step(paged, at(kNextX, kButtonY, false, true));
    EXPECT_EQ(paged, (HelpState{1, kNone, kNone})) << "a page change clears hover and press";
}

// Comparing whole vectors also fixes the order, Back before OK.
TEST(TouchHelpButtons, PerPage) {
    EXPECT_EQ(buttons(0),
              (std::vector<std::pair<std::uint8_t, Rect>>{{kNext, {446, 414, 150, 44}}}));
    EXPECT_EQ(buttons(1), (std::vector<std::pair<std::uint8_t, Rect>>{{kBack, {44, 414, 150, 44}},
                                                                      {kOk, {446, 414, 150, 44}}}));
}

// Four bytes a pixel, row by row: (17, 9) in a 640-pixel picture starts at (9 * 640 + 17) * 4 =
// 23108. The point must lie inside the picture.
std::array<std::uint8_t, 4> pixel(const RgbaPicture& p, std::int32_t x, std::int32_t y) {
    const std::size_t at = (static_cast<std::size_t>(y) * p.width + x) * 4;
    return {p.pixels[at], p.pixels[at + 1], p.pixels[at + 2], p.pixels[at + 3]};
}

// The text font's 12 is below the icons' 28, so the icon sets the row height that y0 in the icon
// test relies on.
struct Fonts {
    font::Font title = *font::Font::parse(testkit::frontend_font(32));
    font::Font text = *font::Font::parse(testkit::frontend_font(12));
};

// Every byte is 0, alpha included, so an alpha of 255 found later was written by draw.
RgbaPicture black() { return {std::vector<std::uint8_t>(640 * 480 * 4, 0), 640, 480}; }

TEST(TouchHelpDraw, IconsAreBlendedOverThePanel) {
    const Fonts fonts;
    RgbaPicture p = black();
    draw({1}, p, fonts.title, fonts.text);
    // The first row's Menu icon: row height max(12, 28), at y = 32 + 12 + 38.
    const std::int32_t x0 = 44, y0 = 32 + 12 + 38;
    // The icon is drawn alone on a transparent canvas, which keeps its own colour and alpha. These
    // are the source values of the blend below, so no icon colour is written down here.
    std::array<std::uint8_t, 28 * 28 * 4> icon{};
    chrome::draw_icon_button({icon, 28, 28}, chrome::kMenu, 0, chrome::kNormal, false,
                             {0, 0, 28, 28}, 1);
    // Three pixels: the border, the face and the icon's centre, each of its own colour.
    const std::vector<std::pair<std::int32_t, std::int32_t>> spots = {{0, 0}, {4, 4}, {14, 14}};
    const auto canvas_at = [&](std::int32_t x, std::int32_t y) {
        const std::uint8_t* c = &icon[(y * 28 + x) * 4];
        return std::array<std::uint8_t, 4>{c[0], c[1], c[2], c[3]};
    };
    // If the three spots shared a colour, a flat or shifted icon could pass the comparison.
    ASSERT_NE(canvas_at(0, 0), canvas_at(4, 4));
    ASSERT_NE(canvas_at(4, 4), canvas_at(14, 14));
    ASSERT_LT(canvas_at(4, 4)[3], 255) << "the face lets the panel show through";
    const std::array<unsigned, 3> under = {16, 12, 8};  // the panel
    for (const auto& [x, y] : spots) {
        const std::uint8_t* from = &icon[(y * 28 + x) * 4];
        const std::array<std::uint8_t, 4> got = pixel(p, x0 + x, y0 + y);
        // A straight-alpha blend that the 127 rounds to nearest. With 16 under, 101 over and alpha
        // 128, (16 * 127 + 101 * 128 + 127) / 255 gives 59, where the division without it gives
        // 58.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(got[k], (under[k] * (255u - from[3]) + from[k] * from[3] + 127u) / 255u)
                << "icon pixel " << x << ", " << y << " channel " << k;
        EXPECT_EQ(got[3], 255);
    }
}

TEST(TouchHelpDraw, PanelButtonsAndPictures) {
    const Fonts fonts;
    RgbaPicture first = black();
    draw({0, kNext, kNone}, first, fonts.title, fonts.text);
    EXPECT_EQ(pixel(first, 16, 8), (std::array<std::uint8_t, 4>{252, 224, 64, 255}));
    EXPECT_EQ(pixel(first, 17, 9), (std::array<std::uint8_t, 4>{120, 96, 40, 255}));
    EXPECT_EQ(pixel(first, 100, 32 + 12 + 28), (std::array<std::uint8_t, 4>{120, 96, 40, 255}))
        << "the separator";
    // Steps inwards from the button's corner: the outline at offset 0, the default button's ring
    // at 1, the face at 3.
    EXPECT_EQ(pixel(first, 446, 414), (std::array<std::uint8_t, 4>{180, 160, 100, 255}));
    EXPECT_EQ(pixel(first, 447, 415), (std::array<std::uint8_t, 4>{255, 255, 0, 255}))
        << "Next is the default button";
    EXPECT_EQ(pixel(first, 449, 417), (std::array<std::uint8_t, 4>{70, 60, 30, 255})) << "hovered";
    // This point lies inside the rectangle Back has on page 1, so the bare panel colour shows that
    // nothing was drawn there.
    EXPECT_EQ(pixel(first, 100, 430), (std::array<std::uint8_t, 4>{16, 12, 8, 255}))
        << "no Back on page 0";
    ASSERT_TRUE(testkit::save_picture("touchhelp_page1", first));

    RgbaPicture second = black();
    // Back is both hovered and pressed here, and the pressed colour wins.
    draw({1, kBack, kBack}, second, fonts.title, fonts.text);
    EXPECT_EQ(pixel(second, 47, 417), (std::array<std::uint8_t, 4>{20, 18, 12, 255})) << "pressed";
    EXPECT_EQ(pixel(second, 45, 415), (std::array<std::uint8_t, 4>{20, 18, 12, 255}))
        << "Back is no default button";
    EXPECT_EQ(pixel(second, 447, 415), (std::array<std::uint8_t, 4>{255, 255, 0, 255})) << "OK is";
    ASSERT_TRUE(testkit::save_picture("touchhelp_page2", second));
}

}  // namespace
}  // namespace kh::touchhelp

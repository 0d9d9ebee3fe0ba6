/*
 * Checks the bars' geometry, finger handling, button states and overlay without a window. Most
 * tests start from wide(), whose numbers give 66-point buttons with 11-point gaps, and then change
 * one or two fields. Buttons are addressed by index, which relies on the order layout() produces
 * in a game: the seven menu buttons at 0 to 6, the groups from 7, and the idle worker last.
 */
#include "client/chrome/bars.h"

#include <set>

#include <gtest/gtest.h>

namespace kh::chrome {
namespace {

std::vector<std::uint8_t> kinds(const TouchBars& bars) {
    std::vector<std::uint8_t> k;
    for (const auto& b : bars.buttons) k.push_back(b.kind);
    return k;
}

// A 1280 x 600 window with a 4:3 picture of 800 x 600 in the middle: 240 points each side.
BarsLayout wide(bool in_game) {
    // 6 points per mm times 11 mm gives size 66 and gap 11. The last two flags are swap, off, and
    // idle worker, on.
    return {{240, 0, 800, 600}, {0, 0, 1280, 600}, 6, 11, in_game, false, true};
}

TEST(Bars, ButtonSizeFromMillimetres) {
    struct Case {
        const char* name;
        float ppm, mm, size;
    };
    // The raw products are 66, 110 and 7, so the cases cover the plain result, the upper limit and
    // the lower limit.
    for (auto c : {Case{"11 mm at 6 points per mm", 6, 11, 66},
                   Case{"at 10 points per mm it stops at 80", 10, 11, 80},
                   Case{"never under 30", 1, 7, 30}}) {
        SCOPED_TRACE(c.name);
        TouchBars bars;
        BarsLayout in = wide(false);
        in.points_per_mm = c.ppm;
        in.button_mm = c.mm;
        bars.layout(in);
        // Out of a game there is a single button; the assertion stops the test before buttons[0]
        // is read from an empty list.
        ASSERT_EQ(bars.buttons.size(), 1u);
        EXPECT_EQ(bars.buttons[0].kind, kKeyboard);
        EXPECT_FLOAT_EQ(bars.buttons[0].w, c.size);
    }
}

TEST(Bars, TwoBarsInTheMarginsAndSwapped) {
    TouchBars bars;
    bars.layout(wide(true));
    std::vector<std::uint8_t> expected = {kMenu, kPause, kShift, kCtrl, kAlt, kPointer, kKeyboard};
    // 600 high, 66 + 11 cells: 7 rows; 240 wide: 3 columns; 21 places, so nine groups.
    for (int g = 0; g < 9; ++g) expected.push_back(kGroup);
    // Nine groups fill indices 7 to 15, which puts the idle worker at 16.
    expected.push_back(kIdleWorker);
    EXPECT_EQ(kinds(bars), expected);
    EXPECT_LT(bars.buttons[0].x + bars.buttons[0].w, 240);
    // 1040 is the picture's right edge, 240 + 800.
    EXPECT_GE(bars.buttons[7].x, 1040);
    EXPECT_EQ(bars.buttons[15].argument, 9);

    BarsLayout swapped = wide(true);
    swapped.swap = true;
    bars.layout(swapped);
    // Swapping moves the bars but not the order of the list, so index 0 is still Menu and index 7
    // still the first group.
    EXPECT_GE(bars.buttons[0].x, 1040);
    EXPECT_LT(bars.buttons[7].x + bars.buttons[7].w, 240);
}

TEST(Bars, OneCombinedBarWhenOnlyOneSideHasRoom) {
    TouchBars bars;
    BarsLayout in = wide(true);
    // The picture now ends at 1280, the safe area's edge, so the right margin is zero and the left
    // one is 400.
    in.picture = {400, 0, 880, 600};  // nothing on the right
    bars.layout(in);
    // 400 wide: 5 columns of 77, 7 rows; 35 places less the seven menu buttons and the idle
    // worker leave 27: nine groups.
    ASSERT_EQ(bars.buttons.size(), 17u);
    for (const auto& b : bars.buttons) EXPECT_LT(b.x + b.w, 400);
    EXPECT_EQ(bars.buttons[7].kind, kGroup);

    // 5 columns of 2 rows make 10 places; less seven menu buttons and the idle worker, 2 are left,
    // under the seven needed for a larger count.
    in.safe = {0, 0, 1280, 200};  // 2 rows: too few places, so six groups
    bars.layout(in);
    EXPECT_EQ(bars.buttons.size(), 7u + 6u + 1u);

    in = wide(true);
    // The left margin is zero and the right one runs from 1040 to 1280.
    in.picture = {0, 0, 1040, 600};  // room on the right only
    bars.layout(in);
    for (const auto& b : bars.buttons) EXPECT_GE(b.x, 1040);
}

TEST(Bars, OverThePictureWhenNeitherSideHasRoom) {
    TouchBars bars;
    BarsLayout in = wide(true);
    in.picture = {0, 0, 1280, 600};
    // The picture reaches 20 points beyond the safe area on each side, so both margins come out as
    // zero. The bars must then cover 20 to 97 and 1183 to 1260.
    in.safe = {20, 0, 1240, 600};
    bars.layout(in);
    // Each bar 66 + 11 wide, at the safe area's edges.
    for (const auto& b : bars.buttons) {
        bool left = b.x >= 20 && b.x + b.w <= 20 + 77;
        bool right = b.x >= 1260 - 77 && b.x + b.w <= 1260;
        EXPECT_TRUE(left || right) << b.x;
    }
    EXPECT_LT(bars.buttons[0].x, 100);
}

TEST(Bars, PlaceColumnAddsColumnsThenShrinks) {
    // Only geometry is checked here, so seven identical entries will do.
    std::vector<ButtonSpec> list(7, {kGroup, 1});
    // One column needs 7 * 60 + 6 * 10 = 480 points. At 300 high, a width of 150 allows a second
    // column, while 80 allows just one, so the side drops to 240 / 7. At 20 high the gaps alone
    // exceed the height, and the floor of 8 applies.
    struct Case {
        const char* name;
        float width, height;
        float side;
        std::size_t columns;
    };
    // size 60: gap 10, cell 60.
    for (auto c : {Case{"fits in one column", 80, 600, 60, 1},
                   Case{"short: a second column", 150, 300, 60, 2},
                   Case{"short and narrow: shrinks", 80, 300, (300 - 60) / 7.f, 1},
                   Case{"never under 8", 80, 20, 8, 1}, Case{"no width", 0, 600, 8, 1}}) {
        SCOPED_TRACE(c.name);
        TouchBars bars;
        bars.place_column(list, 0, c.width, 0, c.height, 60);
        ASSERT_EQ(bars.buttons.size(), 7u);
        EXPECT_FLOAT_EQ(bars.buttons[0].w, c.side);
        // Buttons in one column share exactly the same x, so the number of distinct values is the
        // number of columns.
        std::set<float> xs;
        for (const auto& b : bars.buttons) xs.insert(b.x);
        EXPECT_EQ(xs.size(), c.columns);
    }
    TouchBars none;
    none.place_column({}, 0, 100, 0, 100, 60);
    EXPECT_TRUE(none.buttons.empty());
}

TEST(Bars, ButtonFiresWhenLiftedOnTheButtonItWasPressedOn) {
    TouchBars bars;
    bars.layout(wide(true));
    auto centre = [&](std::size_t i) {
        const auto& b = bars.buttons[i];
        return std::pair{b.x + b.w / 2, b.y + b.h / 2};
    };
    auto [mx, my] = centre(0);  // Menu
    auto [px, py] = centre(1);  // Pause
    using K = Hit::Kind;
    EXPECT_EQ(bars.hit({1, mx, my, 0}).kind, K::Consumed);
    EXPECT_EQ(bars.state_of(bars.buttons[0]), kActive);
    EXPECT_EQ(bars.hit({1, px, py, 1}).kind, K::Consumed);
    // The finger began on Menu, so Pause does not fire, yet the lift is still consumed and the
    // entry removed.
    EXPECT_EQ(bars.hit({1, px, py, 2}).kind, K::Consumed);  // lifted on Pause: nothing
    EXPECT_TRUE(bars.pressed.empty());

    bars.hit({2, mx, my, 0});
    EXPECT_EQ(bars.hit({2, mx, my, 2}), (Hit{K::Button, kMenu, 0}));
    bars.hit({3, mx, my, 0});
    EXPECT_EQ(bars.hit({3, mx, my, 3}).kind, K::Consumed);  // cancelled
    bars.hit({4, mx, my, 0});
    // Earlier lifts and the cancel emptied the list, so index 0 is finger 4. Marking it fired must
    // suppress the button result on the lift.
    bars.pressed[0].fired = true;
    EXPECT_EQ(bars.hit({4, mx, my, 2}).kind, K::Consumed);

    // This point is in the middle of the picture. The press leaves no entry, so the same finger's
    // lift is also reported as elsewhere.
    EXPECT_EQ(bars.hit({5, 600, 300, 0}).kind, K::Elsewhere);
    EXPECT_EQ(bars.hit({5, 600, 300, 2}).kind, K::Elsewhere);
    EXPECT_EQ(bars.hit({6, 600, 300, 1}).kind, K::Elsewhere);
}

TEST(Bars, GroupButtonsFireOnlyOnTheirOwnNumber) {
    TouchBars bars;
    bars.layout(wide(true));
    // These references stay valid because hit() changes pressed, not buttons.
    const auto& g1 = bars.buttons[7];
    const auto& g2 = bars.buttons[8];
    bars.hit({1, g1.x + 1, g1.y + 1, 0});
    EXPECT_EQ(bars.state_of(g1), kActive);
    EXPECT_EQ(bars.state_of(g2), kNormal);
    // Both are group buttons, so only the differing argument prevents a match.
    EXPECT_EQ(bars.hit({1, g2.x + 1, g2.y + 1, 2}).kind, Hit::Kind::Consumed);
    bars.hit({1, g2.x + 1, g2.y + 1, 0});
    EXPECT_EQ(bars.hit({1, g2.x + 1, g2.y + 1, 2}), (Hit{Hit::Kind::Button, kGroup, 2}));
}

TEST(Bars, StatesFollowTheToggles) {
    TouchBars bars;
    bars.layout(wide(true));
    bars.shift = kLatchNextTap;
    bars.ctrl = kLatchLocked;
    bars.pointer_mode = true;
    bars.keyboard = true;
    EXPECT_EQ(bars.state_of(bars.buttons[2]), kOn);
    EXPECT_EQ(bars.state_of(bars.buttons[3]), kLocked);
    EXPECT_EQ(bars.state_of(bars.buttons[4]), kNormal);
    EXPECT_EQ(bars.state_of(bars.buttons[5]), kOn);
    // No finger is down: the keyboard button looks active from its flag alone.
    EXPECT_EQ(bars.state_of(bars.buttons[6]), kActive);
}

TEST(Bars, OverlayDrawsTheButtonsInWindowPixels) {
    TouchBars bars;
    bars.layout(wide(false));
    const auto& k = bars.buttons[0];
    // The 1280 x 600 window at density 2. The button is centred in its 240-point bar at (87, 267),
    // so its corner falls on pixel (174, 534).
    auto rgba = bars.overlay(2560, 1200, 2);
    ASSERT_TRUE(rgba);
    auto pixel = [&](float x, float y) {
        std::size_t at = (std::size_t(y) * 2560 + std::size_t(x)) * 4;
        return Rgba{(*rgba)[at], (*rgba)[at + 1], (*rgba)[at + 2], (*rgba)[at + 3]};
    };
    EXPECT_EQ(pixel(k.x * 2, k.y * 2), button_colours(kNormal).border);
    // The normal border is 2 pixels thick at this density, so two pixels in from the corner the
    // face begins.
    EXPECT_EQ(pixel(k.x * 2 + 2, k.y * 2 + 2), button_colours(kNormal).face);
    EXPECT_EQ(pixel(5, 5), Rgba{});

    // Zero and negative densities and an empty window must each give no picture.
    EXPECT_FALSE(bars.overlay(100, 100, 0));
    EXPECT_FALSE(bars.overlay(100, 100, -1));
    EXPECT_FALSE(bars.overlay(0, 100, 1));
}

}  // namespace
}  // namespace kh::chrome

/*
 * Checks the icon rasteriser and the button drawing by the pixels they produce. Coverage masks are
 * counted or sampled at chosen cells, and buttons are drawn into small in-memory canvases whose
 * pixels are then compared with what button_colours gives. Picture owns the bytes and lends them
 * out as a Canvas, so a test draws first and reads back afterwards. Broken icons, buttons partly
 * off the canvas and short byte buffers are covered as well.
 */
#include "client/chrome/icons.h"

#include <gtest/gtest.h>

namespace kh::chrome {
namespace {

struct Picture {
    std::uint32_t w, h;
    std::vector<std::uint8_t> rgba;
    // The size of rgba is computed from the members w and h, which works because they are
    // declared, and so initialised, before it.
    Picture(std::uint32_t width, std::uint32_t height) : w(width), h(height), rgba(w * h * 4, 0) {}
    Canvas canvas() { return {rgba, w, h}; }
    Rgba at(std::uint32_t x, std::uint32_t y) const {
        // There is no range check: x must be below w and y below h. In a 70-wide picture (2, 2)
        // starts at byte (2 * 70 + 2) * 4 = 568.
        const std::uint8_t* p = &rgba[(y * w + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

std::uint32_t covered(const std::vector<std::uint8_t>& mask) {
    std::uint32_t n = 0;
    // Faintly covered edge pixels count as much as solid ones, so the limits used with this are
    // loose.
    for (auto v : mask) n += v > 0;
    return n;
}

TEST(Icons, EveryIconRendersThroughTheSvgRenderer) {
    struct Case {
        std::uint8_t kind, argument;
        bool paused;
    };
    std::vector<Case> cases = {
        {kMenu, 0, false},    {kPause, 0, false},    {kPause, 0, true},
        {kShift, 0, false},   {kCtrl, 0, false},     {kAlt, 0, false},
        {kPointer, 0, false}, {kKeyboard, 0, false}, {kIdleWorker, 0, false}};
    // Groups 0 and 10 lie just outside the digits 1 to 9 and must still give a drawable icon.
    for (std::uint8_t g = 0; g <= 10; ++g) cases.push_back({kGroup, g, false});
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.kind) << "/" << int(c.argument) << c.paused);
        auto mask = render_svg_mask(icon_svg(c.kind, c.argument, c.paused), 48);
        ASSERT_EQ(mask.size(), 48u * 48u);
        std::uint32_t n = covered(mask);
        // Of 2304 pixels, more than 115 and fewer than 1728 must be touched.
        EXPECT_GT(n, 48u * 48u / 20);  // loosely: a line drawing, neither empty nor solid
        EXPECT_LT(n, 48u * 48u * 3 / 4);
    }
    EXPECT_GT(covered(render_svg_mask(lock_svg(), 24)), 24u * 24u / 5);
    // Out-of-range digits draw the nearest one.
    EXPECT_EQ(icon_svg(kGroup, 0, false), icon_svg(kGroup, 1, false));
    EXPECT_EQ(icon_svg(kGroup, 200, false), icon_svg(kGroup, 9, false));
}

TEST(Icons, MenuIconIsThreeLinesWhereTheDrawingPutsThem) {
    auto mask = render_svg_mask(icon_svg(kMenu, 0, false), 24);
    auto v = [&](int x, int y) { return mask[y * 24 + x]; };
    // Lines at y 6.5, 12 and 17.5 from x 4 to 20, 2 wide.
    for (int y : {6, 11, 17}) EXPECT_GT(v(12, y), 200) << y;
    for (int y : {2, 9, 14, 21}) EXPECT_EQ(v(12, y), 0) << y;
    EXPECT_EQ(v(1, 12), 0);
    EXPECT_EQ(v(22, 12), 0);
}

TEST(Icons, BrokenSvgGivesAnEmptyMask) {
    // A failed parse must still give size * size bytes, so that callers can index the mask without
    // checking for an error.
    for (std::string_view text :
         {"", "<svg", "not svg at all", "<svg xmlns=\"x\"><path d=\"M\"/>"}) {
        auto mask = render_svg_mask(text, 10);
        EXPECT_EQ(mask.size(), 100u);
        EXPECT_EQ(covered(mask), 0u) << text;
    }
    // Size 0 is raised to 1, hence one byte.
    EXPECT_EQ(render_svg_mask(icon_svg(kMenu, 0, false), 0).size(), 1u);
}

TEST(Icons, FullCoverageGivesTheColourExactly) {
    Picture p(8, 8);
    // Neighbouring bytes differ by 7, so no pixel starts out as three equal values and one that
    // was missed would show.
    for (std::size_t i = 0; i < p.rgba.size(); ++i) p.rgba[i] = static_cast<std::uint8_t>(i * 7);
    std::string solid = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24">)"
                        R"(<rect width="24" height="24" fill="#fff"/></svg>)";
    // Size 8 centred on (4, 4) covers the 8 x 8 canvas exactly.
    draw_icon(p.canvas(), solid, 4, 4, 8, {225, 225, 225, 255});
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) EXPECT_EQ(p.at(x, y), (Rgba{225, 225, 225, 255}));
}

TEST(Icons, FaceAndBorderPixelsAreExact) {
    for (std::uint8_t state = 0; state <= 3; ++state) {
        SCOPED_TRACE(int(state));
        Picture p(70, 70);
        draw_icon_button(p.canvas(), kMenu, 0, state, false, {2, 2, 66, 66}, 2);
        ButtonColours c = button_colours(state);
        // The "on" state doubles the border: with line width 2 it takes 4 pixels. The button spans
        // pixels 2 to 67, so its left border ends at column 3 normally and at column 5 when on.
        std::uint32_t border = state == kOn ? 4 : 2;
        EXPECT_EQ(p.at(0, 0), Rgba{});
        EXPECT_EQ(p.at(2, 2), c.border);
        EXPECT_EQ(p.at(2 + border - 1, 35), c.border);
        EXPECT_EQ(p.at(2 + border, 35), c.face);
        EXPECT_EQ(p.at(67, 35), c.border);
        EXPECT_EQ(p.at(35, 67 - border + 1), c.border);
        EXPECT_EQ(p.at(35, 67 - border), c.face);
        EXPECT_EQ(p.at(68, 68), Rgba{});
        EXPECT_EQ(p.at(2 + border + 1, 2 + border + 1), c.face);
    }
    EXPECT_EQ(button_colours(kNormal).face, (Rgba{24, 28, 40, 170}));
    EXPECT_EQ(button_colours(kOn).border, (Rgba{255, 206, 72, 255}));
    EXPECT_EQ(button_colours(kLocked).icon, (Rgba{24, 16, 4, 255}));
}

// The pixels that are neither face nor border, as a bounding box.
Box drawn_box(const Picture& p, const ButtonColours& c, Box within) {
    // These start values leave a negative width when nothing was drawn, and inside() accepts such
    // a box. That is why the callers also test a minimum size.
    std::int32_t x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    for (std::int32_t y = within.y; y < within.y + within.h; ++y)
        for (std::int32_t x = within.x; x < within.x + within.w; ++x) {
            Rgba v = p.at(x, y);
            if (v == c.face || v == c.border) continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

bool inside(Box inner, Box outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

TEST(Icons, LockedButtonGeometry) {
    // 66 x 66, border 1: a 38-pixel icon centred at (29, 37) and a 20-pixel lock at (54, 12).
    Picture p(66, 66);
    draw_icon_button(p.canvas(), kShift, 0, kLocked, false, {0, 0, 66, 66}, 1);
    ButtonColours c = button_colours(kLocked);
    Box icon_square{29 - 19, 37 - 19, 38, 38};
    Box lock_square{54 - 10, 12 - 10, 20, 20};
    // The icon square spans y 18 to 55 and the lock square y 2 to 21, so they share a corner.
    // Splitting the search at row 24 keeps each drawing out of the other's box.
    Box lock = drawn_box(p, c, {40, 0, 26, 24});
    Box icon = drawn_box(p, c, {0, 24, 44, 42});
    EXPECT_TRUE(inside(lock, lock_square));
    EXPECT_GT(lock.w, 10);
    EXPECT_TRUE(inside(icon, icon_square));
    EXPECT_GT(icon.h, 20);
    // Nothing is drawn outside the two squares.
    for (std::int32_t y = 1; y < 65; ++y)
        for (std::int32_t x = 1; x < 65; ++x) {
            Box px{x, y, 1, 1};
            if (inside(px, icon_square) || inside(px, lock_square)) continue;
            EXPECT_EQ(p.at(x, y), c.face) << x << "," << y;
        }
}

TEST(Icons, ButtonsAreClippedNotWrapped) {
    Picture p(20, 10);
    // The right edge falls at -10 + 16 = 6, so column 5 is border and columns from 6 on stay
    // untouched. The bottom edge, at 13, is below the canvas.
    draw_icon_button(p.canvas(), kMenu, 0, kNormal, false, {-10, -3, 16, 16}, 1);
    EXPECT_EQ(p.at(0, 0), button_colours(kNormal).face);
    EXPECT_EQ(p.at(5, 0), button_colours(kNormal).border);
    for (std::uint32_t y = 0; y < 10; ++y)
        for (std::uint32_t x = 6; x < 20; ++x) EXPECT_EQ(p.at(x, y), Rgba{}) << x << "," << y;
    // A canvas whose bytes are short of its size is drawn only where it has bytes.
    std::vector<std::uint8_t> short_bytes(20 * 4 * 3, 0);
    // The buffer holds 3 of the 10 rows claimed.
    draw_icon_button({short_bytes, 20, 10}, kMenu, 0, kNormal, false, {0, 0, 20, 10}, 1);
    EXPECT_EQ(short_bytes[0], button_colours(kNormal).border.r);
}

TEST(Icons, BrokenIconStillDrawsFaceAndBorder) {
    Picture p(20, 20);
    draw_icon_button(p.canvas(), 99, 0, kActive, false, {0, 0, 20, 20}, 1);
    EXPECT_EQ(p.at(0, 0), button_colours(kActive).border);
    EXPECT_EQ(p.at(10, 10), button_colours(kActive).face);
}

}  // namespace
}  // namespace kh::chrome

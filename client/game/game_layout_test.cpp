#include "client/game/game_layout.h"

#include <gtest/gtest.h>

#include "client/core/core.h"
#include "client/game/hud_art.h"
#include "client/game/started_game.h"

namespace kh::game {
namespace {

TEST(ComputeLayout, TheRectanglesFromTheArtSizes) {
    const struct {
        const char* name;
        Canvas canvas;
        Rect viewport, top, bottom;
    } cases[] = {
        {"640 × 480", {640, 480}, {176, 16, 448, 448}, {176, 0, 448, 16}, {176, 464, 448, 16}},
        {"widescreen", {864, 480}, {176, 16, 672, 448}, {176, 0, 672, 16}, {176, 464, 672, 16}},
        {"narrower than the panel and a bar: a view 1 wide",
         {150, 20},
         {176, 16, 1, 1},
         {176, 0, 1, 16},
         {176, 4, 1, 16}},
        {"no picture", {0, 0}, {176, 16, 1, 1}, {176, 0, 1, 16}, {176, 0, 1, 16}},
    };
    for (const auto& c : cases) {
        const Layout l = compute_layout({176, 16, 24, 136, 170, 150}, c.canvas);
        EXPECT_EQ(l.canvas, c.canvas) << c.name;
        EXPECT_EQ(l.viewport, c.viewport) << c.name;
        EXPECT_EQ(l.top, c.top) << c.name;
        EXPECT_EQ(l.bottom, c.bottom) << c.name;
        EXPECT_EQ(l.minimap, (Rect{24, 26, 128, 128})) << c.name;
        EXPECT_EQ(l.info, (Rect{0, 160, 176, 170})) << c.name;
        EXPECT_EQ(l.buttons, (Rect{0, 330, 176, 150})) << c.name;
        EXPECT_FALSE(l.valid) << c.name;
    }
    const Layout huge =
        compute_layout({UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, 1, 1}, {640, 480});
    EXPECT_EQ(huge.viewport, (Rect{INT32_MAX, INT32_MAX, 1, 1})) << "sizes past the i32 range";
    EXPECT_EQ(huge.info.y, INT32_MAX);
}

// A started game in a window, before its first layout.
struct Started {
    std::unique_ptr<core::Core> core = testing::started_game(testkit::kSmallMapName);
    Started() {
        if (!core) return;
        core->input.metrics.scale_mode = sdl::kScaleWhole;
        core->hud->layout = {};
        core->view->state = kMapAreaUnknown;
    }
};

TEST(LayoutStep, TheFirstFrameAndAResize) {
    Started s;
    ASSERT_TRUE(s.core);
    core::Core& c = *s.core;
    c.picture_width = 640;
    c.view_start->zoom = 2;
    const LayoutSizes sizes = sizes_of(*c.hud->art);
    layout_step(c);
    const Layout& l = c.hud->layout;
    ASSERT_TRUE(l.valid);
    EXPECT_EQ(l.viewport, compute_layout(sizes, {640, 480}).viewport);
    EXPECT_EQ(l.background.width, 640u);
    EXPECT_EQ(l.background.height, 480u);
    const MapView& v = *c.view;
    EXPECT_EQ(v.state, kMapAreaKnown);
    EXPECT_EQ(v.area_x, l.viewport.x);
    EXPECT_EQ(v.area_w, l.viewport.w);
    EXPECT_EQ(v.area_h, l.viewport.h);
    EXPECT_EQ(v.zoom, 2) << "the requested zoom";
    EXPECT_EQ(c.hud->view.w, static_cast<std::int32_t>(l.viewport.w));

    const float centre_x = v.centre_x, centre_y = v.centre_y;
    layout_step(c);
    EXPECT_EQ(v.centre_x, centre_x) << "the same size keeps the layout";
    c.picture_width = 768;
    layout_step(c);
    EXPECT_EQ(l.canvas.width, 768u);
    EXPECT_EQ(l.background.width, 768u);
    EXPECT_EQ(v.centre_x, centre_x + 64 * 2) << "the view's left edge shows the same column";
    EXPECT_EQ(v.centre_y, centre_y);
    EXPECT_EQ(v.area_w, l.viewport.w);
}

TEST(LayoutStep, WaitsForTheArtTheWindowAndTheView) {
    const struct {
        const char* name;
        void (*spoil)(core::Core&);
    } cases[] = {
        {"no window", [](core::Core& c) { c.input.metrics.scale_mode = sdl::kNoWindow; }},
        {"no HUD art", [](core::Core& c) { c.hud->art.reset(); }},
        {"no game picture", [](core::Core& c) { c.hud->picture.reset(); }},
        {"no view", [](core::Core& c) { c.view.reset(); }},
    };
    for (const auto& c : cases) {
        Started s;
        ASSERT_TRUE(s.core);
        c.spoil(*s.core);
        layout_step(*s.core);
        EXPECT_FALSE(s.core->hud->layout.valid) << c.name;
    }
}

}  // namespace
}  // namespace kh::game

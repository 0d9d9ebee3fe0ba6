#include "client/game/game_layout.h"

#include <gtest/gtest.h>

#include "client/core/core.h"
#include "client/game/hud_art.h"
#include "client/game/info.h"
#include "client/game/pointer_fixture.h"
#include "client/game/started_game.h"
#include "client/game/view.h"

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

// The boxes of the fixture's info panel at (0, 160): the picture point inside a box.
std::array<float, 2> in_box(std::uint8_t box) {
    return {static_cast<float>(5 + 56 * (box % 3) + 10),
            static_cast<float>(160 + 5 + 55 * (box / 3) + 10)};
}

using testing::Frame;
using testing::kLeft;
using testing::Screen;
using testkit::kFootman;

constexpr std::uint8_t kBoat = 30;  // made a land transport here

void boxes(Screen& s, Frame f) { s.frame(f, selection_boxes); }

TEST(SelectionBoxes, HoverPressAndRelease) {
    Screen s;
    ASSERT_TRUE(s.ok());
    const std::uint16_t name = *info::name_text(kFootman);
    s.core().hud->art->texts = testing::text_table({{name - 1u, "Footman"}}, name);
    const std::uint32_t a = s.select(kFootman, 3, 3), b = s.select(kFootman, 4, 3);
    s.screen().selection_slots = {a, b};
    boxes(s, {in_box(1)});
    EXPECT_EQ(s.screen().box_hover, "Footman");
    EXPECT_FALSE(s.panel().handled);
    boxes(s, {std::array<float, 2>{59, 170}});
    EXPECT_EQ(s.screen().box_hover, std::nullopt) << "x 59 lies between boxes 0 and 1";
    boxes(s, {in_box(2)});
    EXPECT_EQ(s.screen().box_hover, std::nullopt) << "an empty box";

    // Pressed on one box and released on the other: handled, nothing happens.
    boxes(s, {in_box(0), {kLeft}, {}, {kLeft}});
    EXPECT_TRUE(s.panel().handled);
    s.panel().handled = false;
    boxes(s, {in_box(1), {}, {kLeft}, {}});
    EXPECT_FALSE(s.panel().handled);
    EXPECT_EQ(s.screen().selection, (std::vector<std::uint32_t>{a, b}));
    EXPECT_EQ(s.screen().box_press, std::nullopt);

    // A press the command panel took is not the boxes'.
    s.panel().handled = true;
    boxes(s, {in_box(1), {kLeft}, {}, {kLeft}});
    EXPECT_EQ(s.screen().box_press, std::nullopt);
    boxes(s, {in_box(1), {}, {kLeft}, {}});
    EXPECT_EQ(s.screen().selection, (std::vector<std::uint32_t>{a, b})) << "no press, no click";
}

TEST(SelectionBoxes, Clicks) {
    const struct {
        const char* name;
        bool transport;
        bool two;
        std::uint8_t box;
        bool shift;
        std::vector<UnloadRequest> unloads;
        bool keeps_selection;
        bool centres;
    } cases[] = {
        {"a click picks a unit out of a group", false, true, 1, false, {}, false, false},
        {"Shift drops it", false, true, 1, true, {}, false, false},
        {"box 3 of a transport unloads its first passenger",
         true,
         false,
         3,
         false,
         {{0, 0}},
         true,
         false},
        {"box 8 the last", true, false, 8, false, {{0, 5}}, true, false},
        {"box 1 of a transport does nothing", true, false, 1, false, {}, true, false},
        {"box 0 of a transport centres the view", true, false, 0, false, {}, true, true},
        {"one unit: the view centres on it", false, false, 0, false, {}, true, true},
    };
    for (const auto& c : cases) {
        Screen s;
        ASSERT_TRUE(s.ok());
        s.world().unit_types[kBoat].flags = 0x01 | udta::kFlagTransport;
        const std::uint32_t first = s.select(c.transport ? kBoat : kFootman, 7, 9);
        const std::uint32_t other = c.two ? s.select(kFootman, 4, 3) : s.add(kFootman, 0, 4, 3);
        info::Slots& slots = s.screen().selection_slots;
        slots = {first};
        slots[c.box] = c.box == 0 ? first : other;
        if (c.two) slots[0] = first, slots[1] = other;
        const std::vector<sdl::InputKey> keys{sdl::InputKey::of(sdl::KeyKind::RightShift)};
        boxes(s,
              {in_box(c.box), {kLeft}, {}, {kLeft}, c.shift ? keys : std::vector<sdl::InputKey>{}});
        boxes(s, {in_box(c.box), {}, {kLeft}, {}, c.shift ? keys : std::vector<sdl::InputKey>{}});
        EXPECT_TRUE(s.panel().handled) << c.name;
        std::vector<UnloadRequest> unloads = c.unloads;
        for (UnloadRequest& u : unloads) u.transport = first;
        EXPECT_EQ(s.game().unload_requests, unloads) << c.name;
        std::vector<std::uint32_t> selection{first};  // Shift drops the other
        if (c.two && !c.shift) selection = {other};
        EXPECT_EQ(s.screen().selection, selection) << c.name;
        EXPECT_EQ(!s.commands().empty(), !c.keeps_selection) << c.name << ": the world is told";
        EXPECT_EQ(s.view().centre_x == 7 * 32 + 16 && s.view().centre_y == 9 * 32 + 16, c.centres)
            << c.name;
    }
}

}  // namespace
}  // namespace kh::game

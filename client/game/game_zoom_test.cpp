/*
 * Feeds the camera made-up wheel, pinch, pan and pause input and checks the requested zoom, the
 * view, the remainders and the pushed commands. The `Camera` fixture writes one frame's input into
 * a started game's core and calls `zoom_step` or `gesture_step` on it. A wheel frame then marks
 * the view as drawn, while after a gesture a case calls `shown` itself where it needs that. State
 * carries over between the frames of a case, so the order of calls inside it matters. A second
 * test calls `MapView::zoom_at` directly on a hand-made view.
 */
#include "client/game/game_zoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "client/core/core.h"
#include "client/game/screen_steps.h"
#include "client/game/started_game.h"
#include "client/game/view.h"
#include "testkit/sim_world.h"

namespace kh::game {
namespace {

// Index of the `map-zoom` extra in the core's `extras`: 1 switches it on, 0 off.
constexpr std::uint8_t kMapZoomRow = 17;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A started game whose picture fills a 640 × 480 window at scale 1 (window points are picture
// pixels), its map area 448 × 448 at (176, 16), shown once at its centre; a 64 × 64 map.
class Camera {
  public:
    // When no game could be started the body stops early. The other methods dereference `core_`,
    // so `ok` has to be checked first.
    Camera() : core_(testing::started_game(testkit::kSmallMapName)) {
        if (!core_) return;
        core::Core& c = *core_;
        c.game->world = testkit::sim_world(64, 64);
        // The pause cases compare the whole command list or its size, so the list must start
        // empty.
        c.game->commands.clear();
        // 64 tiles of 32 pixels make 2048 a side.
        c.map_pixels = std::array<float, 2>{2048, 2048};
        sdl::WindowMetrics& m = c.input.metrics;
        m.window_w = m.picture_w = c.picture_width;
        m.window_h = m.picture_h = c.picture_height;
        m.scale_mode = sdl::kScaleWhole;
        MapView& v = view();
        v.area_x = 176, v.area_y = 16, v.area_w = 448, v.area_h = 448;
        v.centre_x = v.centre_y = 1024;
        v.zoom = 1;
        shown();
        zoom().zoom = 1;
        zoom().zoom_mode = 0;
        c.extras[kMapZoomRow] = 1;
    }
    bool ok() const { return core_ != nullptr; }
    core::Core& core() { return *core_; }
    MapView& view() { return *core_->view; }
    ViewStart& zoom() { return *core_->view_start; }
    // The frame is shown: the drawn camera becomes the current one.
    void shown() {
        // `zoom_at` measures from the drawn camera and does nothing while `drawn` is false, so a
        // frame has to be shown before a zoom around a point can work.
        MapView& v = view();
        v.drawn_x = v.centre_x, v.drawn_y = v.centre_y, v.drawn_zoom = v.zoom, v.drawn = true;
    }
    // A positive amount halves the zoom, a negative one doubles it. The default pointer (500, 300)
    // lies in the map area, which spans 176 to 624 across and 16 to 464 down.
    void wheel(float amount, bool fine = false, std::array<float, 2> pointer = {500, 300}) {
        core_->input.wheel = amount;
        core_->input.wheel_flag = fine;
        core_->input.pointer = input::PointerPos{pointer[0], pointer[1]};
        zoom_step(*core_);
        shown();
    }
    // Leaves the drawn camera as it was, unlike `wheel`, so gestures in a row act on the same
    // shown frame until `shown` is called.
    void gesture(std::optional<touch::Zoom> pinch, touch::Vec pan = {}) {
        core_->touch.game_zoom = pinch;
        core_->touch.game_scroll = pan;
        gesture_step(*core_);
    }

  private:
    std::unique_ptr<core::Core> core_;
};

TEST(Zoom, WheelAndGesturesFrameByFrame) {
    const struct {
        const char* name;
        std::function<void(Camera&)> run;
    } cases[] = {
        {"map-zoom at 1: 0.5, 0.25, then no change around the pointer; back from 1 none",
         [](Camera& c) {
             // Without free zoom the range ends at 1, so a step outward from there leaves both
             // zoom and centre alone.
             c.wheel(-1);
             EXPECT_EQ(c.zoom().zoom, 1);
             EXPECT_EQ(c.view().centre_x, 1024);
             const auto before = mapview::to_map(c.view(), 500, 300);
             c.wheel(1);
             EXPECT_EQ(c.zoom().zoom, 0.5f);
             EXPECT_EQ(c.view().zoom, 0.5f);
             const auto after = mapview::to_map(c.view(), 500, 300);
             ASSERT_TRUE(before && after);
             // 16 is half a 32-pixel tile, the most that rounding to the nearest tile can shift
             // the point.
             EXPECT_NEAR((*after)[0], (*before)[0], 16) << "up to the snap to a tile";
             EXPECT_NEAR((*after)[1], (*before)[1], 16);
             c.wheel(1);
             EXPECT_EQ(c.zoom().zoom, 0.25f);
             const float x = c.view().centre_x;
             c.wheel(1);
             EXPECT_EQ(c.zoom().zoom, 0.25f);
             EXPECT_EQ(c.view().centre_x, x);
         }},
        {"fine steps of 20, 20, 20 make one step with 0.2 left; -20 after 20 cancels",
         [](Camera& c) {
             // At 50 units to a step the sum goes 0.4, 0.8, 1.2: the third movement spends one
             // step and keeps 0.2.
             c.wheel(20, true);
             c.wheel(20, true);
             EXPECT_EQ(c.zoom().zoom, 1);
             c.wheel(20, true);
             EXPECT_EQ(c.zoom().zoom, 0.5f);
             EXPECT_NEAR(c.zoom().zoom_remainder, 0.2f, 1e-5);
             c.zoom().zoom_remainder = 0;
             c.wheel(20, true);
             c.wheel(-20, true);
             EXPECT_EQ(c.zoom().zoom_remainder, 0);
             EXPECT_EQ(c.zoom().zoom, 0.5f);
         }},
        {"over the side panel neither zoom nor remainder",
         [](Camera& c) {
             // x = 100 is left of the map area, which starts at 176. Together the 60 units would
             // make 1.2 steps, so a wrongly counted movement would show in the zoom or in the
             // remainder.
             c.wheel(20, true, {100, 240});
             c.wheel(40, true, {100, 240});
             EXPECT_EQ(c.zoom().zoom, 1);
             EXPECT_EQ(c.zoom().zoom_remainder, 0);
         }},
        {"without the map-zoom extra the wheel does nothing",
         [](Camera& c) {
             c.core().extras[kMapZoomRow] = 0;
             c.wheel(3);
             EXPECT_EQ(c.zoom().zoom, 1);
         }},
        {"free zoom: 1 to 8 in three steps and stays, the centre unmoved",
         [](Camera& c) {
             c.zoom().zoom_mode = 1;
             // At zoom 8 the 448-pixel area shows 3584 map pixels, more than the fixture's 2048.
             // The larger map keeps its edges from shifting the centre.
             c.core().map_pixels = std::array<float, 2>{100'000, 100'000};
             c.view().centre_x = 3200, c.view().centre_y = 6400;  // on tile edges at every zoom
             for (const float z : {2.0f, 4.0f, 8.0f, 8.0f}) {
                 // (10, 10) is off the map area, yet free zoom accepts the wheel there and keeps
                 // the view's centre fixed.
                 c.wheel(-1, false, {10, 10});
                 EXPECT_EQ(c.zoom().zoom, z);
                 EXPECT_EQ(c.view().zoom, z);
                 EXPECT_EQ(c.view().centre_x, 3200);
                 EXPECT_EQ(c.view().centre_y, 6400);
             }
         }},
        {"free zoom continues from the power of two nearest a pinch's zoom",
         [](Camera& c) {
             c.zoom().zoom_mode = 1;
             // The power of two nearest to 0.7 is 0.5, and one doubling makes it 1; doubling 0.7
             // itself would give 1.4.
             c.zoom().zoom = 0.7f;
             c.wheel(-1);
             EXPECT_EQ(c.zoom().zoom, 1);
         }},
        {"huge wheel movements saturate; others no number start afresh",
         [](Camera& c) {
             c.zoom().zoom_mode = 1;
             c.wheel(1e30f);
             EXPECT_EQ(c.zoom().zoom, 0.25f);
             c.wheel(-1e30f);
             EXPECT_EQ(c.zoom().zoom, 8);
             // Leaves half a step as remainder, so the first bad value below has something to
             // drop. An infinity or NaN kept in the remainder would spoil later sums, which the
             // last wheel step checks.
             c.wheel(0.5f);
             for (const float bad : {kInf, -kInf, kNaN}) {
                 c.wheel(bad);
                 EXPECT_EQ(c.zoom().zoom, 8);
                 EXPECT_EQ(c.zoom().zoom_remainder, 0);
             }
             c.wheel(1);
             EXPECT_EQ(c.zoom().zoom, 4) << "the wheel still works";
         }},
        {"a pinch of 1.2 at 1 gives 0.833 around its centre",
         [](Camera& c) {
             const auto before = mapview::to_map(c.view(), 300, 100);
             // 1 / 1.2 is 0.8333, below the 0.94 from which a pinch snaps to 1.
             c.gesture(touch::Zoom{1.2f, {300, 100}});
             EXPECT_NEAR(c.zoom().zoom, 0.8333f, 1e-4);
             EXPECT_EQ(c.view().zoom, c.zoom().zoom);
             c.shown();
             const auto after = mapview::to_map(c.view(), 300, 100);
             ASSERT_TRUE(before && after);
             // The tolerance is far below a tile: unlike the wheel's zoom, the pinch does not
             // align the view to tiles here.
             EXPECT_NEAR((*after)[0], (*before)[0], 1e-3);
             EXPECT_NEAR((*after)[1], (*before)[1], 1e-3);
         }},
        {"0.9 at 0.85 gives 1; outward from 0.25 stays; a centre off the map area counts",
         [](Camera& c) {
             c.zoom().zoom = 0.85f;
             // 0.85 / 0.9 is about 0.944, just above 0.94, so the result snaps to 1.
             c.gesture(touch::Zoom{0.9f, {10, 10}});
             EXPECT_EQ(c.zoom().zoom, 1);
             c.zoom().zoom = 0.25f;
             // 0.25 / 1.5 would be about 0.167, which is held at the smallest zoom.
             c.gesture(touch::Zoom{1.5f, {10, 10}});
             EXPECT_EQ(c.zoom().zoom, 0.25f);
         }},
        {"factors of 0, below 0, infinite or NaN are ignored, the frame's pan applies",
         [](Camera& c) {
             mapview::scroll_to_tile(c.view(), 20, 20);
             std::int32_t x = 20;
             for (const float bad : {0.0f, -2.0f, kInf, kNaN}) {
                 // At zoom 1 a pan of -32 is exactly one tile, so the first tile in view advances
                 // by one per pass although the pinch of the same frame is dropped.
                 c.gesture(touch::Zoom{bad, {300, 100}}, {-32, 0});
                 EXPECT_EQ(c.zoom().zoom, 1);
                 EXPECT_EQ(mapview::tile_rect(c.view(), 0, 0).x, ++x);
             }
             // The factor 2 alone would give 0.5; the NaN in the centre rejects the whole pinch.
             c.gesture(touch::Zoom{2, {kNaN, 100}});
             EXPECT_EQ(c.zoom().zoom, 1) << "a centre that is no number neither";
         }},
        {"pans of 20 then 20 map pixels move one tile and keep 8",
         [](Camera& c) {
             mapview::scroll_to_tile(c.view(), 20, 20);
             c.gesture(std::nullopt, {20, 0});
             EXPECT_EQ(mapview::tile_rect(c.view(), 0, 0).x, 20);
             // The pans add up to 40: one tile of 32 is moved and 8 stays. The remainder is kept
             // in the view's direction, opposite to the fingers, hence -8.
             c.gesture(std::nullopt, {20, 0});
             EXPECT_EQ(mapview::tile_rect(c.view(), 0, 0).x, 19) << "against the fingers";
             EXPECT_EQ(c.zoom().pan_remainder, (std::array<float, 2>{-8, 0}));
             c.gesture(std::nullopt, {0, kNaN});
             EXPECT_EQ(c.zoom().pan_remainder, (std::array<float, 2>{-8, 0})) << "no number";
             // This is far more tiles than an int32 holds, so the position stops at the limit and
             // the remainder is cleared instead of staying huge.
             c.gesture(std::nullopt, {-1e30f, 0});
             EXPECT_EQ(mapview::tile_rect(c.view(), 0, 0).x, INT32_MAX);
             EXPECT_EQ(c.zoom().pan_remainder, (std::array<float, 2>{0, 0})) << "saturated";
         }},
        {"two pause requests push one command, and every input is cleared",
         [](Camera& c) {
             c.core().touch.pause_request = true;
             c.core().pad.gesture_request = true;
             // Touch and pad ask in the same frame and must give a single command. Pinch and pan
             // are cleared by the same call, so the next frame cannot apply them again.
             c.gesture(touch::Zoom{2, {300, 100}}, {5, 5});
             EXPECT_EQ(c.core().game->commands,
                       std::vector<world::Command>{world::commands::Pause{0}});
             EXPECT_FALSE(c.core().touch.pause_request);
             EXPECT_FALSE(c.core().pad.gesture_request);
             EXPECT_FALSE(c.core().touch.game_zoom);
             EXPECT_EQ(c.core().touch.game_scroll, touch::Vec{});
             c.core().game->world.paused = true;
             c.core().pad.gesture_request = true;
             c.gesture(std::nullopt);
             EXPECT_EQ(c.core().game->commands.back(), world::Command{world::commands::Pause{0}})
                 << "paused with a pause waiting";
         }},
        {"without a window only the clearing and the pause",
         [](Camera& c) {
             c.core().input.metrics.scale_mode = sdl::kNoWindow;
             c.core().touch.pause_request = true;
             // The whole view is compared, so a change in any compared field shows; the pan of -64
             // would otherwise move it two tiles.
             const MapView before = c.view();
             c.gesture(touch::Zoom{2, {300, 100}}, {-64, 0});
             EXPECT_EQ(c.view(), before);
             EXPECT_EQ(c.zoom().pan_remainder, (std::array<float, 2>{0, 0}));
             EXPECT_EQ(c.core().game->commands.size(), 1u);
             EXPECT_FALSE(c.core().touch.game_zoom);
             c.core().view_start->zoom_mode = 1;
             c.wheel(-1);
             EXPECT_EQ(c.zoom().zoom, 2) << "the requested zoom follows the wheel";
             EXPECT_EQ(c.view().zoom, 1) << "but the view waits for a window";
         }},
        {"without a game only the clearing",
         [](Camera& c) {
             c.core().game.reset();
             c.core().view_start->zoom_mode = 2;
             c.core().touch.pause_request = true;
             const MapView before = c.view();
             c.gesture(touch::Zoom{2, {300, 100}}, {-64, 0});
             EXPECT_EQ(c.view(), before);
             EXPECT_FALSE(c.core().touch.pause_request);
             // The `map-zoom` extra is still on from the fixture, so it is the zoom mode 2 that
             // stops the wheel here.
             c.wheel(1);
             EXPECT_EQ(c.zoom().zoom, 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture per case keeps zoom, remainders and commands from leaking into the next. A
        // failed ASSERT inside a case leaves just its lambda and the loop goes on, but a fixture
        // that did not start ends the test.
        Camera camera;
        ASSERT_TRUE(camera.ok());
        c.run(camera);
    }
}

TEST(Zoom, ZoomAtAPointOfTheMapArea) {
    MapView v;
    v.state = kMapAreaKnown;
    v.area_x = 100, v.area_y = 50, v.area_w = 200, v.area_h = 100;
    v.drawn_x = 1000, v.drawn_y = 500, v.drawn_zoom = 1, v.drawn = true;
    v.centre_x = 1010;  // moved since it was drawn
    EXPECT_TRUE(v.area_contains(100, 50));
    EXPECT_FALSE(v.area_contains(300, 50)) << "the far edges are outside";
    EXPECT_FALSE(v.area_contains(kNaN, 60));
    float requested = 1;
    // x = 300 is 100 + 200, the first position past the right edge.
    v.zoom_at(requested, 0.5f, 300, 60);
    EXPECT_EQ(requested, 1) << "off the area nothing changes";
    EXPECT_EQ(v.zoom, 1);
    // The area's middle is (200, 100), so the point is 50 right of it and 25 above: map point
    // (1050, 475) in the drawn camera. At 0.5 the centre must lie 25 left of that and 12.5 below,
    // at (1025, 487.5). Starting from the moved centre 1010 would give 1035.
    v.zoom_at(requested, 0.5f, 250, 75);
    EXPECT_EQ(requested, 0.5f);
    EXPECT_EQ(v.zoom, 0.5f);
    EXPECT_EQ(v.centre_x, 1000 + 50 * 1 - 50 * 0.5f) << "from the drawn camera";
    EXPECT_EQ(v.centre_y, 500 - 25 * 1 + 25 * 0.5f);
    v.drawn = false;
    v.zoom_at(requested, 0.25f, 250, 75);
    EXPECT_EQ(requested, 0.5f) << "no frame shown yet";
    v.drawn = true;
    v.state = kMapAreaUnknown;
    // While the area is unknown its rectangle does not count, even for a point inside the numbers.
    EXPECT_FALSE(v.area_contains(250, 75));
}

}  // namespace
}  // namespace kh::game

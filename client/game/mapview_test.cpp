/*
 * Checks the camera conversions against values worked out by hand. Cases start from shown(), whose
 * current and drawn cameras agree, and then change the one field under test. The edge cases are
 * NaN, huge centres, halves and a map area that is not known yet.
 */
#include "client/game/mapview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "client/game/view.h"

namespace kh::mapview {
namespace {

using game::MapView;

// A view whose map area is known and was shown: 640 × 480 frame pixels at (176, 16).
MapView shown(float cx, float cy, float zoom = 1) {
    MapView v;
    // Current and drawn cameras start equal, so a test that needs them to differ must move one
    // itself.
    v.centre_x = v.drawn_x = cx;
    v.centre_y = v.drawn_y = cy;
    v.zoom = v.drawn_zoom = zoom;
    v.drawn = true;
    v.state = game::kMapAreaKnown;
    v.area_x = 176, v.area_y = 16, v.area_w = 640, v.area_h = 480;
    return v;
}

TEST(MapView, TheVisibleRectangleIsClampedIntoTheMap) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::string what;
        MapView view;
        std::uint32_t map_w, map_h;
        PixelBox want;
    };
    MapView unknown = shown(100, 100);
    // The area keeps its 640 × 480 size, yet the state alone makes the view one pixel wide: 99.5
    // to 100.5 widens to 99 to 101.
    unknown.state = game::kMapAreaUnknown;
    // At zoom 1 the half extents are 320 and 240, so centre (1000, 800) gives 680 to 1320 and 560
    // to 1040; zoom 2 doubles them.
    const std::vector<Case> cases = {
        {"inside a large map", shown(1000, 800), 4096, 4096, {680, 560, 1320, 1040}},
        {"a map smaller than the area stays in it", shown(200, 150), 400, 300, {0, 0, 400, 300}},
        {"halves widen to whole pixels", shown(100.5f, 100.5f), 4096, 4096, {0, 0, 421, 341}},
        {"zoomed out twice", shown(1000, 1000, 2), 4096, 4096, {360, 520, 1640, 1480}},
        {"before the area is known: one frame pixel", unknown, 4096, 4096, {99, 99, 101, 101}},
        {"a NaN centre saturates to the corner", shown(nan, nan), 4096, 4096, {0, 0, 0, 0}},
        {"a huge centre saturates to the far edge",
         shown(1e30f, 1e30f),
         4096,
         4096,
         {4096, 4096, 4096, 4096}},
    };
    for (const Case& c : cases) EXPECT_EQ(visible_rect(c.view, c.map_w, c.map_h), c.want) << c.what;
}

TEST(MapView, TileRectanglesRoundHalvesAwayFromZeroAndFallBackTo14) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::string what;
        MapView view;
        TileRect want;
    };
    MapView tiny = shown(48, 48);
    tiny.area_w = tiny.area_h = 1;  // under half a tile: rounds to 0 tiles
    // Centre 400 less 320 is 80 pixels, or 2.5 tiles, and 240 less 320 is -2.5. The distinct
    // values 7 and 9 would show a swap of the two passed-through numbers.
    const std::vector<Case> cases = {
        {"the left edge at 2.5 tiles rounds up", shown(400, 320), {3, 3, 20, 15, 7, 9}},
        {"the left edge at -2.5 tiles rounds down", shown(240, 160), {-3, -3, 20, 15, 7, 9}},
        {"no width gives 14", tiny, {1, 1, 14, 14, 7, 9}},
        {"a NaN centre gives 0 and 14", shown(nan, nan), {0, 0, 14, 14, 7, 9}},
    };
    for (const Case& c : cases) EXPECT_EQ(tile_rect(c.view, 7, 9), c.want) << c.what;
}

TEST(MapView, PointsConvertWithTheDrawnCameraOnly) {
    MapView v = shown(500, 400, 2);
    v.centre_x = 9999;  // moved since the frame was shown
    // The point lies 10 right of and 4 above the area's middle. At zoom 2 that is (500 + 20, 400 -
    // 8); reading the moved centre would give x 10019.
    const auto p = to_map(v, 176 + 320 + 10, 16 + 240 - 4);
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, (std::array<float, 2>{520, 392}));
    v.drawn = false;
    EXPECT_FALSE(to_map(v, 0, 0)) << "before a frame was shown";
    // `drawn` is restored so that the unknown state alone has to cause the refusal.
    v.drawn = true, v.state = game::kMapAreaUnknown;
    EXPECT_FALSE(to_map(v, 0, 0)) << "before the area is known";
}

TEST(MapView, ScrollingToATilePutsItAtTheTopLeft) {
    MapView v = shown(1000, 1000);
    // The left edge moves from 680 to 96. These values are exact in a float, so plain equality
    // works.
    scroll_to_tile(v, 3, 4);
    EXPECT_EQ(view::visible_tiles(v).left, 3.0f);
    EXPECT_EQ(view::visible_tiles(v).top, 4.0f);
    EXPECT_EQ(v.centre_x, 96 + 320);
    // Starts from the already scrolled view: the result depends on the target tile, and a negative
    // tile is accepted as it is.
    scroll_to_tile(v, -2, 0);  // the callers clamp
    EXPECT_EQ(view::visible_tiles(v).left, -2.0f);
}

TEST(MapView, RoundingSaturates) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(round_i32(nan), 0);
    // 3e9 lies beyond the i32 range, where a plain cast would be undefined.
    EXPECT_EQ(round_i32(3e9f), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(round_i32(-3e9f), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(round_i32(2.5f), 3);
    EXPECT_EQ(round_i32(-2.5f), -3);
}

}  // namespace
}  // namespace kh::mapview

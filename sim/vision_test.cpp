#include "sim/vision.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace kh::vision {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;

int full_entries(const std::vector<SightEntry>& shape) {
    return static_cast<int>(
        std::ranges::count_if(shape, [](SightEntry e) { return e.corners == 15; }));
}

TEST(Vision, SightShapes) {
    struct Case {
        std::uint8_t r;
        std::size_t entries;
        int full;
    };
    const Case cases[] = {{0, 9, 1},   {1, 9, 1},    {2, 21, 5},   {3, 45, 21},
                          {4, 77, 45}, {5, 109, 69}, {9, 349, 277}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.r));
        const std::vector<SightEntry> shape = sight_shape(c.r);
        EXPECT_EQ(shape.size(), c.entries);
        EXPECT_EQ(full_entries(shape), c.full);
        EXPECT_EQ(collect_sight_shapes()[c.r], shape);
        // Rows top to bottom, each left to right.
        EXPECT_TRUE(
            std::ranges::is_sorted(shape, {}, [](SightEntry e) { return e.dy * 100 + e.dx; }));
    }
    // Sight 0 and 1: the 3 × 3 block, only the centre wholly, the others by the corners
    // they share with it.
    EXPECT_EQ(sight_shape(0), sight_shape(1));
    EXPECT_THAT(sight_shape(1),
                ElementsAre(SightEntry{-1, -1, 8}, SightEntry{0, -1, 12}, SightEntry{1, -1, 4},
                            SightEntry{-1, 0, 10}, SightEntry{0, 0, 15}, SightEntry{1, 0, 5},
                            SightEntry{-1, 1, 2}, SightEntry{0, 1, 3}, SightEntry{1, 1, 1}));
}

TEST(Vision, CreateLeavesEverythingDark) {
    const VisionGrid v = VisionGrid::create(3, 2);
    EXPECT_EQ(v.width, 3u);
    EXPECT_EQ(v.height, 2u);
    EXPECT_THAT(v.explored, ElementsAre(15, 15, 15, 15, 15, 15));
    EXPECT_EQ(v.visible, v.explored);
    EXPECT_EQ(v.previous_visible, v.explored);
    EXPECT_THAT(v.unseen_by, Each(0xff));
    EXPECT_EQ(v.generation, 0u);
    EXPECT_EQ(v.refresh_countdown, 1u);
    EXPECT_FALSE(v.refresh_now);
}

TEST(Vision, RevealForTheViewerAndForOthers) {
    VisionGrid v = VisionGrid::create(8, 8);
    v.viewer = 2;
    v.reveal(4, 4, 1, 0b0000'0100);
    EXPECT_EQ(v.explored[v.index(4, 4)], 0);
    EXPECT_EQ(v.explored[v.index(5, 4)], 15 & ~5);
    EXPECT_EQ(v.visible[v.index(3, 3)], 15 & ~8);
    EXPECT_EQ(v.explored[v.index(6, 4)], 15);
    EXPECT_EQ(v.unseen_by[v.index(3, 5)], 0xfb);
    EXPECT_EQ(v.generation, 9u);
    // Nothing new for the viewer: the generation stays, the other player's bit clears.
    v.reveal(4, 4, 0, 0b0000'1100);
    EXPECT_EQ(v.generation, 9u);
    EXPECT_EQ(v.unseen_by[v.index(4, 4)], 0xf3);

    // Another player's reveal touches only unseen_by.
    VisionGrid other = VisionGrid::create(8, 8);
    other.viewer = 2;
    other.reveal(4, 4, 12, 0b0000'0001);
    EXPECT_THAT(other.explored, Each(15));
    EXPECT_THAT(other.visible, Each(15));
    EXPECT_EQ(other.generation, 0u);
    EXPECT_EQ(other.unseen_by[other.index(0, 0)], 0xfe);

    // An observer never changes the corner grids.
    VisionGrid observer = VisionGrid::create(8, 8);
    observer.viewer = 8;
    observer.reveal(4, 4, 3, 0xff);
    EXPECT_THAT(observer.explored, Each(15));
    EXPECT_EQ(observer.generation, 0u);
    EXPECT_EQ(observer.unseen_by[observer.index(4, 4)], 0);
}

TEST(Vision, RevealClipsAndCapsTheRadius) {
    VisionGrid nine = VisionGrid::create(30, 30);
    VisionGrid twelve = nine;
    nine.reveal(15, 15, 9, 1);
    twelve.reveal(15, 15, 12, 1);
    EXPECT_EQ(nine, twelve);
    EXPECT_EQ(std::ranges::count(nine.unseen_by, 0xfe), 349);

    VisionGrid corner = VisionGrid::create(4, 4);
    corner.reveal(0, 0, 3, 1);
    corner.reveal(INT_MAX, INT_MIN, 9, 1);  // nowhere near the map
    EXPECT_EQ(corner.explored[0], 0);
    // Radius 3 leaves out the far corners of its 7 × 7 block.
    EXPECT_EQ(std::ranges::count(corner.unseen_by, 0xfe), 15);
    EXPECT_EQ(corner.explored[corner.index(3, 3)], 15);
    EXPECT_EQ(corner.explored[corner.index(3, 2)], 15 & ~1);
}

TEST(Vision, RefreshCountdown) {
    for (const bool enhanced : {true, false}) {
        SCOPED_TRACE(enhanced);
        VisionGrid v = VisionGrid::create(4, 4);
        v.reveal(1, 1, 1, 1);
        const std::vector<std::uint8_t> seen = v.visible;
        const std::uint32_t before = v.generation;
        v.count_down_refresh(enhanced, true);  // the first tick refreshes
        EXPECT_TRUE(v.refresh_now);
        EXPECT_EQ(v.refresh_countdown, enhanced ? 100u : 101u);
        EXPECT_EQ(v.previous_visible, seen);
        EXPECT_THAT(v.visible, Each(15));
        EXPECT_THAT(v.unseen_by, Each(0xff));
        EXPECT_EQ(v.explored[v.index(1, 1)], 0);  // explored keeps its bits
        EXPECT_EQ(v.generation, before + 1);
        int ticks = 0;
        do {
            v.count_down_refresh(enhanced, true);
            ++ticks;
        } while (!v.refresh_now);
        EXPECT_EQ(ticks, enhanced ? 100 : 101);
    }
    VisionGrid zero = VisionGrid::create(1, 1);
    zero.refresh_countdown = 0;
    zero.count_down_refresh(true, true);
    EXPECT_TRUE(zero.refresh_now);
}

TEST(Vision, WithoutFogSeenTilesStayVisible) {
    VisionGrid v = VisionGrid::create(4, 4);
    v.reveal(1, 1, 1, 1);
    const VisionGrid seen = v;
    v.count_down_refresh(true, false);
    EXPECT_TRUE(v.refresh_now);
    EXPECT_EQ(v.visible, seen.visible);
    EXPECT_EQ(v.unseen_by, seen.unseen_by);
    EXPECT_EQ(v.previous_visible, seen.visible);
    EXPECT_EQ(v.generation, seen.generation + 1);
}

TEST(Vision, ShowExploredKeepsTheHashedGrid) {
    VisionGrid v = VisionGrid::create(4, 4);
    v.reveal(1, 1, 1, 1);
    v.count_down_refresh(true, true);
    const VisionGrid before = v;
    v.show_explored();
    EXPECT_EQ(v.visible, v.explored);
    EXPECT_EQ(v.unseen_by, before.unseen_by);
    EXPECT_EQ(v.generation, before.generation + 1);
}

TEST(Vision, FogPictures) {
    const std::uint8_t pictures[16] = {0, 10, 11, 2, 12, 4, 15, 1, 13, 14, 6, 3, 8, 7, 9, 16};
    VisionGrid v = VisionGrid::create(16, 1);
    for (std::uint8_t c = 0; c < 16; ++c) {
        v.explored[c] = c;
        v.visible[c] = static_cast<std::uint8_t>(15 - c);
    }
    for (std::uint8_t c = 0; c < 16; ++c) {
        SCOPED_TRACE(int(c));
        EXPECT_EQ(v.state_at(0, c, 0), pictures[c]);
        EXPECT_EQ(v.state_at(1, c, 0), pictures[15 - c]);
    }
    EXPECT_EQ(v.state_at(0, -1, 0), 16);
    EXPECT_EQ(v.state_at(1, 16, 0), 16);
    EXPECT_EQ(v.state_at(1, 0, 1), 16);

    EXPECT_TRUE(v.is_unexplored(15, 0));
    EXPECT_FALSE(v.is_unexplored(14, 0));
    EXPECT_TRUE(v.is_unexplored(-1, 0));
    EXPECT_TRUE(v.is_unexplored(0, 1));
}

TEST(Vision, ExploredRectangles) {
    VisionGrid v = VisionGrid::create(6, 4);
    v.reveal(2, 1, 1, 1);
    v.reveal(4, 2, 1, 1);
    v.reveal(0, 0, 1, 1);
    struct Case {
        const char* name;
        std::int32_t x, y, w, h;
        bool result;
    };
    const Case cases[] = {
        {"inside the lit area", 1, 0, 3, 3, true},
        {"an empty rectangle", 5, 3, 0, 0, true},
        {"one tile never seen", 0, 0, 6, 4, false},
        {"up to the map's edge", 4, 2, 2, 2, true},
        {"past the map's edge", 4, 2, 3, 1, false},
        {"left of the map", -1, 0, 2, 1, false},
        {"huge", INT_MIN, INT_MIN, INT_MAX, INT_MAX, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(v.all_explored(c.x, c.y, c.w, c.h), c.result);
    }
}

TEST(Vision, TileSeenByTheMapView) {
    VisionGrid v = VisionGrid::create(6, 3);
    v.unseen_by[v.index(2, 1)] = 0xfd;  // player 1 sees (2, 1)
    const ViewBounds all{0, 0, 6, 3};
    EXPECT_TRUE(tile_seen(v, all, 1, 3, 1));
    EXPECT_TRUE(tile_seen(v, all, 1, 1, 1));
    EXPECT_FALSE(tile_seen(v, all, 1, 4, 1));
    EXPECT_FALSE(tile_seen(v, all, 0, 2, 1));
    EXPECT_FALSE(tile_seen(v, {3, 0, 3, 3}, 1, 3, 1));  // (2, 1) lies outside the view
    EXPECT_TRUE(tile_seen(v, all, 8, 5, 2));            // observers see everything on the map
    EXPECT_FALSE(tile_seen(v, {-5, -5, 20, 20}, 8, -3, 1));
    EXPECT_FALSE(tile_seen(v, all, 8, 0, 3));
}

}  // namespace
}  // namespace kh::vision

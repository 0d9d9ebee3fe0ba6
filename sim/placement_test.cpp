#include "sim/placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "sim/world/world.h"

namespace kh::placement {
namespace {

// Every tile the walk tests, in order, up to the limit.
std::vector<Point> walk(const Rect& r, Point ref, std::int32_t limit) {
    std::vector<Point> tiles;
    walk_rings(r, ref, limit, [&](Point p) {
        tiles.push_back(p);
        return false;
    });
    return tiles;
}

TEST(Placement, FirstRingOfATwoByTwo) {
    // Reference up and to the left: down the left side, along the bottom, up the right,
    // back along the top and one tile on, the first corner of the next ring.
    const std::vector<Point> ring = {{9, 10},  {9, 11},  {9, 12},  {10, 12}, {11, 12},
                                     {12, 12}, {12, 11}, {12, 10}, {12, 9},  {11, 9},
                                     {10, 9},  {9, 9},   {8, 9}};
    EXPECT_EQ(walk({10, 10, 2, 2}, {0, 0}, 4), ring);
    const std::vector<Point> two_rings = walk({10, 10, 2, 2}, {0, 0}, 6);
    ASSERT_EQ(two_rings.size(), 13u + 21u);
    EXPECT_EQ(two_rings[13], (Point{8, 9}));  // the corner again
    EXPECT_EQ(two_rings.back(), (Point{7, 8}));
}

TEST(Placement, OneByOneLimits) {
    EXPECT_TRUE(walk({5, 5, 1, 1}, {0, 0}, 1).empty());
    const std::vector<Point> around = {{4, 5}, {4, 6}, {5, 6}, {6, 6}, {6, 5},
                                       {6, 4}, {5, 4}, {4, 4}, {3, 4}};
    EXPECT_EQ(walk({5, 5, 1, 1}, {0, 0}, 2), around);
}

TEST(Placement, TheWalkStartsOnTheSideFacingTheReference) {
    struct Case {
        const char* name;
        Point ref;
        std::vector<Point> first;  // the first three tiles
    };
    // A 3 × 2 rectangle at (10, 10): columns 10-12, rows 10-11.
    const Case cases[] = {
        {"left, above the bottom", {10, 11}, {{9, 10}, {9, 11}, {9, 12}}},
        {"left, below", {2, 12}, {{9, 11}, {9, 10}, {9, 9}}},
        {"over the columns, above the bottom", {11, 0}, {{10, 9}, {11, 9}, {12, 9}}},
        {"over the columns, below", {12, 30}, {{10, 12}, {11, 12}, {12, 12}}},
        {"right, above the bottom", {13, 11}, {{13, 10}, {13, 11}, {13, 12}}},
        {"right, below", {20, 12}, {{13, 11}, {13, 10}, {13, 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Point> tiles = walk({10, 10, 3, 2}, c.ref, 4);
        ASSERT_GE(tiles.size(), 3u);
        EXPECT_EQ(std::vector<Point>(tiles.begin(), tiles.begin() + 3), c.first);
    }
}

TEST(Placement, EachRingCoversItsSquare) {
    // Ring k around a 2 × 3 rectangle: every tile at Chebyshev distance k, and the first
    // corner of the next ring.
    const Rect r{20, 20, 2, 3};
    const std::vector<Point> tiles = walk(r, {40, 0}, 9);
    std::size_t at = 0;
    for (std::int32_t k = 1; at < tiles.size(); ++k) {
        const std::size_t side_tiles = 2 * (r.width + 2 * k) + 2 * (r.height + 2 * k) - 4;
        ASSERT_LE(at + side_tiles + 1, tiles.size());
        std::vector<Point> ring(tiles.begin() + at, tiles.begin() + at + side_tiles);
        std::sort(ring.begin(), ring.end());
        EXPECT_EQ(std::adjacent_find(ring.begin(), ring.end()), ring.end()) << "ring " << k;
        for (const Point p : ring) {
            const std::int32_t dx = std::max({r.x - p.x, p.x - (r.x + r.width - 1), 0});
            const std::int32_t dy = std::max({r.y - p.y, p.y - (r.y + r.height - 1), 0});
            EXPECT_EQ(std::max(dx, dy), k) << "ring " << k << " (" << p.x << ", " << p.y << ")";
        }
        at += side_tiles + 1;
    }
}

world::World world_of(terrain::Terrain terrain) {
    world::World w;
    w.terrain = std::move(terrain);
    return w;
}

TEST(Placement, KindsAndTheEvenGrid) {
    const world::World land = world_of(terrain::Terrain::blank(32, 32));
    terrain::Terrain sea = terrain::Terrain::blank(32, 32);
    for (auto& f : sea.flags) f = 0x0040;
    const world::World water = world_of(std::move(sea));
    // From the right the first tile tested is (5, 4), an odd column.
    EXPECT_EQ(search_ring(land, {4, 4, 1, 1}, {10, 0}, 6, 32, kLandKind, std::nullopt),
              (Point{5, 4}));
    for (const std::uint8_t kind : {kFlyerKind, kShipKind, kWaterKind, kClearKind}) {
        SCOPED_TRACE(int{kind});
        const world::World& w = kind == kFlyerKind ? land : water;
        for (const Point ref : {Point{10, 0}, Point{0, 0}, Point{4, 30}, Point{30, 30}}) {
            const auto p = search_ring(w, {4, 4, 1, 1}, ref, 6, 32, kind, std::nullopt);
            ASSERT_TRUE(p.has_value());
            EXPECT_EQ(p->x % 2, 0);
            EXPECT_EQ(p->y % 2, 0);
        }
    }
}

TEST(Placement, TileTestsOfTheKinds) {
    struct Case {
        const char* name;
        std::uint8_t kind;
        std::uint16_t flags;
        bool accepted;
    };
    const Case cases[] = {
        {"land on open ground", kLandKind, 0x0001, true},
        {"land on a tree", kLandKind, 0x0081, false},
        {"land on a ground unit", kLandKind, 0x0101, false},
        {"land under a flyer", kLandKind, 0x0201, true},
        {"flyer over a ground unit", kFlyerKind, 0x0100, true},
        {"flyer by another flyer", kFlyerKind, 0x0200, false},
        {"ship on open water", kShipKind, 0x0040, true},
        {"ship at the shore", kShipKind, 0x0042, false},
        {"ship by a ship", kShipKind, 0x0140, false},
        {"water kind at the shore", kWaterKind, 0x0042, true},
        {"water kind on land", kWaterKind, 0x0041, false},
        {"clear kind on water", kClearKind, 0x0040, true},
        {"clear kind at the shore", kClearKind, 0x0042, false},
        {"unknown kind", 5, 0x0000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only (4, 4) can pass: every other tile carries every bit.
        terrain::Terrain t = terrain::Terrain::blank(16, 16);
        for (auto& f : t.flags) f = 0xffff;
        t.flags[t.index(4, 4)] = c.flags;
        const world::World w = world_of(std::move(t));
        const auto p = search_ring(w, {5, 5, 1, 1}, {0, 0}, 4, 16, c.kind, std::nullopt);
        EXPECT_EQ(p.has_value(), c.accepted);
    }
}

TEST(Placement, BoundAreaAndMapEdge) {
    terrain::Terrain t = terrain::Terrain::blank(16, 16);
    for (auto& a : t.areas) a = 0x4000;
    t.areas[t.index(6, 3)] = 0x4001;
    const world::World w = world_of(t);
    // The nearest tiles lie in area 0x4000; the only 0x4001 tile is found.
    EXPECT_EQ(search_ring(w, {3, 3, 1, 1}, {0, 0}, 6, 16, kLandKind, 0x4001), (Point{6, 3}));
    EXPECT_EQ(search_ring(w, {3, 3, 1, 1}, {0, 0}, 6, 16, kLandKind, std::nullopt), (Point{2, 3}));
    // A bound of 6 leaves column 6 out.
    EXPECT_EQ(search_ring(w, {3, 3, 1, 1}, {0, 0}, 6, 6, kLandKind, 0x4001), std::nullopt);
    // At the map's corner the tiles off the map are skipped, never read.
    EXPECT_EQ(search_ring(w, {0, 0, 1, 1}, {0, 0}, 4, 16, kLandKind, std::nullopt), (Point{0, 1}));
}

// Land left of column 8, the shore in column 8, open water from column 9.
terrain::Terrain coast() {
    terrain::Terrain t = terrain::Terrain::blank(16, 16);
    for (std::int32_t y = 0; y < 16; ++y) {
        for (std::int32_t x = 0; x < 16; ++x) {
            t.flags[t.index(x, y)] = x < 8 ? 0x0001 : (x == 8 ? 0x0002 : 0x0040);
            t.areas[t.index(x, y)] = x < 8 ? 0x4000 : 0x0000;
        }
    }
    return t;
}

TEST(Placement, WaterLandTransportAndAttackSearches) {
    terrain::Terrain t = coast();
    t.flags[t.index(9, 4)] |= 0x0100;  // a ship on a water tile
    t.flags[t.index(5, 6)] |= 0x0080;  // a tree
    const world::World w = world_of(t);
    const Rect r{6, 6, 1, 1};
    // From the left the walk goes down the left side and along the bottom first; from the
    // right down the right side, where the ship's tile is passed over.
    EXPECT_EQ(search_ring_water(t, r, {0, 0}, 16, 16), (Point{9, 9}));
    EXPECT_EQ(search_ring_water(t, r, {20, 6}, 16, 16), (Point{9, 5}));
    EXPECT_EQ(search_ring_land(t, r, {0, 0}, 16, 16), (Point{5, 7}));
    EXPECT_EQ(search_ring_transport(w, r, {20, 6}, 16, 16, 0x0000), (Point{8, 5}));
    EXPECT_EQ(search_ring_transport(w, r, {20, 6}, 16, 16, 0x4000), std::nullopt);
    EXPECT_EQ(search_ring_attack(t, r, {0, 0}, 16, 16, 0x4000), (Point{5, 7}));
    EXPECT_EQ(search_ring_attack(t, r, {0, 0}, 16, 16, 0x0000), std::nullopt);
    // Without an area these two take nothing, even beside a fitting tile.
    EXPECT_EQ(search_ring_transport(w, r, {20, 6}, 16, 16, std::nullopt), std::nullopt);
    EXPECT_EQ(search_ring_attack(t, r, {0, 0}, 16, 16, std::nullopt), std::nullopt);
    // Nothing within the limit.
    EXPECT_EQ(search_ring_water(t, r, {0, 0}, 3, 16), std::nullopt);
}

// The land searches skip the walk when the rings hold no free land: a lone free tile near
// the rectangle, on the farthest ring too (a flat rectangle's rings reach one tile past the
// limit), must still be found exactly where the walk finds it, and a tile the walk never
// reaches must not be.
TEST(Placement, LandSearchesFindALoneFreeTileWhereTheWalkDoes) {
    constexpr std::uint16_t kSide = 24;
    constexpr std::uint16_t kArea = 0x4000;
    terrain::Terrain t = terrain::Terrain::blank(kSide, kSide);
    const Rect rects[] = {{10, 10, 1, 1}, {9, 11, 2, 3}, {12, 12, 1, 0}};
    for (const Rect& r : rects) {
        for (const std::int32_t limit : {1, 4, 7}) {
            const std::vector<Point> tiles = walk(r, {0, 0}, limit);
            for (std::int32_t y = 0; y < kSide; ++y) {
                for (std::int32_t x = 0; x < kSide; ++x) {
                    const Point p{x, y};
                    const std::size_t i = t.index(x, y);
                    t.flags[i] = terrain::kLand;
                    t.areas[i] = kArea;
                    const bool reached = std::find(tiles.begin(), tiles.end(), p) != tiles.end();
                    const std::optional<Point> expected = reached ? std::optional(p) : std::nullopt;
                    EXPECT_EQ(search_ring_land(t, r, {0, 0}, limit, kSide), expected)
                        << "tile " << x << "," << y << " limit " << limit;
                    EXPECT_EQ(search_ring_attack(t, r, {0, 0}, limit, kSide, kArea), expected)
                        << "tile " << x << "," << y << " limit " << limit;
                    t.flags[i] = 0;
                    t.areas[i] = 0;
                }
            }
        }
    }
}

TEST(Placement, KindOfAUnitType) {
    EXPECT_EQ(kind_for(0x0001), kLandKind);
    EXPECT_EQ(kind_for(0x0002 | 0x0008), kFlyerKind);
    EXPECT_EQ(kind_for(0x0008), kShipKind);
    EXPECT_EQ(kind_for(0x200000 | 0x20), kShipKind);
    EXPECT_EQ(kind_for(0x200000), kLandKind);
}

TEST(Placement, InRectStep) {
    const Box box = {0, 0, 5, 5};
    struct Case {
        const char* name;
        Point from;
        Point target;
        Point result;
    };
    const Case cases[] = {
        {"outside the box: unchanged", {7, 2}, {0, 0}, {7, 2}},
        {"onto itself: walks right", {2, 2}, {2, 2}, {6, 2}},
        {"straight up", {2, 2}, {2, -10}, {2, -1}},
        {"down, leaving through the bottom", {2, 2}, {3, 20}, {2, 6}},
        {"a shallow line", {2, 2}, {12, 7}, {6, 4}},
        {"left past a near target", {2, 2}, {1, 2}, {-1, 2}},
        {"diagonal up and left", {3, 3}, {0, 0}, {-1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(in_rect_step(c.from.x, c.from.y, c.target.x, c.target.y, box), c.result);
    }
    // A box with negative bounds, and a target far outside 8 bits.
    EXPECT_EQ(in_rect_step(-3, 0, 1000000, 0, {-5, -5, -1, 5}), (Point{0, 0}));
}

}  // namespace
}  // namespace kh::placement

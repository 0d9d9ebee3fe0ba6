/*
 * Checks how tiles are lit and go dark again, first on bare VisionGrid objects and then through a
 * World and the vision functions. The grids store darkness: explored and visible keep one bit for
 * each tile corner still dark to the viewer, so 15 is wholly dark and 0 wholly lit, while
 * unseen_by keeps one bit for each player who does not see the tile. A reveal clears such bits,
 * and a refresh with the fog on sets them again in visible and unseen_by but not in explored. Two
 * randomised or exhaustive comparisons hold the reveal code against a simpler way to the same
 * grid.
 */
#include "sim/vision.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "sim/units.h"
#include "sim/world/world.h"

namespace kh::vision {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;

// 15 is all four corner bits together, so this counts the tiles lit wholly and leaves out those
// lit only at some corners.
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
    // The columns are the radius, the tiles touched and the tiles lit wholly. Radius 3 touches 45
    // tiles, a 7 × 7 block less its 4 far corners; 21 of them are lit wholly and the other 24 only
    // in part.
    const Case cases[] = {{0, 9, 1},   {1, 9, 1},    {2, 21, 5},   {3, 45, 21},
                          {4, 77, 45}, {5, 109, 69}, {9, 349, 277}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.r));
        const std::vector<SightEntry> shape = sight_shape(c.r);
        EXPECT_EQ(shape.size(), c.entries);
        EXPECT_EQ(full_entries(shape), c.full);
        // The collected table is indexed by radius and must agree with the shape asked for alone.
        EXPECT_EQ(collect_sight_shapes()[c.r], shape);
        // Rows top to bottom, each left to right.
        EXPECT_TRUE(
            std::ranges::is_sorted(shape, {}, [](SightEntry e) { return e.dy * 100 + e.dx; }));
    }
    // Sight 0 and 1: the 3 × 3 block, only the centre wholly, the others by the corners
    // they share with it.
    EXPECT_EQ(sight_shape(0), sight_shape(1));
    // The corner bits are 1 top left, 2 top right, 4 bottom left and 8 bottom right. The tile
    // above the centre shares its two bottom corners with it, hence 4 + 8 = 12; the tile to the
    // right shares its two left corners, hence 1 + 4 = 5.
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
    // A new grid starts one step from its refresh, so the first count_down_refresh already
    // refreshes.
    EXPECT_EQ(v.refresh_countdown, 1u);
    EXPECT_FALSE(v.refresh_now);
}

TEST(Vision, RevealForTheViewerAndForOthers) {
    VisionGrid v = VisionGrid::create(8, 8);
    v.viewer = 2;
    v.reveal(4, 4, 1, 0b0000'0100);
    EXPECT_EQ(v.explored[v.index(4, 4)], 0);
    // (5, 4) touches the lit centre with its left side only, so bits 1 and 4 clear and 10 stays
    // dark. In the same way (3, 3) loses just its bottom right corner.
    EXPECT_EQ(v.explored[v.index(5, 4)], 15 & ~5);
    EXPECT_EQ(v.visible[v.index(3, 3)], 15 & ~8);
    EXPECT_EQ(v.explored[v.index(6, 4)], 15);
    EXPECT_EQ(v.unseen_by[v.index(3, 5)], 0xfb);
    // The generation grows by one for each tile that changed for the viewer, not by one for each
    // reveal: the block of radius 1 has 9 tiles.
    EXPECT_EQ(v.generation, 9u);
    // Nothing new for the viewer: the generation stays, the other player's bit clears.
    v.reveal(4, 4, 0, 0b0000'1100);
    EXPECT_EQ(v.generation, 9u);
    // The two reveals add up: the first cleared bit 2 and left 0xfb, the second clears bits 2 and
    // 3 and leaves 0xf3.
    EXPECT_EQ(v.unseen_by[v.index(4, 4)], 0xf3);

    // Another player's reveal touches only unseen_by.
    VisionGrid other = VisionGrid::create(8, 8);
    other.viewer = 2;
    // The radius is capped at 9, which from (4, 4) still reaches (0, 0), so that tile can stand
    // for the far end of the reveal below.
    other.reveal(4, 4, 12, 0b0000'0001);
    EXPECT_THAT(other.explored, Each(15));
    EXPECT_THAT(other.visible, Each(15));
    EXPECT_EQ(other.generation, 0u);
    EXPECT_EQ(other.unseen_by[other.index(0, 0)], 0xfe);

    // An observer never changes the corner grids.
    VisionGrid observer = VisionGrid::create(8, 8);
    // The seers mask has bits for slots 0 to 7 only. Viewer 8 has no bit in it, so even 0xff does
    // not count as a reveal for this viewer.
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
    // The centre lies at least 9 tiles inside the 30 × 30 map on each side, so nothing is cut off
    // and the count is the full 349 tiles of the radius 9 shape.
    EXPECT_EQ(std::ranges::count(nine.unseen_by, 0xfe), 349);

    VisionGrid corner = VisionGrid::create(4, 4);
    corner.reveal(0, 0, 3, 1);
    // With a centre at the ends of the int range, adding a shape offset could overflow, so
    // clipping has to cope with it. The count of 15 below also shows that this call lit nothing.
    corner.reveal(INT_MAX, INT_MIN, 9, 1);  // nowhere near the map
    EXPECT_EQ(corner.explored[0], 0);
    // Radius 3 leaves out the far corners of its 7 × 7 block.
    EXPECT_EQ(std::ranges::count(corner.unseen_by, 0xfe), 15);
    // (3, 3) is not in the shape and keeps 15. Its neighbour (3, 2) is in it, but only by the top
    // left corner, and drops to 14.
    EXPECT_EQ(corner.explored[corner.index(3, 3)], 15);
    EXPECT_EQ(corner.explored[corner.index(3, 2)], 15 & ~1);
}

// Grids of viewer 1, already part seen and part explored, differently on each tile.
VisionGrid part_seen(std::int32_t width, std::int32_t height) {
    VisionGrid grid = VisionGrid::create(width, height);
    grid.viewer = 1;
    for (std::size_t i = 0; i < grid.unseen_by.size(); ++i) {
        // The remainder runs through 0 to 6, so only the bits of players 0 to 2 vary. Tile 1 gives
        // 37 % 7 = 2 and so 0xfd: player 1 sees it already.
        grid.unseen_by[i] = static_cast<std::uint8_t>(0xff ^ (i * 37 % 7));
        // 11 and 13 are odd, so 16 tiles in a row carry all 16 corner patterns in each grid. The
        // two grids also disagree: tile 1 has 11 in explored and 13 in visible, so a reveal can
        // change one grid of a tile and not the other.
        grid.explored[i] = static_cast<std::uint8_t>(i * 11 % 16);
        grid.visible[i] = static_cast<std::uint8_t>(i * 13 % 16);
    }
    return grid;
}

// Each reveal of every radius (shapes up to radius 7 are read in one set of lanes, larger
// ones in two) against the tiles of its shape one by one, on grids already part seen, at
// every distance from the map's edges (where the runs are cut and the bytes past them must
// stay as they were), for the viewer among the seers and not.
TEST(Vision, RevealLightsTheTilesOfItsShapeAndNoOthers) {
    constexpr std::int32_t kWidth = 40, kHeight = 21;
    const VisionGrid start = part_seen(kWidth, kHeight);
    // part_seen makes player 1 the viewer. The first mask includes bit 1 and must change the
    // corner grids; the second names player 2 alone and must leave them and the generation as they
    // were.
    for (const std::uint8_t seers : {std::uint8_t{0b0000'0110}, std::uint8_t{0b0000'0100}}) {
        for (std::uint8_t r = 0; r <= kMaxRadius; ++r) {
            // The centres begin and end outside the grid, so shapes are cut at all four edges and
            // some centres are off the map altogether.
            for (std::int32_t y = -2; y < kHeight + 2; y += 3) {
                for (std::int32_t x = -3; x < kWidth + 3; x += 2) {
                    VisionGrid got = start;
                    got.reveal(x, y, r, seers);
                    // The expected grid is built from the same start, one shape entry at a time,
                    // with clipping done by simply skipping entries that are off the grid.
                    VisionGrid want = start;
                    for (const SightEntry& e : sight_shape(r)) {
                        if (!want.on_grid(x + e.dx, y + e.dy)) continue;
                        const std::size_t i = want.index(x + e.dx, y + e.dy);
                        want.unseen_by[i] &= static_cast<std::uint8_t>(~seers);
                        // unseen_by has changed by now for whoever the seers are; the corner grids
                        // and the generation follow only when the viewer is among them.
                        if ((seers & 0b10) == 0) continue;
                        const auto lit = static_cast<std::uint8_t>(~e.corners);
                        // This has to be read before the two grids are changed. A tile counts once
                        // even when both grids change: explored 5 and visible 4 with lit 10 both
                        // become 0, and the generation grows by 1.
                        const bool changed = (want.explored[i] & lit) != want.explored[i] ||
                                             (want.visible[i] & lit) != want.visible[i];
                        want.explored[i] &= lit;
                        want.visible[i] &= lit;
                        want.generation += changed ? 1 : 0;
                    }
                    // Comparing whole grids also catches a tile lit outside the shape and a wrong
                    // generation.
                    ASSERT_EQ(got, want) << "at " << x << ", " << y << ", radius " << int{r}
                                         << ", seers " << int{seers};
                }
            }
        }
    }
}

// Units walking about reveal through their keys' last reveals what plain reveals of the
// same shapes reveal: every step of one tile in each direction, near the edges and away from
// them, with jumps, changes of sight and seers, refreshes with the fog on and off between,
// the viewer among the seers and not, and strikes among the sight's reveals.
TEST(Vision, RevealsOfWalkingUnitsMatchPlainReveals) {
    constexpr std::int32_t kWidth = 40, kHeight = 31;
    VisionGrid plain = part_seen(kWidth, kHeight);
    // Both grids start equal and get the same viewer changes, refreshes and reveals, so a
    // difference can come only from reveal_by.
    VisionGrid walked = plain;
    struct Walker {
        std::int32_t x, y;
        std::uint8_t r, seers;
    };
    // The position in this list is the key given to reveal_by. The last walker starts off the map
    // at x = -2.
    std::vector<Walker> walkers = {
        {20, 15, 9, 0b10}, {1, 1, 4, 0b100}, {38, 29, 6, 0b110}, {-2, 5, 2, 0b10}};
    // The fixed seed makes each run the same, so a failing turn can be repeated. The unsigned
    // arithmetic wraps by definition, and the upper bits are used because the low bits of such a
    // generator repeat quickly.
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245 + 12345;
        return (seed >> 16) % n;
    };
    for (int turn = 0; turn < 4000; ++turn) {
        const auto key = static_cast<std::uint16_t>(next(4));
        Walker& w = walkers[key];
        // Of 100 values, 2 make a jump, 2 change the radius, 2 change the seers, 1 refreshes, 1
        // changes the viewer and the other 92 move the walker by a step.
        const std::uint32_t what = next(100);
        if (what < 2) {
            w.x = static_cast<std::int32_t>(next(kWidth + 8)) - 4;  // a jump
        } else if (what < 4) {
            // Values up to 11 go past the cap of 9, so a change from 10 to 11 must make no
            // difference to the tiles lit.
            w.r = static_cast<std::uint8_t>(next(12));
        } else if (what < 6) {
            // Any mask may come up, 0 included, which means a reveal for nobody.
            w.seers = static_cast<std::uint8_t>(next(256));
        } else if (what < 7) {
            const bool fog = next(2) == 0;
            // A countdown of 1 makes the next call refresh at once. With the fog on, tiles go dark
            // again, so what a key remembers must not stop the walked grid from lighting them
            // anew.
            plain.refresh_countdown = walked.refresh_countdown = 1;
            plain.count_down_refresh(true, fog);
            walked.count_down_refresh(true, fog);
        } else if (what < 8) {
            // 8 stands for an observer. After a change of viewer, tiles the unit has already
            // revealed may still need their corners lit for the new one.
            plain.viewer = walked.viewer = static_cast<std::uint8_t>(next(9));
        } else {
            // The two axes move by -1, 0 or 1 independently, which gives the eight directions and
            // standing still. The clamps let a walker go up to 3 tiles past the edge: -3 to 42
            // across and -3 to 33 down.
            w.x = std::clamp(w.x + static_cast<std::int32_t>(next(3)) - 1, -3, kWidth + 2);
            w.y = std::clamp(w.y + static_cast<std::int32_t>(next(3)) - 1, -3, kHeight + 2);
        }
        // Every fifth turn is a strike under the same key, so strikes and sight reveals of one
        // unit mix in any order.
        const auto kind = turn % 5 == 0 ? RevealKind::Strike : RevealKind::Sight;
        plain.reveal(w.x, w.y, w.r, w.seers);
        walked.reveal_by(kind, key, w.x, w.y, w.r, w.seers);
        ASSERT_EQ(walked, plain) << "turn " << turn << ", unit " << key << " at " << w.x << ", "
                                 << w.y << ", radius " << int{w.r};
    }
}

TEST(Vision, RefreshCountdown) {
    for (const bool enhanced : {true, false}) {
        SCOPED_TRACE(enhanced);
        VisionGrid v = VisionGrid::create(4, 4);
        v.reveal(1, 1, 1, 1);
        // Copied before the refresh, because the refresh moves this state to previous_visible and
        // then darkens visible.
        const std::vector<std::uint8_t> seen = v.visible;
        const std::uint32_t before = v.generation;
        v.count_down_refresh(enhanced, true);  // the first tick refreshes
        EXPECT_TRUE(v.refresh_now);
        // The reload differs by rules, 100 under Enhanced and 101 under Classic, and the loop
        // below confirms it by counting calls up to the next refresh.
        EXPECT_EQ(v.refresh_countdown, enhanced ? 100u : 101u);
        EXPECT_EQ(v.previous_visible, seen);
        EXPECT_THAT(v.visible, Each(15));
        EXPECT_THAT(v.unseen_by, Each(0xff));
        EXPECT_EQ(v.explored[v.index(1, 1)], 0);  // explored keeps its bits
        EXPECT_EQ(v.generation, before + 1);
        int ticks = 0;
        // The body has to run before the test, since refresh_now is still set from the first
        // refresh; the next call must clear it, or the count would stop at 1.
        do {
            v.count_down_refresh(enhanced, true);
            ++ticks;
        } while (!v.refresh_now);
        EXPECT_EQ(ticks, enhanced ? 100 : 101);
    }
    VisionGrid zero = VisionGrid::create(1, 1);
    // A countdown already at 0 counts as due and must not run below zero.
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
    // With the fog off a refresh still copies visible to previous_visible, sets refresh_now and
    // raises the generation by 1; it only leaves out the darkening.
    EXPECT_EQ(v.previous_visible, seen.visible);
    EXPECT_EQ(v.generation, seen.generation + 1);
}

TEST(Vision, ShowExploredKeepsTheHashedGrid) {
    VisionGrid v = VisionGrid::create(4, 4);
    v.reveal(1, 1, 1, 1);
    // The refresh darkens visible and keeps explored, so the two differ before show_explored makes
    // them equal.
    v.count_down_refresh(true, true);
    const VisionGrid before = v;
    v.show_explored();
    EXPECT_EQ(v.visible, v.explored);
    EXPECT_EQ(v.unseen_by, before.unseen_by);
    EXPECT_EQ(v.generation, before.generation + 1);
}

TEST(Vision, FogPictures) {
    // Indexed by the mask of dark corners: 0, wholly lit, gives picture 0 and 15, wholly dark,
    // gives 16.
    const std::uint8_t pictures[16] = {0, 10, 11, 2, 12, 4, 15, 1, 13, 14, 6, 3, 8, 7, 9, 16};
    VisionGrid v = VisionGrid::create(16, 1);
    for (std::uint8_t c = 0; c < 16; ++c) {
        v.explored[c] = c;
        // The visible grid holds the opposite mask, so reading the wrong grid is noticed: at c = 3
        // layer 0 gives pictures[3] = 2 and layer 1 gives pictures[12] = 8.
        v.visible[c] = static_cast<std::uint8_t>(15 - c);
    }
    for (std::uint8_t c = 0; c < 16; ++c) {
        SCOPED_TRACE(int(c));
        EXPECT_EQ(v.state_at(0, c, 0), pictures[c]);
        EXPECT_EQ(v.state_at(1, c, 0), pictures[15 - c]);
    }
    // Tiles off the map look wholly dark, in either layer.
    EXPECT_EQ(v.state_at(0, -1, 0), 16);
    EXPECT_EQ(v.state_at(1, 16, 0), 16);
    EXPECT_EQ(v.state_at(1, 0, 1), 16);

    EXPECT_TRUE(v.is_unexplored(15, 0));
    // One lit corner is enough for a tile to count as explored.
    EXPECT_FALSE(v.is_unexplored(14, 0));
    EXPECT_TRUE(v.is_unexplored(-1, 0));
    EXPECT_TRUE(v.is_unexplored(0, 1));
}

TEST(Vision, ExploredRectangles) {
    VisionGrid v = VisionGrid::create(6, 4);
    // The three reveals light the blocks x 1-3, y 0-2, then x 3-5, y 1-3, then x 0-1, y 0-1 after
    // clipping. Tiles such as (4, 0) stay dark, which is why the whole-map case fails.
    v.reveal(2, 1, 1, 1);
    v.reveal(4, 2, 1, 1);
    v.reveal(0, 0, 1, 1);
    struct Case {
        const char* name;
        std::int32_t x, y, w, h;
        bool result;
    };
    // An empty rectangle holds no dark tile and passes, while one tile off the map fails the
    // rectangle. The huge case must be turned down without overflowing or walking through its
    // tiles.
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
    // x = 3 finds the seen tile as its left neighbour and x = 1 as its right one; from x = 4 it is
    // two tiles away and no longer counts.
    EXPECT_TRUE(tile_seen(v, all, 1, 3, 1));
    EXPECT_TRUE(tile_seen(v, all, 1, 1, 1));
    EXPECT_FALSE(tile_seen(v, all, 1, 4, 1));
    EXPECT_FALSE(tile_seen(v, all, 0, 2, 1));
    EXPECT_FALSE(tile_seen(v, {3, 0, 3, 3}, 1, 3, 1));  // (2, 1) lies outside the view
    EXPECT_TRUE(tile_seen(v, all, 8, 5, 2));            // observers see everything on the map
    // The bounds reach to x = -5 here, but the tiles -4 to -2 are off the grid, which even an
    // observer cannot see.
    EXPECT_FALSE(tile_seen(v, {-5, -5, 20, 20}, 8, -3, 1));
    EXPECT_FALSE(tile_seen(v, all, 8, 0, 3));
}

// ---- Through the world

using world::World;

constexpr std::uint8_t kScout = 0;      // sight set per case
constexpr std::uint8_t kFarSight = 18;  // sees 9 with the player's upgrade
constexpr std::uint8_t kFarm = 58;      // a 2 × 2 building of sight 4
constexpr std::uint8_t kTower = 64;     // lets its occupants look out, sight 6
constexpr std::uint8_t kHall = 65;      // does not

World make_world(bool enhanced = true) {
    std::vector<udta::UnitType> types(udta::kUnitTypeCount);
    for (const std::uint8_t t : {kScout, kFarSight}) {
        types[t].size_w = types[t].size_h = 1;
        types[t].flags = 0x01 | 0x100;  // a land unit that looks out of towers
        types[t].hit_points = 10;
    }
    types[kFarSight].sight = 5;
    for (const std::uint8_t t : {kFarm, kTower, kHall}) {
        types[t].size_w = types[t].size_h = 2;
        types[t].flags = 0x20;
        types[t].hit_points = 100;
    }
    types[kFarm].sight = 4;
    types[kTower].sight = 6;
    // Apart from the sight, this bit is all that sets kTower apart from kHall, and the test of
    // carried units depends on it.
    types[kTower].flags |= 0x400000;
    types[kHall].sight = 7;
    World w = World::with_tables(terrain::Terrain::blank(32, 32), types, nullptr, 0);
    // Slots 0 and 1 are then made persons, so slot 2 stays a computer player, which the test of
    // sight uses for a unit that reveals nothing.
    for (auto& p : w.players) p.owner_code = world::kComputer;
    w.players[0].owner_code = world::kPerson;
    w.players[1].owner_code = world::kPerson;
    w.rules.enhanced = enhanced;
    w.vision.viewer = 0;
    return w;
}

world::Unit& spawned(World& w, std::uint8_t type, std::uint8_t owner, std::int32_t x,
                     std::int32_t y) {
    const auto id = units::spawn_unit(w, type, owner, x, y, 0);
    EXPECT_TRUE(id.has_value());
    return *w.find_unit(*id);
}

// The tiles player p sees, row by row.
std::vector<Point> lit_for(const World& w, std::uint8_t p) {
    std::vector<Point> lit;
    // The loops match the 32 × 32 map of make_world and go row by row, the order of the sight
    // shapes, so the lists can be compared without sorting.
    for (std::int32_t y = 0; y < 32; ++y)
        for (std::int32_t x = 0; x < 32; ++x)
            if (((w.vision.unseen_by[w.vision.index(x, y)] >> p) & 1) == 0) lit.push_back({x, y});
    return lit;
}

// The tiles of the sight shape of radius r around a centre well inside the map.
std::vector<Point> shape_at(std::uint8_t r, Point centre) {
    std::vector<Point> tiles;
    // Nothing is clipped, so the centre must be at least the radius away from each edge; otherwise
    // the list would hold tiles that lit_for can never return.
    for (const SightEntry e : sight_shape(r)) tiles.push_back({centre.x + e.dx, centre.y + e.dy});
    return tiles;
}

TEST(WorldVision, SharedVisionUnderEnhancedRulesOnly) {
    for (const bool enhanced : {true, false}) {
        SCOPED_TRACE(enhanced);
        World w = make_world(enhanced);
        w.players[1].vision_mask = 0b0000'0011;  // player 1 shares its vision with player 0
        vision::reveal_around(w, 1, 10, 10, 2);
        EXPECT_EQ(w.vision.explored[w.vision.index(10, 10)], enhanced ? 0 : 15);
        EXPECT_EQ(w.vision.visible[w.vision.index(10, 10)], enhanced ? 0 : 15);
        EXPECT_EQ(w.vision.unseen_by[w.vision.index(10, 10)], enhanced ? 0xfc : 0xfd);
        // Under Enhanced rules the viewer, player 0, gets all 21 tiles of the radius 2 shape.
        // Under Classic rules the mask is ignored, only bit 1 of unseen_by clears and the viewer's
        // generation stays 0.
        EXPECT_EQ(w.vision.generation, enhanced ? 21u : 0u);
    }
    // A player that withdrew its own vision lights only its partners' grids.
    World w = make_world();
    w.players[1].vision_mask = 0b0000'0001;
    // Bit 1 here, with player 1 missing from its own mask, marks the withdrawal, so the reveal
    // reaches player 0 alone and leaves 0xfe.
    w.vision_bits = 0b0000'0010;
    vision::reveal_around(w, 1, 10, 10, 0);
    EXPECT_EQ(w.vision.unseen_by[w.vision.index(10, 10)], 0xfe);
    // Slots 8 and above reveal nothing; an observer's machine keeps its corner grids dark.
    vision::reveal_around(w, 9, 20, 20, 9);
    EXPECT_EQ(w.vision.unseen_by[w.vision.index(20, 20)], 0xff);
    World observed = make_world();
    observed.vision.viewer = 8;
    vision::reveal_around(observed, 0, 10, 10, 9);
    EXPECT_THAT(observed.vision.explored, Each(15));
    EXPECT_EQ(observed.vision.unseen_by[observed.vision.index(10, 10)], 0xfe);
}

TEST(WorldVision, UpdateVisionBySight) {
    struct Case {
        const char* name;
        std::uint8_t type;
        std::uint32_t sight;  // of kScout
        std::uint8_t owner;
        std::vector<Point> lit;
    };
    // The farm stands at (16, 16) and is 2 × 2, so its shape is centred on (17, 17). kFarSight has
    // a table sight of 5 and gets 9 only through the player's flag set below.
    const Case cases[] = {
        {"sight 12 reveals as 9", kScout, 12, 0, shape_at(9, {16, 16})},
        {"sight 0 reveals as 1", kScout, 0, 0, shape_at(1, {16, 16})},
        {"sight 3", kScout, 3, 0, shape_at(3, {16, 16})},
        {"a building's centre", kFarm, 0, 0, shape_at(4, {17, 17})},
        {"the far-sight upgrade", kFarSight, 0, 0, shape_at(9, {16, 16})},
        {"a computer's unit", kScout, 5, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = make_world();
        w.unit_types[kScout].sight = c.sight;
        w.players[0].derived.sight_flag_18 = true;
        const world::Unit& u = spawned(w, c.type, c.owner, 16, 16);
        vision::update_vision(w, *w.unit_index(u.id));
        EXPECT_EQ(lit_for(w, c.owner), c.lit);
    }
}

TEST(WorldVision, UpdateVisionOfSitesRemovedAndCarriedUnits) {
    World w = make_world();
    world::Unit& site = spawned(w, kHall, 0, 4, 4);
    // With a construction job the hall reveals by 3 instead of its table sight of 7.
    site.construction = world::ConstructionJob{};
    vision::update_vision(w, *w.unit_index(site.id));
    EXPECT_EQ(lit_for(w, 0), shape_at(3, {5, 5}));  // a site sees 3

    World gone = make_world();
    world::Unit& removed = spawned(gone, kHall, 0, 4, 4);
    removed.anim_stage = world::Unit::kRemoved;
    vision::update_vision(gone, *gone.unit_index(removed.id));
    EXPECT_TRUE(lit_for(gone, 0).empty());

    // A unit inside a tower looks out with the tower's sight from the tower's centre; inside
    // a hall it sees nothing.
    for (const std::uint8_t container : {kTower, kHall}) {
        SCOPED_TRACE(int(container));
        World t = make_world();
        const std::uint32_t tower = spawned(t, container, 0, 20, 20).id;
        world::Unit& guard = spawned(t, kScout, 0, 2, 2);
        guard.inside = true;
        // The order holds the id of the container, and through it the guard's view comes from
        // there: the 2 × 2 tower at (20, 20) gives the centre (21, 21), far from the guard's own
        // (2, 2).
        guard.order = world::Order::of_optional_unit(world::OrderKind::InsideBuilding, tower);
        vision::update_vision(t, *t.unit_index(guard.id));
        EXPECT_EQ(lit_for(t, 0),
                  container == kTower ? shape_at(6, {21, 21}) : std::vector<Point>{});
    }
}

TEST(WorldVision, TheFogSwitch) {
    World w = make_world();
    vision::reveal_around(w, 0, 5, 5, 1);
    // A refresh with the fog on leaves the tile explored but no longer visible, the state in which
    // switching the fog off makes a difference.
    w.vision.count_down_refresh(true, w.fog_of_war);  // the tile is left again
    const VisionGrid before = w.vision;
    EXPECT_EQ(before.visible[before.index(5, 5)], 15);

    EXPECT_TRUE(vision::set_fog_of_war(w, false));
    EXPECT_EQ(w.vision.visible, w.vision.explored);
    EXPECT_EQ(w.vision.unseen_by, before.unseen_by);
    EXPECT_EQ(w.vision.generation, before.generation + 1);
    EXPECT_FALSE(vision::set_fog_of_war(w, false));  // already off: nothing more
    EXPECT_EQ(w.vision.generation, before.generation + 1);
    // The return value is the setting before the call, so switching on gives false. visible keeps
    // showing the explored tiles until a refresh darkens it.
    EXPECT_FALSE(vision::set_fog_of_war(w, true));  // on again: nothing until the next refresh
    EXPECT_EQ(w.vision.visible, w.vision.explored);
    EXPECT_TRUE(w.fog_of_war);
}

TEST(WorldVision, VisibleTarget) {
    World w = make_world();
    world::Unit& seen = spawned(w, kScout, 1, 3, 3);
    // Bit 2 alone is set, so player 2 may aim at the unit and player 3 may not.
    seen.seen_by = 0b0000'0100;
    const std::uint32_t id = seen.id;
    world::Unit& dying = spawned(w, kScout, 1, 5, 3);
    dying.dying = true;
    world::Unit& carried = spawned(w, kScout, 1, 7, 3);
    carried.inside = true;
    const std::uint32_t dying_id = dying.id;
    const std::uint32_t carried_id = carried.id;

    EXPECT_EQ(vision::visible_target(w, id, 2), id);
    EXPECT_EQ(vision::visible_target(w, id, 3), std::nullopt);
    EXPECT_EQ(vision::visible_target(w, id, 9), id);  // an observer, Enhanced: anyone sees it
    EXPECT_EQ(vision::visible_target(w, std::nullopt, 2), std::nullopt);
    EXPECT_EQ(vision::visible_target(w, id + 100, 2), std::nullopt);
    EXPECT_EQ(vision::visible_target(w, dying_id, 0), std::nullopt);
    EXPECT_EQ(vision::visible_target(w, carried_id, 0), std::nullopt);
    w.rules.enhanced = false;
    // For slots 8 and above, Enhanced rules ask only whether seen_by is not zero; Classic rules
    // give no target at all. With seen_by cleared, Enhanced gives none either.
    EXPECT_EQ(vision::visible_target(w, id, 9), std::nullopt);
    w.find_unit(id)->seen_by = 0;
    w.rules.enhanced = true;
    EXPECT_EQ(vision::visible_target(w, id, 9), std::nullopt);
}

TEST(WorldVision, RectExploredForTheCursor) {
    World w = make_world();
    // Row 4 is lit from x = 2 to x = 8, so the 3 × 3 rectangle passes and the one 9 tiles wide,
    // reaching x = 12, fails.
    vision::reveal_around(w, 0, 5, 5, 3);
    EXPECT_TRUE(rect_explored(w, 4, 4, 3, 3));
    EXPECT_FALSE(rect_explored(w, 4, 4, 9, 1));
    EXPECT_FALSE(rect_explored(w, -1, 4, 2, 2));
    // A width of 0 leaves no tile to test, so the answer is true although this corner of the map
    // is dark.
    EXPECT_TRUE(rect_explored(w, 30, 30, 0, 5));
    w.cheat_switches[1] = true;  // the reveal-map cheat
    // The switch is enough by itself: even a rectangle that reaches off the map passes.
    EXPECT_TRUE(rect_explored(w, -1, -1, 40, 40));
}

}  // namespace
}  // namespace kh::vision

/*
 * Checks the minimap through tables of cases and short runs of its timer. The terrain and picture
 * tests need no game: hand_tileset gives pixels whose bytes tell which minitile they came from,
 * Inputs holds the per-tile layers, state_for the map width, and build paints them into a state
 * that `at` reads back. The later tests start a game, edit its units, vision or view in place,
 * then call the tick or the HUD's unit lookup. Where they need a fresh picture they set the
 * countdown to 0 first, since edits show only after the next build. The last test saves a picture
 * to be looked at.
 */
#include "client/game/minimap.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/game/game_state.h"
#include "client/game/hud_draw.h"
#include "client/game/hud_frame.h"
#include "client/game/started_game.h"
#include "testkit/game_data.h"
#include "testkit/png.h"

namespace kh::minimap {
namespace {

using Tile = std::array<std::int32_t, 2>;

// The minimap's corner is taken off a point before it is scaled, and a point outside the square is
// held to the nearest tile of the map. Pixel 100 on 96 tiles gives 100 × 96 / 128 = 75.
TEST(MinimapPoints, TilesAndViewOrigins) {
    struct Case {
        std::string what;
        // A closure, so that calls of two functions with different parameters fit one table and
        // run inside the loop, beside the message that names the case.
        std::function<Tile()> got;
        Tile want;
    };
    // Half the view is taken off in minimap pixels, before the change to tiles: on 64 tiles a
    // 15-tile view is 30 pixels wide, so 64 − 15 = 49, and 49 / 2 gives column 24. In the last
    // case the huge width holds the column at 0, while the height of −7 halves to −3 and moves the
    // row from 10 to 13.
    const std::vector<Case> cases{
        {"left of and above the minimap", [] { return point_to_tile(32, 3, -40); }, {0, 0}},
        {"right of and below it: the last tile",
         [] { return point_to_tile(32, 900, 154); },
         {31, 31}},
        {"its last pixel on 64 tiles",
         [] { return point_to_tile(64, 24 + 127, 26 + 127); },
         {63, 63}},
        {"pixel 100 of a 96-tile map", [] { return point_to_tile(96, 124, 126); }, {75, 75}},
        {"a 128-tile map one to one", [] { return point_to_tile(128, 24 + 77, 26 + 5); }, {77, 5}},
        {"another size past its edge stays on the map",
         [] { return point_to_tile(50, 150, 150); },
         {49, 49}},
        {"the centre of a 64-tile map, 15 × 11 view",
         [] { return view_origin(64, 24 + 64, 26 + 64, 15, 11, 1000, 1000); },
         {24, 26}},
        {"the same held to the largest origin",
         [] { return view_origin(64, 24 + 64, 26 + 64, 15, 11, 20, 25); },
         {20, 25}},
        {"a negative largest counts as 0",
         [] { return view_origin(64, 24 + 64, 26 + 64, 15, 11, -5, -1); },
         {0, 0}},
        {"a 32-tile map's half view is 2w",
         [] { return view_origin(32, 24 + 64, 26 + 64, 4, 4, 99, 99); },
         {14, 14}},
        {"a 96-tile map's half view rounds up",
         [] { return view_origin(96, 24 + 64, 26 + 64, 15, 11, 99, 99); },
         {40, 42}},  // halves 10 and 7: pixels 54 and 57
        {"a view larger than the map from the corner",
         [] { return view_origin(128, 24 + 10, 26 + 10, 1 << 30, -7, 99, 99); },
         {0, 13}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got(), c.want) << c.what;
}

// On 96 tiles the tiles take 2, 1 and 1 pixels in turn: pixels 0 and 1 give tile 0, pixel 2 gives
// 2 × 96 / 128 = 1, pixel 3 gives tile 2 and pixel 4 tile 3. The sub-cell counts the pixels of one
// tile from 0, so it runs 0, 1 on 64 tiles and 0 to 3 on 32.
TEST(MinimapTerrain, TheTileTableSpreadsTheTilesOverThe128Pixels) {
    for (const std::uint32_t size : {32u, 64u, 96u, 128u, 50u}) {
        const auto table = tile_table(size);
        std::uint32_t first = 0;  // the first pixel of the current tile
        for (std::uint32_t k = 0; k < kSide; ++k) {
            const std::uint32_t tile = k * size / kSide;
            // Pixel 0 has no entry before it, so it is tested first; after that a change from the
            // previous entry's tile starts a new count.
            if (k == 0 || tile != table[k - 1].first) first = k;
            EXPECT_EQ(table[k].first, tile) << size << " pixel " << k;
            EXPECT_EQ(table[k].second, std::min<std::uint32_t>(k - first, 3)) << size << " " << k;
        }
    }
    EXPECT_EQ(tile_table(0), tile_table(1)) << "a size of 0 counts as 1";
}

// A tileset of two megatiles over 17 minitiles whose sampled byte (row 6, column 7) is
// 100 + the minitile number. Megatile 0 uses minitiles 0-15 with every flip bit pattern;
// megatile 1 names minitile 99, past the pixels.
tileset::Tileset hand_tileset() {
    // A minitile is 64 bytes in rows of 8, so its sampled byte is 6 × 8 + 7 = 55. Every other byte
    // is 7, so a colour read from the wrong place cannot pass for a minitile's number.
    tileset::Tileset t;
    t.minitiles.assign(17 * 64, 7);
    for (std::size_t m = 0; m < 17; ++m)
        t.minitiles[m * 64 + 55] = static_cast<std::uint8_t>(100 + m);
    tileset::Megatile mt{};
    // The minitile number sits above two flip bits: entry 5 is 5 × 4 + 1 = 21, minitile 5 with
    // flip bits 1.
    for (std::uint16_t i = 0; i < 16; ++i) mt[i] = static_cast<std::uint16_t>(i * 4 + i % 4);
    t.megatiles.push_back(mt);
    tileset::Megatile past{};
    past.fill(99 * 4);
    t.megatiles.push_back(past);
    for (std::size_t i = 0; i < 256; ++i)
        t.palette[i * 3] = t.palette[i * 3 + 1] = static_cast<std::uint8_t>(i);
    return t;
}

// A map of `size` × `size` tiles of megatile 0, the whole of it explored and in sight.
struct Inputs {
    explicit Inputs(std::uint32_t side) : size(side) {}
    // Must stay above the vectors: members are initialised in the order they are declared, and the
    // vectors take their lengths from this one.
    std::uint32_t size;
    std::vector<std::uint16_t> megatiles = std::vector<std::uint16_t>(size * size, 0);
    std::vector<std::uint8_t> unexplored = std::vector<std::uint8_t>(size * size, 0);
    std::vector<std::uint8_t> not_visible = std::vector<std::uint8_t>(size * size, 0);
    std::vector<MinimapItem> items;
    MinimapInputs in;
    // Points the spans at the vectors as they are now. Call it after the last change to a vector,
    // because a resize can move the storage and leave an older span dangling. It also sets the map
    // height back to the full side, but leaves the view, the viewer and the flags as they were.
    MinimapInputs& get() {
        in.megatiles = megatiles;
        in.map_height = size;
        in.unexplored = unexplored;
        in.not_visible = not_visible;
        in.items = items;
        return in;
    }
};

// The map width reaches build through the state and not through MinimapInputs, so it has to be set
// before the first build.
MinimapState state_for(std::uint32_t size) {
    MinimapState s;
    s.map_size = size;
    return s;
}

// Both coordinates must be below 128; the index is not checked.
std::uint8_t at(const MinimapState& s, std::uint32_t x, std::uint32_t y) {
    return s.picture[y * kSide + x];
}

// On 32 tiles each tile covers 4 × 4 pixels, one for each of its 16 minitiles, so a whole megatile
// can be read back. The view gets no size, which keeps the outline off the colours being compared.
TEST(MinimapTerrain, AMegatileShowsItsSixteenMinitilesAndNothingPastTheTileset) {
    const tileset::Tileset t = hand_tileset();
    Inputs in{32};
    in.megatiles[1] = 1;           // tile (1, 0): minitiles past the pixels
    in.megatiles[2] = 7;           // tile (2, 0): past the tileset
    in.megatiles.resize(32 * 31);  // the last row lies past the grid
    MinimapState s = state_for(32);
    in.get().view = {0, 0, 0, 0};
    build(s, t, in.get());
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(at(s, x, y), 100 + y * 4 + x) << "flip bits play no part: " << x << "," << y;
            EXPECT_EQ(at(s, 4 + x, y), 0) << "a minitile past the pixels";
            EXPECT_EQ(at(s, 8 + x, y), 0) << "a megatile past the tileset";
            EXPECT_EQ(at(s, x, 124 + y), 0) << "a tile past the megatile grid";
        }
    EXPECT_EQ(at(s, 12, 0), 100);
    EXPECT_EQ(s.built_width, 32u);
    ASSERT_TRUE(s.cells);
    // At 4 pixels a tile, pixel (9, 5) falls in column 2 of row 1, which is tile 32 + 2 = 34.
    EXPECT_EQ((*s.cells)[128 * 5 + 9], (Cell{true, 32 * 1 + 2}));
}

TEST(MinimapTerrain, PartOfTheSquareLiesOffAMapLowerThanWide) {
    const tileset::Tileset t = hand_tileset();
    Inputs in{64};
    // The height is lowered after get(), and the test then passes in.in, since a second get()
    // would put 64 back. The layers still hold 64 rows, so it is the height alone that takes tiles
    // off the map: 40 rows at 2 pixels each leave 80 pixel rows on it.
    in.get().map_height = 40;
    MinimapState s = state_for(64);
    build(s, t, in.in);
    for (std::uint32_t y = 0; y < kSide; ++y) {
        const bool on = y < 80;
        EXPECT_EQ((*s.cells)[y * kSide + 3].on_map, on) << y;
        EXPECT_EQ(at(s, 3, y) != 0, on) << y;
    }
}

// The cases read pixels at the scale of their map: 4 pixels a tile on 32 tiles, 2 on 64, 4 for 3
// tiles on 96 and 1 on 128. Megatile 0 gives colours 100 to 115, so where terrain is shown a 0
// means that the ground was hidden or painted over in black.
TEST(MinimapBuild, WhatThePictureShows) {
    const tileset::Tileset t = hand_tileset();
    struct Case {
        std::string what;
        std::uint32_t size;
        std::function<void(Inputs&)> set;
        std::function<void(const MinimapState&, const std::vector<bool>&)> check;
    };
    const MinimapItem foot{10, 10, 1, 1, 2, 3, 0};
    const std::vector<Case> cases{
        {"terrain shown off: units and outline on black", 64,
         [&](Inputs& in) {
             in.items = {foot};
             in.in.terrain_shown = false;
             // At 2 pixels a tile this is 20 × 10 pixels from (40, 60), so the outline runs along
             // columns 40 and 59 and rows 60 and 69.
             in.in.view = {20, 30, 10, 5};
         },
         [](const MinimapState& s, const std::vector<bool>&) {
             for (std::uint32_t y = 0; y < kSide; ++y)
                 for (std::uint32_t x = 0; x < kSide; ++x) {
                     const bool unit = x >= 20 && x < 22 && y >= 20 && y < 22;
                     const bool outline = ((y == 60 || y == 69) && x >= 40 && x < 60) ||
                                          ((x == 40 || x == 59) && y >= 60 && y < 70);
                     const std::uint8_t want = unit ? 220 : outline ? 246 : 0;
                     ASSERT_EQ(at(s, x, y), want) << x << "," << y;
                 }
         }},
        {"unwatched ground in stripes, unexplored ground black", 128,
         [](Inputs& in) {
             // All four corners out of sight: such ground keeps its even columns and loses the odd
             // ones. One tile is one pixel here, so tile (4, 0) darkens pixel 4 of row 0 alone,
             // and two of its four corner bits are enough to do it.
             std::fill(in.not_visible.begin(), in.not_visible.end(), 15);
             in.unexplored[4] = 3;  // tile (4, 0)
         },
         [](const MinimapState& s, const std::vector<bool>&) {
             for (std::uint32_t x = 0; x < 12; ++x) {
                 EXPECT_EQ(at(s, x, 0) != 0, x % 2 == 0 && x != 4) << x;
                 EXPECT_EQ(at(s, x, 1) != 0, x % 2 == 0) << x;
             }
         }},
        {"short vision layers show nothing past their end", 64,
         [](Inputs& in) {
             // Tiles past the end of a layer count as dark. Tile 0 is still explored but no longer
             // in sight, so pixel 0 shows and pixel 1 falls in a stripe; pixel 40 is in an even
             // column, but its tile 20 is past the ten entries and stays black.
             in.unexplored.resize(10);
             in.not_visible.clear();
         },
         [](const MinimapState& s, const std::vector<bool>&) {
             EXPECT_NE(at(s, 0, 0), 0);
             EXPECT_EQ(at(s, 1, 0), 0);
             EXPECT_EQ(at(s, 40, 0), 0);
         }},
        {"show-all shows the whole map", 64,
         [](Inputs& in) {
             // Every tile is unexplored, so the picture would be black without the flag set next.
             std::fill(in.unexplored.begin(), in.unexplored.end(), 15);
             in.in.show_all = true;
         },
         [](const MinimapState& s, const std::vector<bool>&) {
             EXPECT_NE(at(s, 1, 1), 0);
             EXPECT_NE(at(s, 127, 127), 0);
         }},
        {"types 93 and 57, attacked, own and others' colours", 128,
         [&](Inputs& in) {
             in.in.viewer = 2;
             // One item for each rule of colour, spaced ten pixels apart so that none covers
             // another. The returned marks follow the order of this list, and only the third item,
             // attacked and not of type 57, is reported as drawn attacked.
             in.items = {{0, 0, 1, 1, 93, 4, 0}, {10, 0, 1, 1, 57, 4, 1}, {20, 0, 1, 1, 2, 4, 1},
                         {30, 0, 1, 1, 2, 2, 0}, {40, 0, 1, 1, 2, 1, 0},  {50, 0, 1, 1, 2, 9, 0},
                         {60, 0, 1, 1, 2, 7, 0}};
         },
         [](const MinimapState& s, const std::vector<bool>& attacked) {
             // The terrain is on and would give 100 here, so the 0 shows that type 93 is painted
             // in colour 0 and not left out.
             EXPECT_EQ(at(s, 0, 0), 0);
             EXPECT_EQ(at(s, 10, 0), 247) << "a mine is never drawn attacked";
             EXPECT_EQ(at(s, 20, 0), 3);
             EXPECT_EQ(at(s, 30, 0), 250);
             EXPECT_EQ(at(s, 40, 0), 1);
             EXPECT_EQ(at(s, 50, 0), 251);
             EXPECT_EQ(at(s, 60, 0), 2);
             EXPECT_EQ(attacked,
                       (std::vector<bool>{false, false, true, false, false, false, false}));
         }},
        {"own colour off", 128,
         [](Inputs& in) {
             in.in.viewer = 2;
             in.in.own_colour_off = 1;
             in.items = {{30, 0, 1, 1, 2, 2, 0}};
         },
         [](const MinimapState& s, const std::vector<bool>&) { EXPECT_EQ(at(s, 30, 0), 216); }},
        {"sizes: 1 tile on 128 is 2 pixels, 4 tiles 4, on 96 a tile 2 and 3 tiles 4", 128,
         [](Inputs& in) {
             in.in.terrain_shown = false;
             // No side is drawn shorter than 2 pixels: the first item covers pixels 10 and 11 both
             // ways, the second columns 20 to 23 and rows 20 to 22.
             in.items = {{10, 10, 1, 1, 2, 0, 0}, {20, 20, 4, 3, 2, 0, 0}};
         },
         [](const MinimapState& s, const std::vector<bool>&) {
             EXPECT_EQ(at(s, 11, 11), 208);
             EXPECT_EQ(at(s, 12, 10), 0);
             EXPECT_EQ(at(s, 23, 22), 208);
             EXPECT_EQ(at(s, 24, 20), 0);
             EXPECT_EQ(at(s, 20, 23), 0);
         }},
        {"on 96 tiles", 96,
         [](Inputs& in) {
             in.in.terrain_shown = false;
             // Scaled by 4/3 the corner is (4, 8). Three tiles of width give 4 pixels, columns 4
             // to 7, and the single tile of height is raised to 2, rows 8 and 9.
             in.items = {{3, 6, 3, 1, 2, 0, 0}};
             in.in.view = {30, 0, 15, 11};
         },
         [](const MinimapState& s, const std::vector<bool>&) {
             EXPECT_EQ(at(s, 4, 8), 208);
             EXPECT_EQ(at(s, 7, 9), 208);
             EXPECT_EQ(at(s, 8, 8), 0);
             EXPECT_EQ(at(s, 4, 10), 0);
             EXPECT_EQ(at(s, 40, 0), 246);
             EXPECT_EQ(at(s, 40 + 20, 0), 246) << "width (4 * 15 + 3) / 3 = 21";
             EXPECT_EQ(at(s, 40 + 21, 0), 0);
             EXPECT_EQ(at(s, 40, 14), 246) << "height (4 * 11 + 3) / 3 = 15";
             EXPECT_EQ(at(s, 40, 15), 0);
             EXPECT_EQ(at(s, 41, 1), 0);
         }},
        {"player 0 on top; items and outlines off the picture are clipped", 32,
         [](Inputs& in) {
             in.in.terrain_shown = false;
             // At 4 pixels a tile this covers pixels 20 to 27, and player 0's item covers 24 to 27
             // of them and wins there. The third item starts at pixel −12 and row 120 and keeps
             // only its part inside the square; the last two lie wholly outside it.
             in.items = {{5, 5, 2, 2, 2, 3, 0},
                         {6, 6, 1, 1, 2, 0, 0},
                         {-3, 30, 8, 8, 2, 1, 0},
                         {40, 40, 2, 2, 2, 1, 0},
                         {2147483, -2147483, 255, 255, 2, 1, 0}};
             // The outline starts at pixel 112 and would be 40 pixels long, so its top and left
             // sides are cut at the picture's edge while its inside stays empty.
             in.in.view = {28, 28, 10, 10};
         },
         [](const MinimapState& s, const std::vector<bool>&) {
             EXPECT_EQ(at(s, 20, 20), 220);
             EXPECT_EQ(at(s, 24, 24), 208);
             EXPECT_EQ(at(s, 27, 27), 208);
             EXPECT_EQ(at(s, 0, 127), 1);
             EXPECT_EQ(at(s, 112, 112), 246);
             EXPECT_EQ(at(s, 127, 112), 246);
             EXPECT_EQ(at(s, 112, 127), 246);
             EXPECT_EQ(at(s, 113, 113), 0);
             EXPECT_EQ(s.picture.size(), kPixels);
         }},
        {"a view of no width has no outline", 64,
         [](Inputs& in) {
             in.in.terrain_shown = false;
             in.in.view = {5, 5, 0, 9};
         },
         [](const MinimapState& s, const std::vector<bool>&) {
             EXPECT_EQ(static_cast<std::size_t>(std::count(s.picture.begin(), s.picture.end(), 0)),
                       kPixels);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Inputs in{c.size};
        in.in.viewer = 8;  // nobody's units in the viewer's colour
        // Runs after the default viewer is set, so that a case can name another, and before get(),
        // because some cases resize the layers.
        c.set(in);
        MinimapState s = state_for(c.size);
        const std::vector<bool> attacked = build(s, t, in.get());
        EXPECT_EQ(attacked.size(), in.items.size());
        c.check(s, attacked);
    }
}

// The sampled byte of minitile 0 changes before each build, so pixel (0, 0) equals 10 + b only if
// that build read the tileset again; otherwise it keeps an older value. The extra recomputations
// at 8 and 9 do not shift the rhythm: the next regular one is still 12, not 15.
TEST(MinimapBuild, TheTerrainColoursAreRecomputedEverySixthBuildAndWithShowAll) {
    tileset::Tileset t = hand_tileset();
    Inputs in{64};
    MinimapState s = state_for(64);
    std::vector<std::uint32_t> recomputed;
    for (std::uint32_t b = 0; b < 14; ++b) {
        t.minitiles[55] = static_cast<std::uint8_t>(10 + b);  // minitile 0: pixel (0, 0)
        in.in.show_all = b == 8;
        build(s, t, in.get());
        if (at(s, 0, 0) == 10 + b) recomputed.push_back(b);
    }
    EXPECT_EQ(recomputed, (std::vector<std::uint32_t>{0, 6, 8, 9, 12}))
        << "show-all switched on at 8 and off at 9";
    EXPECT_EQ(s.builds, 14u);
}

// ---- Over a started game ------------------------------------------------------------------

struct Game {
    // The accessors below dereference this unchecked, so each test asserts it before using them.
    std::unique_ptr<core::Core> core = testing::started_game(testkit::kSmallMapName);
    world::World& world() { return core->game->world; }
    MinimapState& state() { return *core->minimap; }
    const tileset::Tileset& tiles() { return core->terrain->tileset; }
    bool tick(TileRect view = {0, 0, 10, 8}) {
        return minimap::tick(state(), world(), tiles(), view, true);
    }
    // The first unit of the viewer that is of the wanted kind and not inside another. ADD_FAILURE
    // does not leave the function, so some reference must still be returned, and the test goes on
    // with the first unit of the world.
    world::Unit& own(bool building) {
        for (world::Unit& u : world().units)
            if (u.owner == world().viewer() && u.is_building == building && !u.inside) return u;
        ADD_FAILURE() << "no unit";
        return *world().units.begin();
    }
    // Reads the unit's top-left pixel. The factor 2 holds for a map of 64 tiles, the size that the
    // first tick test asserts for this game.
    std::uint8_t at_unit(const world::Unit& u) {
        return at(state(), static_cast<std::uint32_t>(u.tile.x * 2),
                  static_cast<std::uint32_t>(u.tile.y * 2));
    }
};

// The countdown starts at 1, so the first tick brings it to 0, builds and sets it to 40. A changed
// view can only shorten the wait.
TEST(MinimapTick, TheCountdownAndTheMovedView) {
    Game g;
    ASSERT_TRUE(g.core);
    EXPECT_EQ(g.state().map_size, 64u);
    EXPECT_EQ(g.state().countdown, 1u) << "game start";
    EXPECT_TRUE(g.tick()) << "the first game step builds";
    EXPECT_EQ(g.state().countdown, 40u);
    EXPECT_EQ(g.state().builds, 1u);

    // The tick that sees the move cuts 30 down to 4 and does not build. The next three count 3, 2,
    // 1, and the fourth reaches 0.
    g.state().countdown = 30;
    EXPECT_FALSE(g.tick({3, 0, 10, 8}));
    EXPECT_EQ(g.state().countdown, 4u);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(g.tick({3, 0, 10, 8})) << i;
    EXPECT_TRUE(g.tick({3, 0, 10, 8})) << "4 steps after the move";
    EXPECT_EQ(g.state().last_x, 3);

    // With 3 left, the move must not raise the countdown to 4, so it simply goes on to 2, then 1,
    // and builds on the third tick.
    g.state().countdown = 3;
    EXPECT_FALSE(g.tick({9, 9, 10, 8}));
    EXPECT_EQ(g.state().countdown, 2u) << "too close to the next build to hurry it";
    EXPECT_FALSE(g.tick({9, 9, 10, 8}));
    EXPECT_TRUE(g.tick({9, 9, 10, 8}));

    // A fresh state has its last view at (0, 0), so (5, 5) looks like a move; only the fact that
    // nothing has been built yet keeps the countdown on its ordinary course from 30 to 29.
    MinimapState fresh;
    fresh.countdown = 30;
    EXPECT_FALSE(minimap::tick(fresh, g.world(), g.tiles(), {5, 5, 1, 1}, true));
    EXPECT_EQ(fresh.countdown, 29u) << "never built: a moved view does not hurry it";
}

TEST(MinimapTick, AnAttackedUnitShowsInColourThreeInOneBuild) {
    Game g;
    ASSERT_TRUE(g.core);
    world::Unit& u = g.own(false);
    // Seen by every player and hidden from none, so the fog cannot keep the unit out of the
    // picture whoever is viewing.
    u.seen_by = 0xff, u.hidden_from = 0;
    ASSERT_TRUE(g.tick());
    EXPECT_EQ(g.at_unit(u), 250);
    u.hit_mark = true;
    // A countdown of 0 counts as due, so the tick builds at once and does not wrap below zero.
    g.state().countdown = 0;
    ASSERT_TRUE(g.tick());
    EXPECT_EQ(g.at_unit(u), 3);
    EXPECT_FALSE(u.hit_mark) << "cleared once drawn";
    g.state().countdown = 0;
    ASSERT_TRUE(g.tick());
    EXPECT_EQ(g.at_unit(u), 250);
}

TEST(MinimapTick, RemembersRuinsUnlessShowAll) {
    Game g;
    ASSERT_TRUE(g.core);
    // Forces a build before reading, so each call sees the edits made since the last one. At 2
    // pixels a tile, (41, 43) is the lower right pixel of tile (20, 21), where the ruin below
    // starts.
    const auto pixel = [&] {
        g.state().countdown = 0;
        EXPECT_TRUE(g.tick());
        return at(g.state(), 41, 43);
    };
    g.world().view.show_all = 1;
    const std::uint8_t without = pixel();
    // If the spot already had the ruin's colour, the last check would pass without any ruin being
    // drawn.
    ASSERT_NE(without, 247);
    g.world().view.fog_mark_slots[3] = world::RememberedRuin{57, 4, {20, 21}, 3, 3, 57, {}};
    EXPECT_EQ(pixel(), without) << "show-all shows no remembered ruins";
    g.world().view.show_all = 0;
    EXPECT_EQ(pixel(), 247);
}

TEST(MinimapPings, BlinkAndMarks) {
    std::vector<game::MapPing> pings{{30, 60, 100, 1}, {95, 0, 104, 9}};
    struct Case {
        std::uint32_t tick;
        std::size_t shown;
    };
    // A ping shows for the first 8 ticks of its 16. At 108 the first is 8 old and gone while the
    // second is 4 old and shown; at 112 they are 12 and 8, so neither shows; at 116 the first is
    // 16 old and starts again. Tick 50 lies before both were made, and both are shown.
    for (const Case c : {Case{100, 2}, Case{107, 2}, Case{108, 1}, Case{111, 1}, Case{112, 0},
                         Case{115, 0}, Case{116, 1}, Case{124, 1}, Case{50, 2}}) {
        const std::vector<game::MapPing> v = visible_pings(pings, c.tick);
        EXPECT_EQ(v.size(), c.shown) << "tick " << c.tick;
        if (c.tick == 108 && !v.empty()) {
            EXPECT_EQ(v[0].cycle, 104u) << "age 4";
        }
    }
    // Scaled by 128 / 96: 30 becomes 40, 60 becomes 80, and 95 gives 126.67, rounded down to 126.
    EXPECT_EQ(ping_marks(pings, 96), (std::vector<PingMark>{{40, 80, 1}, {126, 0, 251}}));
    // Marks are not clipped to the square: 60 tiles at 4 pixels each give row 240.
    EXPECT_EQ(ping_marks(pings, 32)[0], (PingMark{120, 240, 1}));
}

// ---- The lookup of the units the minimap shows -----------------------------------------------

TEST(HudUnitLookup, WhichUnitsTheMinimapMayMark) {
    struct Case {
        std::string what;
        std::function<void(world::World&, world::Unit&)> set;
        std::uint8_t viewer;
        bool found;
    };
    // The base state is a unit seen by all and hidden from none, and each case takes away or adds
    // one thing. The masks hold one bit per player: 0xfe clears only player 0, 0x20 is player 5
    // alone. Viewers 8 and 9 have no bit in them and so stand for onlookers.
    const std::vector<Case> cases{
        {"the viewer's own unit", [](world::World&, world::Unit&) {}, 0, true},
        {"dying", [](world::World&, world::Unit& u) { u.dying = true; }, 0, false},
        {"remains", [](world::World&, world::Unit& u) { u.remains_stage = true; }, 0, false},
        {"hidden inside", [](world::World&, world::Unit& u) { u.inside = true; }, 0, false},
        {"not seen by the viewer", [](world::World&, world::Unit& u) { u.seen_by = 0xfe; }, 0,
         false},
        {"remembered only", [](world::World&, world::Unit& u) { u.hidden_from = 1; }, 0, false},
        {"remembered only with show-all",
         [](world::World& w, world::Unit& u) {
             u.hidden_from = 1;
             w.view.show_all = 1;
         },
         0, true},
        {"an onlooker, Classic rules, seen by none",
         [](world::World& w, world::Unit& u) {
             w.rules.enhanced = false;
             u.seen_by = 0;
             u.hidden_from = 0xff;
         },
         8, true},
        {"an onlooker, Enhanced rules, seen by none",
         [](world::World& w, world::Unit& u) {
             w.rules.enhanced = true;
             u.seen_by = 0;
         },
         8, false},
        {"an onlooker, Enhanced rules, seen by player 5",
         [](world::World& w, world::Unit& u) {
             w.rules.enhanced = true;
             u.seen_by = 0x20;
         },
         9, true},
    };
    for (const Case& c : cases) {
        // A new game for each case, because the edits would carry over to the next.
        Game g;
        ASSERT_TRUE(g.core);
        world::World& w = g.world();
        world::Unit& u = g.own(false);
        u.seen_by = 0xff;
        u.hidden_from = 0;
        c.set(w, u);
        // Changed only after the unit has been chosen among the player's own. The lookup is then
        // asked with the unit's real owner, so the answer depends on the viewer's rights and not
        // on a wrong owner.
        w.vision.viewer = c.viewer;
        EXPECT_EQ(hud::unit_lookup(w, u.owner, u.key), c.found ? &u : nullptr) << c.what;
    }
}

TEST(HudUnitLookup, KeysOwnersAndRememberedBuildings) {
    Game g;
    ASSERT_TRUE(g.core);
    world::World& w = g.world();
    w.view.show_all = 0;
    world::Unit& u = g.own(false);
    u.seen_by = 0xff, u.hidden_from = 0;
    EXPECT_NE(u.key, u.id) << "the fixture's keys and ids differ";
    EXPECT_EQ(hud::unit_lookup(w, u.owner, u.key), &u) << "found by its key";
    // The id is cut to the 16 bits of a key and may by chance equal the key of another unit of
    // this owner, so a null is not demanded, only that a hit has that key.
    const world::Unit* by_id = hud::unit_lookup(w, u.owner, static_cast<std::uint16_t>(u.id));
    EXPECT_TRUE(by_id == nullptr || by_id->key == static_cast<std::uint16_t>(u.id))
        << "an id read as a key names another unit's key or none";
    EXPECT_EQ(hud::unit_lookup(w, static_cast<std::uint8_t>(u.owner + 1), u.key), nullptr)
        << "another owner's key";

    world::Unit& hall = g.own(true);
    hall.seen_by = 0xff, hall.hidden_from = 0;
    // Being in sight is not enough for a building: without a remembered look the lookup finds
    // nothing unless the cheat bit or show-all is on. The steps below switch these on one at a
    // time, each set back before the next.
    hall.fog_look.reset();
    EXPECT_EQ(hud::unit_lookup(w, hall.owner, hall.key), nullptr) << "no remembered appearance";
    w.cheat_flags = 0x20;
    EXPECT_EQ(hud::unit_lookup(w, hall.owner, hall.key), &hall) << "the see-everything cheat";
    w.cheat_flags = 0;
    w.view.show_all = 1;
    EXPECT_EQ(hud::unit_lookup(w, hall.owner, hall.key), &hall) << "show-all";
    w.view.show_all = 0;
    hall.fog_look = world::FogLook{hall.unit_type, 0, 0};
    EXPECT_EQ(hud::unit_lookup(w, hall.owner, hall.key), &hall) << "remembered";
}

// ---- A picture for a person ----------------------------------------------------------------

TEST(MinimapPicture, SavedForAPerson) {
    Game g;
    ASSERT_TRUE(g.core);
    world::World& w = g.world();
    // Stripes over a band of the map: explored but out of sight.
    for (std::size_t i = 0; i < w.vision.explored.size(); ++i) {
        w.vision.explored[i] = 0;
        // i / width is the map row, so rows 0 to 31 of every 64 are in sight and the others have
        // all four corners dark.
        w.vision.visible[i] = (i / w.terrain.width) % 64 < 32 ? 0 : 15;
    }
    w.view.show_all = 0;
    g.state().countdown = 0;
    ASSERT_TRUE(g.tick({20, 20, 21, 14}));
    // Both were made at tick 0 and are asked for at tick 0, so both are in the shown half of their
    // blink.
    const std::vector<game::MapPing> pings{{10, 50, 0, 1}, {40, 12, 0, 3}};
    RgbaPicture pic{hud::blit_picture(g.state().picture, g.tiles().palette, false, false, 0), kSide,
                    kSide};
    for (const PingMark& m : ping_marks(visible_pings(pings, 0), 64)) {
        const std::array<std::uint8_t, 3> rgb{g.tiles().palette[m.colour * 3],
                                              g.tiles().palette[m.colour * 3 + 1],
                                              g.tiles().palette[m.colour * 3 + 2]};
        // Red goes in the lowest byte, then green, then blue.
        const hud::Colour c = rgb[0] | (rgb[1] << 8) | (rgb[2] << 16);
        // Squares of 9, 7 and 3 pixels share the mark as their centre: two frames in the owner's
        // colour make a ring 2 pixels thick, with a gap of one pixel before the white middle.
        hud::frame_rect(pic, {m.x - 4, m.y - 4, 9, 9}, c);
        hud::frame_rect(pic, {m.x - 3, m.y - 3, 7, 7}, c);
        hud::fill_rect(pic, {m.x - 1, m.y - 1, 3, 3}, 0xffffff);
    }
    const auto saved = testkit::save_picture("minimap", pic);
    EXPECT_TRUE(saved) << (saved ? "" : saved.error());
}

}  // namespace
}  // namespace kh::minimap

/*
 * Builds small maps by hand and checks how the terrain answers queries, changes its grids and
 * records the tiles to redraw. The tests of the change rules start from plain land, plant walls,
 * trees or rocks straight into the grids, call one changing method and compare graphics, flag
 * words, area codes and the changed list. Planting bypasses the changed list, so what the list
 * holds afterwards comes from the method under test. The change tables are tiny and mostly zero,
 * which lets the expected graphics be worked out by hand. Several expectations fix the exact order
 * of changes, so a reordered walk fails even when the final map is the same.
 */
#include "sim/terrain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

namespace kh::terrain {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using tileset::ChangeTable;

// Open land everywhere: flag word 0x0001, area 0x4000.
Terrain open_land(std::uint16_t width, std::uint16_t height) {
    // A blank map is all zero, which reads as the water area with no land bit, so both grids must
    // be filled before the land rules apply. Graphics and wall damage stay 0.
    Terrain t = Terrain::blank(width, height);
    std::ranges::fill(t.flags, kLand);
    std::ranges::fill(t.areas, kLandArea);
    return t;
}

// Writes three grids directly: the changed list and the wall damage counter are left as they were.
// The index is not checked, so the tile must be on the map.
void set_tile(Terrain& t, std::int32_t x, std::int32_t y, std::uint16_t graphic,
              std::uint16_t flags, std::uint16_t area) {
    const std::size_t i = t.index(x, y);
    t.graphics[i] = graphic;
    t.flags[i] = flags;
    t.areas[i] = area;
}

// The flag word comes to 0x0089. It lacks the circle marker and the person bit, which is how these
// walls differ from the ones build_wall makes.
void put_map_wall(Terrain& t, std::int32_t x, std::int32_t y, std::uint16_t graphic) {
    set_tile(t, x, y, graphic, kWall | kObstacle | kLand, kWallArea);
}

// A table of `columns` × `rows` zeros with the given cells set.
struct CellValue {
    std::uint16_t row;
    std::uint16_t column;
    std::uint16_t value;
};
// Values are stored row by row: in a table of 2 columns, row 37 column 1 is element 37 * 2 + 1 =
// 75. Cells must lie inside the table, as nothing checks them here.
ChangeTable table(std::uint16_t columns, std::uint16_t rows, std::vector<CellValue> cells = {}) {
    ChangeTable t{std::vector<std::uint16_t>(std::size_t{columns} * rows), columns, rows};
    for (const CellValue& c : cells) t.values[std::size_t{c.row} * columns + c.column] = c.value;
    return t;
}

// Replaces the shared pointer rather than the tables behind it, so copies of the terrain made
// earlier keep their old tables. An argument of {} is a table of 0 columns and 0 rows.
void use_tables(Terrain& t, ChangeTable wall, ChangeTable tree, ChangeTable rock) {
    t.tables = std::make_shared<const TileTables>(TileTables{wall, tree, rock});
}

// Wall pieces step 16 → 52 (damaged) → 88 (destroyed).
ChangeTable two_step_walls() { return table(2, 40, {{1, 1, 37}, {37, 1, 73}}); }

TEST(Terrain, QueriesAndWritesOffTheMap) {
    Terrain t = open_land(4, 3);
    // The wall and the reserved tree give the writes below something to spoil: a coordinate
    // clamped to the map, such as (0, -1) to (0, 0), would hit the wall.
    put_map_wall(t, 0, 0, 16);
    set_tile(t, 3, 2, 20, kLand | kObstacle, kReservedTree);
    // The copy shares the tables pointer, and shared pointers compare by address, so the later
    // equality test comes down to the grids, the changed list and the size.
    const Terrain before = t;
    // One step past each side, then the integer limits, where adding or subtracting 1 to reach a
    // neighbour could overflow.
    const Point off[] = {{-1, 0}, {4, 0}, {0, -1}, {0, 3}, {INT_MIN, 0}, {0, INT_MAX}};
    for (const Point p : off) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(t.flags_at(p.x, p.y), 0xffff);
        EXPECT_EQ(t.area_at(p.x, p.y), std::nullopt);
        EXPECT_EQ(t.wall_kind_at(p.x, p.y), 255);
        // An amount of 200 is far more than a wall tile needs to break, so a false result cannot
        // be put down to a weak hit.
        EXPECT_FALSE(t.damage_wall(p.x, p.y, 200));
        t.build_wall(p.x, p.y, false, true);
        t.break_wall(p.x, p.y);
        t.release_tree(p.x, p.y);
        t.merge_areas_at(p.x, p.y);
        t.set_flags(p.x, p.y, 0x0100);
        t.clear_flags(p.x, p.y, 0xffff);
    }
    // The 3 × 3 block around this point cannot be computed in 32 bits without overflow, and the
    // blast at INT_MAX has the same trouble on the other side.
    t.replace_tile(INT_MIN, INT_MIN, false, 0x4000);
    t.demolish_around(INT_MAX, INT_MAX, 0x4000);
    // Here the arithmetic is harmless, but the blast is centred four columns left of the map and
    // must not reach column 0.
    t.demolish_around(-4, 0, 0x4000);
    EXPECT_EQ(t, before);
    EXPECT_EQ(t.flags_at(0, 0), kWall | kObstacle | kLand);
    EXPECT_EQ(t.area_at(3, 2), kReservedTree);
}

TEST(Terrain, CreateFromTheTileset) {
    tileset::Tileset set;
    // Ten megatiles make 0 to 9 the valid graphics, so the 3 used to fill the groups is valid and
    // the 200 set below is not.
    set.megatiles.resize(10);
    const auto group = [](std::uint16_t flags, std::array<std::uint16_t, 4> extra = {}) {
        tileset::TileGroup g;
        g.megatiles.fill(3);
        g.flags = flags;
        g.extra = extra;
        return g;
    };
    // The two bytes of each extra value are looked at separately: 0x0807 holds an 8 and a 7 and
    // gives a tree, 0x0800 holds only an 8 and gives a rock, and the bytes 5, 6 and 9 give
    // neither.
    set.groups = {group(0x0001),
                  group(0x0041),
                  group(0x0008),
                  group(0x0000),
                  group(0x0081, {0, 0x0807, 0, 0}),
                  group(0x0081, {0, 0, 0x0800, 0}),
                  group(0x0081, {0x0506, 0, 0, 0x0900}),
                  group(0x0005)};
    set.groups[0].megatiles[0] = 5;
    set.groups[0].megatiles[1] = 200;  // past the last megatile
    set.wall = table(2, 3, {{1, 1, 9}});
    // Groups 0 to 7, variant 0, then variant 1 of group 0 and a group past the last.
    const std::vector<std::uint16_t> tiles = {0x00, 0x10, 0x20, 0x30, 0x40,
                                              0x50, 0x60, 0x70, 0x01, 0x80};

    // With both grids absent, flag words and areas come from the groups. A tile value is group *
    // 16 + variant, so 0x01 is group 0 variant 1 and 0x80 is group 8, one past the last.
    const Terrain t = Terrain::create(set, tiles, std::nullopt, std::nullopt, 10, 1, false);
    EXPECT_EQ(t.width, 10);
    EXPECT_EQ(t.height, 1);
    // The ninth tile names megatile 200 and falls back to 0 while keeping its group's land flag.
    // The tenth has no group at all, so its graphic and its flags are both 0.
    EXPECT_THAT(t.graphics, ElementsAre(5, 3, 3, 3, 3, 3, 3, 3, 0, 0));
    EXPECT_THAT(t.flags, ElementsAre(0x0001, 0x0041, 0x0008, 0x0000, 0x0081, 0x0081, 0x0081, 0x0005,
                                     0x0001, 0x0000));
    // Land, water, wall, unclassified, a tree (a 7 beats an 8), a rock, neither, land with
    // a person's wall bit; then land again and a group past the last.
    EXPECT_THAT(t.areas, ElementsAre(0x4000, 0x0000, 0xfffb, 0xfffa, 0xfffe, 0xfffd, 0xfffa, 0x4000,
                                     0x4000, 0xfffa));
    EXPECT_THAT(t.wall_damage, ElementsAreArray(std::vector<std::uint8_t>(10, 0)));
    EXPECT_TRUE(t.changed.empty());
    EXPECT_EQ(t.tables->wall.values, set.wall->values);
    EXPECT_EQ(t.tables->tree.columns, 0);
    EXPECT_EQ(t.tables->rock.rows, 0);

    // The map's own grids win; with an OILM section a person's wall bit becomes a map wall.
    const std::vector<std::uint16_t> sqm = {0x0005, 0x000d, 0x0001, 0x0008, 0x0004,
                                            0x0000, 0x0000, 0x0000, 0x0000, 0x0000};
    // The values are copied without classification: even the 7, which is no land region code, must
    // come through unchanged.
    const std::vector<std::uint16_t> regm = {0x4001, 0x4002, 0, 0, 0, 0, 0, 0, 0, 7};
    // Bit 0x0004 is exchanged for 0x0008: 0x0005 becomes 0x0009, and 0x000d, which has both, also
    // ends as 0x0009. Words without the person bit stay as they are.
    const Terrain oil = Terrain::create(set, tiles, sqm, regm, 10, 1, true);
    EXPECT_THAT(std::span(oil.flags).first(5), ElementsAre(0x0009, 0x0009, 0x0001, 0x0008, 0x0008));
    EXPECT_EQ(oil.areas, regm);
    const Terrain plain = Terrain::create(set, tiles, sqm, std::nullopt, 10, 1, false);
    EXPECT_EQ(plain.flags, sqm);
}

// Checks both ends of the land region range. 0xfff9 is the last region code, 0xfffa has bit 0x4000
// but is already a special code, and 0x3fff lacks the bit.
TEST(Terrain, AreaCodeClasses) {
    EXPECT_TRUE(is_land_region(0x4000));
    EXPECT_TRUE(is_land_region(0x4321));
    EXPECT_TRUE(is_land_region(0xfff9));
    EXPECT_FALSE(is_land_region(0xfffa));
    EXPECT_FALSE(is_land_region(0xfffe));
    EXPECT_FALSE(is_land_region(0x3fff));
    EXPECT_FALSE(is_land_region(0x0000));
    // The mask for free land is 0x09cf: 0x0031 leaves 0x0001 and passes, while 0x0101 keeps the
    // ground unit bit and fails.
    EXPECT_TRUE(is_free_land(0x0001));
    EXPECT_TRUE(is_free_land(0x0031));  // other bits ride along
    EXPECT_FALSE(is_free_land(0x0101));
    EXPECT_TRUE(is_open_water(0x0040));
    EXPECT_TRUE(is_open_water(0x0240));  // air units block no ship
    EXPECT_FALSE(is_open_water(0x0140));
}

// A hit adds a quarter of its amount, rounded down, but at least 1, and the wall breaks once the
// counter reaches 20. So 18 + 1 = 19 stands and 15 + 5 = 20 breaks. A standing wall has at most
// 19, so the largest sum is 19 + 63 = 82 and fits the byte.
TEST(Terrain, DamageWall) {
    struct Case {
        const char* name;
        std::uint8_t damage;
        std::uint8_t amount;
        bool broke;
        std::uint8_t damage_after;
    };
    const Case cases[] = {
        {"amount 0 adds 1", 0, 0, false, 1},
        {"amount 3 adds 1", 0, 3, false, 1},
        {"amount 7 adds 1", 0, 7, false, 1},
        {"amount 8 adds 2", 0, 8, false, 2},
        {"amount 40 adds 10", 0, 40, false, 10},
        {"a counter of 19 still stands", 18, 4, false, 19},
        {"15 hit for 20 breaks", 15, 20, true, 0},
        {"255 breaks a fresh wall", 0, 255, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Terrain t = open_land(3, 3);
        use_tables(t, two_step_walls(), {}, {});
        put_map_wall(t, 1, 1, 16);
        t.wall_damage[t.index(1, 1)] = c.damage;
        EXPECT_EQ(t.damage_wall(1, 1, c.amount), c.broke);
        // Breaking sets the counter back to 0, so the damaged piece has to take a full 20 points
        // again before its next step.
        EXPECT_EQ(t.wall_damage[t.index(1, 1)], c.damage_after);
        EXPECT_EQ(t.graphics[t.index(1, 1)], c.broke ? 52 : 16);
    }

    // Wall bits or the wall area alone are enough to make a tile take damage. Each hit of 8 adds
    // 2, and the plain land tile keeps its counter at 0 even for 255.
    Terrain t = open_land(3, 1);
    set_tile(t, 0, 0, 16, kPersonWall, kLandArea);  // a wall by its flags
    set_tile(t, 1, 0, 16, 0, kWallArea);            // a wall by its area
    EXPECT_FALSE(t.damage_wall(0, 0, 8));
    EXPECT_FALSE(t.damage_wall(1, 0, 8));
    EXPECT_FALSE(t.damage_wall(2, 0, 255));  // no wall
    EXPECT_THAT(t.wall_damage, ElementsAre(2, 2, 0));
}

// A neighbouring wall adds 1 when below, 2 to the right, 4 above and 8 to the left. The block of
// 18 shapes has two offsets that this sum skips, one of them 6: left and right make 10 and give
// shape 11, all four make 15 and give shape 17, the last of the block.
TEST(Terrain, BuildWallConnectsItsNeighbours) {
    Terrain t = open_land(5, 5);
    t.build_wall(1, 2, false, false);
    t.build_wall(3, 2, false, false);
    EXPECT_EQ(t.graphics[t.index(1, 2)], 16);
    t.build_wall(2, 2, false, true);
    // Left end: wall to the right (2); middle: left and right (2 + 8, skipping offset 6);
    // right end: wall to the left (8, past offset 6).
    EXPECT_EQ(t.graphics[t.index(1, 2)], 18);
    EXPECT_EQ(t.graphics[t.index(2, 2)], 16 + 11);
    EXPECT_EQ(t.graphics[t.index(3, 2)], 16 + 9);
    // Land, map wall, marker and obstacle make 0x0099. The piece of a person has 0x0004 in place
    // of 0x0008, hence 0x0095.
    EXPECT_EQ(t.flags_at(1, 2), 0x0099);
    EXPECT_EQ(t.flags_at(2, 2), 0x0095);
    EXPECT_EQ(t.wall_kind_at(2, 2), 0);
    // The middle tile appears twice: first as the unconnected piece 16, then as 27 once the shapes
    // are worked out. The first two builds record one entry each, because with no neighbour the
    // shape stays 16.
    EXPECT_THAT(t.take_changed(), ElementsAre(Point{1, 2}, Point{3, 2}, Point{2, 2}, Point{1, 2},
                                              Point{2, 2}, Point{3, 2}));

    // A damaged neighbour shows the intact piece again; a neighbour whose graphic is no wall
    // piece keeps it; race 1 builds from 34.
    set_tile(t, 2, 1, 60, kWall | kObstacle, kWallArea);
    // A nonzero counter shows that reshaping a damaged neighbour also wipes the damage it had
    // collected.
    t.wall_damage[t.index(2, 1)] = 7;
    set_tile(t, 2, 3, 5, kWall | kObstacle, kWallArea);
    // Copied before the rebuild, so the race 1 pieces in the corner are tested on their own,
    // without a wall beside them.
    Terrain orc = t;
    t.build_wall(2, 2, false, false);
    EXPECT_EQ(t.graphics[t.index(2, 1)], 16 + 1);  // wall below
    EXPECT_EQ(t.wall_damage[t.index(2, 1)], 0);
    EXPECT_EQ(t.graphics[t.index(2, 3)], 5);
    // The tile below counts as a connected wall because of its flag bits, although its graphic 5
    // is no wall piece.
    EXPECT_EQ(t.graphics[t.index(2, 2)], 16 + 15 + 2);  // all four sides
    orc.build_wall(4, 4, true, true);
    EXPECT_EQ(orc.graphics[orc.index(4, 4)], 34);
    orc.build_wall(4, 3, true, true);
    EXPECT_EQ(orc.graphics[orc.index(4, 3)], 34 + 1);
    EXPECT_EQ(orc.graphics[orc.index(4, 4)], 34 + 4);
}

// In the wall table, graphic g reads row g - 15 and the value v in column 1 gives graphic v + 15.
// So 16 reads row 1, finds 37 and becomes 52, and 52 reads row 37, finds 73 and becomes 88.
TEST(Terrain, BreakWallOneStepThenDestroyed) {
    // . 4002  wall(16)  4003 4003
    // 4001    wall(52)  wall(60) .
    // fffa    water     4001 fffa
    Terrain t = open_land(4, 3);
    use_tables(t, two_step_walls(), {}, {});
    // Code 0x4003 at (3, 0) lies outside the 3 × 3 block around (1, 1) but is joined through (2,
    // 0). No tile of that block has 0x4000, so (3, 1) keeps it.
    t.areas = {0x4002,    kWallArea, 0x4003,  0x4003,     0x4001, kWallArea,
               kWallArea, 0x4000,    kNoArea, kWaterArea, 0x4001, kNoArea};
    put_map_wall(t, 1, 0, 16);
    // The flag word also has the ground unit bit, so the test sees whether breaking the wall
    // leaves the occupant's bit alone.
    set_tile(t, 1, 1, 52, 0x019d, kWallArea);
    t.wall_damage[t.index(1, 1)] = 11;
    // Graphic 60 would read row 45 of a table with 40 rows and drop to 88 if it were broken, so
    // finding 60 later proves that it was skipped.
    put_map_wall(t, 2, 1, 60);

    t.break_wall(1, 0);  // intact → damaged: still standing
    EXPECT_EQ(t.graphics[t.index(1, 0)], 52);
    EXPECT_EQ(t.flags_at(1, 0), kWall | kObstacle | kLand);
    EXPECT_EQ(t.wall_kind_at(1, 0), 1);
    t.changed.clear();
    // Makes the upper wall intact again, since only an intact neighbour breaks along with a
    // destroyed piece.
    put_map_wall(t, 1, 0, 16);

    t.break_wall(1, 1);
    EXPECT_EQ(t.graphics[t.index(1, 1)], 88);
    EXPECT_EQ(t.wall_damage[t.index(1, 1)], 0);
    EXPECT_EQ(t.flags_at(1, 1), 0x0101);  // obstacle, marker and wall bits gone
    // The tile shows the destroyed graphic but has lost its wall bits and wall area, so it reads
    // as no wall, 255, and not as kind 2.
    EXPECT_EQ(t.wall_kind_at(1, 1), 255);
    EXPECT_EQ(t.graphics[t.index(1, 0)], 52);  // the intact neighbour broke once
    EXPECT_EQ(t.graphics[t.index(2, 1)], 60);  // the damaged one did not
    EXPECT_THAT(t.changed, ElementsAre(Point{1, 1}, Point{1, 0}));
    // The first region of the row above, then merged: its neighbours' regions join it map-wide
    // and the unclassified tile below-left fills; the far unclassified tile stays.
    EXPECT_THAT(t.areas, ElementsAre(0x4002, kWallArea, 0x4002, 0x4002, 0x4002, 0x4002, kWallArea,
                                     0x4000, 0x4002, kWaterArea, 0x4002, kNoArea));
}

TEST(Terrain, BreakWallWithoutATable) {
    struct Case {
        const char* name;
        ChangeTable wall;
        std::uint16_t graphic;
    };
    // When the next piece cannot be looked up, the wall goes straight to 88. Graphic 30 needs row
    // 15 of a table with 3 rows, graphic 9 has no row, and a table of one column has no column 1
    // to read.
    const Case cases[] = {
        {"no table", {}, 20},
        {"a piece below 16", two_step_walls(), 9},
        {"a row past the table", table(2, 3), 30},
        {"a table of one column", table(1, 40), 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Terrain t = open_land(1, 1);
        use_tables(t, c.wall, {}, {});
        put_map_wall(t, 0, 0, c.graphic);
        t.break_wall(0, 0);
        EXPECT_EQ(t.graphics[0], 88);
        EXPECT_EQ(t.areas[0], 0x4000);  // no region around: the plain land code
    }
}

TEST(Terrain, BreakWallVisitsDepthFirst) {
    // W W 4005
    // W . 4006
    // W W 4007
    Terrain t = open_land(3, 3);
    // The struck piece at (0, 1) touches only region 0x4006, yet 0x4005, met at the far end of the
    // upper branch, must end on all nine tiles.
    t.areas = {0, 0, 0x4005, 0, 0x4006, 0x4006, 0, 0, 0x4007};
    for (const Point p : {Point{0, 0}, {1, 0}, {0, 1}, {0, 2}, {1, 2}})
        put_map_wall(t, p.x, p.y, 16);
    // No tables are set, so every piece falls to 88 in one step and the break passes on to its
    // intact neighbours.
    t.break_wall(0, 1);
    // Each branch is followed to its end before the next side of the first piece.
    EXPECT_THAT(t.changed,
                ElementsAre(Point{0, 1}, Point{0, 0}, Point{1, 0}, Point{0, 2}, Point{1, 2}));
    EXPECT_THAT(t.areas, ElementsAreArray(std::vector<std::uint16_t>(9, 0x4005)));
}

// One break runs through all 16384 connected pieces. A walk that nested one call per piece could
// exhaust the stack here.
TEST(Terrain, AWallCoveringTheMapFallsWhole) {
    Terrain t = open_land(128, 128);
    for (std::int32_t y = 0; y < 128; ++y)
        for (std::int32_t x = 0; x < 128; ++x) put_map_wall(t, x, y, 16);
    t.break_wall(64, 64);
    // The count shows that each piece is recorded once, although most are reachable from several
    // sides.
    EXPECT_EQ(t.changed.size(), 128u * 128u);
    EXPECT_TRUE(std::ranges::all_of(t.graphics, [](std::uint16_t g) { return g == 88; }));
    // With no region anywhere on the map to take over, the ground falls back to the plain land
    // code.
    EXPECT_TRUE(std::ranges::all_of(t.areas, [](std::uint16_t a) { return a == 0x4000; }));
}

// Tree table (wall rows 0: tree base 16): graphic 16 is row 1, 17 row 2 (left alone).
// Rock base 16 + 3 - 1 = 18.
Terrain forest() {
    Terrain t = open_land(5, 3);
    // Columns 1 to 9 are the places of the 3 × 3 block, row by row, with 5 the cleared tile
    // itself. A cell's low digits n give graphic base + n - 1: the tree cell 0x1003 gives 18 and
    // opens the ground, while 0x0002 gives 17 and the tile stays a tree.
    use_tables(
        t, {},
        table(10, 3,
              {{1, 5, 0x1003}, {1, 6, 0x0002}, {1, 4, 0x0000}, {2, 0, 0x1000}, {2, 5, 0x1001}}),
        table(10, 2, {{1, 5, 0x1001}, {1, 1, 0x0003}}));
    return t;
}

TEST(Terrain, ClearingATreeMakesLandAndJoinsRegions) {
    Terrain t = forest();
    set_tile(t, 1, 1, 17, kLand | kObstacle, kTreeArea);
    set_tile(t, 2, 1, 16, kLand | kObstacle, kTreeArea);
    set_tile(t, 3, 1, 16, kLand | kObstacle, kReservedTree);
    // Two separate tiles of region 0x4001: only (2, 0) touches the cleared tile, so (4, 2) changes
    // only if the join covers the whole map.
    t.areas[t.index(2, 0)] = 0x4001;
    t.areas[t.index(4, 2)] = 0x4001;
    t.areas[t.index(2, 2)] = kNoArea;
    t.areas[t.index(0, 0)] = kWaterArea;

    t.replace_tile(2, 1, false, 0x4000);
    EXPECT_EQ(t.graphics[t.index(2, 1)], 18);
    EXPECT_EQ(t.flags_at(2, 1), kLand);
    EXPECT_EQ(t.area_at(2, 1), 0x4000);
    EXPECT_EQ(t.graphics[t.index(3, 1)], 17);  // the neighbour's shape, still a tree
    EXPECT_EQ(t.flags_at(3, 1), kLand | kObstacle);
    // Reshaping keeps the reservation, so a worker felling the neighbouring tree does not lose it.
    EXPECT_EQ(t.area_at(3, 1), kReservedTree);
    EXPECT_EQ(t.graphics[t.index(1, 1)], 17);  // a graphic left alone
    EXPECT_THAT(t.changed, ElementsAre(Point{2, 1}, Point{3, 1}));
    EXPECT_EQ(t.area_at(2, 0), 0x4000);
    EXPECT_EQ(t.area_at(4, 2), 0x4000);  // joined across the map
    EXPECT_EQ(t.area_at(2, 2), 0x4000);
    EXPECT_EQ(t.area_at(0, 0), kWaterArea);
}

TEST(Terrain, ClearingARock) {
    Terrain t = forest();
    set_tile(t, 2, 1, 18, kLand | kObstacle, kRockArea);
    set_tile(t, 1, 0, 18, kLand | kObstacle, kRockArea);
    set_tile(t, 3, 1, 16, kLand | kObstacle, kTreeArea);
    Terrain trees = t;
    // Graphic 18 would be row 3 of the tree table, which ends at row 2, so the two rocks stay and
    // only the tree at (3, 1) gets a new shape.
    trees.replace_tile(2, 1, false, 0x4000);  // clearing trees leaves the rocks alone
    EXPECT_THAT(trees.changed, ElementsAre(Point{3, 1}));
    EXPECT_EQ(trees.area_at(2, 1), kRockArea);

    // The area passed in replaces the 0x4000 of the surrounding land, not the other way round.
    t.replace_tile(2, 1, true, 0x4009);
    // Cell 0x1001 gives 18 + 1 - 1, the graphic already there. The obstacle bit and the area must
    // still change, so clearing cannot depend on whether a new graphic was stored.
    EXPECT_EQ(t.graphics[t.index(2, 1)], 18);  // the same graphic: not recorded
    EXPECT_EQ(t.flags_at(2, 1), kLand);
    EXPECT_EQ(t.area_at(2, 1), 0x4009);
    // The rock cell 0x0003 in column 1 gives 18 + 3 - 1 = 20.
    EXPECT_EQ(t.graphics[t.index(1, 0)], 20);  // column 1: the rock up-left of the cleared one
    EXPECT_EQ(t.area_at(3, 1), kTreeArea);
    EXPECT_THAT(t.changed, ElementsAre(Point{1, 0}));
    EXPECT_TRUE(std::ranges::all_of(
        t.areas, [](std::uint16_t a) { return !is_land_region(a) || a == 0x4009; }));
}

TEST(Terrain, DemolishClearsRocksThenTreesThenWalls) {
    Terrain t = open_land(5, 5);
    use_tables(t, two_step_walls(), table(10, 2, {{1, 5, 0x1002}}), table(10, 2, {{1, 5, 0x1003}}));
    // Wall rows 40: tree base 55, rock base 40 + 2 + 14 = 56.
    set_tile(t, 1, 1, 55, kLand | kObstacle, kTreeArea);  // offset (-1, -1)
    set_tile(t, 3, 3, 56, kLand | kObstacle, kRockArea);  // offset (1, 1)
    // Two tiles above the centre is within the blast, while the wall two tiles to the right is
    // not, so the reach is not the same in all directions.
    set_tile(t, 2, 0, 56, kLand | kObstacle, kRockArea);  // offset (0, -2)
    put_map_wall(t, 1, 2, 16);                            // offset (-1, 0)
    put_map_wall(t, 4, 2, 16);                            // outside the blast
    t.demolish_around(2, 2, 0x4004);
    // Rocks come first, then the tree, then the wall. The wall is listed twice because one blast
    // takes it through both steps, 16 to 52 to 88.
    EXPECT_THAT(t.changed,
                ElementsAre(Point{3, 3}, Point{2, 0}, Point{1, 1}, Point{1, 2}, Point{1, 2}));
    // The cleared rocks show 56 + 3 - 1 = 58. The cleared tree shows 55 + 2 - 1 = 56, a number
    // that is also the first rock graphic.
    EXPECT_EQ(t.graphics[t.index(3, 3)], 58);
    EXPECT_EQ(t.graphics[t.index(2, 0)], 58);
    EXPECT_EQ(t.graphics[t.index(1, 1)], 56);
    EXPECT_EQ(t.graphics[t.index(1, 2)], 88);
    EXPECT_EQ(t.graphics[t.index(4, 2)], 16);
    EXPECT_EQ(t.area_at(3, 3), 0x4004);
    EXPECT_EQ(t.area_at(1, 1), 0x4004);
    EXPECT_EQ(t.area_at(0, 0), 0x4004);  // the plain land joined the blast's region
}

TEST(Terrain, ReleaseTree) {
    Terrain t = open_land(3, 1);
    t.areas = {kReservedTree, kTreeArea, kWallArea};
    // Only the reserved code turns back into a tree; an ordinary tree and a wall area pass through
    // unchanged.
    for (std::int32_t x = 0; x < 3; ++x) t.release_tree(x, 0);
    EXPECT_THAT(t.areas, ElementsAre(kTreeArea, kTreeArea, kWallArea));
}

TEST(Terrain, ChangedTilesAndRestore) {
    Terrain t = open_land(3, 2);
    t.graphics = {1, 2, 3, 4, 5, 6};
    t.mark_all_changed();
    const std::vector<Point> all = t.take_changed();
    EXPECT_THAT(all, ElementsAre(Point{0, 0}, Point{1, 0}, Point{2, 0}, Point{0, 1}, Point{1, 1},
                                 Point{2, 1}));
    EXPECT_TRUE(t.changed.empty());
    // Points off the map are dropped and the rest keep their order. Without the check, (3, 0)
    // would index element 3 and return the graphic of (0, 1).
    const std::vector<Point> mixed = {{2, 1}, {3, 0}, {-1, 0}, {0, 0}, {0, 2}};
    EXPECT_THAT(collect_cells(t, mixed), ElementsAre(Cell{2, 1, 6}, Cell{0, 0, 1}));
}

TEST(Terrain, RowQueries) {
    // 4001 fffe 4001 4002
    // 0    4001 fffa 4001   (the 4001 at (1, 1) has a ground unit on it)
    Terrain t = open_land(4, 2);
    t.areas = {0x4001, kTreeArea, 0x4001, 0x4002, kWaterArea, 0x4001, kNoArea, 0x4001};
    // The unit sets a flag bit and leaves the area code, so the region query still finds this tile
    // while the free side test rejects it.
    t.set_flags(1, 1, kGroundUnit);

    std::vector<std::uint16_t> found;
    // Columns -1 to 6 are cut to the map. The tree is skipped, and 0x4001 is returned twice
    // because repeats are not removed.
    for (const std::uint16_t a : next_region_in_row(t, 1, 0, 0, -2, 5)) found.push_back(a);
    EXPECT_THAT(found, ElementsAre(0x4001, 0x4001, 0x4002));
    const RegionsInRow below = next_region_in_row(t, 0, 0, 1, -1, 1);
    EXPECT_THAT(std::vector<std::uint16_t>(below.begin(), below.end()), ElementsAre(0x4001));
    // Row 5 is off the map and the range covers every integer, so stepping past its last column or
    // walking it in full would go wrong; the result must simply be empty.
    const RegionsInRow empty = next_region_in_row(t, 0, 0, 5, INT_MIN, INT_MAX);
    EXPECT_EQ(empty.begin(), empty.end());

    struct SideCase {
        const char* name;
        std::int32_t x;
        std::int32_t y;
        std::uint16_t area;
        std::int32_t dy;
        bool result;
    };
    const SideCase sides[] = {
        {"the row above", 2, 1, 0x4001, -1, true},
        {"only a tile with a unit", 0, 0, 0x4001, 1, false},
        {"a tile off the map beside", 4, 1, 0x4001, 0, true},
        {"another region", 2, 0, 0x4003, 0, false},
        {"a row off the map", 1, 1, 0x4001, 1, false},
        {"a far offset", 1, 1, 0x4001, INT_MIN, false},
    };
    for (const SideCase& c : sides) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(free_side_in_area(t, c.x, c.y, c.area, c.dy), c.result);
    }

    struct EdgeCase {
        const char* name;
        std::int32_t x0, y0, x1, y1;
        std::uint16_t area;
        std::int32_t row;
        bool result;
    };
    // The rectangles that start at y = -1 turn row 0 into a middle row on this map of two rows.
    // There only the end columns count, so the tree at (1, 0) is missed between columns 0 and 3.
    const EdgeCase edges[] = {
        {"top row, every column", 1, 0, 2, 1, 0x4001, 0, true},
        {"middle row, only the ends", 0, -1, 2, 1, 0x4001, 0, true},
        {"middle row misses the inside", 0, -1, 3, 1, kTreeArea, 0, false},
        {"bottom row beyond the map", -5, -1, 100, 1, kNoArea, 1, true},
        {"no tile on the map", -5, 3, -2, 4, 0x4001, 3, false},
    };
    for (const EdgeCase& c : edges) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(edge_in_area(t, c.x0, c.y0, c.x1, c.y1, c.area, c.row), c.result);
    }
}

TEST(Terrain, HashGrids) {
    fnv::Hasher empty;
    Terrain::blank(0, 0).hash_grids(empty);
    fnv::Hasher zeros;
    // Four empty grids still contribute their counts, 4 * 8 = 32 zero bytes, so an empty map does
    // not hash like no input.
    for (int i = 0; i < 32; ++i) zeros.byte(0);
    EXPECT_EQ(empty.value(), zeros.value());

    Terrain t = Terrain::blank(1, 1);
    // Each grid gets a different value, so hashing them in another order than flags, graphics,
    // areas and wall damage, or with the bytes swapped, changes the result.
    set_tile(t, 0, 0, 0x5678, 0x1234, 0x9abc);
    t.wall_damage[0] = 7;
    t.changed = {{0, 0}};  // neither the changed list nor the size is hashed
    fnv::Hasher h;
    t.hash_grids(h);
    fnv::Hasher want;
    want.u64(1);
    want.u16(0x1234);
    want.u64(1);
    want.u16(0x5678);
    want.u64(1);
    want.u16(0x9abc);
    want.u64(1);
    want.byte(7);
    EXPECT_EQ(h.value(), want.value());
}

}  // namespace
}  // namespace kh::terrain

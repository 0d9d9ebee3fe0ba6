#include "sim/path.h"

#include <gtest/gtest.h>

#include "sim/terrain.h"

namespace kh::path {
namespace {

tileset::TileGroup group(std::uint16_t flags, std::array<std::uint16_t, 4> kinds = {}) {
    tileset::TileGroup g;
    g.flags = flags;
    g.extra = kinds;
    return g;
}

TEST(TileCosts, ByTheTileGroup) {
    struct Row {
        const char* name;
        tileset::TileGroup group;
        std::uint16_t cost;
    };
    const Row rows[] = {
        {"water bit wins", group(0x41 | 0x8), terrain::kWaterArea},
        {"wall", group(0x8 | 0x1), terrain::kWallArea},
        {"land", group(0x1), terrain::kLandArea},
        {"nothing", group(0x0), terrain::kNoArea},
        {"mixed with a tree byte", group(0x81, {0x0800, 0x0007, 0, 0}), terrain::kTreeArea},
        {"mixed with a tree in a high byte", group(0x81, {0, 0, 0, 0x0700}), terrain::kTreeArea},
        {"mixed with a rock byte", group(0x81, {0x0008, 0, 0, 0}), terrain::kRockArea},
        {"mixed with neither", group(0x81, {0x0102, 0, 0, 0}), terrain::kNoArea},
        {"only bit 0x80", group(0x80), terrain::kNoArea},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const tileset::TileGroup groups[] = {group(0), r.group};
        // Tile numbers 16-31 name group 1, whatever their variant.
        EXPECT_EQ(tile_costs(std::array<std::uint16_t, 2>{16, 31}, groups),
                  (std::vector<std::uint16_t>{r.cost, r.cost}));
    }
}

TEST(TileCosts, GroupsPastTheTableAreBlocked) {
    const tileset::TileGroup groups[] = {group(0x1)};
    EXPECT_EQ(
        tile_costs(std::array<std::uint16_t, 3>{0, 15, 16}, groups),
        (std::vector<std::uint16_t>{terrain::kLandArea, terrain::kLandArea, terrain::kNoArea}));
    EXPECT_EQ(tile_costs(std::array<std::uint16_t, 1>{0xffff}, {}),
              (std::vector<std::uint16_t>{terrain::kNoArea}));
    EXPECT_TRUE(tile_costs({}, groups).empty());
}

}  // namespace
}  // namespace kh::path

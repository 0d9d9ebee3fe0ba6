#include "sim/path.h"

#include <algorithm>

#include "sim/terrain.h"

namespace kh::path {

namespace {

// Bits of a tile group's flag word.
constexpr std::uint16_t kGroupWater = 0x0040;
constexpr std::uint16_t kGroupWall = 0x0008;
constexpr std::uint16_t kGroupLand = 0x0001;
constexpr std::uint16_t kGroupMixed = 0x0081;  // both bits: a tile of two kinds
// Kind bytes of a mixed group.
constexpr std::uint8_t kKindTree = 7;
constexpr std::uint8_t kKindRock = 8;

bool has_kind(const tileset::TileGroup& g, std::uint8_t kind) {
    return std::ranges::any_of(
        g.extra, [kind](std::uint16_t w) { return (w & 0xff) == kind || (w >> 8) == kind; });
}

std::uint16_t cost_of(std::span<const tileset::TileGroup> groups, std::uint16_t tile) {
    const std::size_t group = tile >> 4;
    if (group >= groups.size()) return terrain::kNoArea;
    const tileset::TileGroup& g = groups[group];
    if (g.flags & kGroupWater) return terrain::kWaterArea;
    if (g.flags & kGroupWall) return terrain::kWallArea;
    if ((g.flags & kGroupMixed) != kGroupMixed)
        return (g.flags & kGroupLand) ? terrain::kLandArea : terrain::kNoArea;
    if (has_kind(g, kKindTree)) return terrain::kTreeArea;
    if (has_kind(g, kKindRock)) return terrain::kRockArea;
    return terrain::kNoArea;
}

}  // namespace

std::vector<std::uint16_t> tile_costs(std::span<const std::uint16_t> tiles,
                                      std::span<const tileset::TileGroup> groups) {
    std::vector<std::uint16_t> out;
    out.reserve(tiles.size());
    for (const std::uint16_t t : tiles) out.push_back(cost_of(groups, t));
    return out;
}

}  // namespace kh::path

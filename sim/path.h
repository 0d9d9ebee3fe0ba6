// Path finding on the tile grid, and the default area codes of a map's tiles.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "formats/tileset.h"

namespace kh::path {

// The area code of each tile number, in map order, for a map that brings no area grid of
// its own: open ground, water, walls, forest, rock or blocked, from the tile's group. A
// group past the tileset's table is blocked.
std::vector<std::uint16_t> tile_costs(std::span<const std::uint16_t> tiles,
                                      std::span<const tileset::TileGroup> groups);

}  // namespace kh::path

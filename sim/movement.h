// Movement: one step of a unit toward a goal, and the line walks that pick the tiles a unit
// heads for.
#pragma once

#include <cstdint>
#include <optional>

#include "base/point.h"

namespace kh::world {
struct World;
}

namespace kh::movement {

// The test of a tile a line walk may stop before: on the map, no flag bit of the mask, and
// either flying or in the given area.
struct OpenFilter {
    std::uint16_t mask = 0;
    bool flying = false;
    std::optional<std::uint16_t> area;
};

// Walking back from `to` toward `from`, the tile before the first one the filter passes.
// Stand-in: `to` itself.
Point edge_before_open(const world::World& world, Point from, Point to, const OpenFilter& filter,
                       bool keep_last);

}  // namespace kh::movement

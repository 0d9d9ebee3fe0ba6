#include "sim/world/unit.h"

#include <algorithm>

namespace kh::world {

namespace {

// The coordinate of the footprint (start, size) that a point at p measures to.
std::int64_t nearest_edge(std::int64_t start, std::int64_t size, std::int64_t p) {
    if (start >= p) return start;
    const std::int64_t even = size & ~std::int64_t{1};
    return p < start + even ? start + size / 2 : start + size - 1;
}

}  // namespace

std::uint32_t Unit::distance_to(std::int32_t x, std::int32_t y) const {
    const std::int64_t dx = nearest_edge(tile.x, width, x) - x;
    const std::int64_t dy = nearest_edge(tile.y, height, y) - y;
    return static_cast<std::uint32_t>(std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy));
}

}  // namespace kh::world

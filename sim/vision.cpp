#include "sim/vision.h"

#include <algorithm>

namespace kh::vision {
namespace {

// Fog picture by the corner bits of a tile.
constexpr std::array<std::uint8_t, 16> kFogPictures = {0,  10, 11, 2, 12, 4, 15, 1,
                                                       13, 14, 6,  3, 8,  7, 9,  16};

// Shapes reach at most this far from their centre.
constexpr int kShapeReach = 10;

// How far a tile edge lies from the centre, counted so that both edges of the centre
// tile give 1: t1 for the top or left edge, t2 for the bottom or right one.
constexpr int t1(int d) { return std::max(d, 1 - d); }
constexpr int t2(int d) { return std::max(d + 1, -d); }

constexpr bool corner_inside(int r, int tx, int ty) {
    if (r <= 1) return tx <= 1 && ty <= 1;
    if (r <= 4) return tx <= r && ty <= r && tx + ty < 2 * r;
    return tx <= r && ty <= r && tx + ty <= 2 * r - 2;
}

}  // namespace

std::vector<SightEntry> sight_shape(std::uint8_t r) {
    std::vector<SightEntry> shape;
    for (int dy = -kShapeReach; dy <= kShapeReach; ++dy) {
        for (int dx = -kShapeReach; dx <= kShapeReach; ++dx) {
            const int corners = (corner_inside(r, t1(dx), t1(dy)) ? 1 : 0) |
                                (corner_inside(r, t2(dx), t1(dy)) ? 2 : 0) |
                                (corner_inside(r, t1(dx), t2(dy)) ? 4 : 0) |
                                (corner_inside(r, t2(dx), t2(dy)) ? 8 : 0);
            if (corners != 0)
                shape.push_back({static_cast<std::int8_t>(dx), static_cast<std::int8_t>(dy),
                                 static_cast<std::uint8_t>(corners)});
        }
    }
    return shape;
}

const std::array<std::vector<SightEntry>, kMaxRadius + 1>& collect_sight_shapes() {
    // A function-local static: built once, by whichever thread asks first.
    static const auto shapes = [] {
        std::array<std::vector<SightEntry>, kMaxRadius + 1> all;
        for (std::uint8_t r = 0; r <= kMaxRadius; ++r) all[r] = sight_shape(r);
        return all;
    }();
    return shapes;
}

VisionGrid VisionGrid::create(std::uint64_t width, std::uint64_t height) {
    VisionGrid v;
    v.width = width;
    v.height = height;
    const std::size_t n = static_cast<std::size_t>(width * height);
    v.explored.assign(n, kDark);
    v.visible.assign(n, kDark);
    v.previous_visible.assign(n, kDark);
    v.unseen_by.assign(n, 0xff);
    return v;
}

bool VisionGrid::is_unexplored(std::int32_t x, std::int32_t y) const {
    return !on_grid(x, y) || explored[index(x, y)] == kDark;
}

std::uint8_t VisionGrid::state_at(std::uint8_t layer, std::int32_t x, std::int32_t y) const {
    if (!on_grid(x, y)) return kNoPicture;
    const std::uint8_t corners = (layer == 1 ? visible : explored)[index(x, y)];
    return kFogPictures[corners & 15];
}

bool VisionGrid::all_explored(std::int32_t x, std::int32_t y, std::int32_t w,
                              std::int32_t h) const {
    // The walk ends at the first tile off the map, so it never runs past the grid.
    for (std::int64_t ty = y; ty < std::int64_t{y} + h; ++ty)
        for (std::int64_t tx = x; tx < std::int64_t{x} + w; ++tx)
            if (!on_grid(tx, ty) || explored[index(tx, ty)] == kDark) return false;
    return true;
}

void VisionGrid::reveal(std::int32_t x, std::int32_t y, std::uint8_t r, std::uint8_t seers) {
    const auto& shape = collect_sight_shapes()[std::min(r, kMaxRadius)];
    const auto unseen_mask = static_cast<std::uint8_t>(~seers);
    const bool lights_viewer = viewer < 8 && ((seers >> viewer) & 1) != 0;
    for (const SightEntry& e : shape) {
        const std::int64_t tx = std::int64_t{x} + e.dx;
        const std::int64_t ty = std::int64_t{y} + e.dy;
        if (!on_grid(tx, ty)) continue;
        const std::size_t i = index(tx, ty);
        unseen_by[i] &= unseen_mask;
        if (!lights_viewer) continue;
        const auto dark = static_cast<std::uint8_t>(~e.corners);
        const std::uint8_t was_explored = explored[i];
        const std::uint8_t was_visible = visible[i];
        explored[i] &= dark;
        visible[i] &= dark;
        if (explored[i] != was_explored || visible[i] != was_visible) ++generation;
    }
}

void VisionGrid::count_down_refresh(bool enhanced, bool fog_of_war) {
    const std::uint32_t c = refresh_countdown;
    refresh_countdown = c > 0 ? c - 1 : 0;
    refresh_now = c < 2;
    if (!refresh_now) return;
    refresh_countdown = enhanced ? kEnhancedRefresh : kClassicRefresh;
    previous_visible = visible;
    if (fog_of_war) {
        std::ranges::fill(visible, kDark);
        std::ranges::fill(unseen_by, 0xff);
    }
    ++generation;
}

void VisionGrid::show_explored() {
    visible = explored;
    ++generation;
}

bool tile_seen(const VisionGrid& grid, const ViewBounds& bounds, std::uint8_t viewer,
               std::int32_t x, std::int32_t row) {
    const auto in_bounds = [&bounds](std::int64_t tx, std::int64_t ty) {
        return tx >= bounds.x && ty >= bounds.y && tx < std::int64_t{bounds.x} + bounds.width &&
               ty < std::int64_t{bounds.y} + bounds.height;
    };
    for (std::int64_t tx = std::int64_t{x} - 1; tx <= std::int64_t{x} + 1; ++tx) {
        if (!in_bounds(tx, row) || !grid.on_grid(tx, row)) continue;
        if (viewer >= 8 || ((grid.unseen_by[grid.index(tx, row)] >> viewer) & 1) == 0) return true;
    }
    return false;
}

}  // namespace kh::vision

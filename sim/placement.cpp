#include "sim/placement.h"

#include <algorithm>
#include <cstdlib>

#include "base/lanes.h"
#include "sim/world/world.h"

namespace kh::placement {

namespace {

// Water, the shore allowed; no land, ground unit or building.
constexpr std::uint16_t kWaterOrShore = 0x0941;

bool in_bound(Point p, std::int32_t bound) {
    return p.x >= 0 && p.y >= 0 && p.x < bound && p.y < bound;
}

// The tile lies within the bound and on the map, and its area matches when one is asked.
bool usable(const terrain::Terrain& t, Point p, std::int32_t bound,
            const std::optional<std::uint16_t>& area) {
    if (!in_bound(p, bound) || !t.on_map(p.x, p.y)) return false;
    return !area || t.area_at(p.x, p.y) == *area;
}

bool kind_accepts(std::uint8_t kind, Point p, std::uint16_t f) {
    const bool even_y = p.y % 2 == 0;
    if (p.x % 2 != 0) return kind == kLandKind && (f & terrain::kLandMoverBlocks) == 0;
    switch (kind) {
        case kLandKind:
            return (f & terrain::kLandMoverBlocks) == 0;
        case kFlyerKind:
            return even_y && (f & terrain::kAirMoverBlocks) == 0;
        case kShipKind:
            return even_y && terrain::is_open_water(f);
        case kWaterKind:
            return even_y && (f & kWaterOrShore) == terrain::kWater;
        case kClearKind:
            return even_y && (f & terrain::kSeaMoverBlocks) == 0;
        default:
            return false;
    }
}

// Whether any of `n` flag words is of free dry land. Whole blocks are tested without a
// branch per tile, which the compiler turns into vector compares.
bool any_free_land(const std::uint16_t* flags, std::size_t n) {
    // Sixteen flag words at a time, the last sixteen overlapping the block before: the check
    // runs over the whole box of every land search.
    constexpr std::size_t kLanes = lanes::kCount<std::uint16_t>;
    if (n < 2 * kLanes) return std::any_of(flags, flags + n, terrain::is_free_land);
    const auto mask = lanes::splat(terrain::kFreeLandBits);
    const auto land = lanes::splat(terrain::kLand);
    const auto free_land = [&](std::size_t at) { return (lanes::load(flags + at) & mask) == land; };
    const auto block_has_land = [&](std::size_t at) {
        return lanes::any(free_land(at) | free_land(at + kLanes));
    };
    for (std::size_t i = 0; i + 2 * kLanes <= n; i += 2 * kLanes) {
        if (block_has_land(i)) return true;
    }
    return block_has_land(n - 2 * kLanes);
}

// Whether any tile within `margin` of the rectangle, the bound and the map is free dry land
// (of `area` when one is asked), read row by row: a search with nothing to find ends here
// instead of walking every ring.
bool any_free_land_near(const terrain::Terrain& t, const Rect& r, std::int64_t margin,
                        std::int32_t bound, std::optional<std::uint16_t> area) {
    const std::int64_t right = std::min<std::int64_t>(t.width, bound);
    const std::int64_t bottom = std::min<std::int64_t>(t.height, bound);
    const std::int64_t x0 = std::max<std::int64_t>(std::int64_t{r.x} - margin, 0);
    const std::int64_t y0 = std::max<std::int64_t>(std::int64_t{r.y} - margin, 0);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{r.x} + r.width + margin, right);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{r.y} + r.height + margin, bottom);
    if (x0 >= x1) return false;
    const auto n = static_cast<std::size_t>(x1 - x0);
    for (std::int64_t y = y0; y < y1; ++y) {
        const std::size_t first =
            t.index(static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y));
        if (!area) {
            if (any_free_land(t.flags.data() + first, n)) return true;
            continue;
        }
        for (std::size_t i = first; i < first + n; ++i) {
            if (terrain::is_free_land(t.flags[i]) && t.areas[i] == *area) return true;
        }
    }
    return false;
}

// The walk with a test of the tile's flag word on the usable tiles.
template <class Accepts>
std::optional<Point> search_flags(const terrain::Terrain& t, const Rect& r, Point ref,
                                  std::int32_t limit, std::int32_t bound,
                                  const std::optional<std::uint16_t>& area, Accepts&& accepts) {
    const auto test = [&](Point p) {
        return usable(t, p, bound, area) && accepts(p, t.flags[t.index(p.x, p.y)]);
    };
    return walk_rings(r, ref, limit, test);
}

// The walk for free dry land, after a check that the rings hold any: the rings grow by a
// tile a side each, and there are fewer than `limit` of them.
std::optional<Point> search_land(const terrain::Terrain& t, const Rect& r, Point ref,
                                 std::int32_t limit, std::int32_t bound,
                                 std::optional<std::uint16_t> area) {
    const bool sized = r.width >= 0 && r.height >= 0;
    if (sized && !any_free_land_near(t, r, std::int64_t{std::max(limit, 0)} + 1, bound, area))
        return std::nullopt;
    return search_flags(t, r, ref, limit, bound, area,
                        [](Point, std::uint16_t f) { return terrain::is_free_land(f); });
}

}  // namespace

Kind kind_for(std::uint32_t type_flags) {
    switch (world::layer_of(type_flags)) {
        case world::Layer::Air:
            return kFlyerKind;
        case world::Layer::Sea:
            return kShipKind;
        case world::Layer::Ground:
            return kLandKind;
    }
    return kLandKind;
}

std::optional<Point> search_ring(const world::World& world, const Rect& r, Point ref,
                                 std::int32_t limit, std::int32_t bound, std::uint8_t kind,
                                 std::optional<std::uint16_t> area) {
    return search_flags(world.terrain, r, ref, limit, bound, area,
                        [&](Point p, std::uint16_t f) { return kind_accepts(kind, p, f); });
}

std::optional<Point> search_ring_water(const terrain::Terrain& terrain, const Rect& r, Point ref,
                                       std::int32_t limit, std::int32_t bound) {
    return search_flags(terrain, r, ref, limit, bound, std::nullopt,
                        [](Point, std::uint16_t f) { return terrain::is_open_water(f); });
}

std::optional<Point> search_ring_land(const terrain::Terrain& terrain, const Rect& r, Point ref,
                                      std::int32_t limit, std::int32_t bound) {
    return search_land(terrain, r, ref, limit, bound, std::nullopt);
}

std::optional<Point> search_ring_transport(const world::World& world, const Rect& r, Point ref,
                                           std::int32_t limit, std::int32_t bound,
                                           std::optional<std::uint16_t> area) {
    if (!area) return std::nullopt;
    return search_flags(world.terrain, r, ref, limit, bound, area, [](Point, std::uint16_t f) {
        return (f & terrain::kSeaMoverBlocks) == terrain::kShore;
    });
}

std::optional<Point> search_ring_attack(const terrain::Terrain& terrain, const Rect& r, Point ref,
                                        std::int32_t limit, std::int32_t bound,
                                        std::optional<std::uint16_t> area) {
    if (!area) return std::nullopt;
    return search_land(terrain, r, ref, limit, bound, area);
}

Point in_rect_step(std::int32_t x, std::int32_t y, std::int32_t tx, std::int32_t ty,
                   const Box& box) {
    const auto [x_min, y_min, x_max, y_max] = box;
    if (x < x_min || x > x_max || y < y_min || y > y_max) return {x, y};
    // The walk starts inside the box, whose bounds fit in 8 bits, and moves one tile a step.
    const std::int32_t sx = tx >= x ? 1 : -1;
    const std::int32_t sy = ty > y ? 1 : (ty < y ? -1 : 0);
    const std::int64_t dx = std::llabs(std::int64_t{tx} - x);
    const std::int64_t dy = std::llabs(std::int64_t{ty} - y);
    const std::int64_t major = std::max(dx, dy);
    const std::int64_t minor = std::min(dx, dy);
    std::int64_t e = std::max<std::int64_t>(major / 2, 1);
    auto outside = [&] { return x < x_min || x > x_max || y < y_min; };
    while (y <= y_max) {
        if (dx < dy) {
            e -= minor;
            if (e <= 0) x += sx;
            y += sy;
        } else {
            x += sx;
            e -= minor;
            if (e <= 0) y += sy;
        }
        if (outside()) break;
        if (e <= 0) e += major;
    }
    return {x, y};
}

}  // namespace kh::placement

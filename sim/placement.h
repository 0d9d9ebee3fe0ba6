// Where to put a unit near a rectangle: a trained unit beside its building, a worker
// leaving a finished site, units unloaded from a ship, a computer player's staging point.
// The searches walk square rings of tiles around the rectangle, nearest ring first, each
// ring from the side that faces a reference point, and take the first tile that suits the
// unit. The walk order is part of the deterministic simulation: every machine must pick the
// same tile. No search changes the world or allocates.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/point.h"
#include "sim/terrain.h"

namespace kh::world {
struct World;
}

namespace kh::placement {

// The tiles x .. x + width − 1, y .. y + height − 1.
struct Rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// What a tile must offer the unit being placed.
enum Kind : std::uint8_t {
    kLandKind = 0,   // free of land obstructions; any column
    kFlyerKind = 1,  // no air unit; even tiles only
    kShipKind = 2,   // open water; even tiles only
    kWaterKind = 3,  // water, shore allowed; even tiles only
    kClearKind = 4,  // no land, shore, ground unit or building; even tiles only
};

// The kind for a unit type's flag word: flyers, ships (and buildings that sit on water
// patches), otherwise land.
Kind kind_for(std::uint32_t type_flags);

// Walk directions: right, down, left, up.
inline constexpr Point kWalkSteps[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};

// The ring walk shared by every search: calls `test` on each tile in walk order and
// returns the first tile it accepts, or none once the first side of a ring would reach
// `limit`. The last tile of a ring is the first corner of the next, so it is tested twice.
template <class Test>
std::optional<Point> walk_rings(const Rect& r, Point ref, std::int32_t limit, Test&& test) {
    // Start on the side that faces the reference point, turning toward it.
    const std::int64_t x0 = r.x, y0 = r.y, w = r.width, h = r.height;
    std::int64_t x, y;
    std::uint8_t d;
    int turn;
    const bool below = ref.y >= y0 + h;
    if (ref.x <= x0) {
        x = x0 - 1;
        y = below ? y0 + h : y0 - 1;
        d = below ? 3 : 1;
        turn = below ? 1 : -1;
    } else if (ref.x < x0 + w) {
        x = x0 - 1;
        y = below ? y0 + h : y0 - 1;
        d = 0;
        turn = below ? -1 : 1;
    } else {
        x = x0 + w;
        y = below ? y0 + h : y0 - 1;
        d = below ? 3 : 1;
        turn = below ? -1 : 1;
    }
    std::int64_t a = (d == 1 || d == 3) ? h : w;
    std::int64_t c = (d == 1 || d == 3) ? w : h;
    while (a < limit) {
        const std::int64_t lengths[4] = {a + 1, c + 1, a + 1, c + 2};
        for (const std::int64_t n : lengths) {
            for (std::int64_t k = 0; k < n; ++k) {
                x += kWalkSteps[d].x;
                y += kWalkSteps[d].y;
                // Tiles beyond 32 bits lie on no map.
                if (x != static_cast<std::int32_t>(x) || y != static_cast<std::int32_t>(y)) {
                    continue;
                }
                const Point p{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
                if (test(p)) return p;
            }
            d = static_cast<std::uint8_t>((d + turn + 4) % 4);
        }
        x -= kWalkSteps[d].x;
        y -= kWalkSteps[d].y;
        a += 2;
        c += 2;
    }
    return std::nullopt;
}

// The general search for a unit of `kind`; with an area given the tile's area code must
// equal it. Tiles need 0 ≤ x, y < bound as well as lying on the map.
std::optional<Point> search_ring(const world::World& world, const Rect& r, Point ref,
                                 std::int32_t limit, std::int32_t bound, std::uint8_t kind,
                                 std::optional<std::uint16_t> area);
// Open water: no shore, no ground unit, no building (for ships; also called search_ring_ai).
std::optional<Point> search_ring_water(const terrain::Terrain& terrain, const Rect& r, Point ref,
                                       std::int32_t limit, std::int32_t bound);
// Free dry land (for land units; also called search_ring_ai).
std::optional<Point> search_ring_land(const terrain::Terrain& terrain, const Rect& r, Point ref,
                                      std::int32_t limit, std::int32_t bound);
// A free shore tile of the area, where a transport can land; none without an area.
std::optional<Point> search_ring_transport(const world::World& world, const Rect& r, Point ref,
                                           std::int32_t limit, std::int32_t bound,
                                           std::optional<std::uint16_t> area);
// Free dry land in the area, for an attack; none without an area.
std::optional<Point> search_ring_attack(const terrain::Terrain& terrain, const Rect& r, Point ref,
                                        std::int32_t limit, std::int32_t bound,
                                        std::optional<std::uint16_t> area);

// An inclusive box of tiles: min x, min y, max x, max y.
using Box = std::array<std::int8_t, 4>;

// From a point inside the box, the first point outside it on the line toward (tx, ty),
// going on past the target when needed; a point outside the box comes back unchanged.
Point in_rect_step(std::int32_t x, std::int32_t y, std::int32_t tx, std::int32_t ty,
                   const Box& box);

}  // namespace kh::placement

// The map part of the world: per tile a flag word, the megatile drawn, an area code and
// a wall damage counter, and the tiles whose graphic changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/point.h"

namespace kh::terrain {

// Flag word bits the world's own rules set and clear.
inline constexpr std::uint16_t kGroundUnit = 0x0100;
inline constexpr std::uint16_t kAirUnit = 0x0200;
inline constexpr std::uint16_t kBuilding = 0x0800;
inline constexpr std::uint16_t kCircleMarker = 0x0010;  // under walls built in play and type 100
inline constexpr std::uint16_t kOffMap = 0xffff;        // every bit: blocks every mover

struct Terrain {
    std::vector<std::uint16_t> flags;
    std::vector<std::uint16_t> graphics;
    std::vector<std::uint16_t> areas;
    std::vector<std::uint8_t> wall_damage;
    std::vector<Point> changed;  // drained by the client
    std::uint16_t width = 0;
    std::uint16_t height = 0;

    // A map of open tiles: every grid zero.
    static Terrain blank(std::uint16_t width, std::uint16_t height);

    bool on_map(std::int32_t x, std::int32_t y) const {
        return x >= 0 && y >= 0 && x < width && y < height;
    }
    // The grid index of a tile on the map.
    std::size_t index(std::int32_t x, std::int32_t y) const {
        return static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x);
    }
    std::uint16_t flags_at(std::int32_t x, std::int32_t y) const {
        return on_map(x, y) ? flags[index(x, y)] : kOffMap;
    }
    // Writes off the map do nothing.
    void set_flags(std::int32_t x, std::int32_t y, std::uint16_t bits) {
        if (on_map(x, y)) flags[index(x, y)] |= bits;
    }
    void clear_flags(std::int32_t x, std::int32_t y, std::uint16_t bits) {
        if (on_map(x, y)) flags[index(x, y)] &= static_cast<std::uint16_t>(~bits);
    }

    friend bool operator==(const Terrain&, const Terrain&) = default;
};

inline Terrain Terrain::blank(std::uint16_t width, std::uint16_t height) {
    const std::size_t n = std::size_t{width} * height;
    Terrain t;
    t.flags.assign(n, 0);
    t.graphics.assign(n, 0);
    t.areas.assign(n, 0);
    t.wall_damage.assign(n, 0);
    t.width = width;
    t.height = height;
    return t;
}

}  // namespace kh::terrain

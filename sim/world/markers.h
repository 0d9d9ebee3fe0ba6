// Marks the world keeps on tiles: runes laid on the ground and what the fog display
// remembers of vanished units and buildings.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/codec.h"
#include "base/point.h"

namespace kh::world {

// A timed marker on a tile (a rune).
struct GroundMarker {
    std::int32_t active = 0;  // 0 inactive, 1 laid
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint16_t countdown = 0;
    std::uint16_t source_key = 0;  // carried unchanged, read by no rule

    friend bool operator==(const GroundMarker&, const GroundMarker&) = default;
};

// What remains of a unit whose remains vanished, by its key.
struct FogMark {
    std::uint8_t unit_type = 0;
    Point tile;
    std::uint8_t hit_flag = 0;

    friend bool operator==(const FogMark&, const FogMark&) = default;
    KH_RECORD(unit_type, tile, hit_flag)
};

// A building outline the viewing player remembers (one of the 25 fog-mark slots).
struct RememberedRuin {
    std::uint8_t unit_type = 0;
    std::uint8_t look = 0;
    Point tile;
    std::uint8_t width = 0;
    std::uint8_t height = 0;
    std::uint8_t remembered_type = 0;
    std::array<std::uint8_t, 2> remembered_extra{};

    friend bool operator==(const RememberedRuin&, const RememberedRuin&) = default;
    KH_RECORD(unit_type, look, tile, width, height, remembered_type, remembered_extra)
};

}  // namespace kh::world

// Worlds drawn as text for the movement and path tests and benchmarks: one character per
// tile, rows top to bottom. Header only, so that only the programs that link the
// simulation include it.
//
//   .  open land          #  rock (blocks land and sea movers)
//   ~  water              ,  coast (only a landing ship may step on it)
//   W  a wall piece the computer players plan through (land and the wall bit 0x4)
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "sim/units.h"
#include "sim/world/world.h"

namespace kh::testkit {

// Unit types of the fixtures, with the flags the movement rules read.
inline constexpr std::uint8_t kWalker = 0;      // a land fighter
inline constexpr std::uint8_t kWorker = 2;      // a land worker: never pushes through enemies
inline constexpr std::uint8_t kFlyer = 40;      // flies
inline constexpr std::uint8_t kShip = 38;       // sails
inline constexpr std::uint8_t kTransport = 28;  // a ship carrying units; sounds on a coast
inline constexpr std::uint8_t kHall = 74;       // a 3 × 3 building
inline constexpr std::uint8_t kDock = 66;       // a 3 × 3 shore building

inline std::vector<world::UnitType> movement_types() {
    std::vector<world::UnitType> t(udta::kUnitTypeCount);
    auto set = [&](std::uint8_t type, std::uint32_t flags, std::uint16_t side) {
        t[type].flags = flags;
        t[type].size_w = side;
        t[type].size_h = side;
        t[type].hit_points = 60;
    };
    constexpr std::uint32_t kLandMover = 0x01;
    set(kWalker, kLandMover, 1);
    set(kWorker, kLandMover | udta::kFlagWorker, 1);
    set(kFlyer, udta::kFlagAir, 1);
    set(kShip, udta::kFlagSea, 1);
    set(kTransport, udta::kFlagSea | udta::kFlagTransport, 1);
    set(kHall, udta::kFlagBuilding, 3);
    set(kDock, udta::kFlagBuilding | udta::kFlagShoreBuilding, 3);
    return t;
}

inline std::uint16_t tile_flags(char c) {
    switch (c) {
        case '#':
            return terrain::kObstacle | terrain::kLand;
        case '~':
            return terrain::kWater;
        case ',':
            return terrain::kShore;
        case 'W':
            return terrain::kPersonWall | terrain::kLand;
        default:
            return terrain::kLand;
    }
}

// A world of the drawn map: slot 0 a person, every other slot a computer player, the
// movement class table all 1 but for `even_grid_types`, which move two tiles a step.
inline world::World ascii_world(std::span<const std::string_view> rows,
                                std::span<const std::uint8_t> even_grid_types = {},
                                std::uint32_t seed = 1) {
    const auto h = static_cast<std::uint16_t>(rows.size());
    const auto w = static_cast<std::uint16_t>(rows.empty() ? 0 : rows[0].size());
    terrain::Terrain t = terrain::Terrain::blank(w, h);
    for (std::uint16_t y = 0; y < h; ++y) {
        for (std::uint16_t x = 0; x < w; ++x) {
            const char c = x < rows[y].size() ? rows[y][x] : '.';
            t.flags[t.index(x, y)] = tile_flags(c);
            t.areas[t.index(x, y)] = c == '~' ? terrain::kWaterArea : terrain::kLandArea;
        }
    }
    world::World world = world::World::with_tables(std::move(t), movement_types(), nullptr, seed);
    world.move_steps.assign(udta::kUnitTypeCount, 1);
    for (const std::uint8_t type : even_grid_types) world.move_steps[type] = 2;
    for (auto& p : world.players) p.owner_code = world::kComputer;
    world.players[0].owner_code = world::kPerson;
    return world;
}

// Spawns a unit facing north and gives its id. (Spawning moves the indexes of the units
// already placed, so tests keep ids.)
inline std::uint32_t place(world::World& world, std::uint8_t type, std::uint8_t owner,
                           std::int32_t x, std::int32_t y) {
    const std::optional<std::uint32_t> id = units::spawn_unit(world, type, owner, x, y, 0);
    KH_VERIFY(id.has_value());
    world.find_unit(*id)->facing = 0;
    return *id;
}

inline std::size_t index_of(const world::World& world, std::uint32_t id) {
    const std::optional<std::size_t> index = world.unit_index(id);
    KH_VERIFY(index.has_value());
    return *index;
}
inline world::Unit& unit_of(world::World& world, std::uint32_t id) {
    return world.units[index_of(world, id)];
}

}  // namespace kh::testkit

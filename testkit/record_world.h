// A world for the tests of the record itself and of spawning: a blank map and a unit-type
// table with the few kinds whose flags the world reads. Header only, so that only the
// programs that link the simulation include it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "formats/udta.h"
#include "sim/world/world.h"

namespace kh::testkit::record {

inline constexpr std::uint8_t kFootman = 0;
inline constexpr std::uint8_t kCaster = 8;
inline constexpr std::uint8_t kShip = 38;
inline constexpr std::uint8_t kFlyer = 40;
inline constexpr std::uint8_t kSkeleton = 56;  // decays
inline constexpr std::uint8_t kFarm = 58;      // a 2 × 2 building
inline constexpr std::uint8_t kTower = 64;     // a building with a guard order
inline constexpr std::uint8_t kOffGrid = 93;
inline constexpr std::uint8_t kCircle = 100;
inline constexpr std::uint8_t kShipyard = 66;  // a building with the caster flag

inline std::vector<world::UnitType> test_types() {
    std::vector<world::UnitType> t(udta::kUnitTypeCount);
    auto set = [&](std::uint8_t type, std::uint32_t flags, std::uint16_t w, std::uint16_t h,
                   std::uint16_t hp) {
        t[type].flags = flags;
        t[type].size_w = w;
        t[type].size_h = h;
        t[type].hit_points = hp;
    };
    set(kFootman, 0x01, 1, 1, 60);
    set(kCaster, 0x01 | 0x20000, 1, 1, 60);
    set(kShip, 0x08, 2, 2, 90);
    set(kFlyer, 0x02, 2, 2, 100);
    set(kSkeleton, 0x01, 1, 1, 40);
    t[kSkeleton].decay_rate = 5;
    set(kFarm, 0x20, 2, 2, 400);
    t[kFarm].has_mana = true;
    set(kTower, 0x20 | 0x100000, 2, 2, 130);
    set(kOffGrid, 0x20, 2, 2, 0);
    set(kCircle, 0x20, 2, 2, 0);
    set(kShipyard, 0x20 | 0x20000 | 0x200000, 3, 3, 1100);
    return t;
}

// Player 0 is a person, every other slot a computer.
inline world::World make_world(std::uint16_t w = 32, std::uint16_t h = 32, std::uint32_t seed = 0,
                               std::shared_ptr<const script::UnitScripts> scripts = nullptr) {
    world::World world = world::World::with_tables(terrain::Terrain::blank(w, h), test_types(),
                                                   std::move(scripts), seed);
    for (auto& p : world.players) p.owner_code = world::kComputer;
    world.players[0].owner_code = world::kPerson;
    return world;
}

}  // namespace kh::testkit::record

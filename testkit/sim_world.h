// A small world for the simulation's tests and benchmarks: a blank map, a unit-type table
// with a few kinds the rules tell apart, and units spawned onto it.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "formats/udta.h"
#include "sim/units.h"
#include "sim/world/world.h"

namespace kh::testkit {

// The types of the fixture, with the fields the selection and command rules read.
inline constexpr std::uint8_t kFootman = 0;        // class 1, attacks
inline constexpr std::uint8_t kWorker = 2;         // class 3, harvests and repairs
inline constexpr std::uint8_t kPeasantNoWalk = 4;  // mobile but never walks (move step 0)
inline constexpr std::uint8_t kTanker = 26;        // class 4
inline constexpr std::uint8_t kSapper = 14;        // class 5, demolishes
inline constexpr std::uint8_t kMage = 6;           // casts the first spell group
inline constexpr std::uint8_t kFarm = 58;          // a 2 × 2 building
inline constexpr std::uint8_t kHall = 74;          // stores gold
inline constexpr std::uint8_t kLumberMill = 72;    // stores lumber
inline constexpr std::uint8_t kGoldMine = 92;
inline constexpr std::uint8_t kRefinery = 84;  // takes oil
inline constexpr std::uint8_t kPlatform = 86;  // gives oil

inline std::vector<udta::UnitType> sim_types() {
    std::vector<udta::UnitType> t(udta::kUnitTypeCount);
    const auto set = [&](std::uint8_t type, std::uint32_t flags, std::uint8_t right_action,
                         std::uint16_t side, std::uint16_t hp) {
        t[type].flags = flags;
        t[type].right_action = right_action;
        t[type].size_w = t[type].size_h = side;
        t[type].hit_points = hp;
        t[type].rect_selectable = type < udta::kTypeFirstBuilding;
    };
    set(kFootman, 0x01 | udta::kFlagCanAttack, 1, 1, 60);
    set(kWorker, 0x01 | udta::kFlagWorker, 3, 1, 30);
    set(kPeasantNoWalk, 0x01, 2, 1, 30);
    set(kTanker, 0x08 | udta::kFlagTanker, 4, 1, 90);
    set(kSapper, 0x01 | udta::kFlagCanAttack | udta::kFlagDemolishes, 5, 1, 30);
    set(kMage, 0x01 | udta::kFlagCaster, 6, 1, 60);
    set(kFarm, udta::kFlagBuilding, 0, 2, 400);
    set(kHall, udta::kFlagBuilding | udta::kFlagHall, 0, 2, 1200);
    set(kLumberMill, udta::kFlagBuilding | udta::kFlagLumberDepot, 0, 2, 600);
    set(kGoldMine, udta::kFlagBuilding | udta::kFlagGoldMine, 0, 2, 25500);
    set(kRefinery, udta::kFlagBuilding | udta::kFlagOilDepot, 0, 2, 600);
    set(kPlatform, udta::kFlagBuilding | udta::kFlagOilPlatform, 0, 2, 650);
    return t;
}

// A w × h blank world: slot 0 a person, slots 1-7 computers, every mobile type walking.
inline world::World sim_world(std::uint16_t w = 32, std::uint16_t h = 32, std::uint32_t seed = 1) {
    world::World world =
        world::World::with_tables(terrain::Terrain::blank(w, h), sim_types(), nullptr, seed);
    for (std::uint8_t p = 0; p < world::kPlayableSlots; ++p)
        world.players[p].owner_code = p == 0 ? world::kPerson : world::kComputer;
    for (std::uint8_t t = 0; t < udta::kTypeFirstBuilding; ++t)
        world.move_steps[t] = t == kPeasantNoWalk ? 0 : 1;
    return world;
}

// Spawns a unit and gives its id; the fixture's maps always have room.
inline std::uint32_t add_unit(world::World& world, std::uint8_t type, std::uint8_t owner,
                              std::int32_t x, std::int32_t y) {
    const auto id = units::spawn_unit(world, type, owner, x, y, 0);
    KH_VERIFY_THAT(id.has_value(), "the fixture's unit fits");
    return *id;
}

inline world::Unit& unit_of(world::World& world, std::uint32_t id) {
    world::Unit* u = world.find_unit(id);
    KH_VERIFY(u != nullptr);
    return *u;
}

}  // namespace kh::testkit

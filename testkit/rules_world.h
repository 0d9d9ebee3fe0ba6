// A plain world for the tests and benchmarks of the outcome rules (sound, rescue, victory,
// visibility): every unit type exists, units are 1 × 1 land movers, buildings 2 × 2.
// Header only, so that only the programs that link the simulation include it.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "sim/units.h"
#include "sim/world/world.h"

namespace kh::testkit {

inline constexpr std::uint16_t kRulesUnitHp = 100;

inline std::vector<world::UnitType> rules_types() {
    std::vector<world::UnitType> t(udta::kUnitTypeCount);
    for (std::size_t i = 0; i < t.size(); ++i) {
        const bool building = i >= udta::kTypeFirstBuilding && i <= udta::kTypeLastBuilding;
        t[i].flags = building ? udta::kFlagBuilding : 0x01;
        t[i].size_w = building ? 2 : 1;
        t[i].size_h = t[i].size_w;
        t[i].hit_points = kRulesUnitHp;
    }
    t[udta::kTypeCritter].flags |= udta::kFlagCritter;
    return t;
}

struct RulesWorld {
    world::World world;

    explicit RulesWorld(std::uint16_t side = 48,
                        std::vector<world::UnitType> types = rules_types()) {
        world = world::World::with_tables(terrain::Terrain::blank(side, side), std::move(types),
                                          nullptr, 1);
        for (auto& p : world.players) p.owner_code = world::kNobody;
        world.players[0].owner_code = world::kPerson;
        world.players[1].owner_code = world::kComputer;
    }

    std::uint32_t spawn(std::uint8_t type, std::uint8_t owner, std::int32_t x, std::int32_t y) {
        const auto id = units::spawn_unit(world, type, owner, x, y, 0);
        KH_VERIFY(id.has_value());
        unit(*id).next_order.reset();
        return *id;
    }
    std::size_t index(std::uint32_t id) const { return *world.unit_index(id); }
    world::Unit& unit(std::uint32_t id) { return *world.find_unit(id); }
};

}  // namespace kh::testkit

// World construction from arbitrary map bytes: no crash, no hang, no unbounded
// allocation, and a world that builds keeps its promises and builds the same twice.
//
// Input: a u32 seed, a game byte, a choice byte, then the map file.
//   game byte: bit 0 campaign (entry = the byte >> 1, also past 51), else custom;
//   choice byte: bit 0 Classic, bit 1 one worker, bit 2 fixed starts, bit 3 no fog,
//   bit 4 a lobby seating made from the seed, bits 5-7 resources and terrain.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/pud.h"
#include "formats/tileset.h"
#include "formats/udta.h"
#include "formats/ugrd.h"
#include "sim/ai/ai_start.h"
#include "sim/setup.h"
#include "sim/start.h"
#include "sim/world/world.h"

namespace {

using namespace kh;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// Small units below type 58, buildings of 2 to 4 tiles from it on, with fighters of every
// layer.
std::vector<udta::UnitType> unit_types() {
    std::vector<udta::UnitType> t(udta::kUnitTypeCount);
    for (std::size_t i = 0; i < t.size(); ++i) {
        t[i].hit_points = static_cast<std::uint16_t>(10 + i);
        if (i >= 58) {
            t[i].flags = 0x20;
            t[i].size_w = t[i].size_h = static_cast<std::uint16_t>(2 + i % 3);
        } else {
            const std::uint32_t layer = i % 5 == 0 ? 0x08 : i % 7 == 0 ? 0x02 : 0;
            t[i].flags = 0x80000 | layer | 0x01;
            t[i].size_w = t[i].size_h = 1;
        }
        t[i].decay_rate = i == 56 ? 5 : 0;
    }
    return t;
}

setup::GameSpec spec_of(std::uint8_t game, std::uint8_t choices) {
    setup::GameSpec spec;
    spec.enhanced = !(choices & 1);
    if (game & 1) {
        spec.choice = setup::Campaign{static_cast<std::uint8_t>(game >> 1)};
        return spec;
    }
    setup::CustomGame custom;
    custom.one_worker = choices & 2;
    custom.fixed_starts = choices & 4;
    custom.fog = !(choices & 8);
    custom.resources = static_cast<setup::Resources>((choices >> 5) % 5);
    switch (choices >> 6) {
        case 1:
            custom.terrain = setup::RandomTerrain{};
            break;
        case 2:
            custom.terrain = setup::FixedTerrain{setup::Era::Swamp};
            break;
        default:
            break;
    }
    if (game & 2) custom.race = (game >> 2) & 1;
    if (game & 8) custom.opponents = game >> 4;
    spec.choice = custom;
    return spec;
}

// Two persons and some computers, all from the seed's bytes.
setup::StartSetup seating_of(std::uint32_t seed) {
    setup::StartSetup s;
    s.people = {{static_cast<std::uint8_t>(seed & 0x1f), static_cast<std::uint8_t>(seed >> 5 & 3)},
                {static_cast<std::uint8_t>(seed >> 8 & 0x1f), 0}};
    s.local_slot = static_cast<std::uint8_t>(seed >> 16 & 1 ? seed >> 8 & 0x1f : seed & 0x1f);
    s.computers.assign(seed >> 20 & 15, static_cast<std::uint8_t>(seed >> 24 & 15));
    s.explicit_computers = seed >> 28 & 1;
    return s;
}

void check_world(const world::World& w, const pud::Pud& map) {
    check(w.units.size() <= w.owner_lists.unit_capacity);
    check(w.draw_order.size() == w.units.size());
    for (const world::Unit& u : w.units) {
        check(w.terrain.on_map(u.tile.x, u.tile.y));
        check(u.tile.x + u.width <= map.width && u.tile.y + u.height <= map.height);
        check(u.owner < world::kPlayerSlots);
    }
    for (const world::Player& p : w.players) {
        check(p.owner_code != world::kRescuablePassive && p.owner_code != world::kRescuableActive);
    }
    for (const Point v : w.view.start_views) {
        check(v.x >= 0 && v.y >= 0 && v.x <= std::max(0, map.width - 14) &&
              v.y <= std::max(0, map.height - 14));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    const std::uint32_t seed =
        data[0] | data[1] << 8 | data[2] << 16 | std::uint32_t{data[3]} << 24;
    const setup::GameSpec spec = spec_of(data[4], data[5]);
    const auto map = pud::Pud::parse(std::span(data + 6, size - 6));
    if (!map) return 0;

    const auto setup = (data[5] & 0x10)
                           ? setup::lobby_game_setup(*map, spec, seed, seating_of(seed))
                           : setup::spec_game_setup(*map, spec, seed);
    if (!setup) return 0;
    check(setup->local_slot < world::kPlayerSlots);

    std::vector<udta::UnitType> types = unit_types();
    if (const auto section = map->section("UDTA")) {
        if (auto own = udta::Udta::from_section(*section); own && *own) types = std::move(**own);
    }
    const tileset::Tileset no_tileset{};
    const auto upgrades = ugrd::builtin_upgrades(0, ugrd::kUpgradeCount);
    auto first = start::create(*map, no_tileset, types, upgrades, nullptr, *setup);
    auto second = start::create(*map, no_tileset, types, upgrades, nullptr, *setup);
    check(first.has_value() == second.has_value());
    if (!first) {
        check(!start::message(first.error()).empty());
        return 0;
    }
    check_world(*first, *map);
    // The terrain's change tables are read-only data made from the tileset: each build
    // makes its own copy.
    second->terrain.tables = first->terrain.tables;
    check(*first == *second);

    ai_start::start_computer_players(*first, nullptr);
    start::warm_up(*first);
    start::begin_play(*first);
    check(first->tick == 0);
    check(first->next_serial == first->owner_lists.unit_capacity + 26);
    return 0;
}

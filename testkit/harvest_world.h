// Worlds for the harvesting tests and benchmarks: the drawn maps of ascii_world with 'T'
// for a tree, the depot, mine and platform types, and one tick of a harvester's order.
// Header only, so that only the programs that link the simulation include it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/script.h"
#include "sim/harvest.h"
#include "sim/orders.h"
#include "testkit/ascii_world.h"
#include "testkit/script_bytes.h"

namespace kh::testkit {

inline constexpr std::uint8_t kTanker = 26;
inline constexpr std::uint8_t kFootman = kWalker;
inline constexpr std::uint8_t kFarm = 58;  // a 2 × 2 building that takes no goods
inline constexpr std::uint8_t kKeep = udta::kTypeKeep;
inline constexpr std::uint8_t kCastle = udta::kTypeCastle;
inline constexpr std::uint8_t kMill = udta::kTypeHumanLumberMill;
inline constexpr std::uint8_t kRefinery = udta::kTypeHumanRefinery;
inline constexpr std::uint8_t kPlatform = udta::kTypeHumanOilPlatform;
inline constexpr std::uint8_t kMine = udta::kTypeGoldMine;

// The movement types, with halls, keeps, castles, mills and refineries of both races, the
// oil platform and the gold mine as 3 × 3 buildings, and the tanker.
inline std::vector<world::UnitType> harvest_types() {
    std::vector<world::UnitType> t = movement_types();
    auto set = [&](std::uint8_t type, std::uint32_t flags, std::uint16_t side) {
        t[type].flags = flags;
        t[type].size_w = side;
        t[type].size_h = side;
        t[type].hit_points = 100;
    };
    const std::uint32_t b = udta::kFlagBuilding;
    set(kTanker, udta::kFlagSea | udta::kFlagTanker, 1);
    set(kHall, b | udta::kFlagHall, 3);
    set(kKeep, b | udta::kFlagHall, 3);
    set(kCastle, b | udta::kFlagHall, 3);
    set(kMill, b | udta::kFlagLumberDepot, 3);
    set(kRefinery, b | udta::kFlagOilDepot, 3);
    set(kPlatform, b | udta::kFlagOilPlatform, 3);
    set(kMine, b | udta::kFlagGoldMine, 3);
    for (const std::uint8_t orc : {kHall + 1, kKeep + 1, kCastle + 1, kMill + 1, kRefinery + 1})
        t[orc] = t[orc - 1];
    set(kFarm, b, 2);
    return t;
}

// Tree change table: a felled tree (graphic 16, row 1) becomes open ground; its neighbours
// keep their graphics.
inline std::shared_ptr<const terrain::TileTables> tree_tables() {
    tileset::ChangeTable tree{std::vector<std::uint16_t>(20), 10, 2};
    tree.values[10 + 5] = 0x1001;
    return std::make_shared<const terrain::TileTables>(terrain::TileTables{{}, tree, {}});
}

// Scripts in which every animation of the workers and the depot and source types ends its
// cycle on every tick, so that the world's tick runs a worker's order step once a tick
// (after any wait the rules set).
inline std::shared_ptr<const script::UnitScripts> every_tick_scripts() {
    ScriptBytes bytes;
    constexpr std::uint8_t kEndOfCycle[] = {0};
    const std::uint16_t at = bytes.add_loop(kEndOfCycle);
    for (const std::uint8_t type :
         {kWorker, kTanker, kHall, kKeep, kCastle, kMill, kRefinery, kPlatform, kMine}) {
        for (std::uint8_t animation = 0; animation < 7; ++animation)
            bytes.set_animation(type, animation, at);
    }
    return std::make_shared<const script::UnitScripts>(*script::UnitScripts::parse(bytes.bytes()));
}

// The drawn map, 'T' a tree on land.
inline world::World harvest_world(std::span<const std::string_view> rows) {
    std::vector<std::string> plain;
    for (const std::string_view r : rows) {
        std::string s(r);
        for (char& c : s)
            if (c == 'T') c = '.';
        plain.push_back(s);
    }
    const std::vector<std::string_view> views(plain.begin(), plain.end());
    world::World w = ascii_world(views);
    w.unit_types = harvest_types();
    w.terrain.tables = tree_tables();
    for (std::size_t y = 0; y < rows.size(); ++y) {
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            if (rows[y][x] != 'T') continue;
            const std::size_t i =
                w.terrain.index(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
            w.terrain.flags[i] = terrain::kLand | terrain::kObstacle;
            w.terrain.areas[i] = terrain::kTreeArea;
            w.terrain.graphics[i] = 16;
        }
    }
    return w;
}

// One tick of a harvester's order as the unit tick runs it: an idle unit first takes up its
// follow-up slot. A unit inside a building comes out at once, or with `wait` once its
// animation wait has run down.
inline void harvest_tick(world::World& w, std::size_t i, bool wait = false) {
    using world::OrderKind;
    if (w.units[i].order.is(OrderKind::Stand) && w.units[i].next_order)
        orders::install_follow_up(w, i);
    const world::Order o = w.units[i].order;
    switch (o.kind()) {
        case OrderKind::Harvest:
            return harvest::harvest_step(w, i, o.unit_ab(), o.x, o.y, o.flag != 0);
        case OrderKind::ReturnGoods:
            return harvest::return_step(w, i, o.unit_ab());
        case OrderKind::EnterBuilding:
            return harvest::enter_step(w, i, o.a, o.b != 0);
        case OrderKind::InsideBuilding:
            if (wait && --w.units[i].anim_wait > 0) return;
            return harvest::leave_building(w, i);
        default:
            return;
    }
}

}  // namespace kh::testkit

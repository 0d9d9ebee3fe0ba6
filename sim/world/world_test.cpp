#include "sim/world/world.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kh::world {
namespace {

// Unit types of the tests, with the flags the world reads.
constexpr std::uint8_t kFootman = 0;
constexpr std::uint8_t kCaster = 8;
constexpr std::uint8_t kShip = 38;
constexpr std::uint8_t kFlyer = 40;
constexpr std::uint8_t kSkeleton = 56;  // decays
constexpr std::uint8_t kFarm = 58;      // a 2 × 2 building
constexpr std::uint8_t kTower = 64;     // a building with a guard order
constexpr std::uint8_t kOffGrid = 93;
constexpr std::uint8_t kCircle = 100;
constexpr std::uint8_t kShipyard = 66;  // a building with the caster flag

std::vector<UnitType> test_types() {
    std::vector<UnitType> t(udta::kUnitTypeCount);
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

World make_world(std::uint16_t w = 32, std::uint16_t h = 32, std::uint32_t seed = 0,
                 std::shared_ptr<const script::UnitScripts> scripts = nullptr) {
    World world =
        World::with_tables(terrain::Terrain::blank(w, h), test_types(), std::move(scripts), seed);
    for (auto& p : world.players) p.owner_code = kComputer;
    world.players[0].owner_code = kPerson;
    return world;
}

TEST(World, ValuesAtConstruction) {
    const World w = make_world(16, 8, 77);
    EXPECT_EQ(w.tick, 0u);
    EXPECT_EQ(w.rng, Rng(77));
    EXPECT_EQ(w.next_unit_id, 1u);
    EXPECT_EQ(w.next_serial, 1u);
    EXPECT_EQ(w.game_speed, 4);
    EXPECT_FALSE(w.paused);
    EXPECT_TRUE(w.fog_of_war);
    EXPECT_TRUE(w.tech_requirements);
    EXPECT_EQ(w.victory_countdown, 1u);
    EXPECT_TRUE(std::all_of(w.pause_allowance.begin(), w.pause_allowance.end(),
                            [](std::uint8_t n) { return n == 3; }));
    for (std::uint8_t p = 0; p < kPlayerSlots; ++p) {
        EXPECT_EQ(w.players[p].index, p);
        EXPECT_EQ(w.players[p].vision_mask, p < 8 ? 1u << p : 0u) << int(p);
    }
    EXPECT_TRUE(w.rules.enhanced);
    EXPECT_EQ(w.upgrades.size(), ugrd::kUpgradeCount);
    EXPECT_EQ(w.move_steps.size(), udta::kUnitTypeCount);
    EXPECT_EQ(w.attack_intervals.size(), udta::kUnitTypeCount);
    EXPECT_EQ(w.ground_occupants.size(), 128u);
    EXPECT_EQ(w.vision.unseen_by.size(), 128u);
    EXPECT_EQ(w.sector_map.blocks_per_row, 2u);
    EXPECT_EQ(w.sector_map.grid.size(), 4u);
    EXPECT_EQ(w.objective.kind, victory::Objective::None);
}

TEST(UnitTable, AStoredListIsPutBackInKeyOrder) {
    auto unit = [](std::uint32_t id, std::uint16_t key) {
        Unit u;
        u.id = id;
        u.key = key;
        return u;
    };
    UnitTable table;
    // Two holders of key 5, the newer first; the list arrives out of key order.
    table.assign({unit(9, 7), unit(4, 5), unit(2, 5), unit(1, 3)}, {{1, 3}, {4, 5}, {9, 7}});
    std::vector<std::uint32_t> ids;
    for (const Unit& u : table) ids.push_back(u.id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 4, 2, 9}));
    EXPECT_EQ(table.index_of(4), 1u);
    EXPECT_EQ(table.index_of(2), std::nullopt);  // its id maps to no key
    EXPECT_EQ(table.index_of(9), 3u);
    EXPECT_EQ(table.lower_bound(5), 1u);
    EXPECT_EQ(table.upper_bound(5), 3u);
    EXPECT_EQ(table.upper_bound(7), 4u);

    // A unit taking key 5 drops id 4 from the map and goes before both older holders.
    std::vector<std::uint32_t> dropped;
    Unit newest = unit(10, 5);
    EXPECT_EQ(table.insert(newest, dropped), 1u);
    EXPECT_EQ(dropped, (std::vector<std::uint32_t>{4}));
    EXPECT_EQ(table.index_of(4), std::nullopt);
    EXPECT_EQ(table.index_of(10), 1u);
}

}  // namespace
}  // namespace kh::world

// The state hash: its byte stream for a tiny world derived by hand, what changes it and
// what must not, and one pinned value.
#include "sim/save/state_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "sim/save/ai.h"
#include "sim/save/groups.h"
#include "sim/save/player.h"
#include "sim/save/scenario.h"
#include "sim/save/unit.h"
#include "testkit/sim_world.h"

namespace kh::save {
namespace {

using world::World;

// A 2 × 2 map with one footman of player 0.
World tiny_world() {
    World w = testkit::sim_world(2, 2, 77);
    testkit::add_unit(w, testkit::kFootman, 0, 1, 0);
    return w;
}

// The stream of the tiny world, item by item as the hash table lists them; the compound
// records go through their own feeds, the rest is written out byte for byte.
std::uint64_t hand_hash(const World& w) {
    Hasher e;
    e.u32(w.tick);               // 1
    feed_players(e, w.players);  // 2
    e.u32(w.rng.state());        // 3
    e.u64(1);                    // 4: one unit
    feed_unit(e, w.units[0]);
    e.u64(1);  // 5: the draw order
    e.u32(w.units[0].id);
    e.u64(world::kEnhancedMissiles);  // 6: every slot free
    for (int i = 0; i < world::kEnhancedMissiles; ++i) e.u64(0);
    e.u64(world::kGroundMarkers);  // 7: no rune laid
    for (std::size_t i = 0; i < world::kGroundMarkers; ++i) e.u64(0);
    e.u32(w.vision.refresh_countdown);  // 8
    e.u64(world::kEnhancedUnits);       // 9: the rings
    e.u64(16);
    for (std::uint8_t r = 0; r < 16; ++r) {
        const auto keys = w.owner_lists.rings[r].keys();
        e.u64(keys.size());
        for (const std::uint16_t k : keys) e.u16(k);
    }
    e.u64(0);  // 10: no unit-key notes
    for (const auto* grid : {&w.terrain.flags, &w.terrain.graphics, &w.terrain.areas}) {
        e.u64(4);  // 11
        for (const std::uint16_t v : *grid) e.u16(v);
    }
    e.u64(4);
    for (const std::uint8_t v : w.terrain.wall_damage) e.byte(v);
    feed_ai_blocks(e, w.ai_players);   // 12
    feed_attack_map(e, w.sector_map);  // 13
    e.u32(w.victory_countdown);        // 14: countdown, no mode, no entry, 0, no area
    e.u64(0);
    e.u64(0);
    e.byte(0);
    e.u64(0);
    e.u64(16);  // 15: no slot keys, no groups
    for (int p = 0; p < 16; ++p) {
        e.u64(9);
        for (int s = 0; s < 9; ++s) e.u64(0);
        e.u64(18);
        for (int g = 0; g < 18; ++g) e.u64(0);
    }
    e.byte(w.game_speed);  // 17
    e.byte(0);
    // 16 and 18 to 23 are left out: no slot flag, single player, no extra, no cheat, no
    // withdrawn vision, both order maps empty.
    e.u64(4);  // 24
    for (const std::uint8_t v : w.vision.unseen_by) e.byte(v);
    return e.value();
}

TEST(StateHash, TheStreamOfATinyWorld) {
    const World w = tiny_world();
    ASSERT_EQ(w.units.size(), 1u);
    EXPECT_EQ(state_hash(w), hand_hash(w));
}

// Each change of a hashed part changes the hash; each change of what is left out does not.
TEST(StateHash, WhatChangesIt) {
    const struct {
        const char* name;
        std::function<void(World&)> change;
        bool changes;
    } cases[] = {
        {"a unit's tile", [](World& w) { w.units[0].tile.x = 0; }, true},
        {"a unit's hit points", [](World& w) { w.units[0].hit_points = 1; }, true},
        {"a unit's serial", [](World& w) { w.units[0].serial = 999; }, false},
        {"a unit's sighting record", [](World& w) { w.units[0].fog_look = world::FogLook{}; },
         false},
        {"a unit's flash timer", [](World& w) { w.units[0].flash_timer = 9; }, false},
        {"a unit's attacked flag", [](World& w) { w.units[0].hit_mark = true; }, false},
        {"the tick", [](World& w) { ++w.tick; }, true},
        {"the random state", [](World& w) { w.rng.next(); }, true},
        {"a player's gold", [](World& w) { w.players[3].gold = 5; }, true},
        {"a laid rune",
         [](World& w) {
             w.ground_markers[2] = {1, 1, 1, 40, 0};
         },
         true},
        {"a rune's source key", [](World& w) { w.ground_markers[2].source_key = 4; }, false},
        {"a unit-key note", [](World& w) { w.fog_marks[3] = world::FogMark{}; }, true},
        {"a wall damage counter", [](World& w) { w.terrain.wall_damage[3] = 1; }, true},
        {"the game speed", [](World& w) { w.game_speed = 2; }, true},
        {"pausing", [](World& w) { w.paused = true; }, true},
        {"the cheat word", [](World& w) { w.cheat_flags = 0x40; }, true},
        {"withdrawn vision", [](World& w) { w.vision_bits = 1; }, true},
        {"an order-memory entry", [](World& w) { w.order_memory[5] = {}; }, true},
        {"an interrupted order", [](World& w) { w.interrupted_orders[5] = {}; }, true},
        {"a computer player's register", [](World& w) { w.ai_players[1].params[3] = 1; }, true},
        {"a control group", [](World& w) { w.groups[1].control_groups[4] = {7}; }, true},
        {"a slot flag", [](World& w) { w.groups[0].hidden[0] = true; }, false},
        {"unseen_by", [](World& w) { w.vision.unseen_by[1] = 3; }, true},
        {"the next unit id", [](World& w) { w.next_unit_id += 5; }, false},
        {"an occupant cell", [](World& w) { w.ground_occupants[3] = 12; }, false},
        {"a kind counter", [](World& w) { w.ai_totals[2][1] = 4; }, false},
        {"a class counter", [](World& w) { w.ai_counts[2][1] = 4; }, false},
        {"the cheats-used flag", [](World& w) { w.view.viewer_cheated = true; }, false},
        {"a cheat switch alone", [](World& w) { w.cheat_switches[2] = true; }, false},
        {"a remembered ruin", [](World& w) { w.view.fog_mark_slots[0] = world::RememberedRuin{}; },
         false},
        // View state: the viewer, its explored grid, its sounds and events.
        {"the viewer", [](World& w) { w.vision.viewer = 3; }, false},
        {"the explored grid", [](World& w) { w.vision.explored[0] = 0; }, false},
        {"the visible grid", [](World& w) { w.vision.visible[0] = 0; }, false},
        {"the fog generation", [](World& w) { ++w.vision.generation; }, false},
        {"a sound event", [](World& w) { w.view.sound_events.push_back({}); }, false},
        {"a game event", [](World& w) { w.game_events.push_back({}); }, false},
        {"an alert", [](World& w) { world::note_point(w.view, 1, 1); }, false},
    };
    const World base = tiny_world();
    const std::uint64_t before = state_hash(base);
    for (const auto& c : cases) {
        World w = base;
        c.change(w);
        EXPECT_EQ(state_hash(w) != before, c.changes) << c.name;
    }
}

TEST(StateHash, ExtrasGateTheQueuesAndSelections) {
    const World base = tiny_world();
    const std::uint32_t id = base.units[0].id;
    const auto fill = [&](World& w) {
        w.rally_points[id] = world::RallyPoint{std::nullopt, 1, 1};
        w.production_queues[id] = {world::QueuedJob{}};
        w.selection_overflow[0] = {id};
        w.order_queue[id] = {world::Order{}};
    };
    World filled = base;
    fill(filled);
    EXPECT_EQ(state_hash(filled), state_hash(base)) << "all extras off";

    World limit = base;
    limit.rules.extras.selection_limit = 20;
    EXPECT_NE(state_hash(limit), state_hash(base));
    World limit_filled = limit;
    fill(limit_filled);
    EXPECT_NE(state_hash(limit_filled), state_hash(limit));

    // Each extra alone turns the section on.
    const std::function<void(world::Extras&)> extras[] = {
        [](world::Extras& e) { e.rally_points = true; },
        [](world::Extras& e) { e.production_queue = true; },
        [](world::Extras& e) { e.selection_limit = 1; },
        [](world::Extras& e) { e.extra_speed_levels = 1; },
        [](world::Extras& e) { e.shift_queued_orders = true; },
    };
    for (const auto& set : extras) {
        World w = filled;
        set(w.rules.extras);
        EXPECT_NE(state_hash(w), state_hash(filled));
    }
}

TEST(StateHash, PauseAllowancesCountInEnhancedMultiplayerOnly) {
    const struct {
        bool multiplayer;
        bool enhanced;
        bool counts;
    } cases[] = {{false, true, false}, {true, false, false}, {true, true, true}};
    for (const auto& c : cases) {
        World w = tiny_world();
        w.rules.multiplayer = c.multiplayer;
        w.rules.enhanced = c.enhanced;
        World fewer = w;
        fewer.pause_allowance[2] = 0;
        EXPECT_EQ(state_hash(fewer) != state_hash(w), c.counts)
            << c.multiplayer << " " << c.enhanced;
    }
}

TEST(StateHash, ASlotKeyNoUnitHoldsHashesAsAbsent) {
    World w = tiny_world();
    const std::uint16_t key = w.units[0].key;
    World held = w;
    held.groups[0].slots[0] = key;
    World stale = w;
    stale.groups[0].slots[0] = static_cast<std::uint16_t>(key + 1);
    EXPECT_NE(state_hash(held), state_hash(w));
    EXPECT_EQ(state_hash(stale), state_hash(w));
}

TEST(StateHash, TheSameOnEveryBuildOfTheSameWorld) {
    EXPECT_EQ(state_hash(tiny_world()), state_hash(tiny_world()));
}

// A fixed synthetic world: a 16 × 16 map, units of three players, a missile, a rune,
// orders, a computer player's registers, control groups, extras and a cheat word. A
// change of this value is a change of the hash that every stored replay sees.
TEST(StateHash, PinnedValue) {
    World w = testkit::sim_world(16, 16, 12345);
    for (int i = 0; i < 6; ++i) {
        testkit::add_unit(w, i % 2 ? testkit::kWorker : testkit::kFootman,
                          static_cast<std::uint8_t>(i % 3), 2 * i, i);
    }
    testkit::add_unit(w, testkit::kFarm, 1, 10, 10);
    w.units[2].order = world::Order::of_kind(world::OrderKind::Move);
    w.missiles[3].state = world::MissileState::AtPoint;
    w.missiles[3].damage = 9;
    w.ground_markers[1] = {1, 4, 5, 30, 0};
    w.ai_players[1].params[34] = 255;
    w.groups[0].control_groups[1] = {w.units[0].id, w.units[1].id};
    w.rules.extras.rally_points = true;
    w.rally_points[w.units[6].id] = world::RallyPoint{std::nullopt, 3, 3};
    w.cheat_flags = 0x40000;
    w.fog_marks[9] = world::FogMark{3, {2, 2}, 1};
    w.tick = 250;
    EXPECT_EQ(state_hash(w), 0xeecf7fd4af5e44f4u) << std::hex << state_hash(w);
}

}  // namespace
}  // namespace kh::save

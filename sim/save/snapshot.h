// The world snapshot: the whole simulation state of a running game as bytes and back,
// for saved games. Seven record sections and one raw byte, with no magic, version or
// outer length (the saved-game file around it carries those):
//
//   1 main state (21 parts)   2 terrain grids   3 computer-player kind counters
//   4 extras and queues       5 computer-player class counters
//   6 order memory            7 interrupted orders   8 the withdrawn-vision byte
//
// Not stored: the random generator state (the caller of restore_world supplies it), the
// selection lists past the nine slots, and everything the world derives from its map and
// game data, which the fresh world handed to restore_world already holds.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sim/save/ai.h"
#include "sim/save/extras.h"
#include "sim/save/groups.h"
#include "sim/save/order.h"
#include "sim/save/player.h"
#include "sim/save/ruins.h"
#include "sim/save/scenario.h"
#include "sim/save/stored.h"
#include "sim/world/world.h"

namespace kh::save {

struct RestoreError {
    enum Kind : std::uint8_t { Decode, DifferentMap };
    Kind kind = Decode;
    std::string detail;  // Decode: what could not be read

    friend bool operator==(const RestoreError&, const RestoreError&) = default;
};

std::string message(const RestoreError& e);

// ---- Stored forms of the small parts ---------------------------------------------

// The world's table sizes, rule flags and switches; the extras travel in section 4.
struct RulesState {
    std::uint64_t unit_limit = 0;
    std::uint64_t missile_limit = 0;
    bool enhanced = false;
    bool multiplayer = false;
    // Cheat bits 6, 5, 12, 13, 15, 3, 8 and 7 with the two world switches after the first
    // and the second, in stored order.
    std::array<bool, 10> switches{};
    bool cheats_disabled = false;

    static RulesState of(const world::World& world);
    void apply_to(world::World& world) const;

    friend bool operator==(const RulesState&, const RulesState&) = default;
    KH_RECORD(unit_limit, missile_limit, enhanced, multiplayer, switches, cheats_disabled)
};

void encode_rules_state(Buffer& out, const RulesState& rules);
Result<RulesState> decode_rules_state(ByteCursor& in);

// The key count, then each ring as a list from its front.
struct StoredOwnerLists {
    std::uint64_t unit_capacity = 0;
    std::array<std::vector<std::uint16_t>, 16> rings{};

    friend bool operator==(const StoredOwnerLists&, const StoredOwnerLists&) = default;
    KH_RECORD(unit_capacity, rings)
};

void encode_owner_lists(Buffer& out, const world::OwnerLists& lists);
Result<StoredOwnerLists> decode_owner_lists(ByteCursor& in);

// Width, height, viewer, the four grids, the generation and the refresh countdown; the
// refresh-now flag is not stored and reads back false.
void encode_vision_grid(Buffer& out, const vision::VisionGrid& grid);
Result<vision::VisionGrid> decode_vision_grid(ByteCursor& in);

// A laid rune: its tile and countdown.
using StoredMarker = std::optional<std::pair<Point, std::uint16_t>>;

// Width and height, then the three u16 grids and the wall-damage bytes.
struct StoredTerrain {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::vector<std::uint16_t> flags;
    std::vector<std::uint16_t> graphics;
    std::vector<std::uint16_t> areas;
    std::vector<std::uint8_t> wall_damage;

    friend bool operator==(const StoredTerrain&, const StoredTerrain&) = default;
    KH_RECORD(width, height, flags, graphics, areas, wall_damage)
};

// Section 1, decoded beside the live world.
struct MainState {
    std::uint32_t tick = 0;
    RulesState rules;
    Players players{};
    std::vector<world::Unit> units;
    std::vector<world::Missile> missiles;
    StoredOwnerLists owner_lists;
    std::map<std::uint32_t, std::uint16_t> unit_keys;
    AiBlocks ai_players{};
    world::AttackAiState sector_map;
    std::uint32_t next_unit_id = 0;
    std::uint32_t next_serial = 0;
    std::optional<ScenarioMode> kept_mode;
    vision::VisionGrid vision;
    ScenarioState scenario;
    world::OccupantGrid ground_occupants;
    world::OccupantGrid air_occupants;
    std::vector<std::uint32_t> draw_order;
    std::vector<StoredMarker> ground_markers;
    std::map<std::uint16_t, world::FogMark> fog_marks;
    Groups groups{};
    std::uint8_t game_speed = 0;
    Ruins ruins{};
};

void encode_main_state(Buffer& out, const world::World& world);
Result<MainState> decode_main_state(ByteCursor& in);

void encode_terrain(Buffer& out, const terrain::Terrain& terrain);
Result<StoredTerrain> decode_terrain(ByteCursor& in);

// ---- The snapshot ------------------------------------------------------------------

// The stored world. The saved-game writer runs refresh_fog_marks first.
Buffer save_world(const world::World& world);

// Puts the stored game into `world`, a world freshly built for the same map and game
// data, with `rng_state` as its random generator state; the world goes on at its stored
// tick. Everything is decoded and checked beside the live world first, so on failure the
// world is unchanged.
std::expected<void, RestoreError> restore_world(world::World& world,
                                                std::span<const std::uint8_t> bytes,
                                                std::uint32_t rng_state);

// Before a save, while the reveal-map cheat is on: a remembered building that stands
// only on tiles the viewer never saw forgets its sighting record (also called
// World::refresh_fog_marks).
void refresh_fog_marks(world::World& world);

}  // namespace kh::save

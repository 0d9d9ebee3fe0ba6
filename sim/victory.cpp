#include "sim/victory.h"

#include <array>

#include "sim/world/world.h"

namespace kh::victory {

namespace {

using K = Objective::Kind;

constexpr Objective kGeneric{K::Defeat, 0, 1};

constexpr Objective mission(std::uint32_t a, std::uint8_t rule) { return {K::Mission, a, rule}; }

// Objective of each campaign entry 0-51 (two entries per mission: race 0, then race 1).
constexpr std::array<Objective, 52> kMissionObjectives = {{
    mission(0, 0),                 // 0
    mission(0, 0),                 // 1
    {K::CountingDefeat, 1, 0},     // 2
    {K::CountingDefeat, 4097, 0},  // 3
    mission(0, 1),                 // 4
    mission(0, 1),                 // 5
    kGeneric,
    kGeneric,
    kGeneric,
    kGeneric,
    kGeneric,                      // 6-10
    {K::CountingDefeat, 4097, 0},  // 11
    mission(0, 2),                 // 12
    kGeneric,                      // 13
    mission(0, 3),                 // 14
    mission(0, 9),                 // 15
    {K::CountingDefeat, 4097, 0},  // 16
    mission(0, 10),                // 17
    mission(4, 4),                 // 18
    kGeneric,                      // 19
    mission(0, 5),                 // 20
    kGeneric,                      // 21
    mission(0, 6),                 // 22
    kGeneric,                      // 23
    mission(0, 7),                 // 24
    kGeneric,                      // 25
    mission(0, 8),                 // 26
    kGeneric,                      // 27
    mission(3, 20),                // 28
    mission(0, 11),                // 29
    mission(0, 21),                // 30
    mission(0, 12),                // 31
    mission(1, 22),                // 32
    kGeneric,                      // 33
    mission(0, 23),                // 34
    mission(0, 13),                // 35
    mission(0, 24),                // 36
    mission(0, 14),                // 37
    mission(2, 25),                // 38
    mission(0, 13),                // 39
    mission(0, 26),                // 40
    mission(0, 15),                // 41
    kGeneric,
    kGeneric,        // 42, 43
    mission(0, 27),  // 44
    mission(0, 16),  // 45
    mission(0, 28),  // 46
    mission(0, 17),  // 47
    mission(0, 29),  // 48
    mission(0, 18),  // 49
    mission(0, 30),  // 50
    mission(0, 19),  // 51
}};

}  // namespace

Objective mission_objective(std::uint8_t entry) {
    if (entry >= kMissionObjectives.size()) return kGeneric;
    return kMissionObjectives[entry];
}

void mission_setup(world::World&) {}

std::uint8_t is_beaten(const world::World&, std::uint8_t, bool, std::uint32_t, std::uint32_t) {
    return 255;
}

bool has_forces(const world::World&, std::uint8_t) { return true; }

bool is_alive(const world::World&, std::uint8_t) { return true; }

void defeat_player(world::World& world, std::uint8_t player) {
    if (player < world::kPlayerSlots) world.players[player].outcome = world::kLost;
}

void drop_player(world::World&, std::uint8_t) {}

bool owns_kind(const world::World&, std::uint8_t, std::span<const std::uint8_t>) { return false; }

bool others_own_kind(const world::World&, std::uint8_t, std::span<const std::uint8_t>) {
    return false;
}

std::uint32_t slot6_buildings(const world::World&) { return 0; }

std::uint8_t below_limit(const world::World&, std::uint8_t, std::uint32_t) { return 255; }

void mark_first_of_type(world::World&, std::uint8_t, std::uint8_t) {}

bool pair_in_area(const world::World&, std::uint8_t) { return false; }

bool key_unit_alive(const world::World&) { return false; }

std::optional<std::uint8_t> next_unbeaten_player(const world::World&, SlotRange&, std::uint8_t) {
    return std::nullopt;
}

std::optional<std::uint8_t> next_player_with_units(const world::World&, SlotRange&, std::uint8_t) {
    return std::nullopt;
}

std::optional<std::uint8_t> next_player_with_hall(const world::World&, SlotRange&, std::uint8_t) {
    return std::nullopt;
}

void check_victory(world::World&) {}

}  // namespace kh::victory

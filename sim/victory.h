// Victory and defeat: the tests by which a player wins or loses, campaign mission
// objectives, and what happens to a defeated or departing player.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "sim/objective.h"

namespace kh::world {
struct World;
}

namespace kh::victory {

// The objective a campaign entry (0-51) starts with; any other entry gets the generic one.
Objective mission_objective(std::uint8_t entry);

// A campaign mission's start adjustments to its players and units, run once its world is
// built. Stand-in: adjusts nothing until the mission rules exist.
void mission_setup(world::World& world);

// ---- Victory and defeat (stand-ins until the outcome rules are built)

// 0 the player has won, 1 lost, 255 undecided. Stand-in: 255.
std::uint8_t is_beaten(const world::World& world, std::uint8_t player, bool check_others,
                       std::uint32_t mode, std::uint32_t limit);
// The player owns a unit that counts as a force, or a building. Stand-in: true.
bool has_forces(const world::World& world, std::uint8_t player);
// has_forces, and a person has not left the game. Stand-in: true.
bool is_alive(const world::World& world, std::uint8_t player);
// The player is defeated. Stand-in: its outcome becomes lost.
void defeat_player(world::World& world, std::uint8_t player);
// Command::DropPlayer: the player leaves the game. Stand-in: nothing.
void drop_player(world::World& world, std::uint8_t player);

// The players' units of the listed types: p owns a finished one (owns_kind), or another
// slot 0-7 owns one, finished or not (others_own_kind). Stand-in: false.
bool owns_kind(const world::World& world, std::uint8_t player, std::span<const std::uint8_t> types);
bool others_own_kind(const world::World& world, std::uint8_t player,
                     std::span<const std::uint8_t> types);
// The buildings of slot 6. Stand-in: 0.
std::uint32_t slot6_buildings(const world::World& world);
// The count objective alone: 0 reached, 1 out of reach, 255 open. Stand-in: 255.
std::uint8_t below_limit(const world::World& world, std::uint8_t player, std::uint32_t limit);
// Marks the first unit of the type for the objective, once. Stand-in: nothing.
void mark_first_of_type(world::World& world, std::uint8_t player, std::uint8_t type);
// Both of the mission's units stand in the objective area. Stand-in: false.
bool pair_in_area(const world::World& world, std::uint8_t player);
// The first unit of type 25 lives. Stand-in: false.
bool key_unit_alive(const world::World& world);

// Player slots still to look at: from `next` up to `end`, exclusive.
struct SlotRange {
    std::uint8_t next = 0;
    std::uint8_t end = 0;
};
// Steps over the range, skipping `skipped`, to the next slot that has 400 gold or more; that
// has forces; that owns a finished hall of types 88-91 (slot 4 skipped too). Stand-in: none.
std::optional<std::uint8_t> next_unbeaten_player(const world::World& world, SlotRange& range,
                                                 std::uint8_t skipped);
std::optional<std::uint8_t> next_player_with_units(const world::World& world, SlotRange& range,
                                                   std::uint8_t skipped);
std::optional<std::uint8_t> next_player_with_hall(const world::World& world, SlotRange& range,
                                                  std::uint8_t skipped);

// The victory and defeat evaluation of the tick. Stand-in: nothing until the victory rules
// exist.
void check_victory(world::World& world);

}  // namespace kh::victory

// Victory and defeat: the tests by which a player wins or loses, campaign mission
// objectives, and what happens to a defeated or departing player.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/world/objective.h"

namespace kh::world {
struct World;
}

namespace kh::victory {

// The objective a campaign entry (0-51) starts with; any other entry gets the generic one.
Objective mission_objective(std::uint8_t entry);

// A campaign mission's start adjustments to its players and units (spells, conversions,
// objective marks), run once when its world is built from the map, never on restore: the
// rows are not idempotent. "The viewer" of the rows is the campaign's person slot.
void mission_setup(world::World& world);

// The campaign's person slot: the lowest slot 0-7 with a person, the same on every machine.
std::optional<std::uint8_t> person_slot(const world::World& world);

// ---- The victory evaluation, run once per unpaused tick by the world step

// Every 201 ticks: the melee rule for every contender alike in multiplayer games; in
// single-player games the objective (generic, counting or mission rule) for the person
// slot, its result stored first and announced at the next evaluation. The result never
// depends on this machine's viewer; the game is over once no contender is undecided.
void check_victory(world::World& world);
// For the first n units (unit order, any owner) whose type is listed: whether each lives.
std::vector<bool> collect_for_victory(const world::World& world,
                                      std::span<const std::uint8_t> types, std::size_t n);
// Slots 0-7 of persons that are alive.
std::vector<std::uint8_t> living_persons(const world::World& world);
// Slots 0-7 other than the player held by a computer or a person.
std::vector<std::uint8_t> other_contenders(const world::World& world, std::uint8_t player);

// ---- Victory and defeat (units that are dying or in the remains stage never count)

// 0 the player has won, 1 lost, 255 undecided (also for a slot of 16 or more).
std::uint8_t is_beaten(const world::World& world, std::uint8_t player, bool check_others,
                       std::uint32_t mode, std::uint32_t limit);
// The player owns a unit that counts as a force, or a building.
bool has_forces(const world::World& world, std::uint8_t player);
// has_forces, and a person has not left the game.
bool is_alive(const world::World& world, std::uint8_t player);
// The player is defeated: lost; in a multiplayer game its slot becomes nobody's, it leaves
// every shared vision and its units realign. Slots of 16 or more change nothing.
void defeat_player(world::World& world, std::uint8_t player);
// Command::DropPlayer: a person leaves the game (its slot becomes nobody's; under Enhanced
// rules it also leaves every shared vision). Any other slot changes nothing.
void drop_player(world::World& world, std::uint8_t player);

// The players' units of the listed types: p owns a finished one (owns_kind), or another
// slot 0-7 owns one, finished or not (others_own_kind).
bool owns_kind(const world::World& world, std::uint8_t player, std::span<const std::uint8_t> types);
bool others_own_kind(const world::World& world, std::uint8_t player,
                     std::span<const std::uint8_t> types);
// The buildings of slot 6.
std::uint32_t slot6_buildings(const world::World& world);
// The count objective alone: 0 reached, 1 out of reach, 255 open.
std::uint8_t below_limit(const world::World& world, std::uint8_t player, std::uint32_t limit);
// Marks the first unit of the type (any owner) for the objective, once; a heavy type lowers
// the player's objective counter then.
void mark_first_of_type(world::World& world, std::uint8_t player, std::uint8_t type);
// Finished units of the player of types 73 and 91 both stand in the objective area.
bool pair_in_area(const world::World& world, std::uint8_t player);
// The first unit of type 25 lives.
bool key_unit_alive(const world::World& world);

// Player slots still to look at: from `next` up to `end`, exclusive.
struct SlotRange {
    std::uint8_t next = 0;
    std::uint8_t end = 0;
};
// Steps over the range, skipping `skipped`, to the next slot that has 400 gold or more; that
// has forces; that owns a finished hall of types 88-91 (slot 4 skipped too).
std::optional<std::uint8_t> next_unbeaten_player(const world::World& world, SlotRange& range,
                                                 std::uint8_t skipped);
std::optional<std::uint8_t> next_player_with_units(const world::World& world, SlotRange& range,
                                                   std::uint8_t skipped);
std::optional<std::uint8_t> next_player_with_hall(const world::World& world, SlotRange& range,
                                                  std::uint8_t skipped);

}  // namespace kh::victory

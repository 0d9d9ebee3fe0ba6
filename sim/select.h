// Selections and control groups, kept in the world so that selection commands mean the same
// on every machine: storing a selection, turning it into per-unit target tiles, the default
// right-click action of a unit, which types may carry out which action, and an action
// carried out for one unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/point.h"

namespace kh::world {
struct World;
struct Unit;
}  // namespace kh::world

namespace kh::select {

// Action codes: one byte per unit action, shared by the command card and the selection
// commands.
enum Action : std::uint8_t {
    kActStop = 2,
    kActMove = 3,  // also the default right-click order
    kActFollowAttack = 4,
    kActPatrol = 5,
    kActFollow = 6,
    kActAttack = 8,
    kActAttackHere = 9,
    kActAttackMove = 10,
    kActAttackWall = 11,
    kActAttackUnit = 12,
    kActStandGround = 13,
    kActGuard = 14,
    kActHoldPosition = 15,
    kActHoldAttack = 16,
    kActAttackGround = 17,
    kActDemolish = 19,
    kActHarvest = 23,
    kActReturnGoods = 24,
    kActRepair = 27,
    kActUnload = 29,
    kActFirstSpell = 38,
    kActLastSpell = 56,
};

// A selected unit and the tile it is sent to.
struct Target {
    std::size_t index = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const Target&, const Target&) = default;
};

// The last unit of the key-sorted unit list holding `key`.
std::optional<std::size_t> index_of_key(const world::World& world, std::uint16_t key);

// Replaces the player's selection: the first nine keys in the slots, the ids of the rest
// up to the selection limit in the overflow list. Players ≥ 16: nothing.
void set_selection(world::World& world, std::uint8_t player, std::span<const std::uint16_t> keys);
// The player's selection as keys: the filled slots, then the overflow units' keys.
std::vector<std::uint16_t> selection_keys(const world::World& world, std::uint8_t player);
// The player's selected units that exist, each with its own target tile for (x, y).
std::vector<Target> selection_targets(const world::World& world, std::uint8_t player,
                                      std::int32_t x, std::int32_t y);
// One target per unit tile: a compact group keeps its shape on an axis when sent beyond
// itself, a spread-out one meets on the target's coordinate; a wall tile or a point inside
// the group's box sends every unit to (x, y).
std::vector<Point> formation_targets(std::span<const Point> tiles, std::int32_t x, std::int32_t y,
                                     bool wall, std::int32_t width, std::int32_t height);

// The figures of one axis of a group: least, greatest and mean (truncated) coordinate.
struct AxisSpread {
    std::int32_t least = 0;
    std::int32_t greatest = 0;
    std::int32_t mean = 0;
};
// The per-unit step of formation_targets for a group outside whose box (x, y) lies.
std::vector<Point> formation_offsets(std::span<const Point> tiles, std::int32_t x, std::int32_t y,
                                     std::int32_t width, std::int32_t height, AxisSpread xs,
                                     AxisSpread ys);

// The right-click action of a unit at a unit or a tile; none when its type has no default.
std::optional<std::uint8_t> order_for_unit(const world::World& world, std::size_t unit_index,
                                           std::uint8_t player, std::optional<std::uint32_t> target,
                                           std::int32_t x, std::int32_t y);
// Whether the unit's type may carry out the action.
bool can_perform(const world::World& world, const world::Unit& unit, std::uint8_t action);
// Carries out an action for one unit, as a one-unit command or an order given directly.
// Neither unflags nor notes the order: the callers do.
void issue_to_unit(world::World& world, std::size_t unit_index, std::uint8_t action,
                   std::optional<std::uint32_t> target, std::int32_t x, std::int32_t y);
// After a unit was ordered: reads and clears the just-queued marker; unless it named this
// unit, the unit forgets the unit it was tied to.
void note_ordered(world::World& world, std::uint32_t unit_id);

// The keys of the listed units that may be selected again: present, not inside, and not
// holding an order that hides them (tags 18, 19 and 32).
std::vector<std::uint16_t> recall_keys(const world::World& world,
                                       std::span<const std::uint32_t> ids);
// The keys of the listed units that exist (also called World::units_of_ids).
std::vector<std::uint16_t> units_of_ids(const world::World& world,
                                        std::span<const std::uint32_t> ids);
// (x, y) is on the map and a wall (also called World::is_wall).
bool is_wall(const world::World& world, std::int32_t x, std::int32_t y);

// Dying, inside something or entering a building: a selected unit in this state leaves the
// selection.
bool leaves_selection(const world::Unit& unit);

// The step's selection upkeep for one player: drops the units that died, went inside or
// hid since they were selected.
void upkeep(world::World& world, std::uint8_t player);

}  // namespace kh::select

// The way into a unit's behaviour: player commands become orders, orders are given (into the
// follow-up slot or onto the shift queue) and installed as the current one. Also the order
// update and target acquisition that the unit tick runs, declared here for the rule modules
// that call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/point.h"
#include "sim/world/command.h"
#include "sim/world/order.h"
#include "sim/world/unit.h"

namespace kh::world {
struct World;
}

namespace kh::orders {

// The patrol or attack-move a unit goes back to after a fight (Enhanced rules). Kept in the
// unit's `resume` field: absent is None, a pair of points a patrol, one point an attack-move.
struct Post {
    enum Kind : std::uint32_t { Patrol = 0, AttackMove = 1, None = 2 };
    Kind kind = None;
    Point tile;      // the patrol's far end or the attack-move's goal
    Point near_end;  // patrols only

    static Post of(const world::Unit& unit);
    friend bool operator==(const Post&, const Post&) = default;
};

// The owner is a computer or a rescue player (owner codes 4 and 7); false past the slots.
bool computer_like(const world::World& world, std::uint8_t owner);

// The rules that ask for the unit an order names; each reads its own set of kinds.
enum class NamedBy : std::uint8_t {
    Aim,        // what the unit attacks or follows: the order update, acquisition, a kill
    Giving,     // checked when the order is given, and aimed at when an approach resumes
    Leaving,    // checked when a worker comes out of a building with its next order
    Reference,  // every order that dies with the building it names
};
// The unit the order names for that rule: its word a, or its optional unit when present.
std::optional<std::uint32_t> named_unit(const world::Order& order, NamedBy rule);

// Rule V: owner p sees the unit when p < 8 and its seen-by bit p is set, or when p ≥ 8, the
// Enhanced rules are on and any seen-by bit is set.
bool seen_by(const world::World& world, const world::Unit& unit, std::uint8_t owner);

// ---- Giving orders

// The order one listed unit gets for a unit-order command; none when it cannot take it.
std::optional<world::Order> order_from_command(world::World& world, std::size_t unit_index,
                                               const world::Command& command);
// Delivers an order: onto the unit's shift queue when the command was queued, otherwise into
// its follow-up slot after its target is checked and its goal snapped to a reachable tile.
void give_order(world::World& world, std::size_t unit_index, world::Order order);
// Installs an order as the current one at once, keeping the follow-up slot.
void continue_with(world::World& world, std::size_t unit_index, world::Order order);
// Installs an order as the current one and empties the follow-up slot.
void set_order(world::World& world, std::size_t unit_index, const world::Order& order);
// The unit stands (or realigns).
void stop(world::World& world, std::size_t unit_index);

// The right-click order at a unit or a tile.
std::optional<world::Order> default_order(world::World& world, std::size_t unit_index,
                                          std::optional<std::uint32_t> target, std::int32_t x,
                                          std::int32_t y);
// The right-click order at a tile.
world::Order default_tile_order(world::World& world, std::size_t unit_index, std::int32_t x,
                                std::int32_t y);
// The building standing on (x, y) that the unit could harvest from.
std::optional<std::uint32_t> harvest_site_at(const world::World& world, std::size_t unit_index,
                                             std::int32_t x, std::int32_t y);
// Records a post, Enhanced rules only.
void set_post(world::World& world, std::size_t unit_index, const Post& post);
// The tile toward (x, y) that the unit can stand on.
Point approach_tile(const world::World& world, std::size_t unit_index, std::int32_t x,
                    std::int32_t y);
// Will the unit holding the mover's next tile step off it.
bool holder_moves_on(const world::World& world, const world::Unit& mover,
                     const world::Unit& holder);

// Once per tick, after the commands: each idle unit (standing, empty follow-up slot) takes
// the front order of its shift queue; entries of missing or dying units are dropped.
void run_shift_queues(world::World& world);

// ---- The order update

// Ends the current order by filling the follow-up slot; true when it sent the unit back to
// its post (Enhanced rules).
bool finish_order(world::World& world, std::size_t unit_index);
// When the follow-up slot holds an order: the slot is emptied and its order installed.
void install_follow_up(world::World& world, std::size_t unit_index);
// finish_order, then install_follow_up: how most steps end their order.
void end_order(world::World& world, std::size_t unit_index);
// ---- The order update (3.103) and the unit tick

// One tick of the unit's current order; true when the tick's order work is done.
bool update_order(world::World& world, std::size_t unit_index);
// Ends an order whose target was lost.
void lose_target(world::World& world, std::size_t unit_index);
// stop, then the order update once more when the unit now stands; its result.
bool stop_and_update(world::World& world, std::size_t unit_index);
// One tick of the unit's activity: the order update, then the step of its order's kind.
void unit_tick(world::World& world, std::size_t unit_index);
// The Chebyshev distance a caster walks up to before casting the spell; 0 for spells cast
// in place and numbers outside the spell table.
std::int32_t cast_range(std::uint8_t spell);
// The order that sends a worker to a unit: a repair of a building, a transport or a unit that
// is gone; else a move to the unit.
world::Order reach_unit_order(const world::World& world, std::uint32_t target_id);
// The unit the unit's order is aimed at, for its death: the unit its order names (the
// follow-up's when that was given last or names one); none while the order is one the unit
// rules remember or hold back.
std::optional<std::uint32_t> targeted_unit(const world::World& world, const world::Unit& unit);

// ---- Target acquisition, fleeing and fire checks

// Strike back at the remembered attacker or at the best enemy in reach; true when it gave
// an attack (or the unit fled).
bool auto_acquire(world::World& world, std::size_t unit_index);
// An enemy within the unit's reaction range (its attack range when forced).
std::optional<std::uint32_t> find_target_in_range(world::World& world, std::size_t unit_index,
                                                  std::optional<std::uint32_t> known, bool forced);
// The best-scoring enemy within the radius, the known unit first; of equal scores the first
// met in row order.
std::optional<std::uint32_t> search_targets(world::World& world, std::size_t unit_index,
                                            std::optional<std::uint32_t> known, std::int32_t radius,
                                            bool forced);
// The units a search of the radius around the unit looks at, in the order it does (those in
// the rows of the square by the draw order, whose footprints meet it), before the test of
// each as a target: read from the world's index of places, and from the units themselves.
// The two agree; the second is there to check the first.
std::vector<const world::Unit*> target_candidates(const world::World& world,
                                                  const world::Unit& unit, std::int32_t radius);
std::vector<const world::Unit*> scanned_target_candidates(const world::World& world,
                                                          const world::Unit& unit,
                                                          std::int32_t radius);
// How much the unit wants to attack the target: its priority, a bonus for armed targets
// (more within range), less with distance; at least 1.
std::int32_t target_score(const world::World& world, const world::Unit& unit,
                          const world::Unit& target);
// The target stands inside the minimum distance of the unit's missile.
bool too_close(const world::World& world, const world::Unit& unit, const world::Unit& target);
// Faces the target, or starts the attack animation when the unit may strike (true).
bool aim_at(world::World& world, std::size_t unit_index, world::OrderKind kind,
            std::uint32_t target_id);
// Walks toward the target of the follow-up slot.
void resume_approach(world::World& world, std::size_t unit_index);
// The target lies within the unit's attack range (at least 1, with the range upgrades).
bool target_in_range(const world::World& world, const world::Unit& unit, const world::Unit& target);
// The remembered attacker while it may still be struck back at; one that hid is forgotten.
std::optional<std::uint32_t> known_attacker(world::World& world, std::size_t unit_index);
// For an attack on a unit: the target is out of range but still worth chasing.
bool check_attack_target(const world::World& world, std::size_t unit_index);
// The attack order of an acquisition mode.
world::Order attack_order(world::World& world, std::size_t unit_index, std::uint8_t mode,
                          std::uint32_t target_id, bool acquired);
// Runs from the remembered attacker (a worker strikes back at a worker); true when it acted.
bool flee(world::World& world, std::size_t unit_index);
// Ends an attack that would hit the unit's own crowd at (x, y).
bool friendly_fire_guard(world::World& world, std::size_t unit_index, std::int32_t x,
                         std::int32_t y);
// The acquisition step of the order update, modes 0-2; true when it acted.
bool acquire(world::World& world, std::size_t unit_index, std::uint8_t mode, bool same);

}  // namespace kh::orders

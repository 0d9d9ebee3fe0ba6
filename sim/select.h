// Selection rules the unit rules call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kh::world {
struct World;
}

namespace kh::select {

// After a unit was ordered: reads and clears the just-queued marker; unless it named this
// unit, the unit forgets its remembered attacker. Stand-in until the selection rules are
// built: what the order rules rely on, nothing more.
void note_ordered(world::World& world, std::uint32_t unit_id);

// The right-click action of a unit at a unit or a tile. Stand-in: every unit answers with
// action 3, the default order of Command::Attack.
std::optional<std::uint8_t> order_for_unit(const world::World& world, std::size_t unit_index,
                                           std::uint8_t player, std::optional<std::uint32_t> target,
                                           std::int32_t x, std::int32_t y);
// Carries out an action for one unit. Stand-in: action 3 as Command::Attack, given with the
// order rules; every other action does nothing.
void issue_to_unit(world::World& world, std::size_t unit_index, std::uint8_t action,
                   std::optional<std::uint32_t> target, std::int32_t x, std::int32_t y);

}  // namespace kh::select

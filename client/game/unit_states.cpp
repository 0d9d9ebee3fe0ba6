/*
 * Leaves the carrying states untouched and reads neither argument.
 */
#include "client/game/unit_states.h"

namespace kh::game {

void unit_states_update(std::unordered_map<std::uint32_t, UnitState>&, const world::World&) {}

}  // namespace kh::game

// Selection rules the unit rules call.
#pragma once

#include <cstdint>

namespace kh::world {
struct World;
}

namespace kh::select {

// After a unit was ordered: reads and clears the just-queued marker; unless it named this
// unit, the unit forgets its remembered attacker. Stand-in until the selection rules are
// built: what the order rules rely on, nothing more.
void note_ordered(world::World& world, std::uint32_t unit_id);

}  // namespace kh::select

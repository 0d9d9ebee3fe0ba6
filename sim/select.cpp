#include "sim/select.h"

#include <utility>

#include "sim/world/world.h"

namespace kh::select {

void note_ordered(world::World& world, std::uint32_t unit_id) {
    const auto marked = std::exchange(world.last_queued_unit, std::nullopt);
    if (marked == unit_id) return;
    if (world::Unit* unit = world.find_unit(unit_id)) unit->linked_unit.reset();
}

}  // namespace kh::select

#include "sim/attack_ai.h"

#include "sim/world/world.h"

namespace kh::attack_ai {

void place_near(world::World& world, std::size_t unit_index) {
    world.units[unit_index].ai = world::UnitAi{};
}

}  // namespace kh::attack_ai

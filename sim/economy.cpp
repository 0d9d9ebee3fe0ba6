#include "sim/economy.h"

#include "sim/world/world.h"

namespace kh::economy {

bool start_job(world::World& world, std::size_t unit_index, std::uint8_t kind, std::uint8_t item,
               bool) {
    const bool unit_kind = kind <= 1;
    const std::size_t table = unit_kind ? world.unit_types.size() : world.upgrades.size();
    if (kind > 3 || item >= table) return false;
    world.units[unit_index].appearance =
        world::ProductionJob{static_cast<world::ProductionKind>(kind), item};
    return true;
}

}  // namespace kh::economy

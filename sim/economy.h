// Costs, food and production jobs. Only what the world model calls exists so far.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kh::world {
struct World;
}

namespace kh::economy {

// One tick of the building's job. Stand-in: nothing.
void production_step(world::World& world, std::size_t unit_index, bool advance);
// Command::Train, UpgradeBuilding, Research and ResearchSpell. Stand-in: nothing.
void production_command(world::World& world, std::uint8_t player, std::uint32_t building_id,
                        std::uint8_t kind, std::uint8_t item);

}  // namespace kh::economy

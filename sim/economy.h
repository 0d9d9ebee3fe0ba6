// Costs, food and production jobs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kh::world {
struct World;
}

namespace kh::economy {

// Starts a job on an idle, finished building: kind 0 trains a unit, 1 upgrades the
// building, 2 researches an upgrade, 3 a spell. Stand-in: starts the job without paying or
// checking; refuses an item past its table.
bool start_job(world::World& world, std::size_t unit_index, std::uint8_t kind, std::uint8_t item,
               bool alert);

}  // namespace kh::economy

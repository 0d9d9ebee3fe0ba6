// Production queues (the production-queue extra): what waits in a building, and starting
// its next job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "sim/world/jobs.h"

namespace kh::world {
struct World;
}

namespace kh::queue {

// The most jobs that wait behind a building's running job.
inline constexpr std::size_t kQueueLimit = 4;

// The jobs waiting in the building, front first; empty when none.
std::span<const world::QueuedJob> production_queue_of(const world::World& world,
                                                      std::uint32_t building_id);
// Is the player researching the item: kind 2 an upgrade, kind 3 a spell; false for other
// kinds, items past the upgrade table and player slots past 15.
bool research_in_progress(const world::World& world, std::uint8_t player, std::uint8_t kind,
                          std::uint8_t item);
// While the building is idle and alive: its front job leaves the queue with its cost
// refunded and is started; a job that cannot start is dropped and the next one tried.
void start_next(world::World& world, std::size_t building_index);
// Command::CancelBuilding (production false: the player's site under construction, with
// three quarters of its price back) and Command::CancelProduction (production true: the
// newest queued job, refunded at once, or else the running job, refunded at its next step).
void cancel_command(world::World& world, std::uint8_t player, std::uint32_t building_id,
                    bool production);

}  // namespace kh::queue

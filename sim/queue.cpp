/*
 * Waiting jobs sit in world.production_queues, keyed by building id with the oldest job at the
 * front, and both functions that remove a job erase the entry once its list is empty. start_next
 * takes from the front, cancel_command from the back, and both return the price through
 * economy::refund_job. The two readers change nothing.
 */
#include "sim/queue.h"

#include "sim/build.h"
#include "sim/economy.h"
#include "sim/world/world.h"

namespace kh::queue {

std::span<const world::QueuedJob> production_queue_of(const world::World& world,
                                                      std::uint32_t building_id) {
    // The span views the stored list itself, so it must not be kept across a change to this
    // building's queue.
    const auto it = world.production_queues.find(building_id);
    if (it == world.production_queues.end()) return {};
    return it->second;
}

bool research_in_progress(const world::World& world, std::uint8_t player, std::uint8_t kind,
                          std::uint8_t item) {
    if (player >= world::kPlayerSlots) return false;
    const world::Player& p = world.players[player];
    const std::uint32_t bit = economy::research_bit(world, item);
    switch (kind) {
        case economy::kResearch:
            return (p.alow_upgrades_researching & bit) != 0;
        case economy::kResearchSpell:
            return (p.alow_spells_researching & bit) != 0;
        default:
            return false;
    }
}

void start_next(world::World& world, std::size_t building_index) {
    if (world.production_queues.empty()) return;
    for (;;) {
        const world::Unit& b = world.units[building_index];
        if (b.appearance || b.dying) return;
        const auto entry = world.production_queues.find(b.id);
        if (entry == world.production_queues.end()) return;
        // Copied before the erase, which destroys the front element. front() relies on no entry
        // holding an empty list.
        const world::QueuedJob job = entry->second.front();
        entry->second.erase(entry->second.begin());
        if (entry->second.empty()) world.production_queues.erase(entry);
        // The refund comes first, so the owner has the full price back when start_job runs. A job
        // it turns down stays refunded and the loop tries the next.
        economy::refund_job(world, world.players[b.owner], job);
        if (economy::start_job(world, building_index, static_cast<std::uint8_t>(job.kind), job.item,
                               true))
            return;
    }
}

void cancel_command(world::World& world, std::uint8_t player, std::uint32_t building_id,
                    bool production) {
    const auto index = world.unit_index(building_id);
    if (!index || world.units[*index].owner != player) return;
    world::Unit& b = world.units[*index];
    // Without production the lookup is skipped and end() stands for "no queued job", so cancelling
    // a site never touches the queue.
    const auto entry =
        production ? world.production_queues.find(building_id) : world.production_queues.end();
    if (entry != world.production_queues.end()) {
        const world::QueuedJob job = entry->second.back();
        entry->second.pop_back();
        if (entry->second.empty()) world.production_queues.erase(entry);
        return economy::refund_job(world, world.players[player], job);
    }
    if (!b.is_building || b.dying) return;
    if (b.construction) {
        // A production cancel aimed at a site does nothing.
        if (!production) build::remove_building(world, *index, true);
        return;
    }
    if (production && b.appearance) b.appearance->stop_requested = true;
}

}  // namespace kh::queue

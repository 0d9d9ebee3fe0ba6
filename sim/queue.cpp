#include "sim/queue.h"

#include "sim/economy.h"
#include "sim/world/world.h"

namespace kh::queue {

namespace {

std::uint32_t item_bit(const world::World& world, std::uint8_t item) {
    return item < world.upgrades.size() ? world.upgrades[item].mask : 0;
}

// The player's in-progress mask of a research kind, or none for other kinds.
std::uint32_t* research_mask(world::Player& p, world::ProductionKind kind) {
    switch (kind) {
        case world::ProductionKind::Research:
            return &p.alow_upgrades_researching;
        case world::ProductionKind::ResearchSpell:
            return &p.alow_spells_researching;
        default:
            return nullptr;
    }
}

}  // namespace

std::span<const world::QueuedJob> production_queue_of(const world::World& world,
                                                      std::uint32_t building_id) {
    const auto it = world.production_queues.find(building_id);
    if (it == world.production_queues.end()) return {};
    return it->second;
}

bool research_in_progress(const world::World& world, std::uint8_t player, std::uint8_t kind,
                          std::uint8_t item) {
    if (player >= world::kPlayerSlots) return false;
    const world::Player& p = world.players[player];
    const std::uint32_t bit = item_bit(world, item);
    switch (kind) {
        case 2:
            return (p.alow_upgrades_researching & bit) != 0;
        case 3:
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
        const world::QueuedJob job = entry->second.front();
        entry->second.erase(entry->second.begin());
        if (entry->second.empty()) world.production_queues.erase(entry);
        world::Player& owner = world.players[b.owner];
        owner.gold += job.gold;
        owner.lumber += job.lumber;
        owner.oil += job.oil;
        if (std::uint32_t* mask = research_mask(owner, job.kind))
            *mask &= ~item_bit(world, job.item);
        if (economy::start_job(world, building_index, static_cast<std::uint8_t>(job.kind), job.item,
                               true))
            return;
    }
}

void cancel_command(world::World&, std::uint8_t, std::uint32_t, bool) {}

}  // namespace kh::queue

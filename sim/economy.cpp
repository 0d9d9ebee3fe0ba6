#include "sim/economy.h"

#include <utility>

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

std::uint32_t food_supply(const world::World&, std::uint8_t) { return 0; }

std::uint32_t food_used(const world::World&, std::uint8_t) { return 0; }

std::uint8_t check_cost(const world::World&, std::uint8_t, const Cost&, bool) { return 255; }

bool check_cost_alert(world::World&, std::uint8_t, const Cost&, bool) { return true; }

Cost job_cost(const world::World&, std::uint8_t, std::uint8_t) { return {}; }

void production_step(world::World&, std::size_t, bool) {}

bool finish_job(world::World& world, std::size_t unit_index, bool, bool) {
    return std::exchange(world.units[unit_index].appearance, std::nullopt).has_value();
}

bool abort_production(world::World& world, std::size_t unit_index) {
    world.production_queues.erase(world.units[unit_index].id);
    return finish_job(world, unit_index, false, false);
}

void production_command(world::World&, std::uint8_t, std::uint32_t, std::uint8_t, std::uint8_t) {}

std::optional<std::uint32_t> begin_site(world::World&, std::uint8_t, std::uint8_t, std::int32_t,
                                        std::int32_t) {
    return std::nullopt;
}

std::optional<std::uint8_t> production_progress(const world::World&, std::uint32_t) {
    return std::nullopt;
}

void convert_units(world::World&, std::uint8_t, std::uint8_t, std::uint8_t) {}

}  // namespace kh::economy

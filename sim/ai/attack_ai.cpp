#include "sim/ai/attack_ai.h"

#include <algorithm>

#include "sim/orders.h"
#include "sim/world/world.h"

namespace kh::attack_ai {

void acquire_target(world::World& world, std::size_t unit_index, world::UnitAiMode mode,
                    GoalTarget target) {
    world::Unit& unit = world.units[unit_index];
    if (!(world.unit_type(unit.unit_type).flags & udta::kFlagMobile)) return;
    if (unit.dying || unit.inside || unit.corpse_stage) return;
    Point tile;
    if (const auto* p = std::get_if<Point>(&target)) {
        tile = *p;
    } else if (const world::Unit* other = world.find_unit(std::get<std::uint32_t>(target))) {
        tile = other->tile;
    } else {
        return;
    }
    unit.ai.ai_goal = tile;
    unit.ai.ai_mode = mode;
    const auto area = world.terrain.area_at(tile.x, tile.y);
    if (area && area != world.terrain.area_at(unit.tile.x, unit.tile.y)) {
        unit.ai.ai_goal_area = *area;
        unit.ai.needs_transport = 1;
    }
}

void strike_back(world::World& world, std::size_t unit_index, std::uint32_t attacker_id) {
    const world::Unit* attacker = world.find_unit(attacker_id);
    if (!attacker || attacker->dying || attacker->is_building) return;
    orders::give_order(world, unit_index,
                       world::Order::of_unit(world::OrderKind::AttackUnit, attacker_id));
}

std::optional<Point> pick_wave_target(world::World&, std::uint8_t) { return std::nullopt; }
void run(world::World&) {}

std::optional<std::uint32_t> nearest_enemy(world::World&, std::size_t) { return std::nullopt; }

std::optional<std::size_t> nearest_hall(world::World&, std::uint8_t, std::size_t) {
    return std::nullopt;
}

Point jitter_point(std::int32_t x, std::int32_t y, std::int32_t size, std::uint32_t,
                   std::uint32_t) {
    const std::int32_t last = std::max(size, 1) - 1;
    return {std::clamp(x, 0, last), std::clamp(y, 0, last)};
}

}  // namespace kh::attack_ai

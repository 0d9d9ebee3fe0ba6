#include "sim/battle.h"

#include "sim/world/world.h"

namespace kh::battle {

void fire(world::World&, std::size_t, const FireTarget&, bool) {}

void strike(world::World&, bool, std::uint32_t, std::int32_t, std::int32_t, std::uint8_t,
            std::uint32_t) {}

bool in_attack_range(const world::World&, const world::Unit&, const world::Unit&) { return false; }

void face_target(world::World&, std::size_t, std::int32_t, std::int32_t, bool) {}

bool restart_attack_wait(world::World&, std::size_t) { return false; }

void attack_step(world::World&, std::size_t, std::int32_t, std::int32_t) {}

void attack_unit_step(world::World&, std::size_t, std::uint32_t) {}

void retarget(world::World&, std::size_t) {}

void attack_wall_step(world::World&, std::size_t, std::int32_t, std::int32_t) {}

void approach_unit_step(world::World&, std::size_t, std::uint32_t) {}

void missile_impact(world::World&, world::Missile&) {}

void area_damage(world::World&, std::int32_t, std::int32_t, std::uint8_t, std::uint32_t,
                 std::uint8_t) {}

void spawn_effect(world::World&, std::int32_t, std::int32_t) {}

std::uint32_t missile_source(const world::World&, const world::Missile& missile) {
    return missile.shooter.value_or(0);
}

void react_to_attack(world::World&, std::size_t, std::uint8_t, std::uint32_t) {}

void kill_unit(world::World& world, std::size_t unit_index, bool) {
    world.units[unit_index].dying = true;
}

std::size_t count_stale_targets(const world::World& world, std::span<const std::uint32_t> ids) {
    std::size_t n = 0;
    for (const std::uint32_t id : ids) {
        const world::Unit* u = world.find_unit(id);
        if (u && !u->dying) break;
        ++n;
    }
    return n;
}

void step_missiles(world::World&) {}

}  // namespace kh::battle

#include "sim/sound.h"

#include "sim/world/world.h"

namespace kh::sound {

void emit_at(world::World&, std::int32_t, std::int32_t, std::uint64_t) {}

void push_unit_sound(world::World& world, const world::Unit& unit, std::uint64_t payload) {
    const std::uint8_t viewer = world.viewer();
    world.view.sound_events.push_back({
        .kind = world::SoundEvent::Unit,
        .hidden = unit.inside,
        .unseen = viewer < 8 && (unit.hidden_from >> viewer & 1) != 0,
        .x = unit.tile.x,
        .y = unit.tile.y,
        .sound = payload,
    });
}

void emit_unit(world::World& world, std::size_t unit_index) {
    const world::Unit& unit = world.units[unit_index];
    const auto armed = world.view.live_refs.find(unit.id);
    if (armed == world.view.live_refs.end()) return;
    const auto [state, type] = armed->second;
    world.view.live_refs.erase(armed);
    const std::uint64_t code = state == 0 ? (kWeaponSound | std::uint64_t{type} << 8) : kWorkSound;
    push_unit_sound(world, unit, code | std::uint64_t{unit.id} << 32);
}

void start_work_sound(world::World&, std::size_t) {}

void unit_clicked(world::World&, std::uint32_t) {}

bool single_person_game(const world::World&) { return false; }

void explode_critter(world::World&, std::size_t) {}

}  // namespace kh::sound

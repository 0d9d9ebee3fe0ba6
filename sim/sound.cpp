#include "sim/sound.h"

namespace kh::sound {

void emit_at(world::World&, std::int32_t, std::int32_t, std::uint64_t) {}

void emit_unit(world::World&, std::size_t) {}

void start_work_sound(world::World&, std::size_t) {}

void unit_clicked(world::World&, std::uint32_t) {}

bool single_person_game(const world::World&) { return false; }

void explode_critter(world::World&, std::size_t) {}

}  // namespace kh::sound

#include "sim/spells.h"

namespace kh::spells {

void cast_command(world::World&, std::uint8_t, std::uint32_t, std::uint8_t,
                  std::optional<std::uint32_t>, std::int32_t, std::int32_t) {}

void cast_step(world::World&, std::size_t) {}

void effect_on_unit(world::World&, std::uint8_t, std::size_t) {}

void effect_at_unit(world::World&, std::size_t) {}

void ring_effect(world::World&, std::uint32_t, std::int32_t, std::int32_t) {}

void step_runes(world::World&) {}
void step_upkeep(world::World&) {}

}  // namespace kh::spells

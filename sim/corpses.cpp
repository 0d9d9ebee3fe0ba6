#include "sim/corpses.h"

namespace kh::corpses {

void mark_under_footprint(world::UnitTable&, std::int32_t, std::int32_t, std::uint8_t,
                          std::uint8_t) {}

void begin_corpse(world::World&, std::size_t) {}

void to_remains(world::World&, std::size_t) {}

}  // namespace kh::corpses

// Sound events the rules raise. Only what the world model calls exists so far.
#pragma once

#include <cstddef>

namespace kh::world {
struct World;
}

namespace kh::sound {

// The unit's pending sound, when it has one. Stand-in: nothing.
void emit_unit(world::World& world, std::size_t unit_index);

}  // namespace kh::sound

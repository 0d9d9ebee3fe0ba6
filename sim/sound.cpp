#include "sim/sound.h"

namespace kh::sound {

void emit_unit(world::World&, std::size_t) {}

}  // namespace kh::sound

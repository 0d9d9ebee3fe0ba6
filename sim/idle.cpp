#include "sim/idle.h"

namespace kh::idle {

bool step(world::World&, std::size_t) { return false; }

}  // namespace kh::idle

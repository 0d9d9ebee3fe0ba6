#include "sim/ai/worker_ai.h"

namespace kh::worker_ai {

void assign_idle(world::World&, std::size_t) {}

bool try_assign(world::World&, std::size_t) { return false; }

}  // namespace kh::worker_ai

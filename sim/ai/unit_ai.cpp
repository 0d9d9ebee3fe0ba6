// The attack AI's unit pass: every 50 ticks each computer unit is driven by its AI mode.
#include "sim/ai/attack_ai.h"
#include "sim/world/world.h"

namespace kh::attack_ai {

// Stand-in: the modes are not driven yet.
void run_unit_pass(world::World&) {}

}  // namespace kh::attack_ai

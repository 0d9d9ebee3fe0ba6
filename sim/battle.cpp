#include "sim/battle.h"

namespace kh::battle {

void fire(world::World&, std::size_t, const FireTarget&, bool) {}
void step_missiles(world::World&) {}

}  // namespace kh::battle

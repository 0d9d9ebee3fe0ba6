#include "sim/repair.h"

namespace kh::repair {

void repair_step(world::World&, std::size_t, std::uint32_t) {}

}  // namespace kh::repair

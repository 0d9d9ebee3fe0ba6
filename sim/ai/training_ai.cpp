#include "sim/ai/training_ai.h"

namespace kh::training_ai {

TrainCounts count_units(const world::World&, std::uint8_t) { return {}; }

void run(world::World&, std::size_t) {}

}  // namespace kh::training_ai

#include "sim/queue.h"

namespace kh::queue {

void cancel_command(world::World&, std::uint8_t, std::uint32_t, bool) {}

}  // namespace kh::queue

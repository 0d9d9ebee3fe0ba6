#include "sim/rally.h"

namespace kh::rally {

void set_rally_point(world::World&, std::uint8_t, std::uint32_t, std::optional<std::uint32_t>,
                     std::int32_t, std::int32_t) {}

}  // namespace kh::rally

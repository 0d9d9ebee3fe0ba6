#include "sim/world/upkeep.h"

namespace kh::world {

void sort_ids_by_depth(std::vector<std::uint32_t>&, const World&) {}
void tick_down_counters(std::map<std::uint32_t, std::uint8_t>&) {}

}  // namespace kh::world

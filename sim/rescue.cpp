#include "sim/rescue.h"

namespace kh::rescue {

void change_owner(world::World&, std::size_t, std::uint8_t, bool) {}

void flag_selection(world::World&, std::uint8_t) {}

void unflag_selection(world::World&, std::uint8_t) {}

std::vector<std::size_t> selected_unit_indices(const world::World&, std::uint8_t) { return {}; }

}  // namespace kh::rescue

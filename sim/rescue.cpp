#include "sim/rescue.h"

namespace kh::rescue {

void change_owner(world::World&, std::size_t, std::uint8_t, bool) {}
void flag_selection(world::World&, std::uint8_t) {}
void unflag_selection(world::World&, std::uint8_t) {}

}  // namespace kh::rescue

#include "client/game/view.h"

namespace kh::view {

void draw(core::Core&) {}
void colour_pass(const ColourPass&) {}

}  // namespace kh::view

#include "client/game/screen_steps.h"

namespace kh::game {

void draw(core::Core&) {}

void layout_step(core::Core&) {}
void selection_boxes(core::Core&) {}
void pointer_input(core::Core&) {}
void info_step(core::Core&) {}

}  // namespace kh::game

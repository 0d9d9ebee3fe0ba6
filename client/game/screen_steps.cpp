/*
 * Empty bodies for three per-frame steps: calling them changes nothing.
 */
#include "client/game/screen_steps.h"

namespace kh::game {

void layout_step(core::Core&) {}
void selection_boxes(core::Core&) {}
void pointer_input(core::Core&) {}

}  // namespace kh::game

#include "client/game/screen_steps.h"

namespace kh::game {

void view_update(core::Core&, float) {}
void step_update(core::Core&) {}
void draw(core::Core&) {}

}  // namespace kh::game

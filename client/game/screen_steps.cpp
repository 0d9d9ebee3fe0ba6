#include "client/game/screen_steps.h"

namespace kh::game {

void draw(core::Core&) {}

void layout_step(core::Core&) {}
void scroll_step(core::Core&) {}
void gesture_step(core::Core&) {}
void selection_boxes(core::Core&) {}
void key_input(core::Core&) {}
void pointer_input(core::Core&) {}
void zoom_step(core::Core&) {}
void info_step(core::Core&) {}

void next_idle_worker(const world::World&, GameScreenState&, MapView*) {}

}  // namespace kh::game

// The game screen's per-frame steps that the core times.
#pragma once

namespace kh::core {
class Core;
}

namespace kh::game {

// Stand-ins until the game screen: the view and selection update (with a scroll time in
// seconds), the per-step updates of the screen's records, and the draw pass.
void view_update(core::Core& core, float seconds);
void step_update(core::Core& core);
void draw(core::Core& core);

}  // namespace kh::game

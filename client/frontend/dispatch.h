// The screen dispatch: the current screen's frame.
#pragma once

namespace kh::core {
class Core;
}

namespace kh::app {

// Stand-in until the front-end screens: every screen, the in-game menu and the game
// screen's input steps.
void screen_frame(core::Core& core);

}  // namespace kh::app

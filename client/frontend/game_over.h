// The victory and defeat dialog over the game screen.
#pragma once

namespace kh::core {
class Core;
}

namespace kh::frontend {

// Stand-in: the dialog's state, with what the screen dispatch reads and writes of it.
struct GameOverDialog {
    bool save_request = false;  // the player asked to save from the dialog
    bool redraw = false;
    friend bool operator==(const GameOverDialog&, const GameOverDialog&) = default;
};

// Stand-ins until the victory and defeat screens: the check that opens the dialog once the
// world has decided the game, and the open dialog's frame.
void game_over_check(core::Core& core);
void game_over_dialog(core::Core& core);

}  // namespace kh::frontend

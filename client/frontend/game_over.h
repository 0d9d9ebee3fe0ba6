// The victory and defeat dialog over the game screen: opened once the world has decided the
// local player's game, closed by its button or key, after which the music fades and the
// score screen follows with the game's result.
#pragma once

#include <cstdint>

namespace kh::core {
class Core;
}

namespace kh::frontend {

// The dialog's states; with none (the core holds no dialog) the game is not decided yet.
inline constexpr std::uint8_t kDialogOpen = 0;
inline constexpr std::uint8_t kDialogClosed = 1;  // waiting for the music's fade

struct GameOverDialog {
    std::uint64_t picture = 0;    // the overlay's id in the picture table
    bool victory = false;         // else the defeat dialog
    bool save_requested = false;  // taken by the screen dispatch, which opens the save page
    bool dismiss = false;         // a save from the dialog succeeded: close at the next step
    bool redraw = false;
    std::uint8_t state = kDialogOpen;
    friend bool operator==(const GameOverDialog&, const GameOverDialog&) = default;
};

// On the game screen of a running game that the local player plays: once the player's
// result is decided, the dialog opens over the game. A local slot above 15 stops the
// program.
void game_over_check(core::Core& core);

// The open dialog's frame: its drawing when asked, its button and key input, and once it
// was closed and the music has faded, the result and the score screen.
void game_over_dialog(core::Core& core);

// Entering Game: the front-end music stops, so every game begins without it.
void enter_game_music(core::Core& core);

}  // namespace kh::frontend

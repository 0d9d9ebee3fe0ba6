// The game screen's enter and leave handlers: a game starts when the core enters the Game
// screen with a start request, and ends when it leaves it.
#pragma once

namespace kh::core {
class Core;
}

namespace kh::game {

// Stand-ins until the game start: take the pending game start and start the session;
// assemble the running game from the prepared one.
void enter_start(core::Core& core);
void enter_install(core::Core& core);

// Queues the removal of the game screen's pictures, stops the game's sounds and queues
// the end of the game.
void leave_game(core::Core& core);

}  // namespace kh::game

// The game screen's messages, notices and status line.
#pragma once

namespace kh::core {
class Core;
}

namespace kh::game {

// The keys that answer a network game's waiting notice: Ctrl+F1 leaves the game, Alt+F2
// drops the players waited for; both in one frame, in that order. Other games ignore them.
void waiting_keys(core::Core& core);

}  // namespace kh::game

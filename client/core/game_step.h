// One game step: the session carries the cycle's commands and the world takes a tick.
#pragma once

namespace kh::core {
class Core;
}

namespace kh::game {

// Stand-in until the game step: no game steps, and no step is given back. True when the
// cycle's commands have not arrived and the clock must give the step back.
bool tick(core::Core& core);

}  // namespace kh::game

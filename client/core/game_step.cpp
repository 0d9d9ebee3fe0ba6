#include "client/core/game_step.h"

namespace kh::game {

bool tick(core::Core&) { return false; }

}  // namespace kh::game

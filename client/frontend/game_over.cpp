#include "client/frontend/game_over.h"

namespace kh::frontend {

void game_over_check(core::Core&) {}
void game_over_dialog(core::Core&) {}

}  // namespace kh::frontend

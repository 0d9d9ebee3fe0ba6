/*
 * Leaving a game stops its sounds at once but queues the layers' removal first and the game's end
 * after it.
 */
#include "client/game/start.h"

#include "client/core/core.h"
#include "client/core/screen.h"

namespace kh::game {

void enter_start(core::Core&) {}
void enter_install(core::Core&) {}

void leave_game(core::Core& core) {
    core.deferred.push_back(core::action::remove_game_layers());
    core.audio.stop_kind(audio::kGameKind);
    core.deferred.push_back(core::action::end_game());
}

}  // namespace kh::game

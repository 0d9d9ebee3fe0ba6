#include "client/frontend/enter.h"

#include "client/core/core.h"

namespace kh::frontend {

void enter_game_music(core::Core& core) { core.jukebox.set_track(false, 0); }

void queue_clear_menu_page(core::Core&) {}
void enter_video(core::Core&) {}
void enter_title(core::Core&) {}
void enter_main_menu(core::Core&) {}
void enter_single_player(core::Core&) {}
void enter_new_campaign(core::Core&) {}
void enter_custom_setup(core::Core&) {}
void enter_score(core::Core&) {}

}  // namespace kh::frontend

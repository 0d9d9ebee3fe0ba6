#include "client/frontend/enter.h"

#include "client/core/core.h"

namespace kh::frontend {

void queue_clear_menu_page(core::Core&) {}
void enter_video(core::Core&) {}
void enter_title(core::Core&) {}
void enter_main_menu(core::Core&) {}
void enter_single_player(core::Core&) {}
void enter_new_campaign(core::Core&) {}
void enter_custom_setup(core::Core&) {}

}  // namespace kh::frontend

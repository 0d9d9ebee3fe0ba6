// The front end's screen handlers of the screen table.
#pragma once

namespace kh::core {
class Core;
}

namespace kh::frontend {

// Entering Act with an act step current: the act's picture in its campaign's palette and
// the titles over it, both invisible until the act title step fades them in.
void enter_act(core::Core& core);

// Stand-ins until the front-end screens: leaving the main and single-player menus, and
// entering each front-end screen (building its state and pictures, setting the music).
void queue_clear_menu_page(core::Core& core);
void enter_video(core::Core& core);
void enter_title(core::Core& core);
void enter_main_menu(core::Core& core);
void enter_single_player(core::Core& core);
void enter_new_campaign(core::Core& core);
void enter_custom_setup(core::Core& core);

}  // namespace kh::frontend

// The front-end screens' sections of the front-end frame, each run only on its own screen.
#pragma once

namespace kh::core {
class Core;
}

namespace kh::frontend {

// The multiplayer menu, or the lobby once a game is hosted or joined.
void multiplayer_section(core::Core& core);

// Stand-ins until the screens are built: the single-player, campaign, set-up and settings
// menus, the save and load dialog over the menus, the main menu and the title.
void single_player_section(core::Core& core);
void new_campaign_section(core::Core& core);
void custom_setup_section(core::Core& core);
void settings_section(core::Core& core);
void save_dialog_section(core::Core& core);
void main_menu_section(core::Core& core);
void title_section(core::Core& core);

// Stands in until the save and load dialog: whether it is open over a menu.
bool savedlg_open(const core::Core& core);

}  // namespace kh::frontend

// The front-end screens' sections of the front-end frame, each run only on its own screen.
#pragma once

namespace kh::core {
class Core;
}

namespace kh::frontend {

// The multiplayer menu, or the lobby once a game is hosted or joined.
void multiplayer_section(core::Core& core);

// The single-player menu (Escape: the main menu) and the campaign choice (Escape: the
// single-player menu), each after its exit step.
void single_player_section(core::Core& core);
void new_campaign_section(core::Core& core);

// The custom set-up: its leave, its options and drawing, a start or a leave (200 ms).
void custom_setup_section(core::Core& core);
// The settings screen: its leave (to the menu, or to the first-run screen for a re-import),
// its input and drawing, and what a confirm, cancel, folder or re-import asks.
void settings_section(core::Core& core);
// The load dialog over the main or single-player menu: a load starts the saved game, a
// failure shows in the dialog, Cancel closes it with its picture.
void save_dialog_section(core::Core& core);

// The title: its sequencer at the total clock, a skip by any button or non-modifier key.
void title_section(core::Core& core);
// The main menu: its leave, the touch controls item, the music, the update notice, the
// touch controls page and the items with F2.
void main_menu_section(core::Core& core);

// Whether the load dialog is open over a menu.
bool savedlg_open(const core::Core& core);

}  // namespace kh::frontend

// The settings screen's two hosts: the front end's Settings screen, opened from the menus,
// and the in-game menu's settings page. Both build the screen the same way, from the live
// settings, the installed mods, the game-files line and the key bindings.
#pragma once

#include "base/picture.h"
#include "client/core/extras.h"
#include "client/core/settings_screen.h"
#include "client/shell/queries.h"

namespace kh::core {
class Core;
}
namespace kh::gamemenu {
struct GameMenu;
}

namespace kh::settings {

// The screen over the core's settings and mods, showing `live` as the extras' values.
SettingsScreen open_screen(const core::Core& core, const extras::ExtraValues& live, bool in_game);

// The frame's pointer cell as the screen's input step reads it.
FrameInput frame_input(const sdl::GameInput& cell);

// The screen drawn over the title-menu art, in its palette and the menu font.
RgbaPicture draw_over_art(core::Core& core, const SettingsScreen& screen);

// The Settings screen's enter handler: the title-menu art, the screen drawn, its layer, the
// layer clock restarted, the state installed and a 200 ms fade in.
void enter(core::Core& core);

// Confirm: the page applied to the live settings, extras and mixer, the settings file
// written at once. Magnifying by the wheel switched off puts the zoom back to 1.
void confirm(core::Core& core, const SettingsEdits& page);

// The settings folder made through the storage and handed to the shell to open.
void open_settings_folder(core::Core& core);

}  // namespace kh::settings

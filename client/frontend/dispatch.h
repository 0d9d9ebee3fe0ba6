// The screen dispatch: each frame's screen work after the game clock's steps, for every
// screen: the jukebox and the layer tweens, the leave-game step, the front-end frame and
// the first-run screen, and on the Game screen its input, step and draw passes, three
// development hooks, the in-game menu and the game-over dialog, in one fixed order.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "client/frontend/gamemenu.h"
#include "client/host/folders.h"

namespace kh::core {
class Core;
}

namespace kh::app {

// What the dispatch calls, in its order; tests record them.
using Step = void (*)(core::Core&);
struct ScreenSteps {
    Step jukebox;
    Step leave_game;
    Step game_over_dialog;
    Step game_over_check;
    Step frontend_frame;
    Step first_run;
    Step layout;
    Step scroll;
    Step cheats;
    Step screenshot_key;
    Step gestures;
    Step command_card;
    Step selection_boxes;
    Step key_input;
    Step pointer_input;
    Step zoom;
    Step sounds;
    Step messages;
    Step world_updates;
    Step view_draw;
    Step ghost;
    Step info;
    Step game_draw;
    std::optional<gamemenu::PageChoice> (*page_to_open)(core::Core&, bool menu_button,
                                                        const host::EnvLookup& env);
    void (*open_menu)(core::Core&, gamemenu::PageChoice, bool for_dialog);
    Step menu_step;
    Step menu_pages;
    Step menu_request;
    host::EnvLookup env;                          // the hooks' variables
    std::function<void(std::string_view)> print;  // the hooks' lines, with their line end
};
const ScreenSteps& default_steps();

// One frame of screen work; called by the core's frame step only.
void screen_frame(core::Core& core);
void screen_frame(core::Core& core, const ScreenSteps& steps);

}  // namespace kh::app

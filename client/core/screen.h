// Screen changes: a request in the core's requested-screen byte is applied once per frame
// by running the old screen's leave handlers and the new one's enter handlers from a fixed
// table, removing the old screen's pictures, stopping its sounds and picking the arrow
// cursor for the new screen. Handlers queue deferred actions, drained after each handler.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "client/core/core.h"

namespace kh::frontend {
struct FlowState;
struct MenuPage;
}  // namespace kh::frontend
namespace kh::gamemenu {
struct GameMenu;
}

namespace kh::core {

using ScreenHandler = void (*)(Core&);
inline constexpr std::size_t kHandlerCount = 21;
using HandlerTable = std::array<ScreenHandler, kHandlerCount>;

// The handlers by index: 0 the game music, 1 the not-in-game flag, 2 to 4 the game's start,
// install and end, 5 and 6 the end-of-game dialog and the in-game menu, 7 the menus' page,
// 8 to 20 the front-end screens' enter handlers.
extern const HandlerTable SCREEN_HANDLERS;

// The handler indices run when a screen is left and when it is entered, in run order.
std::span<const std::uint8_t> leave_list(Screen screen);
std::span<const std::uint8_t> enter_list(Screen screen);

// Runs one handler of the table on the core, then drains the deferred actions: actions
// queued while they run are run in the same drain, after the ones taken with them.
void run_screen_handler(Core& core, std::uint8_t index,
                        const HandlerTable& handlers = SCREEN_HANDLERS);
void drain_deferred(Core& core);

// Applies the requested screen, if any; a request for the current screen is applied like
// any other. With no request nothing is touched, the arrow cursor included.
void apply_screen_request(Core& core, const HandlerTable& handlers = SCREEN_HANDLERS);

}  // namespace kh::core

namespace kh::sdl {
// Handler 1: the not-in-game flag follows the current screen. The shell's handler of the
// game screen's change, kept here because it works on the core's screen.
void on_game_screen_change(core::Core& core);
}  // namespace kh::sdl

namespace kh::core {

// The placed pictures.
struct PlacedPictures {
    // Removes the entries owned by `screen` (never those owned by none), keeping the order
    // of the rest, and their pictures from the table.
    static void remove_owned_by(std::vector<PlacedPicture>& placed, Screen screen,
                                PictureTable& pictures);
};

// The deferred actions of screen changes.
namespace action {
DeferredAction remove_game_layers();  // kinds 2 and above, with their pictures
DeferredAction remove_picture(std::uint64_t id);
DeferredAction remove_overlay_layers();  // kind 1, with their pictures
// Appends the picture, without animation.
DeferredAction place_picture(PlacedPicture picture);
DeferredAction start_screen_clock();
DeferredAction clear_menu_page();
DeferredAction set_menu_page(frontend::MenuPage page);
DeferredAction close_end_dialog();
DeferredAction close_in_game_menu();
DeferredAction open_in_game_menu(gamemenu::GameMenu menu);
}  // namespace action

}  // namespace kh::core

namespace kh::cursor {

// The briefing picture of a mission entry (0 to 51) and the outcome picture of a game.
std::string_view briefing_picture(std::uint32_t mission);
std::string_view outcome_picture(bool orc, bool won);

// What the arrow of a screen is made from: nothing (the start-up arrow or none), or a
// style and a picture whose palette colours it.
struct ArrowSource {
    std::uint8_t style = 1;
    std::string_view picture;
};
// Also tells Default from Hidden for the screens without a picture.
std::variant<core::arrow::Default, core::arrow::Hidden, ArrowSource> arrow_source(
    core::Screen screen, const frontend::FlowState& flow);

// Sets the core's screen arrow for the current screen; a picture that cannot be made
// leaves Missing.
void arrow_for_screen(core::Core& core);

}  // namespace kh::cursor

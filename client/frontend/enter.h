// The front end's screen handlers of the screen table.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "client/frontend/menu_item.h"

namespace kh::core {
enum class Screen : std::uint8_t;
class Core;
}  // namespace kh::core

namespace kh::frontend {

// Entering Act with an act step current: the act's picture in its campaign's palette and
// the titles over it, both invisible until the act title step fades them in.
void enter_act(core::Core& core);

// Leaving the main or single-player menu drops the menu screens' state.
void queue_clear_menu_page(core::Core& core);

// Entering Video with a video step current: the music stops, the video opens and its
// soundtrack decodes on a worker; a video that does not open ends the screen at once.
void enter_video(core::Core& core);

// The title picture, the title's timer 272 ms ahead, faded in over 250 ms.
void enter_title(core::Core& core);

// A row of a menu's static item table.
struct MenuItemRow {
    std::string_view caption;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t hot_key = kNoHotKey;
};
inline constexpr std::int32_t kMenuItemWidth = 224;
inline constexpr std::int32_t kMenuItemHeight = 28;

// The rows as enabled buttons of the menu's item size, without the link flag.
std::vector<MenuItem> fold_menu_items(std::span<const MenuItemRow> rows);

// A menu screen on the title-menu art: between the menu screens no fade and the cached
// art; from any other screen a fresh art and a 200 ms fade in.
void menu_screen(core::Core& core, std::span<const MenuCaption> captions,
                 std::vector<MenuItem> items, core::Screen screen);

// The main menu, the single-player menu and the campaign choice.
void enter_main_menu(core::Core& core);
void enter_single_player(core::Core& core);
void enter_new_campaign(core::Core& core);

// Whether the touch controls are in use: a touch device, touch emulation, touch input seen
// or a scene's touches.
bool touch_in_use(const core::Core& core);

// The custom game set-up over the title-menu art: the scenarios listed, the remembered one
// selected (else the first custom map for 2 to 8 players), faded in over 200 ms.
void enter_custom_setup(core::Core& core);

}  // namespace kh::frontend

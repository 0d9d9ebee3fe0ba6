// Small routines of the game screen and the menus over it: the screenshot key and the
// front end's menu keys.
#pragma once

#include <cstdint>
#include <span>

#include "client/core/input.h"

namespace kh::core {
class Core;
}

namespace kh::gamemenu {

// Print Screen or F13 pressed this frame, with the HUD and the game palette present: the
// first free name of screen000.pcx to screen999.pcx, handed to the core as a screenshot
// request of the frame picture's size through a deferred action. All names taken, or no
// storage: nothing.
void screenshot_key(core::Core& core);

}  // namespace kh::gamemenu

namespace kh::frontend {

inline constexpr std::uint8_t kMenuKeyEscape = 0;
inline constexpr std::uint8_t kMenuKeyReturn = 1;  // Return or keypad Enter
inline constexpr std::uint8_t kMenuKeyRight = 2;
inline constexpr std::uint8_t kMenuKeyLeft = 3;
inline constexpr std::uint8_t kNoMenuKey = 255;

// The menu key among this frame's pressed keys, tested in the order Escape, Return (or
// keypad Enter), Right, Left.
std::uint8_t menu_key(std::span<const input::InputKey> pressed);

}  // namespace kh::frontend

// Small routines of the game screen and the menus over it: the screenshot key, the status
// bar's prompts, the front end's menu keys and the view's clamp into the map.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/core/input.h"
#include "client/game/messages.h"

namespace kh::core {
class Core;
}
namespace kh::game {
struct MapView;
}

namespace kh::gamemenu {

// Print Screen or F13 pressed this frame, with the HUD and the game palette present: the
// first free name of screen000.pcx to screen999.pcx, handed to the core as a screenshot
// request of the frame picture's size through a deferred action. All names taken, or no
// storage: nothing.
void screenshot_key(core::Core& core);

}  // namespace kh::gamemenu

namespace kh::messages {

// What a button's caption costs.
struct PromptCost {
    std::uint32_t gold = 0;
    std::uint32_t lumber = 0;
    std::uint32_t oil = 0;
};

// A caption for the status bar, unless `hold` is set or a prompt holds the bar: its text,
// and with kind 1 or 2 the cost, with kind 3 the mana, as values to show with their icons
// (kind 0 shows none and keeps the values).
void set_prompt(game::StatusBar& bar, std::string_view caption, std::uint8_t kind,
                const PromptCost& cost, std::uint32_t mana, std::uint8_t hold);

// A card mode's prompt (none when it ends): a change replaces the bar's text by it (empty
// for none) and drops the shown values; the same prompt again changes nothing.
void take_prompt(game::StatusBar& bar, const std::optional<std::string>& prompt);

}  // namespace kh::messages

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

namespace kh::view {

// Keeps the view inside a map of the given size in map pixels, each axis by itself: a map
// no wider than the view is centred; otherwise the view's left edge goes to the nearest tile
// boundary and stays inside the map. Before the map area is known and a frame shown, the view
// counts as a point.
void clamp_centre(game::MapView& view, float map_width, float map_height);

}  // namespace kh::view

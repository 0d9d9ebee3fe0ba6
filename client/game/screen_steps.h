// The game screen's per-frame steps: those the screen dispatch runs in its fixed order and
// those the core times.
#pragma once

#include <cstdint>

namespace kh::core {
class Core;
}

namespace kh::game {

// Stands in until the game screen: the draw pass.
void draw(core::Core& core);

// The scroll steps' copies of the scroll-speed settings, refreshed every game frame.
// Stands in until scrolling by keys and screen edge is built, which gives it its clocks.
struct ScrollState {
    std::uint8_t mouse_scroll = 4;  // 0-6
    std::uint8_t key_scroll = 4;
};

// Stand-ins until the game screen's input is built, each in the screen dispatch's order:
// the layout, scrolling by keys and screen edge, the gestures, the command card, the
// selection boxes, the keys, the pointer, the zoom, the placement ghost and the info panel.
void layout_step(core::Core& core);
void scroll_step(core::Core& core);
void gesture_step(core::Core& core);
void command_card(core::Core& core);
void selection_boxes(core::Core& core);
void key_input(core::Core& core);
void pointer_input(core::Core& core);
void zoom_step(core::Core& core);
void ghost_step(core::Core& core);
void info_step(core::Core& core);

}  // namespace kh::game

// The game screen's per-frame steps: those the screen dispatch runs in its fixed order and
// those the core times.
#pragma once

#include <array>
#include <cstdint>

namespace kh::core {
class Core;
}
namespace kh::world {
struct World;
}
namespace kh::game {
struct GameScreenState;
struct MapView;
}  // namespace kh::game

namespace kh::game {

// Stands in until the game screen: the draw pass.
void draw(core::Core& core);

// The scroll steps' copies of the scroll-speed settings, refreshed every game frame.
// Stands in until scrolling by keys and screen edge is built, which gives it its clocks.
struct ScrollState {
    std::uint8_t mouse_scroll = 4;  // 0-6
    std::uint8_t key_scroll = 4;
    // The screen-edge direction of this frame, each -1, 0 or 1; this stands in as (0, 0).
    std::array<std::int8_t, 2> edge_dir{};
};

// Stand-ins until the game screen's input is built, each in the screen dispatch's order:
// the layout, scrolling by keys and screen edge, the gestures, the selection boxes, the keys, the
// pointer, the zoom and the info panel.
void layout_step(core::Core& core);
void scroll_step(core::Core& core);
void gesture_step(core::Core& core);
void selection_boxes(core::Core& core);
void key_input(core::Core& core);
void pointer_input(core::Core& core);
void zoom_step(core::Core& core);
void info_step(core::Core& core);

// Selects the viewer's next idle worker. This stands in until the key input: no change.
void next_idle_worker(const world::World& world, GameScreenState& state, MapView* view);

}  // namespace kh::game

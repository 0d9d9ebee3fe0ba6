// The game screen's per-frame steps: those the screen dispatch runs in its fixed order and
// those the core times.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace kh::core {
class Core;
}
namespace kh::game {
struct GameState;
struct GameScreenState;
struct MapView;
}  // namespace kh::game

namespace kh::game {

// The scroll step's state: its copies of the scroll-speed settings, refreshed every game
// frame; the screen-edge direction of this frame, which the cursor and the selection boxes
// read; and the two clocks, one for the screen edge and one for the keys, that pace the
// scrolling.
struct ScrollState {
    // Runs at most every 20 ms; the countdown skips that many runs between two scrolls.
    struct Clock {
        std::optional<std::uint64_t> time_ms;  // the core's running time at the last run
        std::uint8_t countdown = 0;
        friend bool operator==(const Clock&, const Clock&) = default;
    };
    std::uint8_t mouse_scroll = 4;  // 0-6
    std::uint8_t key_scroll = 4;
    std::array<std::int8_t, 2> edge_dir{};  // each -1, 0 or 1; (0, 0) off the edges
    Clock edge_clock;
    Clock key_clock;
};

// The game screen's input steps that share this header, in the screen dispatch's order:
// scrolling by keys and screen edge (game_scroll.cpp), the gestures (game_zoom.cpp), the keys
// (game_keys.cpp) and the wheel zoom (game_zoom.cpp). The layout, the selection boxes and the
// pointer are declared in game_layout.h and game_pointer.h.
void scroll_step(core::Core& core);
void gesture_step(core::Core& core);
void key_input(core::Core& core);
void zoom_step(core::Core& core);

// Selects the viewer's next idle worker after the one chosen last, in ascending id order
// (the first again after the last), with its voice; with a view, centres it on the worker.
void next_idle_worker(GameState& game, GameScreenState& state, MapView* view);

}  // namespace kh::game

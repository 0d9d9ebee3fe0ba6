// The game pad: pad input becomes pointer movement, clicks and keys.
#pragma once

#include <cstdint>
#include <optional>

#include "client/core/clock.h"
#include "client/core/input.h"
#include "client/shell/metrics.h"

namespace kh::core {
class Core;
}

namespace kh::pad {

// Stand-in: the game pad's state; the pad step gives it the rest of its fields.
struct PadState {
    std::uint32_t pads = 0;  // connected game pads
    bool active = false;     // the pad drives the pointer
    bool panel_focus = false;
    std::optional<input::PointerPos> pointer;     // the pad's pointer
    std::optional<input::PointerPos> last_known;  // the pointer the pad starts from
};

// Stand-in until the game pad: turns the frame's pad events into pointer, click and key
// events.
void frame(core::Core& core, clock::Duration dt, const sdl::WindowMetrics& metrics);

}  // namespace kh::pad

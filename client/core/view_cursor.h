// The view and cursor update: turns the placed pictures into the frame's layer list, adds
// the cursor and the touch hold ring, decides whether the host shows the system cursor, and
// composes the frame picture when it is needed.
#pragma once

#include <cstdint>

namespace kh::core {

class Core;

// The last drawing step of every frame; leaves the layer list in the core.
void view_cursor_update(Core& core);

// A float's key under the IEEE 754 total order: -NaN < -inf < ... < -0 < +0 < ... < +NaN.
std::uint32_t total_order_key(float value);

}  // namespace kh::core

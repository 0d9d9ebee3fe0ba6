// Test fixture: the pointer of a multiplayer-screen frame as the front-end frame builds it.
#pragma once

#include <cstdint>

#include "client/mp/menu_input.h"

namespace kh::testing {

// The pointer over the picture at (x, y), with the left button going down, up, or both.
inline mp::MenuInput pointer_frame(std::int32_t x, std::int32_t y, bool down, bool up) {
    mp::MenuInput in;
    in.pointer_in = true;
    in.pointer_x = x;
    in.pointer_y = y;
    in.button_down = down;
    in.button_up = up;
    return in;
}

}  // namespace kh::testing

// The input record a multiplayer screen gets each frame, built by the front-end frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/shell/input.h"

namespace kh::mp {

// One typed-input event of the frame: typed text, or a key (then `is_key` is set).
struct TypedEvent {
    std::optional<std::string> text;
    sdl::InputKey key;
    bool is_key = false;
    friend bool operator==(const TypedEvent&, const TypedEvent&) = default;
};

struct MenuInput {
    std::vector<sdl::InputKey> keys;  // pressed this frame
    std::vector<TypedEvent> typed;    // in time order
    bool pointer_in = false;
    std::int32_t pointer_x = 0;  // picture pixels, rounded down
    std::int32_t pointer_y = 0;
    std::int32_t wheel = 0;
    bool button_down = false;
    bool button_up = false;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool ctrl_or_alt = false;
    std::uint8_t nav_direction = 2;  // 1 an Up press, 0 a Down press, 2 none
    friend bool operator==(const MenuInput&, const MenuInput&) = default;
};

}  // namespace kh::mp

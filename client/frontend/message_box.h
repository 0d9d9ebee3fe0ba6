// The front end's message box: a line left for the player (a game start that failed), shown
// over the menu screen the front end went back to until its OK is clicked or Return,
// keypad Enter, Escape, Space or O is pressed. The keys and clicks of the frames it is open
// are its own: the screen under it sees none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/picture.h"
#include "base/point.h"
#include "client/frontend/menuscreen.h"

namespace kh::core {
class Core;
}

namespace kh::frontend {

struct MessageBox {
    std::string text;
    std::optional<std::uint64_t> picture{};  // its layer's picture once shown
    bool pressed = false;                    // the button went down over OK
    friend bool operator==(const MessageBox&, const MessageBox&) = default;
};

inline constexpr Rect kMessageBoxRect{176, 256, 288, 128};
inline constexpr Rect kMessageOkRect{268, 348, 106, 28};

// The box over a transparent 640 × 480 picture: its frame, the text wrapped to 264 pixels
// (the first four lines) and OK.
RgbaPicture draw_message_box(const MessageBox& box, const menuscreen::MenuSkin& skin, bool hovered);

// One frame of the box on a menu screen: its layer is placed when it is first shown; a
// click on OK or one of its keys closes it. Either way the frame's key and button changes
// are taken from the input record. The multiplayer menu shows the text in its own box.
void message_box_step(core::Core& core);

}  // namespace kh::frontend

// What the screens ask the input record each frame: the pointer in picture coordinates
// (relative to the 640 by 480 area centred in the picture), the keys and buttons that went
// down, the typed text and the wheel. No SDL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/input.h"  // upward: the core's input record

namespace kh::sdl {

struct PicturePoint {
    float x = 0;
    float y = 0;
};

// The sequence numbers up to which a screen has consumed the text of key events and the
// wheel entries.
struct SequenceMarks {
    std::uint64_t text = 0;
    std::uint64_t wheel = 0;
};

inline constexpr std::uint8_t kNoTab = 2;

struct ScreenInput {
    std::string typed;
    bool pointer_known = false;
    float x = 0;
    float y = 0;
    std::int32_t wheel_steps = 0;
    bool left_pressed = false;
    bool left_released = false;
    bool backspace = false;
    bool confirm = false;
    bool escape = false;
    bool up = false;
    bool down = false;
    std::uint8_t tab = kNoTab;  // 0 Tab, 1 Shift+Tab, 2 none
};

struct GameInput {
    std::vector<InputKey> pressed;
    std::vector<InputKey> extra;  // filled by the game screen
    bool pointer_known = false;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t wheel_steps = 0;
    bool left_pressed = false;
    bool left_released = false;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool game_flag = false;  // filled by the game screen
    std::uint8_t pad_up = 0;
};

// Nothing before the window facts are known, or while the pointer is outside the window.
// A position the window system gave as NaN or infinite is no position either.
std::optional<PicturePoint> pointer_in_picture(const input::Input& input, bool pointer_inside);

// Advances both marks past what it read.
ScreenInput pointer_summary(const input::Input& input, SequenceMarks& marks, bool pointer_inside);

GameInput pointer_cell(const input::Input& input, bool pointer_inside);

bool held_either(const input::Input& input, InputKey a, InputKey b);
bool pressed_either(const input::Input& input, InputKey a, InputKey b);
bool pressed_any_of_four(const input::Input& input, InputKey a, InputKey b, InputKey c, InputKey d);

// Appends the characters of the UTF-8 bytes that are not control characters
// (U+0000-U+001F, U+007F-U+009F); broken sequences become U+FFFD.
void append_printable(std::string& text, std::string_view bytes);

}  // namespace kh::sdl

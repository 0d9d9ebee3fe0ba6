// The window system's events as the shell's own values, and how the run loop applies them
// to the core's input record. No SDL: the backend translates SDL's events into ShellEvent.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "client/core/input.h"  // upward: the core's input record
#include "client/shell/input.h"

namespace kh::sdl {

namespace event {
struct Quit {};
struct FocusLost {};
struct Key {
    std::uint32_t scancode = 0;
    bool down = false;
};
struct Text {
    std::string text;  // UTF-8, broken sequences replaced by U+FFFD
};
struct MouseButton {
    float x = 0;
    float y = 0;
    std::uint8_t button = 0;  // 1 left, 2 middle, 3 right, 4 and up extra
    bool down = false;
};
struct Wheel {
    float y = 0;
};
struct MouseMotion {
    float xrel = 0;
    float yrel = 0;
    float x = 0;
    float y = 0;
};
struct Touch {
    std::uint64_t finger = 0;
    float x = 0;  // 0..1 of the window
    float y = 0;
    std::uint8_t phase = 0;  // 0 down, 1 motion, 2 up, 3 cancelled
};
struct DropFile {
    std::string path;
};
struct ScreenKeyboard {
    bool shown = false;
};
struct PadAdded {
    std::uint32_t pad = 0;
};
struct PadRemoved {
    std::uint32_t pad = 0;
};
struct PadButton {
    std::uint32_t pad = 0;
    std::uint8_t button = 0;
    bool down = false;
};
struct PadAxis {
    std::uint32_t pad = 0;
    std::uint8_t axis = 0;
    std::int16_t value = 0;
};
struct Ignored {};
}  // namespace event

// One translated event; the variant index is the event's number.
using ShellEvent =
    std::variant<event::Quit, event::FocusLost, event::Key, event::Text, event::MouseButton,
                 event::Wheel, event::MouseMotion, event::Touch, event::DropFile,
                 event::ScreenKeyboard, event::PadAdded, event::PadRemoved, event::PadButton,
                 event::PadAxis, event::Ignored>;

// The key of a scancode of the client's table; nothing for scancodes outside it.
std::optional<InputKey> table_key(std::uint32_t scancode);

// An `Other` key named by the system: code = FNV-1a 64 of the name mod 4294967295, plus 1,
// so it never equals the `Other` code 0 of on-screen keyboard text.
InputKey other_key(std::string_view scancode_name);

// Every scancode's key; `name` gives the system's name of scancodes outside the table.
InputKey key_for_scancode(std::uint32_t scancode,
                          const std::function<std::string(std::uint32_t)>& name);

// What a frame's events did besides filling the input record.
struct FrameEvents {
    bool quit = false;
    std::optional<bool> screen_keyboard;  // the last shown/hidden event of the frame
    float xrel = 0;
    float yrel = 0;
};

// Applies events to the input record in order, keeping the pending key record that
// gathers the text of a key-down, and the modifier and left-button state of the touch
// emulation, which last across frames.
class EventApplier {
  public:
    struct Frame {
        bool emulation_drives_pointer = false;  // touch emulation on, control mode 2 or 4
        bool touch_keyboard_text = false;       // text without a key may come as `Other` 0
        float window_w_points = 0;
        float window_h_points = 0;
    };

    void begin_frame(Frame frame);
    void apply(const ShellEvent& event, input::Input& input,
               const std::function<std::string(std::uint32_t)>& scancode_name);
    // Hands on the pending key record; the frame's results.
    FrameEvents end_frame(input::Input& input);

    bool left_held() const { return left_held_; }

  private:
    void flush(input::Input& input);
    void key(const event::Key& e, const std::function<std::string(std::uint32_t)>& scancode_name);

    Frame frame_;
    FrameEvents results_;
    std::optional<input::KeyRecord> pending_;
    bool ctrl_ = false;
    bool shift_ = false;
    bool alt_ = false;
    bool left_held_ = false;
};

// Mouse button number → (kind, index): 1 left (0,0), 2 middle (2,0), 3 right (1,0),
// 4 (3,0), 5 (3,1), n (3, n-4).
input::Button button_for(std::uint8_t button);

// A pad axis value as -1..1.
float axis_value(std::int16_t value);

}  // namespace kh::sdl

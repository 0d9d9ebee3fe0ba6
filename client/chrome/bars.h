// The touch side bars: a menu bar (Menu, Pause, Shift, Ctrl, Alt, Pointer, Keyboard) and a
// group bar (control groups and the Idle worker button) beside the picture, in the
// letterbox margins when they are wide enough, else over the picture's edges; or one
// combined bar when only one margin has room. Out of a game only the Keyboard button
// shows. Layout values are window points; the overlay picture is in window pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "client/chrome/icons.h"
#include "client/core/input.h"  // upward: the bars read the core's input record

namespace kh::chrome {

using Area = sdl::FloatRect;

struct BarButton {
    std::uint8_t kind = 0;
    std::uint8_t argument = 0;
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;
    bool contains(float px, float py) const {
        return x <= px && px < x + w && y <= py && py < y + h;
    }
    friend bool operator==(const BarButton&, const BarButton&) = default;
};

// A button a finger is on now.
struct PressedButton {
    std::uint64_t finger = 0;
    float held = 0;  // ms
    std::uint8_t kind = 0;
    std::uint8_t argument = 0;
    bool fired = false;
};

struct BarsLayout {
    Area picture;  // points
    Area safe;
    float points_per_mm = 1;
    float button_mm = 9;
    bool in_game = false;
    bool swap = false;         // the touch-swap-bars extra
    bool idle_worker = false;  // the idle-worker extra
};

struct Hit {
    enum class Kind : std::uint8_t { Button, Consumed, Elsewhere };
    Kind kind = Kind::Elsewhere;
    std::uint8_t button = 0;  // with Button: the button's kind and argument
    std::uint8_t argument = 0;
    friend bool operator==(const Hit&, const Hit&) = default;
};

using ButtonSpec = std::pair<std::uint8_t, std::uint8_t>;  // kind, argument

// Latch values of Shift, Ctrl and Alt.
inline constexpr std::uint8_t kLatchOff = 0;
inline constexpr std::uint8_t kLatchNextTap = 1;
inline constexpr std::uint8_t kLatchLocked = 2;

struct TouchBars {
    std::vector<BarButton> buttons;  // rebuilt every frame
    std::vector<PressedButton> pressed;
    bool pointer_mode = false;  // the next tap on the map is a plain click
    bool keyboard = false;      // the on-screen keyboard is wanted
    bool paused = false;
    std::uint8_t shift = kLatchOff;
    std::uint8_t ctrl = kLatchOff;
    std::uint8_t alt = kLatchOff;

    void layout(const BarsLayout& in);
    Hit hit(const input::FingerEvent& e);
    // Appends one bar's buttons, filling columns top to bottom.
    void place_column(std::span<const ButtonSpec> list, float x, float width, float top,
                      float height, float size);

    // The state a button is drawn in.
    std::uint8_t state_of(const BarButton& b) const;
    // The bars over a transparent canvas of the window's pixels; nothing for an empty
    // window or a density that is not positive.
    std::optional<std::vector<std::uint8_t>> overlay(std::uint32_t width, std::uint32_t height,
                                                     float density) const;
};

}  // namespace kh::chrome

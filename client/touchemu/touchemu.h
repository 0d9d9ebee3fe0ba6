// The touch layer: once per application frame it decides whether touch is in force, turns
// mouse drags into fingers when touch emulation is on (Alt adds a mirrored second finger,
// Alt+Shift one beside the first, Alt+Ctrl a third at the centre), lets the side bars take
// the fingers that land on them, hands the rest to the gesture recognizer and applies one
// of its frames to the core's input. Positions are window points, times milliseconds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "client/chrome/bars.h"
#include "client/core/input.h"  // upward: the core's input record
#include "client/shell/fit.h"
#include "client/touch/gestures.h"

namespace kh::touchemu {

using touch::KeyItem;
using touch::Rect;
using touch::Vec;
using touch::Zoom;

// Control modes.
inline constexpr std::uint8_t kModeMouse = 1;
inline constexpr std::uint8_t kModeTouch = 2;
inline constexpr std::uint8_t kModePad = 3;
inline constexpr std::uint8_t kModePadTouch = 4;

// The touch bytes of the effective extras (the settings', or the running game's rows).
struct TouchExtras {
    std::uint8_t drag = 0;        // 0 pan, 1 pan-no-glide, 2 box
    std::uint8_t smart_tap = 0;   // 0 on, 1 off
    std::uint8_t two_finger = 0;  // 0 pan, 1 box, 2 off
    std::uint8_t pinch = 0;       // 0 auto, 1 on, 2 off
    std::uint8_t hold = 0;        // 0 normal, 1 long, 2 longer
    std::uint8_t buttons = 0;     // 0 medium, 1 small, 2 large
    bool swap_bars = false;
    std::uint8_t menu_tap = 0;        // 0 on, 1 off
    std::uint8_t pad_hide_touch = 0;  // 0 on, 1 off
    bool idle_worker = false;
    std::uint8_t controls = 0;  // 0 auto, 1 mouse, 2 touch, 3 pad, 4 pad-touch
};

// What decides the control mode.
struct ControlFacts {
    bool scene_touch = false;      // a scripted scene uses touch
    bool touch_emulation = false;  // --touch-emulation
    bool fingers_seen = false;     // a real finger event arrived once
    bool mouse_used = false;
    std::uint32_t pads = 0;
};

// The map view's geometry: map pixels around `centre` drawn into the viewport (picture
// pixels) at `magnification`.
struct MapView {
    Vec centre;
    float magnification = 1;
    Rect viewport;
};

// What the game screen tells the layer; `in_game` is false outside the game screen and
// while a dialog or menu page is over it.
struct GameFacts {
    bool in_game = false;
    bool game_runs = false;
    bool paused = false;
    bool targeting = false;  // waits for a target or a building site
    std::optional<MapView> view;
    // The site of the building being placed, snapped to the mover grid, in map pixels.
    std::optional<Rect> outline;
};

// The core as the touch layer sees it.
class TouchHost {
  public:
    virtual ~TouchHost() = default;
    virtual input::Input& input() = 0;
    virtual TouchExtras extras() const = 0;
    virtual ControlFacts control_facts() const = 0;
    virtual GameFacts game() const = 0;
    virtual bool focused() const = 0;
    virtual bool scene_running() const = 0;
    // Present while a text field is being typed on; its area in window points.
    virtual bool text_field() const = 0;
    virtual std::optional<Rect> text_area() const = 0;
    // Whether a tap at this picture point (within `radius` picture pixels) is an order.
    virtual bool game_input(float x, float y, float radius) = 0;
};

inline constexpr std::uint64_t kEmulatedFinger = std::uint64_t{1} << 62;

// Emulation states.
inline constexpr std::uint8_t kEmulationNone = 255;
inline constexpr std::uint8_t kOneFinger = 0;
inline constexpr std::uint8_t kMirrored = 1;
inline constexpr std::uint8_t kSideBySide = 2;
inline constexpr std::uint8_t kThreeFingers = 3;

inline constexpr std::uint8_t kNoButton = 255;

struct HoldRing {
    bool active = false;
    Vec at;
    float elapsed = 0;  // ms
};

// What the overlay picture was last built from.
struct DrawnBars {
    std::vector<chrome::BarButton> buttons;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> pressed;
    bool pointer_mode = false;
    bool keyboard = false;
    bool paused = false;
    std::array<std::uint8_t, 3> latches{};
    bool hidden = false;
    friend bool operator==(const DrawnBars&, const DrawnBars&) = default;
};

struct TouchLayer {
    touch::TouchGestures gestures;
    chrome::TouchBars bars;
    std::vector<KeyItem> pending;        // applied at the start of the next frame
    std::vector<std::uint64_t> ignored;  // touches that only dismissed the keyboard
    DrawnBars drawn;
    std::uint64_t overlay_generation = 0;
    HoldRing ring;
    Vec game_scroll;
    std::optional<Zoom> game_zoom;
    std::optional<Vec> touch_pointer;
    std::uint8_t last_button = kNoButton;
    std::uint8_t last_argument = 0;
    float last_press = 0;  // ms, by the clock
    std::uint8_t emulation = kEmulationNone;
    std::array<Vec, 3> emulated{};
    float wheel_remainder = 0;
    float clock = 0;  // ms

    bool touch_mode = false;
    bool activation_request = false;
    bool release_latches = false;
    bool smart_tap_pending = false;
    bool pause_request = false;  // taken by the game screen
    bool bars_hidden = false;
    bool text_wanted_last = false;
    bool keyboard_auto = false;

    explicit TouchLayer(bool touch_emulation = false) : touch_mode(touch_emulation) {}
};

std::uint8_t control_mode(const ControlFacts& facts, std::uint8_t controls);

// The per-frame step. A scale mode of 255 (no window) drops the frame's touch input.
void frame(TouchLayer& layer, TouchHost& host, std::uint64_t seconds, std::uint32_t nanos,
           const sdl::WindowMetrics& metrics);

// The hold ring in picture pixels: a square of `side` pixels at (x, y), RGBA.
struct Sprite {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t side = 0;
    std::vector<std::uint8_t> rgba;
};
std::optional<Sprite> hold_ring(const TouchLayer& layer,
                                const std::optional<sdl::WindowMetrics>& metrics);

// The side bars over a transparent window-sized canvas, while touch mode is on and the bars
// show; rebuild it only when `overlay_generation` grows.
std::optional<std::vector<std::uint8_t>> overlay(const TouchLayer& layer,
                                                 const sdl::WindowMetrics& metrics);

}  // namespace kh::touchemu

// The game pad as a mouse and keyboard: the left stick moves a pointer of its own, the face
// buttons click, the shoulders hold Shift and Ctrl, the d-pad types arrows in menus and
// recalls groups in a game, the right stick scrolls. Its results go into the input record
// as the host's own events would.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "client/core/clock.h"
#include "client/core/input.h"
#include "client/game/panel_input.h"  // upward: the pad drives the command panel
#include "client/shell/metrics.h"

namespace kh::core {
class Core;
}

namespace kh::pad {

// A remembered pointer sample: unset, or the pointer (present or absent) last compared.
using RememberedPointer = std::optional<std::optional<input::PointerPos>>;

// Pad buttons as the platform numbers them.
enum Button : std::uint8_t {
    kBottom = 0,
    kRight = 1,
    kLeft = 2,
    kTop = 3,
    kBack = 4,
    kGuide = 5,
    kStart = 6,
    kLeftStick = 7,
    kRightStick = 8,
    kLeftShoulder = 9,
    kRightShoulder = 10,
    kPadUp = 11,
    kPadDown = 12,
    kPadLeft = 13,
    kPadRight = 14,
};

// Axes: the sticks' x and y (-1 to 1, y down), then the triggers (0 to 1).
inline constexpr std::size_t kAxes = 6;

// What a pad button does while it is down.
enum class Action : std::uint8_t {
    Key = 0,          // holds `key`
    MouseButton = 1,  // holds mouse button `button`
    PanelToggle = 2,  // the d-pad's walk over the command panel on or off
    PanelOff = 3,
    PanelMove = 4,  // by (dx, dy)
    Jump = 5,       // between the map view and the rest of the screen
    Gesture = 6,
    Toggle = 7,  // the touch controls' keyboard toggle
    Nothing = 8,
};

struct Binding {
    Action action = Action::Nothing;
    std::uint16_t button = 0;
    input::InputKey key;
    std::int8_t dx = 0;
    std::int8_t dy = 0;
    friend bool operator==(const Binding&, const Binding&) = default;
};

struct PadState {
    bool panel_focus = false;
    std::uint8_t panel_cell = 0;             // 0-8, row by row
    std::vector<std::uint32_t> pads;         // the connected pads' ids
    std::vector<input::InputKey> held_keys;  // through the sticks and triggers
    std::map<std::uint8_t, Binding> held_buttons;
    std::array<float, kAxes> axes{};
    std::optional<input::PointerPos> pointer;           // window points
    std::optional<input::PointerPos> previous_pointer;  // as shown last frame
    std::optional<input::PointerPos> last_pointer;      // the last known, real or pad
    std::optional<input::PointerPos> saved_outside;     // left behind outside the map view
    std::optional<input::PointerPos> saved_view;        // left behind in the map view
    RememberedPointer remembered;                       // the pointer sample of last frame
    float wheel_rest = 0;                               // wheel steps not sent yet
    bool seen = false;                                  // a pad was connected in this run
    bool active = false;                                // the pad drives the pointer
    bool gesture_request = false;                       // taken by the game screen
    bool toggle_request = false;
};

// Once per frame, before the touch emulation and the input record's frame: the pad's
// events become pointer movement, button and key events and wheel steps. The pointer's
// move to the pad's position is the shell's `warp`.
void frame(core::Core& core, clock::Duration dt, const sdl::WindowMetrics& metrics);

// What tells the pad where the command panel's buttons, the minimap and the map view are
// (panel::input, or a test's script).
using PanelHitTest = panel::PanelTargets (*)(const core::Core& core,
                                             std::optional<panel::PicturePoint> point,
                                             bool pressing);
void frame(core::Core& core, clock::Duration dt, const sdl::WindowMetrics& metrics,
           PanelHitTest hit_test);

// Lets go of every key and mouse button the pad holds, and ends the panel walk.
void release_all(PadState& pad, input::Input& input);

}  // namespace kh::pad

/*
 * Turns a frame's queued pad events, and the stick and trigger positions kept from earlier frames,
 * into key, mouse button and wheel events and a pointer position handed to the shell as a warp.
 * Each frame first takes the queue, then decides whether the pad may drive the pointer, asks the
 * hit test what lies under it, applies the button changes in order, and only then settles the
 * pointer and the held keys. A button's binding is chosen at the press and stored until the
 * release. PadState carries what lasts between frames, while Context is rebuilt from the extras
 * and the window.
 */
#include "client/core/pad.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "client/core/core.h"
#include "client/core/frame.h"
#include "client/frontend/gamemenu.h"  // upward: the in-game menu the core holds
#include "client/game/panel_input.h"   // upward: the pad drives the command panel
#include "client/script/scene_run.h"   // upward: the scene run the core holds
#include "client/shell/fit.h"

namespace kh::pad {

namespace {

using input::InputKey;
using input::KeyKind;
using input::PointerPos;

constexpr float kPressed = 0.5f;       // a trigger, or a right-stick axis holding an arrow
// Lower than kPressed, so a stick trembling around 0.5 does not send a stream of downs and ups.
constexpr float kKeptPressed = 0.35f;  // a right-stick axis still holding its arrow
// Slows an accelerated pointer while the hit test reports something under it, which makes small
// targets easier to stop on.
constexpr float kOverTargetFactor = 0.45f;
// At a full vertical push, so a frame of 100 ms gives one step.
constexpr float kWheelStepsPerSecond = 10;
constexpr std::size_t kCells = 9;

constexpr std::size_t kLeftX = 0, kLeftY = 1, kRightX = 2, kRightY = 3, kLeftTrigger = 4,
                      kRightTrigger = 5;

// A stick's push beyond the dead zone, 0 to 1, and its direction.
struct Stick {
    // Zero for a stick at rest, and then x and y are zero too; otherwise (x, y) has length 1 and
    // the push is carried here alone.
    float magnitude = 0;
    float x = 0;
    float y = 0;
};

// The extras the pad reads, and where the picture lies in the window.
struct Context {
    // Chooses between the game's bindings and the menus', and between arrows and wheel steps for
    // the right stick.
    bool live = false;
    bool swap = false;
    bool acceleration = false;
    float speed = 640;  // picture pixels a second at full push
    float dead_zone = 0.15f;
    // Offset and scale in window pixels; dividing by display_scale gives the window points the
    // pointer is kept in.
    sdl::PictureFit fit;
    float display_scale = 1;
};

// A choice other than 1 or 2 gives the middle speed, so an unexpected stored value still yields a
// usable one.
float base_speed(std::uint8_t choice) {
    if (choice == 1) return 416;
    if (choice == 2) return 960;
    return 640;
}

// An unknown choice falls back to the middle value here too. The result must stay below 1, because
// stick_of divides by 1 - dead_zone.
float dead_zone_of(std::uint8_t choice) {
    if (choice == 1) return 0.08f;
    if (choice == 2) return 0.25f;
    return 0.15f;
}

// An axis as the sticks read it: within -1 to 1, a NaN centred.
float axis(const PadState& pad, std::size_t i) {
    // std::clamp must not be given a NaN, and one that got through would spread into the pointer's
    // position. The index has to be below kAxes.
    const float v = pad.axes[i];
    return std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
}

bool trigger_pressed(const PadState& pad, std::size_t i) { return axis(pad, i) > kPressed; }

// Rescales the push so that it grows from 0 at the dead zone's edge instead of jumping there: with
// a dead zone of 0.15, a push of 0.575 gives 0.425 / 0.85 = 0.5. A corner push of (1, 1) has
// length 1.41 and is capped at 1.
Stick stick_of(float x, float y, float dead_zone) {
    const float length = std::sqrt(x * x + y * y);
    // Leaving here for a short push also keeps a length of zero out of the divisions below.
    if (!(length > dead_zone)) return {};
    return {std::min(1.0f, (length - dead_zone) / (1 - dead_zone)), x / length, y / length};
}

// Keeps the divisions by the display scale finite when the window reports a density of zero.
float guarded_scale(const Context& c) { return std::max(c.display_scale, 0.01f); }

// Picture pixels to window points. With a fit scale of 2, no offset and a density of 2, picture
// pixel (320, 240) is window pixel (640, 480) and so point (320, 240).
PointerPos to_mouse(const Context& c, float px, float py) {
    const float s = guarded_scale(c);
    return {(static_cast<float>(c.fit.x) + px * c.fit.scale) / s,
            (static_cast<float>(c.fit.y) + py * c.fit.scale) / s};
}

// Undoes to_mouse, so that hit tests see picture pixels whatever the window's size. The fit's
// scale must not be zero.
panel::PicturePoint to_picture(const Context& c, PointerPos p) {
    const float s = guarded_scale(c);
    return {(p.x * s - static_cast<float>(c.fit.x)) / c.fit.scale,
            (p.y * s - static_cast<float>(c.fit.y)) / c.fit.scale};
}

// Takes and returns window points. A long push against an edge therefore stops there instead of
// running up a distance that has to be undone.
PointerPos clamped(const Context& c, PointerPos p) {
    const sdl::MousePoint q = sdl::clamp_to_picture(c.fit, {p.x, p.y}, c.display_scale);
    return {q.x, q.y};
}

// The rectangle is in picture pixels, the answer in window points. Halving as floats keeps the
// half pixel of an odd size.
PointerPos centre_of(const Context& c, const Rect& r) {
    return to_mouse(c, static_cast<float>(r.x) + static_cast<float>(r.w) / 2,
                    static_cast<float>(r.y) + static_cast<float>(r.h) / 2);
}

// The left and top edges count as inside, the right and bottom ones do not.
bool inside(const Rect& r, panel::PicturePoint p) {
    return p.x >= static_cast<float>(r.x) && p.x < static_cast<float>(r.right()) &&
           p.y >= static_cast<float>(r.y) && p.y < static_cast<float>(r.bottom());
}

void send_key(input::Input& in, InputKey key, bool down) { in.push_key({std::nullopt, key, down}); }

// ---- Bindings

Binding key_binding(InputKey key) { return {Action::Key, 0, key, 0, 0}; }
Binding key_binding(KeyKind kind) { return key_binding(InputKey::of(kind)); }
Binding mouse_binding(std::uint16_t button) {
    return {Action::MouseButton, button, InputKey{}, 0, 0};
}
Binding action_binding(Action action) { return {action, 0, InputKey{}, 0, 0}; }
Binding move_binding(std::int8_t dx, std::int8_t dy) {
    return {Action::PanelMove, 0, InputKey{}, dx, dy};
}

// In a live game the d-pad walks the panel while it has the focus, else recalls groups.
Binding live_binding(const PadState& pad, std::uint8_t button) {
    // The focus is looked at when the button goes down. The digits run clockwise from the top: up
    // 1, right 2, down 3, left 4.
    const auto walk_or_digit = [&](std::int8_t dx, std::int8_t dy, std::uint8_t digit) {
        return pad.panel_focus ? move_binding(dx, dy) : key_binding(InputKey::digit(digit));
    };
    // The bottom and right face buttons do not get this far, since binding_of settles them first.
    switch (button) {
        case kLeft:
            return action_binding(Action::PanelToggle);
        case kTop:
            return action_binding(Action::Jump);
        case kBack:
            return action_binding(Action::Gesture);
        case kStart:
            return key_binding(InputKey::function(10));
        case kLeftStick:
            return action_binding(Action::Toggle);
        case kRightStick:
            return key_binding(InputKey::function(6));
        case kLeftShoulder:
            return key_binding(KeyKind::LeftShift);
        case kRightShoulder:
            return key_binding(KeyKind::LeftCtrl);
        case kPadUp:
            return walk_or_digit(0, -1, 1);
        case kPadDown:
            return walk_or_digit(0, 1, 3);
        case kPadLeft:
            return walk_or_digit(-1, 0, 4);
        case kPadRight:
            return walk_or_digit(1, 0, 2);
        // The guide button and numbers beyond the d-pad's end here. They are still recorded as
        // held, with a binding that sends nothing.
        default:
            return action_binding(Action::Nothing);
    }
}

// Used whenever the core is not in play. The d-pad's up and down arrows also set the pad step,
// through key_down.
Binding menu_binding(const core::Core& core, std::uint8_t button) {
    switch (button) {
        case kBack:
            return key_binding(KeyKind::Escape);
        case kStart:
            return key_binding(core.in_game_menu ? KeyKind::Escape : KeyKind::Return);
        case kLeftStick:
            return action_binding(Action::Toggle);
        case kLeftShoulder:
            return key_binding(KeyKind::LeftShift);
        case kRightShoulder:
            return key_binding(KeyKind::LeftCtrl);
        case kPadUp:
            return key_binding(KeyKind::Up);
        case kPadDown:
            return key_binding(KeyKind::Down);
        case kPadLeft:
            return key_binding(KeyKind::Left);
        case kPadRight:
            return key_binding(KeyKind::Right);
        default:
            return action_binding(Action::Nothing);
    }
}

// Confirm and back are the bottom and right face buttons, swapped by `pad-swap`.
Binding binding_of(const core::Core& core, const Context& c, std::uint8_t button) {
    const std::uint8_t confirm = c.swap ? kRight : kBottom;
    const std::uint8_t back = c.swap ? kBottom : kRight;
    if (button == confirm) return c.live ? mouse_binding(0) : key_binding(KeyKind::Return);
    if (button == back) {
        if (!c.live) return key_binding(KeyKind::Escape);
        // During the panel walk back ends the walk instead of right-clicking, so no click goes out
        // at the cell the pointer rests on.
        return core.pad.panel_focus ? action_binding(Action::PanelOff) : mouse_binding(1);
    }
    return c.live ? live_binding(core.pad, button) : menu_binding(core, button);
}

// ---- The command panel walk

bool enabled(const panel::PanelTargets& t, std::size_t cell) {
    // The range test comes first, so a cell number past 8 is not used as an index.
    return cell < kCells && t.slots[cell].present != 0;
}

// Searches row by row from the top left, so the lowest number wins.
std::optional<std::uint8_t> first_enabled(const panel::PanelTargets& t) {
    for (std::uint8_t cell = 0; cell < kCells; ++cell)
        if (enabled(t, cell)) return cell;
    return std::nullopt;
}

// Returns the pointer to the spot toggle_focus saved. If no spot was saved, the pointer stays
// where it is.
void focus_off_and_return(PadState& pad) {
    pad.panel_focus = false;
    if (pad.saved_outside) pad.pointer = pad.saved_outside;
}

// Without an enabled cell the focus stays off and nothing is saved. Only the cell is chosen here;
// keep_focus moves the pointer onto it later in the same frame.
void toggle_focus(PadState& pad, const panel::PanelTargets& t) {
    if (pad.panel_focus) return focus_off_and_return(pad);
    const std::optional<std::uint8_t> first = first_enabled(t);
    if (!first) return;
    pad.saved_outside = pad.pointer;
    pad.panel_focus = true;
    pad.panel_cell = *first;
}

// Steps over disabled cells; a step off the 3 × 3 grid keeps the selection.
void walk(PadState& pad, const panel::PanelTargets& t, std::int8_t dx, std::int8_t dy) {
    // Cell 5 is column 2 of row 1. One of dx and dy must be non-zero, or a disabled cell would
    // keep the loop turning; with a real step it ends at an enabled cell or at the grid's edge.
    // From cell 0 with cell 1 disabled, a step right lands on 2.
    int x = pad.panel_cell % 3, y = pad.panel_cell / 3;
    for (;;) {
        x += dx;
        y += dy;
        if (x < 0 || x > 2 || y < 0 || y > 2) return;
        if (enabled(t, static_cast<std::size_t>(y * 3 + x))) {
            pad.panel_cell = static_cast<std::uint8_t>(y * 3 + x);
            return;
        }
    }
}

// Between the map view and the rest of the screen, leaving a pointer behind in each.
void jump(PadState& pad, const Context& c, const panel::PanelTargets& t) {
    if (!t.viewport.present || !pad.pointer) return;
    // Not done through focus_off_and_return, because the pointer's new place is decided below from
    // where it is now.
    pad.panel_focus = false;
    if (inside(t.viewport.rect, to_picture(c, *pad.pointer))) {
        pad.saved_view = pad.pointer;
        // The place left behind comes first, then the minimap's centre; with neither, the pointer
        // stays in the map view.
        if (pad.saved_outside)
            pad.pointer = pad.saved_outside;
        else if (t.minimap.present)
            pad.pointer = centre_of(c, t.minimap.rect);
    } else {
        pad.saved_outside = pad.pointer;
        pad.pointer = pad.saved_view ? *pad.saved_view : centre_of(c, t.viewport.rect);
    }
}

// ---- Buttons

struct PadButton {
    std::uint8_t button = 0;
    bool down = false;
};

// Lets go of what the press was bound to, not of what the button would mean now, so a change of
// screen or of pad-swap during a press leaves no key stuck. A release without a recorded press is
// ignored, as after release_all.
void button_up(PadState& pad, input::Input& in, std::uint8_t button) {
    auto it = pad.held_buttons.find(button);
    if (it == pad.held_buttons.end()) return;
    // A copy, because erasing the entry destroys the binding it points to.
    const Binding b = it->second;
    pad.held_buttons.erase(it);
    if (b.action == Action::Key) send_key(in, b.key, false);
    if (b.action == Action::MouseButton) in.push_button(b.button, 0, false);
}

// The confirm flag and the step mark a button's press, not a hold, and frame clears both at its
// start. Arrows held by the right stick go through send_key alone and set no step.
void key_down(input::Input& in, InputKey key) {
    send_key(in, key, true);
    if (key.kind == KeyKind::Return) in.pad_confirm = true;
    if (key.kind == KeyKind::Down) in.set_pad_step(input::PadStep::Down);
    if (key.kind == KeyKind::Up) in.set_pad_step(input::PadStep::Up);
}

void button_down(core::Core& core, const Context& c, const panel::PanelTargets& t,
                 std::uint8_t button) {
    PadState& pad = core.pad;
    // A repeated down keeps the first binding and sends nothing more.
    if (pad.held_buttons.contains(button)) return;
    const Binding b = binding_of(core, c, button);
    // Stored before it is carried out, for button_up and release_all to undo later.
    pad.held_buttons.emplace(button, b);
    switch (b.action) {
        case Action::Key:
            return key_down(core.input, b.key);
        case Action::MouseButton:
            return core.input.push_button(b.button, 0, true);
        case Action::PanelToggle:
            return toggle_focus(pad, t);
        case Action::PanelOff:
            return focus_off_and_return(pad);
        case Action::PanelMove:
            return walk(pad, t, b.dx, b.dy);
        case Action::Jump:
            return jump(pad, c, t);
        case Action::Gesture:
            pad.gesture_request = true;
            return;
        case Action::Toggle:
            pad.toggle_request = true;
            // Taken at the end of the same frame, which flips the touch keyboard.
            return;
        case Action::Nothing:
            return;
    }
}

// ---- Steps of the frame

Context context_of(const core::Core& core, const sdl::WindowMetrics& m) {
    // Read anew in each frame that gets past the early return, so a changed setting takes effect
    // without a restart.
    const extras::ExtraValues values = core::effective_extras(core);
    Context c;
    c.live = core.in_play();
    c.swap = core::value_of(values, "pad-swap") != 0;
    c.acceleration = core::value_of(values, "pad-acceleration") == 0;  // choice 0: on
    c.speed = base_speed(core::value_of(values, "pad-speed"));
    c.dead_zone = dead_zone_of(core::value_of(values, "pad-dead-zone"));
    c.fit =
        sdl::fit_picture(m.window_w, m.window_h, m.safe, m.scale_mode, m.picture_w, m.picture_h);
    c.display_scale = m.density;
    return c;
}

// Mouse buttons in the raw record count as pointer use; keys and wheel steps there do not.
bool has_pointer_input(const input::Input& in) {
    if (!in.fingers.empty() || !in.emulated.empty()) return true;
    return std::ranges::any_of(in.raw, [](const input::RawInputEvent& e) {
        return std::holds_alternative<input::ButtonEntry>(e);
    });
}

// Connections, removals and axes apply at once; buttons are noted for later.
std::vector<PadButton> take_events(PadState& pad, input::Input& in,
                                   const std::vector<input::PadEvent>& events) {
    std::vector<PadButton> buttons;
    for (const input::PadEvent& e : events) {
        switch (e.kind) {
            case 0:
                if (std::ranges::find(pad.pads, e.pad) == pad.pads.end()) pad.pads.push_back(e.pad);
                pad.seen = true;
                break;
            case 1:
                // An unknown id, or another pad still connected, leaves the pad's state as it is.
                if (std::erase(pad.pads, e.pad) != 0 && pad.pads.empty()) {
                    buttons.clear();
                    release_all(pad, in);
                    pad.active = false;
                }
                break;
            case 2:
                // Press and release are both kept in order, so a tap within one frame still gives
                // a down and an up.
                buttons.push_back({e.a, e.b != 0});
                break;
            case 3:
                // The bound test drops an axis number the array has no room for.
                if (e.a < kAxes) pad.axes[e.a] = e.value;
                break;
            default:
                break;
        }
    }
    return buttons;
}

// The pointer is placed only on the change from inactive to active: at the last known position, or
// else at the picture's centre. A touch that wins takes the pointer away and ends the panel walk,
// but leaves held buttons down until their own release.
void activate(PadState& pad, const Context& c, bool touch_wins, bool pushed) {
    if (!touch_wins && !pad.active && pushed) {
        pad.active = true;
        const sdl::ScreenRect r = sdl::screen_rect(c.fit);
        const float s = guarded_scale(c);
        const PointerPos centre{(static_cast<float>(r.x) + static_cast<float>(r.w) / 2) / s,
                                (static_cast<float>(r.y) + static_cast<float>(r.h) / 2) / s};
        pad.pointer = clamped(c, pad.last_pointer.value_or(centre));
    }
    if (touch_wins && pad.active) {
        pad.active = false;
        pad.panel_focus = false;
    }
}

// Runs after the buttons, so a step made in this frame shows in the pointer at once. A push of the
// left stick ends the walk without returning to the saved spot, and the stick carries on from
// where the pointer is.
void keep_focus(PadState& pad, const Context& c, const panel::PanelTargets& t, const Stick& left) {
    if (!pad.panel_focus) return;
    // The selected cell can lose its button between frames; the selection then moves to the first
    // enabled one.
    if (!enabled(t, pad.panel_cell))
        if (std::optional<std::uint8_t> first = first_enabled(t)) pad.panel_cell = *first;
    if (left.magnitude > 0) {
        pad.panel_focus = false;
    } else if (enabled(t, pad.panel_cell)) {
        const panel::SlotTarget& s = t.slots[pad.panel_cell];
        pad.pointer = centre_of(c, Rect{s.x, s.y, s.w, s.h});
    }
}

void move_pointer(PadState& pad, const Context& c, const panel::PanelTargets& t, const Stick& left,
                  double seconds) {
    if (!pad.active || !pad.pointer || pad.panel_focus || !(left.magnitude > 0)) return;
    // Squaring the push gives finer control near rest: at speed 640, half a push moves 320 pixels
    // a second plainly and 160 with acceleration.
    float speed = c.speed * (c.acceleration ? left.magnitude * left.magnitude : left.magnitude);
    if (trigger_pressed(pad, kLeftTrigger)) speed *= 2;
    if (c.acceleration && t.hit) speed *= kOverTargetFactor;
    // Speed is in picture pixels, the pointer in window points; a fit scale of 2 at density 2
    // makes the factor 1.
    const double distance = speed * seconds * (c.fit.scale / guarded_scale(c));
    const PointerPos moved{static_cast<float>(pad.pointer->x + left.x * distance),
                           static_cast<float>(pad.pointer->y + left.y * distance)};
    pad.pointer = clamped(c, moved);
}

// An arrow goes down past 0.5 and comes up inside 0.35.
bool arrow_held(const PadState& pad, InputKey key, float push) {
    // Between the thresholds the answer depends on held_keys, so hold_keys must ask before it
    // replaces that list. A push of 0.4 keeps an arrow that is down but does not press one that is
    // up.
    if (push > kPressed) return true;
    return push > kKeptPressed && std::ranges::find(pad.held_keys, key) != pad.held_keys.end();
}

void scroll(PadState& pad, input::Input& in, const Stick& right, double seconds) {
    if (right.magnitude == 0) {
        pad.wheel_rest = 0;
        return;
    }
    // Fractions of a step add up over frames: fully up, 16 ms gives 0.16, so the first step leaves
    // in the seventh frame at 1.12 and 0.12 stays behind. The axis points down, hence the minus
    // sign.
    pad.wheel_rest +=
        static_cast<float>(seconds * right.magnitude * right.y * -kWheelStepsPerSecond);
    for (; pad.wheel_rest >= 1; pad.wheel_rest -= 1) in.push_wheel(1, 1);
    for (; pad.wheel_rest <= -1; pad.wheel_rest += 1) in.push_wheel(-1, 1);
}

// Lists the keys wanted now and sends only the differences from held_keys, ups before downs, so a
// stick thrown from right to left lets go of Right first. When play ends the arrows are no longer
// listed and come up by themselves.
void hold_keys(PadState& pad, input::Input& in, const Context& c, const Stick& right,
               double seconds) {
    std::vector<InputKey> keys;
    if (trigger_pressed(pad, kRightTrigger)) keys.push_back(InputKey::of(KeyKind::LeftAlt));
    if (c.live) {
        // The raw axes, so the two arrow thresholds decide and not the dead zone. Each axis is
        // judged alone, so a diagonal push can hold two arrows.
        const float x = axis(pad, kRightX), y = axis(pad, kRightY);
        const std::pair<KeyKind, float> arrows[] = {
            {KeyKind::Left, -x}, {KeyKind::Right, x}, {KeyKind::Up, -y}, {KeyKind::Down, y}};
        for (auto [kind, push] : arrows)
            if (arrow_held(pad, InputKey::of(kind), push)) keys.push_back(InputKey::of(kind));
    } else {
        scroll(pad, in, right, seconds);
    }
    for (InputKey key : pad.held_keys)
        if (std::ranges::find(keys, key) == keys.end()) send_key(in, key, false);
    for (InputKey key : keys)
        if (std::ranges::find(pad.held_keys, key) == pad.held_keys.end()) send_key(in, key, true);
    pad.held_keys = std::move(keys);
}

std::optional<sdl::Core::Warp> warp_of(const std::optional<PointerPos>& p) {
    if (!p) return std::nullopt;
    return sdl::Core::Warp{p->x, p->y};
}

}  // namespace

// Forgets the bindings as well, so the later release of a button still under the finger does
// nothing. With nothing held it sends nothing, which lets frame call it repeatedly.
void release_all(PadState& pad, input::Input& input) {
    for (const auto& [button, b] : pad.held_buttons) {
        if (b.action == Action::MouseButton) input.push_button(b.button, 0, false);
        if (b.action == Action::Key) send_key(input, b.key, false);
    }
    pad.held_buttons.clear();
    for (InputKey key : pad.held_keys) send_key(input, key, false);
    pad.held_keys.clear();
    pad.panel_focus = false;
}

void frame(core::Core& core, clock::Duration dt, const sdl::WindowMetrics& metrics) {
    frame(core, dt, metrics, panel::input);
}

void frame(core::Core& core, clock::Duration dt, const sdl::WindowMetrics& metrics,
           PanelHitTest hit_test) {
    input::Input& in = core.input;
    PadState& pad = core.pad;
    // Cleared ahead of the early return, so neither outlasts its frame when the pad falls idle.
    in.pad_confirm = false;
    in.set_pad_step(std::nullopt);
    // Leaves the queue empty, so no event is handled twice.
    const std::vector<input::PadEvent> events = std::exchange(in.pads, {});
    // Must come before the pad pushes anything: its own clicks are button entries in the same
    // record and would pass for a real mouse.
    const bool touch_or_mouse = has_pointer_input(in);
    // A stick held still may send no new events yet has to go on moving the pointer, so an active
    // pad keeps the frame running with an empty queue.
    const bool busy =
        !events.empty() || !pad.held_buttons.empty() || !pad.held_keys.empty() || pad.active;
    if (!busy || metrics.scale_mode == sdl::kNoWindow) return;

    const Context c = context_of(core, metrics);
    const bool allowed = core.scene.has_value() || in.focus;
    std::vector<PadButton> buttons = take_events(pad, in, events);
    if (!allowed) {
        buttons.clear();
        release_all(pad, in);
    }
    // Looked at after the events are taken, so the axes and the list of pads stay current in the
    // modes without the pad.
    const std::uint8_t mode = core.touch_control_mode();
    if (mode == touchemu::kModeMouse || mode == touchemu::kModeTouch) {
        // The pad has no say in these modes: nothing it holds stays down, and it takes
        // the pointer only when the mode changes.
        release_all(pad, in);
        pad.active = false;
        return;
    }

    const Stick left = stick_of(axis(pad, kLeftX), axis(pad, kLeftY), c.dead_zone);
    const Stick right = stick_of(axis(pad, kRightX), axis(pad, kRightY), c.dead_zone);
    const bool touch_wins = mode == touchemu::kModePadTouch && touch_or_mouse;
    // A release alone does not wake the pad.
    const bool pushed = std::ranges::any_of(buttons, &PadButton::down) || left.magnitude > 0 ||
                        right.magnitude > 0 || trigger_pressed(pad, kLeftTrigger) ||
                        trigger_pressed(pad, kRightTrigger);
    activate(pad, c, touch_wins, pushed);

    panel::PanelTargets targets;
    if (pad.pointer && c.live) {
        const bool pressing = pad.active && left.magnitude > 0 && c.acceleration;
        targets = hit_test(core, to_picture(c, *pad.pointer), pressing);
        // Done before the buttons are bound, so the d-pad already recalls groups in the frame
        // where the panel's last enabled cell is gone.
        if (pad.panel_focus && !first_enabled(targets)) focus_off_and_return(pad);
    }

    // Order matters, because an earlier button can change what a later one is bound to: the left
    // face button followed by d-pad right in one frame starts the walk and then takes a step.
    for (const PadButton& b : buttons) {
        if (b.down)
            button_down(core, c, targets, b.button);
        else
            button_up(pad, in, b.button);
    }
    keep_focus(pad, c, targets, left);

    const double seconds = static_cast<double>(dt.seconds) + dt.nanos / 1e9;
    move_pointer(pad, c, targets, left, seconds);
    // An unchanged pointer asks for no move, and one that has become empty clears the warp.
    if (pad.pointer != pad.previous_pointer) core.warp = warp_of(pad.pointer);
    hold_keys(pad, in, c, right, seconds);

    // Reading and clearing together makes one press flip the keyboard once.
    if (std::exchange(pad.toggle_request, false)) core.touch.bars.keyboard ^= true;
}

}  // namespace kh::pad

/*
 * Runs touch input once per application frame: frame picks the control mode, gathers real and
 * emulated fingers, lets the bars and the text field claim theirs, steps the gesture recognizer
 * and pushes buttons, keys and wheel steps to the core. TouchLayer carries the state from one
 * frame to the next, including key-ups owed to the core and scroll and zoom left for the game. Key
 * items gather in one list that is pushed near the end of the frame, so the order of the steps is
 * the order of the keys. When touch stops being in force, reset releases what is still held.
 * hold_ring and overlay read the layer to make pictures and leave it unchanged.
 */
#include "client/touchemu/touchemu.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kh::touchemu {

namespace {

using chrome::Hit;
using sdl::InputKey;
using sdl::KeyKind;

constexpr std::uint8_t kNoWindow = 255;
constexpr float kGroupHoldMs = 450;
constexpr float kLatchDoubleTapMs = 450;
constexpr float kRingMs = 400;
constexpr float kTapRadiusMm = 6;
constexpr float kWheelStepMm = 7;
constexpr float kEmulationOffsetMm = 5;

// Where the picture lies, and the conversions between window points and picture pixels.
struct Geometry {
    sdl::PictureFit fit;
    float density = 1;
    float ppm = 1;

    // Density turns points into window pixels, then the fit's offset and scale lead into the
    // picture. With density 2, fit.x 100 and scale 2, window x 150 gives (300 - 100) / 2 = 100,
    // and to_window takes 100 back to 150. The scale must not be zero.
    Vec to_picture(Vec p) const {
        return {(p.x * density - float(fit.x)) / fit.scale,
                (p.y * density - float(fit.y)) / fit.scale};
    }
    Vec to_window(Vec p) const {
        return {(p.x * fit.scale + float(fit.x)) / density,
                (p.y * fit.scale + float(fit.y)) / density};
    }
    Vec centre() const { return to_window({float(fit.width) * 0.5f, float(fit.height) * 0.5f}); }
    // n millimetres in picture pixels.
    float mm_in_picture(float n) const { return n * ppm * density / fit.scale; }

    // The picture's fit in the window and the window's density (at least 0.01, NaN too);
    // ppm is left to the caller.
    static Geometry of(const sdl::WindowMetrics& m) {
        Geometry g;
        g.fit = sdl::fit_picture(m.window_w, m.window_h, m.safe, m.scale_mode, m.picture_w,
                                 m.picture_h);
        g.density = m.density > 0.01f ? m.density : 0.01f;
        return g;
    }
};

KeyItem down(InputKey k) { return {k, true}; }
KeyItem up(InputKey k) { return {k, false}; }

InputKey latch_key(std::uint8_t kind) {
    switch (kind) {
        case chrome::kShift:
            return InputKey::of(KeyKind::LeftShift);
        case chrome::kCtrl:
            return InputKey::of(KeyKind::LeftCtrl);
        default:
            return InputKey::of(KeyKind::LeftAlt);
    }
}

// Returns a reference into the bars so that callers can change the latch in place. A kind that is
// neither Shift nor Ctrl falls to Alt, as in latch_key.
std::uint8_t& latch(chrome::TouchBars& bars, std::uint8_t kind) {
    return kind == chrome::kShift ? bars.shift : kind == chrome::kCtrl ? bars.ctrl : bars.alt;
}

constexpr std::array<std::uint8_t, 3> kLatchKinds = {chrome::kShift, chrome::kCtrl, chrome::kAlt};

// Clears every latch, with a key-up for each one set when `keys` is given.
void clear_latches(TouchLayer& layer, std::vector<KeyItem>* keys) {
    for (std::uint8_t kind : kLatchKinds) {
        std::uint8_t& v = latch(layer.bars, kind);
        // Without `keys` the latches are cleared silently, which suits a caller whose held keys
        // are already released.
        if (v != chrome::kLatchOff && keys) keys->push_back(up(latch_key(kind)));
        v = chrome::kLatchOff;
    }
    // Forgetting the last button keeps the next press from pairing with one made before the
    // clearing.
    layer.last_button = kNoButton;
}

void push_keys(input::Input& in, const std::vector<KeyItem>& keys) {
    for (const KeyItem& k : keys) in.push_key({std::nullopt, k.key, k.down});
}

// Button items go to the core as button events; true when any is a release.
bool push_buttons(input::Input& in, const touch::TouchFrame& f) {
    bool released = false;
    for (const auto& b : f.buttons) {
        in.push_button(static_cast<std::uint16_t>(b.button), 0, b.down);
        released = released || !b.down;
    }
    return released;
}

// The none state would also count as two, so callers rule it out before they emit.
std::size_t finger_count(std::uint8_t state) {
    return state == kOneFinger ? 1 : state == kThreeFingers ? 3 : 2;
}

std::array<Vec, 3> emulated_positions(std::uint8_t state, Vec p, Vec c, float offset) {
    // Reflects the pointer through the centre: with c at (400, 300), p at (300, 250) gives (500,
    // 350), so moving towards the centre pinches and moving away spreads.
    Vec mirror = c * 2 - p;
    switch (state) {
        case kMirrored:
            return {p, mirror, {}};
        case kSideBySide:
            return {p, p + Vec{offset, 0}, {}};
        case kThreeFingers:
            return {p, mirror, c};
        default:
            return {p, {}, {}};
    }
}

void emit(const TouchLayer& layer, std::uint8_t phase, std::vector<input::FingerEvent>& out) {
    // The ids start at a high bit to stay apart from ordinary finger ids, and index i keeps the
    // same id from down to up.
    for (std::size_t i = 0; i < finger_count(layer.emulation); ++i)
        out.push_back({kEmulatedFinger + i, layer.emulated[i].x, layer.emulated[i].y, phase});
}

void lift_emulated(TouchLayer& layer, std::vector<input::FingerEvent>* out) {
    if (layer.emulation == kEmulationNone) return;
    if (out) emit(layer, touch::kFingerCancel, *out);
    layer.emulation = kEmulationNone;
}

// One emulated pointer event as finger events.
void emulate(TouchLayer& layer, const input::EmulatedPointer& e, Vec c, float offset,
             std::vector<input::FingerEvent>& out) {
    Vec p{e.x, e.y};
    if (e.phase == 0) {
        // A second press during a running gesture is ignored; otherwise its fingers would go down
        // twice under the same ids.
        if (layer.emulation != kEmulationNone) return;
        // The modifiers are read at the press alone. The number and arrangement of fingers then
        // hold until the release, even if Alt is let go midway, so each finger that went down also
        // comes up.
        layer.emulation = !e.alt    ? kOneFinger
                          : e.shift ? kSideBySide
                          : e.ctrl  ? kThreeFingers
                                    : kMirrored;
        layer.emulated = emulated_positions(layer.emulation, p, c, offset);
        emit(layer, touch::kFingerDown, out);
        return;
    }
    if (layer.emulation == kEmulationNone || e.phase > 2) return;
    // Positions are refreshed before the release too, so the fingers lift where the pointer ended.
    layer.emulated = emulated_positions(layer.emulation, p, c, offset);
    emit(layer, e.phase == 1 ? touch::kFingerMove : touch::kFingerUp, out);
    if (e.phase == 2) layer.emulation = kEmulationNone;
}

// Cycles a modifier through off, next tap and locked. The key goes down on leaving off and up on
// returning to it; locking sends nothing because the key is already down. Presses of one button at
// 1000 and 1300 ms lock it, while presses at 1000 and 1500 ms turn it off again, the gap being
// over 450. A press on a locked latch turns it off.
void latch_step(TouchLayer& layer, std::uint8_t kind, std::vector<KeyItem>& keys) {
    std::uint8_t& v = latch(layer.bars, kind);
    bool same = layer.last_button == kind;
    if (v == chrome::kLatchOff) {
        v = chrome::kLatchNextTap;
        keys.push_back(down(latch_key(kind)));
    } else if (same && v == chrome::kLatchNextTap &&
               layer.clock - layer.last_press < kLatchDoubleTapMs) {
        v = chrome::kLatchLocked;
    } else {
        v = chrome::kLatchOff;
        keys.push_back(up(latch_key(kind)));
    }
    // Only a latch just set for the next tap can be locked by a second press, so the other
    // outcomes forget the button.
    layer.last_button = v == chrome::kLatchNextTap ? kind : kNoButton;
    layer.last_press = layer.clock;
}

// A key pressed now and released next frame.
void key_tap(TouchLayer& layer, InputKey k, std::vector<KeyItem>& keys) {
    keys.push_back(down(k));
    layer.pending.push_back(up(k));
}

void button_action(TouchLayer& layer, const Hit& hit, std::vector<KeyItem>& keys) {
    switch (hit.button) {
        case chrome::kMenu:
            key_tap(layer, InputKey::function(10), keys);
            return;
        case chrome::kPause:
            layer.pause_request = true;
            return;
        case chrome::kShift:
        case chrome::kCtrl:
        case chrome::kAlt:
            latch_step(layer, hit.button, keys);
            return;
        case chrome::kPointer:
            layer.bars.pointer_mode = !layer.bars.pointer_mode;
            return;
        case chrome::kKeyboard:
            layer.bars.keyboard = !layer.bars.keyboard;
            // A manual toggle takes the keyboard over from the automatic handling, so the end of
            // text entry will not close it.
            layer.keyboard_auto = false;
            return;
        case chrome::kGroup:
            key_tap(layer, InputKey::digit(hit.argument), keys);
            return;
        case chrome::kIdleWorker:
            key_tap(layer, InputKey::function(6), keys);
            return;
        default:
            return;
    }
}

// A Group button held long enough sets the group: Ctrl and the digit.
void fire_held_groups(TouchLayer& layer, float t, std::vector<KeyItem>& keys) {
    for (chrome::PressedButton& p : layer.bars.pressed) {
        p.held += t;
        // `fired` limits this to once per press while `held` keeps growing. Counted from 0 in 16
        // ms frames, the hold is reached on the 29th frame, at 464 ms.
        if (p.kind != chrome::kGroup || p.held < kGroupHoldMs || p.fired) continue;
        p.fired = true;
        InputKey digit = InputKey::digit(p.argument);
        InputKey ctrl = InputKey::of(KeyKind::LeftCtrl);
        // A set latch already holds Ctrl down. Sending Ctrl here as well would release it next
        // frame while the latch still shows it as set, so the digit goes alone.
        if (layer.bars.ctrl != chrome::kLatchOff) {
            key_tap(layer, digit, keys);
            continue;
        }
        keys.push_back(down(ctrl));
        keys.push_back(down(digit));
        // The digit comes up before Ctrl, so the modifier covers the whole press of the digit.
        layer.pending.push_back(up(digit));
        layer.pending.push_back(up(ctrl));
    }
}

void to_right_button(touch::TouchFrame& f) {
    for (auto& b : f.buttons)
        if (b.button == touch::kLeft) b.button = touch::kRight;
}

bool recognizer_holds_left(const TouchLayer& layer) {
    auto s = layer.gestures.state();
    return s == touch::State::Drag || s == touch::State::TwoFingerBox;
}

void apply_frame(TouchLayer& layer, TouchHost& host, touch::TouchFrame f,
                 std::vector<KeyItem>& keys, const Geometry& g, const TouchExtras& extras) {
    if (f.tap_on_map) {
        // Pointer mode lasts for one map tap: the tap clears it and stays a left click, without
        // asking the game whether it is an order.
        bool plain = std::exchange(layer.bars.pointer_mode, false);
        bool order = false;
        if (f.pointer && extras.smart_tap == 0 && !plain) {
            Vec p = g.to_picture(*f.pointer);
            order = host.game_input(p.x, p.y, g.mm_in_picture(kTapRadiusMm));
        }
        // The press and the end of a tap can arrive in different recognizer frames. The flag
        // carries the decision over, so that a press turned into a right button is followed by a
        // release of the right button.
        layer.smart_tap_pending = order;
        if (order) to_right_button(f);
    } else if (layer.smart_tap_pending && f.tap_end) {
        to_right_button(f);
        layer.smart_tap_pending = false;
    }
    keys.insert(keys.end(), f.keys.begin(), f.keys.end());
    // The latches are released at the start of the next frame, not here, so the modifier is still
    // down when the core handles this button release.
    if (push_buttons(host.input(), f)) layer.release_latches = true;
    // A frame without a pointer keeps the last position while a drag or box holds the left button;
    // otherwise the pointer falls back to the recognizer's hover point, which may be empty.
    if (f.pointer)
        layer.touch_pointer = f.pointer;
    else if (!recognizer_holds_left(layer))
        layer.touch_pointer = layer.gestures.hover();
    if (f.tap_end) host.input().tap_radius = g.mm_in_picture(kTapRadiusMm);
    if (auto mark = f.ring_mark ? f.ring_mark : f.box_ring_mark) layer.ring = {true, *mark, 0};
    // Scroll and zoom add up until they are consumed: offsets are summed, factors multiplied (1.1
    // then 1.2 gives 1.32), and the latest zoom centre wins.
    layer.game_scroll = layer.game_scroll + f.scroll;
    if (f.zoom) {
        float factor = layer.game_zoom ? layer.game_zoom->factor : 1;
        layer.game_zoom = Zoom{factor * f.zoom->factor, f.zoom->centre};
    }
}

// Turning the layer off gives the core everything still pending.
void reset(TouchLayer& layer, TouchHost& host) {
    input::Input& in = host.input();
    // Key-ups owed from the last frame go first, then those of the latches, then whatever the
    // cancelled gestures give. The recognizer is replaced after its queue is drained, or button
    // releases in it would be lost and the button would stay down in the core.
    std::vector<KeyItem> keys = std::exchange(layer.pending, {});
    clear_latches(layer, &keys);
    layer.emulation = kEmulationNone;
    layer.gestures.cancel();
    while (auto f = layer.gestures.pop()) {
        push_buttons(in, *f);
        keys.insert(keys.end(), f->keys.begin(), f->keys.end());
    }
    layer.gestures = {};
    layer.ring = {};
    layer.game_scroll = {};
    layer.game_zoom.reset();
    layer.smart_tap_pending = false;
    layer.touch_pointer.reset();
    // Lets touch mode resume as soon as a touch control mode is back, without waiting for a first
    // finger.
    layer.activation_request = true;
    layer.touch_mode = false;
    push_keys(in, keys);
    ++layer.overlay_generation;
}

struct Holds {
    double click, box;
};
Holds holds(std::uint8_t setting) {
    switch (setting) {
        case 1:
            return {400, 600};
        case 2:
            return {500, 750};
        default:
            return {300, 450};
    }
}

float button_mm(std::uint8_t setting) { return setting == 1 ? 7.f : setting == 2 ? 11.f : 9.f; }

// On auto, the window's shorter side is measured in millimetres: 1170 pixels at density 3 and 6
// points per millimetre make 390 / 6 = 65, so pinch is on; 1640 pixels at density 2 make about
// 137, so it is off.
bool pinch_on(std::uint8_t setting, const sdl::WindowMetrics& m, float density, float ppm) {
    if (setting == 1) return true;
    if (setting == 2) return false;
    float short_side = float(std::min(m.window_w, m.window_h)) / density;
    return short_side / std::max(ppm, 0.01f) < 90;  // a phone
}

bool bars_hidden(std::uint8_t mode, const TouchExtras& extras, const sdl::WindowMetrics& m) {
    if (mode == kModePadTouch && extras.pad_hide_touch == 0) return true;
    return m.picture_w > 640;
}

// The game's map areas in window points.
void map_areas(const GameFacts& game, const Geometry& g, touch::GestureParams& params) {
    // Without a view the areas in `params` stay as they were, and an outline is ignored because it
    // can't be placed.
    if (!game.view) return;
    const MapView& v = *game.view;
    // Both corners are converted and then subtracted, since to_window adds the picture's offset
    // and so can't convert a size directly.
    Vec origin = g.to_window({v.viewport.x, v.viewport.y});
    Vec end = g.to_window({v.viewport.x + v.viewport.w, v.viewport.y + v.viewport.h});
    params.map_area = Rect{origin.x, origin.y, end.x - origin.x, end.y - origin.y};
    if (!game.outline) return;
    auto to_window = [&](Vec map) {
        // Magnification counts map pixels per picture pixel, so a larger value shrinks the map.
        // With centre x 1000, a viewport 640 wide at 0 and magnification 2, map x 1100 lands at
        // 100 / 2 + 320 = 370.
        Vec pic = (map - v.centre) * (1 / std::max(v.magnification, 0.001f)) +
                  Vec{v.viewport.x, v.viewport.y} + Vec{v.viewport.w, v.viewport.h} * 0.5f;
        return g.to_window(pic);
    };
    Vec a = to_window({game.outline->x, game.outline->y});
    Vec b = to_window({game.outline->x + game.outline->w, game.outline->y + game.outline->h});
    params.outline_area = Rect{a.x, a.y, b.x - a.x, b.y - a.y};
}

chrome::BarsLayout bars_layout(const Geometry& g, const sdl::WindowMetrics& m, bool in_game,
                               const TouchExtras& extras) {
    sdl::ScreenRect pic = sdl::screen_rect(g.fit);
    float d = g.density;
    chrome::Area safe{float(m.safe.x) / d, float(m.safe.y) / d, float(m.safe.w) / d,
                      float(m.safe.h) / d};
    // An empty safe area means none was reported, so the whole window counts as usable.
    if (m.safe.w == 0 || m.safe.h == 0) safe = {0, 0, float(m.window_w) / d, float(m.window_h) / d};
    return {{float(pic.x) / d, float(pic.y) / d, float(pic.w) / d, float(pic.h) / d},
            safe,
            g.ppm,
            button_mm(extras.buttons),
            in_game,
            extras.swap_bars,
            extras.idle_worker};
}

// Takes the bar state that the picture depends on; frame compares it with the last one to decide
// on a redraw. Hold times are left out, or a resting finger would force a redraw each frame. New
// state that alters the look of the bars belongs here as well.
DrawnBars drawn_of(const TouchLayer& layer) {
    DrawnBars d;
    d.buttons = layer.bars.buttons;
    for (const auto& p : layer.bars.pressed) d.pressed.emplace_back(p.kind, p.argument);
    d.pointer_mode = layer.bars.pointer_mode;
    d.keyboard = layer.bars.keyboard;
    d.paused = layer.bars.paused;
    d.latches = {layer.bars.shift, layer.bars.ctrl, layer.bars.alt};
    d.hidden = layer.bars_hidden;
    return d;
}

bool inside_inclusive(const Rect& r, float x, float y) {
    return r.x <= x && x <= r.x + r.w && r.y <= y && y <= r.y + r.h;
}

// Keyboard, bars and ignored touches take what is theirs; the rest goes to the recognizer.
std::vector<input::FingerEvent> route_fingers(TouchLayer& layer, TouchHost& host,
                                              const std::vector<input::FingerEvent>& events,
                                              std::vector<KeyItem>& keys) {
    std::optional<Rect> text_area = host.text_area();
    std::vector<input::FingerEvent> out;
    for (const input::FingerEvent& e : events) {
        if (!layer.bars_hidden) {
            // Visible bars see each event first, moves and lifts included. Whatever they claim
            // stops here, even when it triggers no button.
            Hit hit = layer.bars.hit(e);
            if (hit.kind == Hit::Kind::Button) button_action(layer, hit, keys);
            if (hit.kind != Hit::Kind::Elsewhere) continue;
        }
        // The finger that closed the keyboard stays ignored until it lifts or is cancelled; its
        // entry then goes, so the same id can be used by a later touch.
        if (auto it = std::ranges::find(layer.ignored, e.finger); it != layer.ignored.end()) {
            if (e.phase >= touch::kFingerUp) layer.ignored.erase(it);
            continue;
        }
        if (e.phase == touch::kFingerDown && text_area) {
            bool inside = inside_inclusive(*text_area, e.x, e.y);
            // A touch inside the field opens the keyboard and still goes on to the recognizer. One
            // outside closes the keyboard and is swallowed, so dismissing it doesn't also click
            // what lies beneath.
            if (inside && !layer.bars.keyboard) {
                layer.bars.keyboard = true;
                layer.keyboard_auto = true;
            } else if (!inside && layer.bars.keyboard) {
                layer.bars.keyboard = false;
                layer.ignored.push_back(e.finger);
                continue;
            }
        }
        out.push_back(e);
    }
    return out;
}

}  // namespace

std::uint8_t control_mode(const ControlFacts& f, std::uint8_t controls) {
    bool touch = f.scene_touch || f.touch_emulation || f.fingers_seen;
    // A scripted scene that uses touch overrides the mouse setting until the mouse is used.
    bool scene_override = f.scene_touch && !f.mouse_used;
    bool pads = f.pads > 0;
    std::uint8_t automatic =
        pads ? (touch ? kModePadTouch : kModePad) : (touch ? kModeTouch : kModeMouse);
    // A setting that the present devices can't satisfy falls back. Pad-touch with fingers but no
    // pad gives touch, and touch with a pad but no fingers gives pad.
    switch (controls) {
        case 1:
            return scene_override ? automatic : kModeMouse;
        case 2:
            return touch ? kModeTouch : automatic;
        case 3:
            return pads ? kModePad : touch ? kModeTouch : kModeMouse;
        case 4:
            return touch && pads ? kModePadTouch : automatic;
        default:
            return automatic;
    }
}

void frame(TouchLayer& layer, TouchHost& host, std::uint64_t seconds, std::uint32_t nanos,
           const sdl::WindowMetrics& metrics) {
    input::Input& in = host.input();
    // The radius holds for one frame; apply_frame sets it again when a tap ends.
    in.tap_radius.reset();
    TouchExtras extras = host.extras();
    std::uint8_t mode = control_mode(host.control_facts(), extras.controls);
    if (mode != kModeTouch && mode != kModePadTouch) {
        in.fingers.clear();
        in.emulated.clear();
        if (layer.touch_mode) reset(layer, host);
        return;
    }
    if (std::exchange(layer.activation_request, false)) layer.touch_mode = true;
    // Touch mode stays off, and the bars with it, until the first finger or emulated event
    // arrives.
    if (in.fingers.empty() && in.emulated.empty() && !layer.touch_mode) return;

    GameFacts game = host.game();
    bool in_game = game.in_game;
    // The queues are emptied before the window check, so input that came while there was no window
    // isn't replayed later.
    std::vector<input::FingerEvent> fingers = std::exchange(in.fingers, {});
    std::vector<input::EmulatedPointer> emulated = std::exchange(in.emulated, {});
    if (metrics.scale_mode == kNoWindow) return;

    Geometry g = Geometry::of(metrics);
    // Written as a negation so that NaN is caught too; the conversions divide by this scale.
    if (!(g.fit.scale > 0)) g.fit.scale = 1;
    // Converts dots per inch to window points per millimetre: 320 at density 2 is 160 points per
    // inch, or about 6.3 per millimetre.
    g.ppm = metrics.touch_density / g.density / 25.4f;
    if (!(g.ppm >= 0.1f) || !std::isfinite(g.ppm)) g.ppm = 0.1f;  // as the recognizer counts it

    Holds hold = holds(extras.hold);
    touch::GestureParams params;
    params.click_hold = hold.click;
    params.box_hold = hold.box;
    params.points_per_mm = g.ppm;
    params.box_drag = extras.drag == 2;
    params.glide = extras.drag == 0;
    params.pinch = pinch_on(extras.pinch, metrics, g.density, g.ppm);
    params.menu_tap = extras.menu_tap == 0;
    params.two_finger = extras.two_finger;
    if (in_game) {
        params.targeting = game.targeting;
        map_areas(game, g, params);
    }

    bool hidden = bars_hidden(mode, extras, metrics);
    layer.bars.paused = in_game && game.game_runs && game.paused;
    layer.touch_mode = true;

    bool text_wanted = host.text_field();
    // Acts on the change alone, so a user who closes the keyboard while the field is still active
    // doesn't see it reopen next frame. Only a keyboard that was opened automatically is closed
    // with the field.
    if (text_wanted != layer.text_wanted_last) {
        if (text_wanted && !layer.bars.keyboard) {
            layer.bars.keyboard = true;
            layer.keyboard_auto = true;
        } else if (!text_wanted && layer.keyboard_auto) {
            layer.keyboard_auto = false;
            layer.bars.keyboard = false;
        }
        layer.text_wanted_last = text_wanted;
    }

    layer.bars.layout(bars_layout(g, metrics, in_game, extras));

    // Key-ups from the last frame lead the list, so a key tapped again now is released before it
    // goes down.
    std::vector<KeyItem> keys = std::exchange(layer.pending, {});
    if (std::exchange(layer.release_latches, false)) {
        for (std::uint8_t kind : kLatchKinds) {
            std::uint8_t& v = latch(layer.bars, kind);
            // Locked latches outlast the click; only those set for the next tap are used up.
            if (v != chrome::kLatchNextTap) continue;
            v = chrome::kLatchOff;
            keys.push_back(up(latch_key(kind)));
        }
        layer.last_button = kNoButton;
    }

    if (!host.focused() && !host.scene_running()) {
        // The cancels join this frame's fingers, so the bars and the recognizer both learn that
        // the emulated touches ended. New emulated events are dropped while the focus is away.
        lift_emulated(layer, &fingers);
        layer.gestures.cancel();
        clear_latches(layer, nullptr);  // the focus loss released the held keys already
    } else {
        Vec c = g.centre();
        for (const auto& e : emulated) emulate(layer, e, c, kEmulationOffsetMm * g.ppm, fingers);
    }

    // Hidden buttons can't be tapped to turn a latch off, so hiding the bars releases the
    // modifiers. The old flag is needed to see the change, hence the update after it.
    if (hidden && !layer.bars_hidden) clear_latches(layer, &keys);
    layer.bars_hidden = hidden;

    std::vector<input::FingerEvent> routed = route_fingers(layer, host, fingers, keys);

    const double ms = touch::frame_ms(seconds, nanos);
    float t = static_cast<float>(ms);
    if (!layer.bars_hidden) fire_held_groups(layer, t, keys);

    // The clock moves after routing, so latch presses are stamped with the time at the end of the
    // previous frame.
    layer.clock += t;
    // Runs even with no events, because holds and glides advance by time alone.
    layer.gestures.step(ms, routed, params);

    // Ages the ring before a new mark can be applied, so a fresh ring starts at 0 ms.
    if (layer.ring.active) {
        layer.ring.elapsed += t;
        if (layer.ring.elapsed >= kRingMs) layer.ring.active = false;
    }

    // One recognizer frame is taken per application frame; others stay queued for the next ones.
    if (auto f = layer.gestures.pop())
        apply_frame(layer, host, std::move(*f), keys, g, extras);
    else if (!recognizer_holds_left(layer))
        layer.touch_pointer = layer.gestures.hover();

    push_keys(in, keys);

    if (!in_game) {
        // Outside the game, scrolling becomes wheel steps of 7 mm. At 6 points per millimetre a
        // step is 42 points, so 100 points give 2 steps and leave about 0.38 for later frames.
        // Truncation towards zero treats both directions alike.
        layer.wheel_remainder += layer.game_scroll.y / (kWheelStepMm * g.ppm);
        float steps = std::trunc(layer.wheel_remainder);
        if (steps != 0) {
            layer.wheel_remainder -= steps;
            in.push_wheel(steps, 1);
        }
        layer.game_scroll = {};
        layer.game_zoom.reset();
    }

    DrawnBars now = drawn_of(layer);
    if (now != layer.drawn) {
        layer.drawn = std::move(now);
        ++layer.overlay_generation;
    }
}

std::optional<Sprite> hold_ring(const TouchLayer& layer,
                                const std::optional<sdl::WindowMetrics>& metrics) {
    if (!layer.ring.active || !metrics || metrics->scale_mode == kNoWindow) return std::nullopt;
    const sdl::WindowMetrics& m = *metrics;
    const Geometry g = Geometry::of(m);
    if (!(g.fit.scale > 0)) return std::nullopt;
    float t = std::clamp(layer.ring.elapsed / kRingMs, 0.f, 1.f);
    Vec c = g.to_picture(layer.ring.at);
    // Rejects positions that the casts to 32-bit integers below could not hold, NaN and infinity
    // included.
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || std::abs(c.x) > 1e6f || std::abs(c.y) > 1e6f)
        return std::nullopt;
    // The radius grows from 4 to 30 pixels. Halfway, at 200 ms, r is 17, h is 19 and the side is
    // 39; the extra 2 pixels leave room for the soft edge.
    float r = 4 + 26 * t;
    auto h = static_cast<std::int32_t>(std::ceil(2 + r));
    Sprite s;
    s.side = static_cast<std::uint32_t>(2 * h + 1);
    s.x = static_cast<std::int32_t>(c.x) - h;
    s.y = static_cast<std::int32_t>(c.y) - h;
    s.rgba.assign(std::size_t{s.side} * s.side * 4, 0);
    for (std::uint32_t j = 0; j < s.side; ++j)
        for (std::uint32_t i = 0; i < s.side; ++i) {
            Vec at{float(s.x) + float(i) + 0.5f, float(s.y) + float(j) + 0.5f};
            // Coverage is 1 on the circle and falls to 0 at 1.5 pixels to either side, which
            // smooths the edge. Pixels beyond that keep the transparent fill.
            float coverage = 1 - std::abs(touch::length(at - c) - r) / 1.5f;
            if (coverage <= 0) continue;
            std::uint8_t* p = &s.rgba[(std::size_t{j} * s.side + i) * 4];
            p[0] = 255, p[1] = 240, p[2] = 160;
            // The ring fades as it grows: halfway, full coverage gives 0.5 * 0.85 = 0.425, stored
            // as 108.
            float alpha = std::clamp(coverage * (1 - t) * 0.85f, 0.f, 1.f);
            p[3] = static_cast<std::uint8_t>(std::lround(alpha * 255));
        }
    return s;
}

std::optional<std::vector<std::uint8_t>> overlay(const TouchLayer& layer,
                                                 const sdl::WindowMetrics& metrics) {
    // An empty result means there are no bars to show. Hiding or showing them also raises
    // `overlay_generation`, since the hidden flag is part of DrawnBars.
    if (!layer.touch_mode || layer.bars_hidden || metrics.scale_mode == kNoWindow)
        return std::nullopt;
    return layer.bars.overlay(metrics.window_w, metrics.window_h, metrics.density);
}

}  // namespace kh::touchemu

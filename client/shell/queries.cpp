/*
 * Turns one input record into two summaries: pointer_summary keeps fractional positions and
 * pointer_cell gives whole-number cells. Both take the position from pointer_in_picture and share
 * the same pressed and held tests. Only pointer_summary carries state between calls: the caller's
 * marks keep typed text and wheel entries from being taken twice, while presses and buttons are
 * reported again for the same record.
 */
#include "client/shell/queries.h"

#include <algorithm>
#include <cmath>

#include "base/result.h"
#include "base/utf8.h"
#include "client/shell/fit.h"
#include "client/shell/window.h"

namespace kh::sdl {

namespace {

using sdl::KeyKind;

bool pressed(const input::Input& input, InputKey key) {
    return std::find(input.pressed.begin(), input.pressed.end(), key) != input.pressed.end();
}

bool has_left(const std::vector<input::Button>& buttons) {
    return std::find(buttons.begin(), buttons.end(), input::kLeftButton) != buttons.end();
}

// Halves go away from zero, so 2.5 gives 3 and -1.5 gives -2, before the result is clamped to the
// 32-bit range.
std::int32_t rounded_away(double x) { return saturate_i32(std::round(x)); }

}  // namespace

std::optional<PicturePoint> pointer_in_picture(const input::Input& input, bool pointer_inside) {
    const WindowMetrics& w = input.metrics;
    if (w.scale_mode == kNoWindow || !input.pointer || !pointer_inside) return std::nullopt;
    if (!std::isfinite(input.pointer->x) || !std::isfinite(input.pointer->y)) return std::nullopt;
    PictureFit fit =
        fit_picture(w.window_w, w.window_h, w.safe, w.scale_mode, w.picture_w, w.picture_h);
    // The fit is in window pixels, so the density must be applied before the fit's offset and
    // scale are undone.
    float px = input.pointer->x * w.density, py = input.pointer->y * w.density;
    float qx = (px - static_cast<float>(fit.x)) / fit.scale;
    float qy = (py - static_cast<float>(fit.y)) / fit.scale;
    // In a 768 wide picture half_x is 64, so picture x 32 becomes -32. Widening to a signed type
    // first lets a picture narrower than 640 give a negative half instead of an unsigned wrap.
    auto half_x = (static_cast<std::int64_t>(w.picture_w) - 640) / 2;
    auto half_y = (static_cast<std::int64_t>(w.picture_h) - 480) / 2;
    return PicturePoint{qx - static_cast<float>(half_x), qy - static_cast<float>(half_y)};
}

ScreenInput pointer_summary(const input::Input& input, SequenceMarks& marks, bool pointer_inside) {
    ScreenInput s;
    // The text comes with its key press, as the system delivered them together.
    for (const auto* list : {&input.key_events, &input.key_events_next})
        for (const input::KeyEvent& key : *list)
            if (key.sequence >= marks.text && key.down && key.text)
                append_printable(s.typed, *key.text);
    // Moved only after both lists are read; entries numbered below the counter then count as
    // consumed, even those that typed nothing.
    marks.text = input.key_sequence;
    // An entry counts as one step by its sign, whatever its size: 0.5, 3 and -1 add up to 1.
    for (const input::WheelItem& item : input.wheels)
        if (item.sequence >= marks.wheel && !std::isnan(item.amount))
            s.wheel_steps += item.amount > 0 ? 1 : item.amount < 0 ? -1 : 0;
    marks.wheel = input.key_sequence;

    if (auto p = pointer_in_picture(input, pointer_inside)) {
        s.pointer_known = true;
        s.x = p->x;
        s.y = p->y;
    }
    s.left_pressed = has_left(input.buttons_pressed);
    s.left_released = has_left(input.buttons_released);
    s.backspace = pressed(input, InputKey::of(KeyKind::Backspace));
    s.confirm =
        pressed_either(input, InputKey::of(KeyKind::Return), InputKey::of(KeyKind::KeypadEnter));
    s.escape = pressed(input, InputKey::of(KeyKind::Escape));
    s.up = pressed(input, InputKey::of(KeyKind::Up));
    s.down = pressed(input, InputKey::of(KeyKind::Down));
    if (pressed(input, InputKey::of(KeyKind::Tab)))
        s.tab =
            held_either(input, InputKey::of(KeyKind::LeftShift), InputKey::of(KeyKind::RightShift))
                ? 1
                : 0;
    return s;
}

GameInput pointer_cell(const input::Input& input, bool pointer_inside) {
    GameInput g;
    g.pressed = input.pressed;
    if (auto p = pointer_in_picture(input, pointer_inside)) {
        g.pointer_known = true;
        // Floor, not truncation, keeps cells the same size across zero: -0.5 belongs to cell -1,
        // not 0.
        g.x = saturate_i32(std::floor(p->x));
        g.y = saturate_i32(std::floor(p->y));
    }
    // Here the size counts: 60 with the flag set is 1.5 and gives 2 steps, while 19 gives none.
    double wheel = input.wheel;
    if (input.wheel_flag) wheel /= 40;
    g.wheel_steps = rounded_away(wheel);
    g.left_pressed = has_left(input.buttons_pressed);
    g.left_released = has_left(input.buttons_released);
    g.shift =
        held_either(input, InputKey::of(KeyKind::LeftShift), InputKey::of(KeyKind::RightShift));
    g.ctrl = held_either(input, InputKey::of(KeyKind::LeftCtrl), InputKey::of(KeyKind::RightCtrl));
    g.alt = held_either(input, InputKey::of(KeyKind::LeftAlt), InputKey::of(KeyKind::RightAlt));
    g.pad_up = input.pad_up ? 1 : 0;
    return g;
}

bool held_either(const input::Input& input, InputKey a, InputKey b) {
    return input.is_held(a) || input.is_held(b);
}

bool pressed_either(const input::Input& input, InputKey a, InputKey b) {
    return pressed(input, a) || pressed(input, b);
}

bool pressed_any_of_four(const input::Input& input, InputKey a, InputKey b, InputKey c,
                         InputKey d) {
    return pressed_either(input, a, b) || pressed_either(input, c, d);
}

void append_printable(std::string& text, std::string_view bytes) {
    // Repairing the bytes first guarantees that decode_at finds a character at each position,
    // which the check below relies on.
    std::string valid = utf8::lossy(bytes);
    std::size_t at = 0;
    while (at < valid.size()) {
        auto cp = utf8::decode_at(valid, at);
        KH_VERIFY(cp.has_value());
        char32_t c = cp->value;
        // Characters are copied or dropped whole, so both bytes of U+0085 go together.
        if (!(c <= 0x1F || (c >= 0x7F && c <= 0x9F))) text.append(valid, at, cp->length);
        at += cp->length;
    }
}

}  // namespace kh::sdl

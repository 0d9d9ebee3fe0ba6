/*
 * Turns window-system events into entries of the core's input record. For each frame the caller
 * runs begin_frame, then apply for each event in order, then end_frame. A key record is held back
 * in pending_ so that text events right after it can join it, and any other event hands it on
 * first, which keeps the record in the order of the events. Quit, relative motion and the screen
 * keyboard's state gather in results_ instead, while the modifier and left-button flags outlast
 * the frame.
 */
#include "client/shell/events.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/fnv.h"

namespace kh::sdl {

namespace {

struct Row {
    std::uint32_t scancode;
    KeyKind kind;
};

// Scancodes with a key of their own that carries no payload.
constexpr std::array<Row, 28> kNamedKeys{{
    {87, KeyKind::KeypadPlus}, {86, KeyKind::KeypadMinus}, {88, KeyKind::KeypadEnter},
    {82, KeyKind::Up},         {81, KeyKind::Down},        {80, KeyKind::Left},
    {79, KeyKind::Right},      {74, KeyKind::Home},        {77, KeyKind::End},
    {75, KeyKind::PageUp},     {78, KeyKind::PageDown},    {40, KeyKind::Return},
    {41, KeyKind::Escape},     {270, KeyKind::Escape},     {42, KeyKind::Backspace},
    {43, KeyKind::Tab},        {44, KeyKind::Space},       {45, KeyKind::Minus},
    {46, KeyKind::Equals},     {70, KeyKind::PrintScreen}, {57, KeyKind::CapsLock},
    {225, KeyKind::LeftShift}, {229, KeyKind::RightShift}, {224, KeyKind::LeftCtrl},
    {228, KeyKind::RightCtrl}, {226, KeyKind::LeftAlt},    {230, KeyKind::RightAlt},
    {227, KeyKind::LeftGui},
}};
constexpr std::uint32_t kRightGui = 231;

// The payload is cut to eight bits. The ranges in table_key pass at most 15, for scancode 106.
InputKey with_payload(KeyKind kind, std::uint32_t payload) {
    return {kind, static_cast<std::uint8_t>(payload), 0};
}

bool finite(float x) { return std::isfinite(x); }

}  // namespace

std::optional<InputKey> table_key(std::uint32_t s) {
    // 61 + 4 is 65, 'A', and 61 + 29 is 90, 'Z'.
    if (s >= 4 && s <= 29) return InputKey::letter(static_cast<char>(61 + s));
    if (s >= 30 && s <= 38) return with_payload(KeyKind::Digit, s - 29);
    // The zero key follows the nine at 38, so the formula above would give 10 for it.
    if (s == 39) return with_payload(KeyKind::Digit, 0);
    if (s >= 89 && s <= 97) return with_payload(KeyKind::KeypadDigit, s - 88);
    if (s == 98) return with_payload(KeyKind::KeypadDigit, 0);
    if (s >= 58 && s <= 69) return with_payload(KeyKind::Function, s - 57);
    // Function keys continue after a gap: 69 gives 12 and 104 gives 13.
    if (s >= 104 && s <= 106) return with_payload(KeyKind::Function, s - 91);
    if (s == kRightGui) return InputKey::of(KeyKind::RightGui);
    // No row repeats a scancode handled above, so the order of these tests does not affect the
    // result.
    for (const Row& row : kNamedKeys)
        if (row.scancode == s) return InputKey::of(row.kind);
    return std::nullopt;
}

InputKey other_key(std::string_view scancode_name) {
    // The remainder is 0 to 4294967294, so the sum is 1 to 4294967295 and still fits in 32 bits.
    auto code = static_cast<std::uint32_t>(fnv::fnv1a64(scancode_name) % 4294967295u + 1);
    return {KeyKind::Other, 0, code};
}

InputKey key_for_scancode(std::uint32_t scancode,
                          const std::function<std::string(std::uint32_t)>& name) {
    if (auto key = table_key(scancode)) return *key;
    // Scancode 0 shares the code of on-screen keyboard text, and the system is not asked for its
    // name.
    if (scancode == 0) return {KeyKind::Other, 0, 0};
    return other_key(name(scancode));
}

input::Button button_for(std::uint8_t button) {
    switch (button) {
        case 1:
            return {0, 0};
        case 2:
            return {2, 0};
        case 3:
            return {1, 0};
        case 4:
            return {3, 0};
        case 5:
            return {3, 1};
        default:
            // Raising the number to at least 4 keeps button 0 from wrapping round in the unsigned
            // cast; it gives (3, 0), and button 9 gives (3, 5).
            return {3, static_cast<std::uint16_t>(std::max(button, std::uint8_t{4}) - 4)};
    }
}

// -32768 / 32767 lies just below -1, so the clamp is needed at that end.
float axis_value(std::int16_t value) { return std::clamp(value / 32767.0f, -1.0f, 1.0f); }

// The modifier and left-button flags stay as they are, so a drag can go on into the next frame.
void EventApplier::begin_frame(Frame frame) {
    frame_ = frame;
    results_ = {};
    pending_.reset();
}

void EventApplier::flush(input::Input& input) {
    if (pending_) input.push_key(std::move(*pending_));
    // Moving out of the optional leaves it engaged, so without the reset the next flush would push
    // the record again.
    pending_.reset();
}

FrameEvents EventApplier::end_frame(input::Input& input) {
    // The frame's last key still goes out in this frame; text that comes in the next one can no
    // longer join it.
    flush(input);
    return results_;
}

// Overwrites pending_, so apply must have flushed the previous record first.
void EventApplier::key(const event::Key& e,
                       const std::function<std::string(std::uint32_t)>& scancode_name) {
    InputKey key = key_for_scancode(e.scancode, scancode_name);
    switch (key.kind) {
        case KeyKind::LeftCtrl:
        case KeyKind::RightCtrl:
            // Left and right share one flag, which follows the latest event of either key.
            ctrl_ = e.down;
            break;
        case KeyKind::LeftShift:
        case KeyKind::RightShift:
            shift_ = e.down;
            break;
        case KeyKind::LeftAlt:
        case KeyKind::RightAlt:
            alt_ = e.down;
            // Alt is the emulated pointer's own modifier then, not a key of the game.
            if (frame_.emulation_drives_pointer) return;
            break;
        default:
            break;
    }
    pending_ = input::KeyRecord{std::nullopt, key, e.down};
}

void EventApplier::apply(const ShellEvent& ev, input::Input& input,
                         const std::function<std::string(std::uint32_t)>& scancode_name) {
    // Text is handled before the flush, which would hand on the very record it has to join.
    if (auto* text = std::get_if<event::Text>(&ev)) {
        if (pending_ && pending_->down) {
            // The first text replaces the missing value and later ones append: "a" then "b" gives
            // "ab".
            pending_->text = pending_->text.value_or("") + text->text;
        } else if (frame_.touch_keyboard_text) {
            // Text without a key becomes a press and a release, and only the press carries the
            // text.
            input.push_key({text->text, {KeyKind::Other, 0, 0}, true});
            input.push_key({std::nullopt, {KeyKind::Other, 0, 0}, false});
        }
        return;
    }
    // The held key goes in ahead of the current event, even when that event is Ignored and does
    // nothing else.
    flush(input);
    bool emulating = frame_.emulation_drives_pointer;
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, event::Quit>) {
                results_.quit = true;
            } else if constexpr (std::is_same_v<E, event::FocusLost>) {
                input.push_focus_lost();
            } else if constexpr (std::is_same_v<E, event::Key>) {
                key(e, scancode_name);
            } else if constexpr (std::is_same_v<E, event::MouseButton>) {
                if (emulating && e.button == 1) {
                    // The held state is updated even if the position is not finite and no pointer
                    // entry is pushed.
                    left_held_ = e.down;
                    if (finite(e.x) && finite(e.y))
                        input.push_emulated_pointer(e.x, e.y, e.down ? 0 : 2, alt_, shift_, ctrl_);
                    // Leaves only the visitor, so the left button is not also pushed as an
                    // ordinary button.
                    return;
                }
                input::Button b = button_for(e.button);
                input.push_button(b.code, b.value, e.down);
            } else if constexpr (std::is_same_v<E, event::Wheel>) {
                if (finite(e.y)) input.push_wheel(e.y, 1);
            } else if constexpr (std::is_same_v<E, event::MouseMotion>) {
                // One NaN would spoil the sums for the rest of the frame. Position is checked
                // apart from this, so either half of the event can count alone.
                if (finite(e.xrel) && finite(e.yrel)) {
                    results_.xrel += e.xrel;
                    results_.yrel += e.yrel;
                }
                if (emulating && left_held_ && finite(e.x) && finite(e.y))
                    input.push_emulated_pointer(e.x, e.y, 1, alt_, shift_, ctrl_);
            } else if constexpr (std::is_same_v<E, event::Touch>) {
                float x = e.x * frame_.window_w_points, y = e.y * frame_.window_h_points;
                // The scaled values are tested, which also covers a window size that is not
                // finite. Phases above 3 count as cancelled.
                if (finite(x) && finite(y))
                    input.push_touch(e.finger, x, y, std::min(e.phase, std::uint8_t{3}));
            } else if constexpr (std::is_same_v<E, event::DropFile>) {
                input.push_dropped_path(e.path);
            } else if constexpr (std::is_same_v<E, event::ScreenKeyboard>) {
                results_.screen_keyboard = e.shown;
            } else if constexpr (std::is_same_v<E, event::PadAdded>) {
                // The first argument tells the pad entries apart: 0 added, 1 removed, 2 button, 3
                // axis.
                input.push_pad(0, 0, 0, e.pad, 0);
            } else if constexpr (std::is_same_v<E, event::PadRemoved>) {
                input.push_pad(1, 0, 0, e.pad, 0);
            } else if constexpr (std::is_same_v<E, event::PadButton>) {
                // Buttons above 15 are folded into 15, whereas axes above 5 are dropped below.
                input.push_pad(2, std::min(e.button, std::uint8_t{15}), e.down, e.pad, 0);
            } else if constexpr (std::is_same_v<E, event::PadAxis>) {
                if (e.axis <= 5) input.push_pad(3, e.axis, 0, e.pad, axis_value(e.value));
            }
        },
        ev);
}

}  // namespace kh::sdl

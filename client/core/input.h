// The core's record of the user's input: the host appends raw events and its own lists
// while it polls the window system; once per frame `Input::begin_frame` turns the raw
// events into the keys and buttons pressed, released and held, and the wheel total. Key
// events are also numbered into two lists (read and gathering) that the frame step swaps,
// for readers that keep the last sequence number they saw. No SDL.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "client/shell/input.h"
#include "client/shell/metrics.h"

namespace kh::input {

using sdl::InputKey;
using sdl::KeyKind;

// What a key event becomes before it reaches the core: a key-down and the text the
// system produced for it travel together.
struct KeyRecord {
    std::optional<std::string> text;
    InputKey key;
    bool down = false;
    friend bool operator==(const KeyRecord&, const KeyRecord&) = default;
};

// Mouse buttons: code 0 left, 1 right, 2 middle, 3 extra (numbered by `value`). Two
// buttons are the same when their codes are, and for code 3 their values too.
struct Button {
    std::uint16_t code = 0;
    std::uint16_t value = 0;
    friend bool operator==(const Button& a, const Button& b) {
        return a.code == b.code && (a.code != 3 || a.value == b.value);
    }
};
inline constexpr Button kLeftButton{0, 0};

// The raw events of a frame; the variant index is the event's kind (0 key, 1 button,
// 2 wheel, 3 focus lost).
struct ButtonEntry {
    Button button;
    bool down = false;
    friend bool operator==(const ButtonEntry&, const ButtonEntry&) = default;
};
struct WheelEntry {
    float steps = 0;
    std::uint8_t flag = 0;  // 1: from a mouse wheel, in notches
    friend bool operator==(const WheelEntry&, const WheelEntry&) = default;
};
struct FocusLost {
    friend bool operator==(const FocusLost&, const FocusLost&) = default;
};
using RawInputEvent = std::variant<KeyRecord, ButtonEntry, WheelEntry, FocusLost>;

// A numbered key event: `sequence` counts every event since the start.
struct KeyEvent {
    std::uint64_t sequence = 0;
    std::optional<std::string> text;
    InputKey key;
    bool down = false;
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// A numbered wheel movement, for readers that keep the last sequence number they saw.
struct WheelItem {
    std::uint64_t sequence = 0;
    float amount = 0;
};

// Finger phases: 0 down, 1 motion, 2 up, 3 cancelled. Positions in window points.
struct FingerEvent {
    std::uint64_t finger = 0;
    float x = 0;
    float y = 0;
    std::uint8_t phase = 0;
    friend bool operator==(const FingerEvent&, const FingerEvent&) = default;
};

// The touch emulation's pointer: phase 0 press, 1 drag, 2 release; window points.
struct EmulatedPointer {
    float x = 0;
    float y = 0;
    std::uint8_t phase = 0;
    bool alt = false;
    bool shift = false;
    bool ctrl = false;
    friend bool operator==(const EmulatedPointer&, const EmulatedPointer&) = default;
};

// Pad kinds: 0 added, 1 removed, 2 button (a = button, b = down), 3 axis (a = axis).
struct PadEvent {
    std::uint8_t kind = 0;
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    std::uint32_t pad = 0;
    float value = 0;
    friend bool operator==(const PadEvent&, const PadEvent&) = default;
};

// Tag 0 a dropped file, 1 a dialog result (no path: cancelled).
struct PathEntry {
    std::uint8_t tag = 0;
    std::optional<std::string> path;
    friend bool operator==(const PathEntry&, const PathEntry&) = default;
};

// A set that lists its members in the order they came in, so that what is derived from
// it comes out alike on every platform and in every run. Held keys and buttons are few.
template <class T>
class OrderedSet {
  public:
    bool contains(const T& item) const { return std::ranges::find(items_, item) != items_.end(); }
    // Whether it was not there before.
    bool insert(const T& item) {
        if (contains(item)) return false;
        items_.push_back(item);
        return true;
    }
    // Whether it was there.
    bool erase(const T& item) {
        auto it = std::ranges::find(items_, item);
        if (it == items_.end()) return false;
        items_.erase(it);
        return true;
    }
    void clear() { items_.clear(); }
    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    const std::vector<T>& items() const { return items_; }

  private:
    std::vector<T> items_;
};

// A pointer position in the window system's mouse coordinates (window points).
struct PointerPos {
    float x = 0;
    float y = 0;
    friend bool operator==(const PointerPos&, const PointerPos&) = default;
};

// The direction of the game pad's latest Up or Down key of the frame.
enum class PadStep : std::uint8_t { Up = 0, Down = 1 };

constexpr sdl::WindowMetrics no_window_metrics() {
    sdl::WindowMetrics m;
    m.scale_mode = sdl::kNoWindow;
    return m;
}

struct Input {
    // This frame, made by `begin_frame`.
    std::vector<InputKey> pressed;   // each once, in event order
    std::vector<InputKey> released;  // each once
    OrderedSet<InputKey> held;
    std::vector<Button> buttons_pressed;
    std::vector<Button> buttons_released;
    OrderedSet<Button> buttons_held;
    float wheel = 0;          // the sum of this frame's wheel steps
    bool wheel_flag = false;  // the latest wheel amount is in 1/40 notches

    // The numbered key events: the read list and the gathering list the host appends to.
    std::vector<KeyEvent> key_events;
    std::vector<KeyEvent> key_events_next;
    // One running number over key events and wheels; readers compare with >=.
    std::uint64_t key_sequence = 0;
    // The running number when `begin_frame` last ran: later entries are the host's.
    std::uint64_t frame_sequence = 0;
    // The running number at the last swap of the key lists: the wheel entries before it go
    // at the next swap, as the key events of their time do.
    std::uint64_t swap_sequence = 0;

    // Pushed by the host.
    std::vector<RawInputEvent> raw;  // consumed by `begin_frame`
    std::vector<WheelItem> wheels;
    std::vector<FingerEvent> fingers;
    std::vector<EmulatedPointer> emulated;
    std::vector<PadEvent> pads;
    std::vector<PathEntry> paths;

    // Stored by the frame step.
    std::optional<PointerPos> pointer;
    sdl::WindowMetrics metrics = no_window_metrics();
    bool focus = false;

    // The game pad step's keys of this frame, read by the menus.
    bool pad_confirm = false;
    std::optional<PadStep> pad_step;
    bool pad_up = false;  // the queries' pad direction: set by a step up, cleared by one down

    std::optional<float> tap_radius;  // picture pixels; set for a frame that ends a tap

    void push_key(KeyRecord key);
    void push_button(std::uint16_t code, std::uint16_t value, bool down);
    void push_wheel(float steps, std::uint8_t flag);
    void push_focus_lost() { raw.emplace_back(FocusLost{}); }
    void push_touch(std::uint64_t finger, float x, float y, std::uint8_t phase) {
        fingers.push_back({finger, x, y, phase});
    }
    void push_emulated_pointer(float x, float y, std::uint8_t phase, bool alt, bool shift,
                               bool ctrl) {
        emulated.push_back({x, y, phase, alt, shift, ctrl});
    }
    void push_pad(std::uint8_t kind, std::uint8_t a, std::uint8_t b, std::uint32_t pad,
                  float value) {
        pads.push_back({kind, a, b, pad, value});
    }
    void push_dropped_path(std::string path) { paths.push_back({0, std::move(path)}); }
    void push_dialog_result(std::optional<std::string> path) {
        paths.push_back({1, std::move(path)});
    }
    bool is_held(InputKey key) const { return held.contains(key); }

    // Drops what the host pushed since the last `begin_frame`: the raw events with the key
    // and wheel entries numbered since, in whichever key list they sit, fingers,
    // emulated pointers, pads and paths. Earlier entries, which readers may not have seen
    // yet, stay.
    void clear_frame();

    // Turns the frame's raw events into this frame's presses, releases and held sets.
    void begin_frame();

    // The held keys, in the order they went down.
    std::vector<InputKey> held_keys() const { return held.items(); }

    // The held keys, then this frame's presses (a key both held and pressed twice),
    // without navigation keys, Print Screen, Caps Lock, the modifiers, F1-F12 and the
    // empty key: the keys a text line takes away from the screens.
    std::vector<InputKey> plain_keys_down() const;

    // The key events numbered at or after `sequence`, from the read list and then the
    // gathering list.
    std::vector<KeyRecord> key_events_since(std::uint64_t sequence) const;

    // The read list drops its events and takes over the gathered ones; the wheel entries
    // of the dropped events' time go with them.
    void swap_key_events();

    // Stores the pad step and keeps the queries' pad direction in line with it.
    void set_pad_step(std::optional<PadStep> step);
};

// Removes every key equal to `key`, keeping the order of the rest.
void retain_not(std::vector<InputKey>& keys, InputKey key);

}  // namespace kh::input

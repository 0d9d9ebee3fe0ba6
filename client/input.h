// The application core's input record: what the shell pushes in each frame, and what the
// screens read through the shell's input queries. No SDL.
//
// Stand-in: the record holds what the shell pushes and what the queries read; the input
// step that turns key and button entries into this frame's presses, releases and held
// sets, fills the typed-text queue and drops consumed entries belongs to the core.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "client/shell/input.h"

namespace kh::input {

using sdl::InputKey;

// What a key event becomes before it reaches the core: a key-down and the text the
// system produced for it travel together.
struct KeyRecord {
    std::optional<std::string> text;
    InputKey key;
    bool down = false;
    friend bool operator==(const KeyRecord&, const KeyRecord&) = default;
};

// Mouse buttons: kind 0 left, 1 right, 2 middle, 3 extra.
struct Button {
    std::uint16_t kind = 0;
    std::uint16_t index = 0;
    friend bool operator==(const Button&, const Button&) = default;
};
inline constexpr Button kLeftButton{0, 0};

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
using LogEntry = std::variant<KeyRecord, ButtonEntry, WheelEntry, FocusLost>;

// Numbered entries of the typed-text and wheel queues.
struct TextItem {
    std::uint64_t sequence = 0;
    std::optional<std::string> text;
    bool typed = false;
};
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

struct SafeArea {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    friend bool operator==(const SafeArea&, const SafeArea&) = default;
};

// The window facts the core stored from the shell this frame.
struct WindowFacts {
    bool known = false;
    float pointer_x = 0;  // window points
    float pointer_y = 0;
    std::uint32_t window_w = 0;  // pixels
    std::uint32_t window_h = 0;
    float density = 1;
    SafeArea safe;
    std::uint32_t picture_w = 640;
    std::uint32_t picture_h = 480;
    std::uint8_t scale_mode = 255;  // 255: none stored yet
};

struct Input {
    // This frame, made by the core's input step.
    std::vector<InputKey> pressed;
    std::unordered_set<InputKey> held;
    std::vector<Button> button_presses;
    std::vector<Button> button_releases;
    float frame_wheel = 0;
    bool wheel_scaled = false;  // the amount is in 1/40 notches

    // Pushed by the shell.
    std::vector<LogEntry> log;
    std::vector<std::pair<std::uint64_t, KeyRecord>> keys;
    std::vector<TextItem> texts;
    std::vector<WheelItem> wheels;
    std::uint64_t next_sequence = 0;  // one running number over keys, texts and wheels
    std::vector<FingerEvent> fingers;
    std::vector<EmulatedPointer> emulated;
    std::vector<PadEvent> pads;
    std::vector<PathEntry> paths;

    WindowFacts window;
    bool pointer_inside = false;
    bool pad_up = false;  // a pad produced Up (set) or Down (cleared) last
    std::optional<float> tap_radius;

    void push_key(KeyRecord key) {
        log.emplace_back(key);
        keys.emplace_back(next_sequence++, std::move(key));
    }
    void push_button(std::uint16_t kind, std::uint16_t index, bool down) {
        log.emplace_back(ButtonEntry{{kind, index}, down});
    }
    void push_wheel(float steps, std::uint8_t flag) {
        log.emplace_back(WheelEntry{steps, flag});
        wheels.push_back({next_sequence++, steps});
    }
    void push_focus_lost() { log.emplace_back(FocusLost{}); }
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
};

}  // namespace kh::input

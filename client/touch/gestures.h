// The touch gesture recognizer: turns one frame's finger events into what a mouse and a
// keyboard would have done (pointer, buttons, keys, map scroll and zoom, hold rings), as a
// queue of frames that the touch layer applies one per application frame, so that a press
// and its release reach the screens in different frames. Positions are window points,
// times milliseconds; every distance is scaled by the density in points per millimetre.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "client/core/input.h"  // upward: the core's input record
#include "client/shell/input.h"

namespace kh::touch {

using input::FingerEvent;
using sdl::InputKey;

inline constexpr std::uint8_t kFingerDown = 0;
inline constexpr std::uint8_t kFingerMove = 1;
inline constexpr std::uint8_t kFingerUp = 2;
inline constexpr std::uint8_t kFingerCancel = 3;

struct Vec {
    float x = 0;
    float y = 0;
    friend bool operator==(const Vec&, const Vec&) = default;
    friend Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
    friend Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
    friend Vec operator*(Vec a, float k) { return {a.x * k, a.y * k}; }
};
float length(Vec v);

struct Rect {
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;
    // Half-open: x <= px < x + w, y <= py < y + h.
    bool contains(Vec p) const { return x <= p.x && p.x < x + w && y <= p.y && p.y < y + h; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The touch-two-finger extra.
inline constexpr std::uint8_t kTwoFingerPan = 0;
inline constexpr std::uint8_t kTwoFingerBox = 1;
inline constexpr std::uint8_t kTwoFingerOff = 2;

struct GestureParams {
    double click_hold = 300;  // ms a still finger is held before its lift right-clicks
    double box_hold = 450;    // ms a still finger on the map is held before a drag boxes
    std::optional<Rect> map_area;
    std::optional<Rect> outline_area;  // the building outline being placed
    float points_per_mm = 1;           // below 0.1 counts as 0.1
    bool box_drag = false;             // a one-finger drag on the map always draws a box
    bool glide = false;                // a flicked pan glides on
    bool pinch = false;
    bool menu_tap = false;  // a three-finger tap opens the game menu
    bool targeting = false;
    std::uint8_t two_finger = kTwoFingerPan;
};

inline constexpr std::uint32_t kLeft = 0;
inline constexpr std::uint32_t kRight = 1;

struct ButtonItem {
    std::uint32_t button = kLeft;
    bool down = false;
    friend bool operator==(const ButtonItem&, const ButtonItem&) = default;
};
struct KeyItem {
    InputKey key;
    bool down = false;
    friend bool operator==(const KeyItem&, const KeyItem&) = default;
};
struct Zoom {
    float factor = 1;
    Vec centre;
    friend bool operator==(const Zoom&, const Zoom&) = default;
};

// What the touch side makes of one frame.
struct TouchFrame {
    std::vector<ButtonItem> buttons;  // all at this frame's pointer
    std::vector<KeyItem> keys;
    std::optional<Zoom> zoom;
    Vec scroll;  // the map content follows the fingers
    std::optional<Vec> pointer;
    std::optional<Vec> ring_mark;
    std::optional<Vec> box_ring_mark;
    bool tap_on_map = false;  // holds the press of a tap that began on the map
    bool tap_end = false;     // holds the release of a tap
    friend bool operator==(const TouchFrame&, const TouchFrame&) = default;
};

// The recognizer's states.
enum class State : std::uint8_t {
    TwoFingers = 0,  // pinch not allowed
    TwoFingersPinch = 1,
    Idle = 2,
    Still = 3,  // one finger down and still: tap, hold, drag or pan to come
    Drag = 4,   // one-finger left-button drag
    Pan = 5,
    Targeting = 6,     // went down on the map while the game waits for a target or a site
    RightDone = 7,     // waits for the finger to lift
    TwoFingerBox = 9,  // left held at the first finger, the pointer follows the corner
    ThreeFingers = 10,
    Ended = 11,  // waits until every finger is lifted
};

// A frame's elapsed time in milliseconds, from whole seconds and nanoseconds.
double frame_ms(std::uint64_t seconds, std::uint32_t nanos);

class TouchGestures {
  public:
    // One frame's work: dt in ms, the frame's finger events in arrival order.
    void step(double dt, std::span<const FingerEvent> events, const GestureParams& params);
    // Ends the current gesture (the pointer left the window, the layer turns off).
    void cancel();

    std::optional<TouchFrame> pop();
    bool has_frames() const { return !queue_.empty(); }
    std::optional<Vec> hover() const { return hover_; }
    State state() const { return state_; }

  private:
    struct Finger {
        std::uint64_t id = 0;
        Vec at;
    };
    struct Mark {
        bool valid = false;
        Vec at;
        double time = 0;
    };

    float mm(float n) const { return n * ppm_; }
    bool beyond_slop(Vec a, Vec b) const;
    Finger* find(std::uint64_t id);
    std::optional<Vec> position(std::uint64_t id);
    bool on_map(Vec p) const { return params_.map_area && params_.map_area->contains(p); }
    void add_sample(Vec p);

    void flush();
    void pointer_to(Vec p);
    void press(std::uint32_t button, bool down, Vec p);
    void tap(Vec p, bool map);
    void right_click(Vec p);
    bool is_repeat_tap(Vec p);
    void placement_tap(Vec p);
    std::optional<Vec> flick() const;

    void move(const FingerEvent& e);
    void down(const FingerEvent& e);
    void finger_up(const FingerEvent& e, bool cancelled);
    void two_finger_start(std::uint64_t first, std::uint64_t second, double start_time,
                          bool box_allowed);
    void two_finger_update();
    void timers(double dt);
    void edge_scroll(double dt);

    Mark last_tap_;
    Mark last_placement_;
    std::vector<Finger> fingers_;
    std::vector<Finger> gesture_;  // ids and start positions
    TouchFrame frame_;
    std::deque<TouchFrame> queue_;
    struct Sample {
        double time = 0;
        Vec at;
    };
    std::deque<Sample> samples_;
    GestureParams params_;
    float ppm_ = 1;
    State state_ = State::Idle;

    // One finger.
    std::uint64_t primary_ = 0;  // the corner finger in a two-finger box
    Vec start_;
    double start_time_ = 0;
    bool in_map_ = false;
    bool moved_ = false;
    bool box_armed_ = false;
    bool click_armed_ = false;
    Vec last_;  // of a pan

    // Two and three fingers.
    double gesture_start_ = 0;
    std::uint64_t first_ = 0;
    std::uint64_t second_ = 0;
    Vec start_mid_;
    Vec last_mid_;
    float start_distance_ = 0;
    float last_distance_ = 0;
    bool pan_engaged_ = false;
    bool pinch_engaged_ = false;
    bool pan_allowed_ = false;
    bool three_moved_ = false;

    double now_ = 0;
    bool glide_ = false;
    Vec velocity_;  // points per ms
    std::optional<Vec> hover_;
};

}  // namespace kh::touch

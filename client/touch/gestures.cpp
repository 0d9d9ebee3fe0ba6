/*
 * Advances a clock by dt, runs the finger events through a state machine, and collects the results
 * in one pending frame that flush() moves to the queue for pop(). Downs, moves and lifts choose
 * the state, while timers() adds what needs no event: hold rings, edge scrolling and the glide.
 * Helpers flush early whenever two outputs can't share a frame, so one step may queue several. The
 * parameters are stored before the events are handled, because the map test and the distance scale
 * read them. Moves of two fingers are stored first and measured together later.
 */
#include "client/touch/gestures.h"

#include <algorithm>
#include <cmath>

namespace kh::touch {

namespace {

// Ms values compare with now_ differences and Mm values pass through mm(). The MmPerS speeds are
// also divided by 1000, as velocities are points per millisecond: at 10 points per mm, 30 mm/s is
// 0.3.
constexpr double kDoubleTapMs = 450;
constexpr float kDoubleTapMm = 6;
constexpr float kSlopMm = 3;
constexpr float kPlacementMm = 8;
constexpr float kEdgeMm = 8;
constexpr float kEdgeScrollMmPerS = 60;
// A pan whose last sample is older than this at the lift has come to rest and gives no flick.
constexpr double kFlickFreshMs = 50;
constexpr double kSampleWindowMs = 100;
constexpr float kFlickMmPerS = 30;
constexpr float kGlideStopMmPerS = 8;
constexpr double kGlideDecayMs = 325;
constexpr double kThreeFingerTapMs = 450;

bool finite(const FingerEvent& e) { return std::isfinite(e.x) && std::isfinite(e.y); }

// Edge direction of one axis: -1 near the start, +1 near the end.
float edge_direction(float p, float start, float size, float band) {
    // The start is tested first, so it wins on an area narrower than two bands. With start 100,
    // size 500 and band 80, p below 180 gives -1 and p from 520 up gives 1.
    if (p < start + band) return -1;
    if (p >= start + size - band) return 1;
    return 0;
}

}  // namespace

float length(Vec v) { return std::hypot(v.x, v.y); }

double frame_ms(std::uint64_t seconds, std::uint32_t nanos) {
    return (static_cast<double>(nanos) / 1e9 + static_cast<double>(seconds)) * 1000;
}

// Strictly beyond: at 10 points per mm a distance of exactly 30 points still counts as still.
bool TouchGestures::beyond_slop(Vec a, Vec b) const { return length(a - b) > mm(kSlopMm); }

// The pointer goes into a vector, so it must not be kept across a down or a lift, which add and
// erase elements.
TouchGestures::Finger* TouchGestures::find(std::uint64_t id) {
    auto it = std::ranges::find(fingers_, id, &Finger::id);
    return it == fingers_.end() ? nullptr : &*it;
}

// Empty once the finger has been lifted; callers use that to tell which fingers remain.
std::optional<Vec> TouchGestures::position(std::uint64_t id) {
    if (auto* f = find(id)) return f->at;
    return std::nullopt;
}

std::optional<TouchFrame> TouchGestures::pop() {
    if (queue_.empty()) return std::nullopt;
    TouchFrame f = std::move(queue_.front());
    queue_.pop_front();
    return f;
}

// Frame building.

void TouchGestures::flush() {
    const TouchFrame& f = frame_;
    bool holds = f.tap_on_map || f.tap_end || !f.buttons.empty() || f.pointer || !f.keys.empty() ||
                 f.ring_mark || f.box_ring_mark || f.zoom || f.scroll != Vec{};
    // A frame with nothing to report is dropped, so idle steps queue nothing. The reset below is
    // needed in both cases, since a moved-from frame has no dependable content.
    if (holds) queue_.push_back(std::move(frame_));
    frame_ = {};
}

// Buttons apply at their frame's pointer, so moving it after a press would move the click too. The
// press is therefore queued first and the new position starts another frame.
void TouchGestures::pointer_to(Vec p) {
    if (!frame_.buttons.empty() && frame_.pointer != p) flush();
    frame_.pointer = p;
}

// One frame holds at most one change of a given button and one pointer position. A press followed
// by a release of the same button thus always lands in two frames.
void TouchGestures::press(std::uint32_t button, bool down, Vec p) {
    if (std::ranges::find(frame_.buttons, button, &ButtonItem::button) != frame_.buttons.end())
        flush();
    if (frame_.pointer && *frame_.pointer != p) flush();
    frame_.pointer = p;
    frame_.buttons.push_back({button, down});
}

void TouchGestures::tap(Vec p, bool map) {
    if (last_tap_.valid && now_ - last_tap_.time <= kDoubleTapMs &&
        length(last_tap_.at - p) <= mm(kDoubleTapMm))
        p = last_tap_.at;  // two taps make a double click on one spot
    // Stores the snapped point, so a third quick tap is measured from the first spot and a run of
    // taps can't creep away from it.
    last_tap_ = {true, p, now_};
    press(kLeft, true, p);
    frame_.tap_on_map = map;
    flush();
    // The release stays in the pending frame, and the flush that ends the step queues it.
    press(kLeft, false, p);
    frame_.tap_end = true;
}

void TouchGestures::right_click(Vec p) {
    frame_.ring_mark = p;
    press(kRight, true, p);
    flush();
    press(kRight, false, p);
    state_ = State::RightDone;
}

// Swallows taps that follow a placement click within 450 ms and 6 mm, so a double tap doesn't
// click twice. A swallowed tap renews the mark, extending the time for the next one; any other tap
// clears it.
bool TouchGestures::is_repeat_tap(Vec p) {
    const Mark& m = last_placement_;
    if (m.valid && now_ - m.time <= kDoubleTapMs && length(m.at - p) <= mm(kDoubleTapMm)) {
        last_placement_ = {true, p, now_};
        return true;
    }
    last_placement_.valid = false;
    return false;
}

// Placing takes two touches: a tap away from the hover just moves the hover there, and a tap on
// the outline or within 8 mm of the hover clicks. The click goes to the hover point, not to the
// finger.
void TouchGestures::placement_tap(Vec p) {
    bool near = params_.outline_area && params_.outline_area->contains(p);
    if (hover_ && (near || length(*hover_ - p) <= mm(kPlacementMm))) {
        Vec h = *hover_;
        press(kLeft, true, h);
        flush();
        press(kLeft, false, h);
        // Marks the finger's own spot, since that is what is_repeat_tap() compares the next tap
        // with.
        last_placement_ = {true, p, now_};
        return;
    }
    pointer_to(p);
    hover_ = p;
}

std::optional<Vec> TouchGestures::flick() const {
    if (samples_.empty()) return std::nullopt;
    const Sample& newest = samples_.back();
    const Sample& oldest = samples_.front();
    if (now_ - newest.time > kFlickFreshMs) return std::nullopt;
    // The span runs to the lift, not to the newest sample, so a pause before lifting lowers the
    // speed. The minimum of 1 ms avoids dividing by zero when the samples and the lift share one
    // step.
    float span = static_cast<float>(std::max(now_ - oldest.time, 1.0));
    Vec v = (newest.at - oldest.at) * (1 / span);
    if (length(v) < mm(kFlickMmPerS) / 1000) return std::nullopt;
    return v;
}

void TouchGestures::add_sample(Vec p) { samples_.push_back({now_, p}); }

// The step.

void TouchGestures::step(double dt, std::span<const FingerEvent> events,
                         const GestureParams& params) {
    // Written as a negated test so that NaN fails it as well. The clock then never runs backwards
    // or becomes NaN, which would break every later time comparison.
    if (!(dt >= 0 && std::isfinite(dt))) dt = 0;
    now_ += dt;
    params_ = params;
    ppm_ = params.points_per_mm >= 0.1f ? params.points_per_mm : 0.1f;  // NaN too
    // A hover left from an earlier targeting would otherwise take the first tap of the next one.
    if (!params_.targeting) hover_.reset();

    for (FingerEvent e : events) {
        if (e.phase > kFingerCancel) continue;
        if (!finite(e)) {
            // A lift at an unknown place still ends the touch, without a click.
            if (e.phase == kFingerUp || e.phase == kFingerCancel)
                e.phase = kFingerCancel;
            else
                continue;
        }
        // Moves skip the two-finger update. If two fingers 100 points apart both move 40 the same
        // way, measuring after the first move would see a distance of 60 or 140 and start a pinch.
        if (e.phase == kFingerMove) {
            move(e);
            continue;
        }
        // Accounts for the moves so far while both fingers are still known; after a lift,
        // position() would return nothing and that movement would be lost.
        two_finger_update();
        if (e.phase == kFingerDown)
            down(e);
        else
            finger_up(e, e.phase != kFingerUp);
    }
    two_finger_update();
    timers(dt);
    flush();
}

void TouchGestures::move(const FingerEvent& e) {
    Finger* f = find(e.finger);
    if (!f) return;
    Vec p{e.x, e.y};
    f->at = p;
    bool primary = e.finger == primary_;
    switch (state_) {
        case State::Still:
            if (!primary || !beyond_slop(p, start_)) return;
            // Off the map, in box mode or after the box hold, the drag holds the left button. The
            // press goes to the start point, and pointer_to(p) then flushes it, so the drag begins
            // where the finger went down.
            if (!in_map_ || params_.box_drag || box_armed_) {
                pointer_to(start_);
                press(kLeft, true, start_);
                state_ = State::Drag;
                pointer_to(p);
            } else {
                // Scrolls by the full distance from the start, so the map catches up with the slop
                // instead of lagging behind the finger.
                frame_.scroll = frame_.scroll + (p - start_);
                samples_.clear();
                add_sample(p);
                last_ = p;
                state_ = State::Pan;
            }
            return;
        case State::Drag:
        case State::TwoFingerBox:
            if (primary) pointer_to(p);
            return;
        case State::Pan:
            if (!primary) return;
            frame_.scroll = frame_.scroll + (p - last_);
            add_sample(p);
            // Two samples are kept whatever their age, so a slow pan still leaves a start and an
            // end to measure.
            while (samples_.size() > 2 && now_ - samples_.front().time > kSampleWindowMs)
                samples_.pop_front();
            last_ = p;
            return;
        case State::Targeting:
            // The slop applies once; after moved_ is set, even tiny moves carry the hover along.
            if (!primary || !(moved_ || beyond_slop(p, start_))) return;
            moved_ = true;
            click_armed_ = false;
            pointer_to(p);
            hover_ = p;
            return;
        case State::ThreeFingers:
            // Checks all the gesture's fingers, not just the one that moved, against their
            // recorded start positions. Lifted fingers have no position and are skipped.
            for (const Finger& g : gesture_)
                if (auto at = position(g.id); at && beyond_slop(*at, g.at)) three_moved_ = true;
            return;
        default:
            return;
    }
}

void TouchGestures::down(const FingerEvent& e) {
    if (find(e.finger)) return;  // a duplicate down
    Vec p{e.x, e.y};
    // Touching the screen stops a running glide, whatever the new finger goes on to do.
    glide_ = false;
    fingers_.push_back({e.finger, p});
    switch (state_) {
        case State::Idle: {
            gesture_ = {{e.finger, p}};
            bool map = on_map(p);
            if (map && params_.targeting) {
                state_ = State::Targeting;
                moved_ = false;
            } else {
                state_ = State::Still;
                in_map_ = map;
            }
            primary_ = e.finger;
            start_ = p;
            start_time_ = now_;
            box_armed_ = false;
            click_armed_ = false;
            return;
        }
        case State::Still:
            // Passes on the first finger's down time, so the limit for a three-finger tap covers
            // the whole touch.
            two_finger_start(primary_, e.finger, start_time_, true);
            return;
        case State::Drag:
            // The left button is held during a drag, so it must be released before the state
            // changes; no later state would do it.
            if (auto at = position(primary_)) press(kLeft, false, *at);
            two_finger_start(primary_, e.finger, now_, false);
            return;
        case State::Pan:
            samples_.clear();
            two_finger_start(primary_, e.finger, now_, true);
            return;
        case State::Targeting:
            two_finger_start(primary_, e.finger, now_, false);
            return;
        case State::RightDone:
            two_finger_start(fingers_.front().id, e.finger, now_, false);
            return;
        case State::TwoFingers:
        case State::TwoFingersPinch:
            gesture_.push_back({e.finger, p});
            three_moved_ = false;
            // Without the menu tap a third finger ends the gesture, and nothing more happens until
            // all fingers are lifted.
            state_ = params_.menu_tap ? State::ThreeFingers : State::Ended;
            return;
        case State::TwoFingerBox:
            if (auto at = position(primary_)) press(kLeft, false, *at);
            state_ = State::Ended;
            return;
        case State::ThreeFingers:
            gesture_.push_back({e.finger, p});
            return;
        case State::Ended:
            return;
    }
}

void TouchGestures::finger_up(const FingerEvent& e, bool cancelled) {
    auto it = std::ranges::find(fingers_, e.finger, &Finger::id);
    if (it == fingers_.end()) return;
    Vec stored = it->at;
    fingers_.erase(it);
    Vec at{e.x, e.y};
    // A cancelled lift may carry a meaningless or non-finite position, so the last stored one is
    // used.
    Vec p = cancelled ? stored : at;
    bool primary = e.finger == primary_;
    switch (state_) {
        case State::Still:
            if (!primary) break;
            if (!cancelled) {
                // A right click lands where the finger lifts, but a tap lands where it went down,
                // which ignores small slips within the slop.
                if (click_armed_)
                    right_click(at);
                else if (!is_repeat_tap(start_))
                    tap(start_, in_map_);
            }
            state_ = State::Idle;
            break;
        case State::Drag:
            if (!primary) break;
            if (!cancelled) pointer_to(at);
            press(kLeft, false, p);
            state_ = State::Idle;
            break;
        case State::Pan:
            if (!primary) break;
            if (!cancelled && params_.glide) {
                // Must run before the samples are cleared. The glide's first scroll comes from
                // timers() in this same step.
                if (auto v = flick()) {
                    glide_ = true;
                    velocity_ = *v;
                }
            }
            samples_.clear();
            state_ = State::Idle;
            break;
        case State::Targeting:
            if (!primary) break;
            if (!cancelled) {
                if (moved_) {
                    pointer_to(at);
                    hover_ = at;
                } else if (click_armed_) {
                    right_click(at);
                } else if (!is_repeat_tap(start_)) {
                    placement_tap(start_);
                }
            }
            state_ = State::Idle;
            break;
        case State::RightDone:
            state_ = State::Idle;
            break;
        case State::TwoFingerBox: {
            // The lifted finger is already erased. If the first finger lifts, the box closes at
            // the corner finger's position; if the corner finger lifts, at its own.
            Vec corner = primary ? p : position(primary_).value_or(p);
            press(kLeft, false, corner);
            state_ = State::Ended;
            break;
        }
        case State::TwoFingers:
        case State::TwoFingersPinch:
            state_ = State::Ended;
            break;
        case State::ThreeFingers:
            // The tap is judged at the last lift. A cancel of an earlier finger rules it out by
            // ending the gesture.
            if (!fingers_.empty()) {
                if (cancelled) state_ = State::Ended;
                break;
            }
            if (!cancelled && !three_moved_ && now_ - gesture_start_ <= kThreeFingerTapMs) {
                frame_.keys.push_back({InputKey::function(10), true});
                // Separates key down and key up into two frames, as the buttons are.
                flush();
                frame_.keys.push_back({InputKey::function(10), false});
            }
            state_ = State::Idle;
            break;
        case State::Idle:
        case State::Ended:
            break;
    }
    // With the last finger gone, an ended gesture becomes idle, and the next down can start a new
    // one.
    if (fingers_.empty()) {
        gesture_.clear();
        if (state_ == State::Ended) state_ = State::Idle;
    }
}

void TouchGestures::two_finger_start(std::uint64_t first, std::uint64_t second, double start_time,
                                     bool box_allowed) {
    auto a = position(first);
    auto b = position(second);
    if (!a || !b) {
        state_ = State::Ended;
        return;
    }
    if (std::ranges::find(gesture_, first, &Finger::id) == gesture_.end())
        gesture_.push_back({first, *a});
    gesture_.push_back({second, *b});
    if (box_allowed && params_.two_finger == kTwoFingerBox && on_map(*a) && on_map(*b)) {
        press(kLeft, true, *a);
        // Queues the press at the first finger before the pointer jumps to the second; in one
        // frame the box would have no start corner.
        pointer_to(*b);
        primary_ = second;  // the pointer follows the corner finger
        state_ = State::TwoFingerBox;
        return;
    }
    gesture_start_ = start_time;
    first_ = first;
    second_ = second;
    // The last values begin equal to the start values, so the first pan or zoom output includes
    // the slop already travelled.
    start_mid_ = last_mid_ = (*a + *b) * 0.5f;
    start_distance_ = last_distance_ = length(*a - *b);
    pan_engaged_ = false;
    pinch_engaged_ = false;
    // Fixed for the whole gesture; a later change of the two-finger setting takes effect with the
    // next one.
    pan_allowed_ = params_.two_finger == kTwoFingerPan;
    state_ = params_.pinch ? State::TwoFingersPinch : State::TwoFingers;
}

void TouchGestures::two_finger_update() {
    if (state_ != State::TwoFingers && state_ != State::TwoFingersPinch) return;
    auto a = position(first_);
    auto b = position(second_);
    if (!a || !b) return;
    Vec m = (*a + *b) * 0.5f;
    float d = length(*a - *b);
    if (pan_allowed_ && !pan_engaged_ && beyond_slop(m, start_mid_)) pan_engaged_ = true;
    auto pan = [&] {
        if (!pan_engaged_) return;
        frame_.scroll = frame_.scroll + (m - last_mid_);
        last_mid_ = m;
    };
    if (state_ == State::TwoFingersPinch && !pinch_engaged_ &&
        std::abs(d - start_distance_) > mm(kSlopMm)) {
        pinch_engaged_ = true;
        pan();
    } else {
        pan();
        if (!pinch_engaged_) return;
    }
    // Ratios multiply within a frame: 100 to 150 to 200 points gives 1.5 * 1.333 = 2. Distances of
    // 1 point or less are skipped to avoid huge or infinite factors, and last_distance_ stays, so
    // the next usable distance covers the gap.
    if (last_distance_ > 1 && d > 1) {
        float factor = frame_.zoom ? frame_.zoom->factor : 1;
        frame_.zoom = Zoom{factor * d / last_distance_, m};
        last_distance_ = d;
    }
}

void TouchGestures::timers(double dt) {
    switch (state_) {
        case State::Targeting:
            edge_scroll(dt);
            return;
        case State::Still: {
            double held = now_ - start_time_;
            // Both holds are judged before either flag is set, so one long step can raise both
            // rings. The flags then latch, and each ring is reported once per touch.
            bool box_due = in_map_ && !params_.box_drag && !box_armed_ && held >= params_.box_hold;
            bool click_due = !click_armed_ && held >= params_.click_hold;
            if (click_due)
                if (auto at = position(primary_)) frame_.ring_mark = *at;
            if (box_due) frame_.box_ring_mark = start_;
            box_armed_ = box_armed_ || box_due;
            click_armed_ = click_armed_ || click_due;
            return;
        }
        case State::Idle: {
            if (!glide_) return;
            float t = static_cast<float>(dt);
            // Scrolls first, then slows exponentially: after 325 ms about 37% of the speed is
            // left. The glide stops below 8 mm/s.
            frame_.scroll = frame_.scroll + velocity_ * t;
            velocity_ = velocity_ * static_cast<float>(std::exp(-dt / kGlideDecayMs));
            glide_ = length(velocity_) >= mm(kGlideStopMmPerS) / 1000;
            return;
        }
        default:
            return;
    }
}

// A targeting finger held near the map's edge scrolls the map.
void TouchGestures::edge_scroll(double dt) {
    auto at = position(primary_);
    if (!at) return;
    Vec h = *at;
    Vec dir;
    if (on_map(h)) {
        const Rect& m = *params_.map_area;
        dir = {edge_direction(h.x, m.x, m.w, mm(kEdgeMm)),
               edge_direction(h.y, m.y, m.h, mm(kEdgeMm))};
    }
    if (dir != Vec{}) {
        float speed = mm(kEdgeScrollMmPerS) * static_cast<float>(dt) / 1000;
        // The content moves opposite to the edge: at the left edge dir.x is -1 and scroll.x is
        // positive. At 10 points per mm, 100 ms gives 60 points; in a corner both axes scroll.
        frame_.scroll = frame_.scroll - dir * speed;
        // An edge scroll counts as a move, so the lift leaves the hover there instead of clicking.
        if (!moved_) {
            moved_ = true;
            click_armed_ = false;
            pointer_to(h);
            hover_ = h;
        }
        return;
    }
    // Reached away from the edges or off the map, where a still finger can arm the right click.
    if (!moved_ && !click_armed_ && now_ - start_time_ >= params_.click_hold) {
        frame_.ring_mark = h;
        click_armed_ = true;
    }
}

void TouchGestures::cancel() {
    if (state_ == State::Drag || state_ == State::TwoFingerBox)
        if (auto at = position(primary_)) press(kLeft, false, *at);
    glide_ = false;
    // Fingers still down are kept and ignored until they lift; going idle now would let the next
    // finger start a gesture beside them.
    state_ = fingers_.empty() ? State::Idle : State::Ended;
    flush();
}

}  // namespace kh::touch

/*
 * Plays scripted finger events through TouchGestures and checks the queued frames, the state and
 * the hover. Script runs a step, then empties the queue into one list that grows over the whole
 * script, so tests index frames in order or clear the list before the part they check. The clock
 * moves before a step's events are handled, so a finger put down in step(16, ...) has been held
 * for 0 ms at the end of that step. The parameters can be changed between steps.
 */
#include "client/touch/gestures.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace kh::touch {
namespace {

// 10 points per mm: the slop (3 mm) is 30 points, the double-tap radius 60.
constexpr float kPpm = 10;
// Spans x 100 to 600 and y 0 to 400, so the touches at x = 50 are off the map. The 8 mm edge band
// is 80 points wide, reaching x = 180 on the left.
const Rect kMap{100, 0, 500, 400};

// Everything else keeps its default: click hold 300 ms, box hold 450 ms, two-finger pan on, and
// glide, pinch, menu tap and targeting off.
GestureParams params() {
    GestureParams p;
    p.map_area = kMap;
    p.points_per_mm = kPpm;
    return p;
}

FingerEvent down(std::uint64_t id, float x, float y) { return {id, x, y, kFingerDown}; }
FingerEvent move(std::uint64_t id, float x, float y) { return {id, x, y, kFingerMove}; }
FingerEvent up(std::uint64_t id, float x, float y) { return {id, x, y, kFingerUp}; }
FingerEvent cancel(std::uint64_t id, float x, float y) { return {id, x, y, kFingerCancel}; }

// Runs scripted steps and gathers every frame they queue.
struct Script {
    TouchGestures g;
    GestureParams p = params();
    std::vector<TouchFrame> frames;

    // The queue is emptied after each step, so frames made by calling g.cancel() directly show up
    // with the next step.
    Script& step(double dt, std::vector<FingerEvent> events = {}) {
        g.step(dt, events, p);
        while (auto f = g.pop()) frames.push_back(std::move(*f));
        return *this;
    }
    // Joins the button changes of all frames in order; where the frame boundaries matter, tests
    // look at frames instead.
    std::vector<ButtonItem> buttons() const {
        std::vector<ButtonItem> all;
        for (const auto& f : frames) all.insert(all.end(), f.buttons.begin(), f.buttons.end());
        return all;
    }
};

ButtonItem left(bool d) { return {kLeft, d}; }
ButtonItem right(bool d) { return {kRight, d}; }

TEST(Gestures, TapGivesPressAndReleaseInTwoFrames) {
    Script s;
    // The lift is about 5 points from the start, well inside the slop, so both frames must carry
    // the start position and not (205, 102).
    s.step(16, {down(1, 200, 100)}).step(16, {up(1, 205, 102)});
    ASSERT_EQ(s.frames.size(), 2u);
    EXPECT_EQ(s.frames[0].buttons, std::vector{left(true)});
    EXPECT_EQ(s.frames[0].pointer, (Vec{200, 100}));
    EXPECT_TRUE(s.frames[0].tap_on_map);
    EXPECT_FALSE(s.frames[0].tap_end);
    EXPECT_EQ(s.frames[1].buttons, std::vector{left(false)});
    EXPECT_EQ(s.frames[1].pointer, (Vec{200, 100}));
    EXPECT_TRUE(s.frames[1].tap_end);
    EXPECT_EQ(s.g.state(), State::Idle);
}

TEST(Gestures, TapOffTheMapIsNotOnTheMap) {
    Script s;
    // Down and lift in one step still make a full tap with two frames; no minimum holding time is
    // needed.
    s.step(16, {down(1, 50, 100), up(1, 50, 100)});
    ASSERT_EQ(s.frames.size(), 2u);
    EXPECT_FALSE(s.frames[0].tap_on_map);
}

TEST(Gestures, SecondTapSnapsToTheFirstWhenCloseInTimeAndPlace) {
    struct Case {
        const char* name;
        double gap;
        bool snaps;
    };
    // The limit is 450 ms, so the two gaps lie on either side of it.
    for (auto c : {Case{"400 ms apart", 400, true}, Case{"500 ms apart", 500, false}}) {
        SCOPED_TRACE(c.name);
        Script s;
        s.step(16, {down(1, 200, 100)}).step(16, {up(1, 200, 100)});
        // The lift comes 32 ms later, which makes the time between the two taps exactly c.gap. The
        // distance is hypot(30, 40) = 50, inside the 60-point radius, so time alone decides.
        s.step(c.gap - 32, {down(2, 230, 140)});  // 50 points: 5 mm away
        s.step(32, {up(2, 230, 140)});
        ASSERT_EQ(s.frames.size(), 4u);
        Vec second = c.snaps ? Vec{200, 100} : Vec{230, 140};
        EXPECT_EQ(s.frames[2].pointer, second);
        EXPECT_EQ(s.frames[3].pointer, second);
    }
}

TEST(Gestures, HeldFingerRightClicksAtTheLiftWithARing) {
    Script s;
    s.step(16, {down(1, 50, 100)});
    // The finger went down at 16 and the clock is now 316, so it has been held exactly 300 ms; the
    // limit itself counts.
    s.step(300);  // the click hold
    ASSERT_EQ(s.frames.size(), 1u);
    EXPECT_EQ(s.frames[0].ring_mark, (Vec{50, 100}));
    // The 10-point move stays within the slop, so the hold survives, and the click and its second
    // ring use the lift position.
    s.step(16, {move(1, 60, 100), up(1, 60, 100)});
    ASSERT_EQ(s.frames.size(), 3u);
    EXPECT_EQ(s.frames[1].buttons, std::vector{right(true)});
    EXPECT_EQ(s.frames[1].pointer, (Vec{60, 100}));
    EXPECT_EQ(s.frames[1].ring_mark, (Vec{60, 100}));
    EXPECT_EQ(s.frames[2].buttons, std::vector{right(false)});
    EXPECT_EQ(s.g.state(), State::Idle);
}

TEST(Gestures, BoxHoldThenDragDrawsABoxFromTheStart) {
    Script s;
    s.step(16, {down(1, 200, 100)}).step(450);
    // The step jumps past both holds, so the click ring and the box ring share one frame.
    ASSERT_EQ(s.frames.size(), 1u);
    EXPECT_EQ(s.frames[0].box_ring_mark, (Vec{200, 100}));
    s.step(16, {move(1, 260, 160)});
    // The move adds two frames: the press at the start corner and the pointer at the finger,
    // because a frame has a single pointer.
    ASSERT_EQ(s.frames.size(), 3u);
    EXPECT_EQ(s.frames[1].buttons, std::vector{left(true)});
    EXPECT_EQ(s.frames[1].pointer, (Vec{200, 100}));
    EXPECT_EQ(s.frames[2].pointer, (Vec{260, 160}));
    s.step(16, {up(1, 270, 170)});
    EXPECT_EQ(s.frames.back().buttons, std::vector{left(false)});
    EXPECT_EQ(s.frames.back().pointer, (Vec{270, 170}));
}

TEST(Gestures, BoxDragModeBoxesAtOnceAndNeverArmsTheRing) {
    Script s;
    s.p.box_drag = true;
    s.step(16, {down(1, 200, 100)}).step(1000);
    // The click ring may still appear here; box mode rules out just the box ring.
    for (const auto& f : s.frames) EXPECT_FALSE(f.box_ring_mark);
    s.frames.clear();
    s.step(16, {move(1, 240, 100)});
    EXPECT_EQ(s.buttons(), std::vector{left(true)});
}

TEST(Gestures, DragOnTheMapPansAndOffTheMapIsALeftDrag) {
    Script s;
    s.step(16, {down(1, 200, 100)}).step(16, {move(1, 240, 100)}).step(16, {move(1, 250, 90)});
    EXPECT_TRUE(s.buttons().empty());
    EXPECT_EQ(s.g.state(), State::Pan);
    ASSERT_EQ(s.frames.size(), 2u);
    // The first scroll is the full 40 points from the start, including the 30 points of slop.
    EXPECT_EQ(s.frames[0].scroll, (Vec{40, 0}));
    EXPECT_EQ(s.frames[1].scroll, (Vec{10, -10}));

    Script off;
    off.step(16, {down(1, 50, 100)}).step(16, {move(1, 50, 140)});
    EXPECT_EQ(off.g.state(), State::Drag);
    EXPECT_EQ(off.buttons(), std::vector{left(true)});
    EXPECT_EQ(off.frames[0].pointer, (Vec{50, 100}));
}

TEST(Gestures, SecondFingerReleasesTheLeftButton) {
    Script s;
    s.step(16, {down(1, 50, 100)}).step(16, {move(1, 50, 140)});
    s.step(16, {down(2, 300, 300)});
    EXPECT_EQ(s.buttons(), (std::vector{left(true), left(false)}));
    // The release uses the first finger's last position, not the place where the second finger
    // landed.
    EXPECT_EQ(s.frames.back().pointer, (Vec{50, 140}));
    EXPECT_EQ(s.g.state(), State::TwoFingers);
}

TEST(Gestures, FlickGlidesAndSlowsDown) {
    Script s;
    s.p.glide = true;
    // 40 points per 16 ms: 250 mm/s.
    s.step(16, {down(1, 200, 100)});
    // The first move passes the slop and leaves a sample at x = 240, time 32; the last one is at x
    // = 360, time 80.
    for (int i = 1; i <= 4; ++i) s.step(16, {move(1, 200 + 40.f * i, 100)});
    s.frames.clear();
    s.step(16, {up(1, 360, 100)});  // the glide starts in the lift's own step
    ASSERT_EQ(s.frames.size(), 1u);
    // The lift comes at 96, so the 120 points are divided by 96 - 32 = 64 ms, giving 1.875 points
    // per ms.
    float v = 120.f / 64;  // from the oldest kept sample to the lift, points per ms
    EXPECT_NEAR(s.frames[0].scroll.x, v * 16, 1e-3);
    s.step(16);
    ASSERT_EQ(s.frames.size(), 2u);
    EXPECT_NEAR(s.frames[1].scroll.x, v * std::exp(-16.0 / 325) * 16, 1e-3);
    // The glide ends once under 8 mm/s (0.08 points per ms).
    std::size_t before = 0;
    // Stops at the first step that adds no frame, which means the glide has ended; 1000 is just a
    // bound for the loop.
    for (int i = 0; i < 1000 && s.frames.size() != before; ++i) {
        before = s.frames.size();
        s.step(16);
    }
    // ln(0.08 / 1.875) is about -3.154 and each step adds -0.0492, so 64 whole steps stay above
    // the limit and 65 frames are expected. The tolerance of 1 allows for float rounding at the
    // limit.
    double expected = 1 + std::floor(std::log(0.08 / v) / (-16.0 / 325));
    EXPECT_NEAR(double(s.frames.size()), expected, 1);
    EXPECT_EQ(s.frames.back().scroll.y, 0);
}

TEST(Gestures, SlowOrStalePanDoesNotGlide) {
    struct Case {
        const char* name;
        float per_step;  // points per 16 ms
        double rest;     // ms still before the lift
    };
    // The first case covers 16 points in 80 ms, or 0.2 points per ms against a limit of 0.3. In
    // the second the newest sample is 60 + 16 = 76 ms old at the lift, beyond the 50 ms allowed.
    for (auto c : {Case{"under 30 mm/s", 4, 0}, Case{"last sample too old", 40, 60}}) {
        SCOPED_TRACE(c.name);
        Script s;
        s.p.glide = true;
        s.step(16, {down(1, 200, 100), move(1, 240, 100)});
        for (int i = 1; i <= 4; ++i) s.step(16, {move(1, 240 + c.per_step * i, 100)});
        if (c.rest > 0) s.step(c.rest);
        s.step(16, {up(1, 300, 100)});
        // Drops the pan's own scrolls; a glide would still scroll in the next step.
        s.frames.clear();
        s.step(16);
        EXPECT_TRUE(s.frames.empty());
    }
}

TEST(Gestures, ThreeFingerTapOpensTheMenu) {
    for (bool menu_tap : {true, false}) {
        SCOPED_TRACE(menu_tap);
        Script s;
        s.p.menu_tap = menu_tap;
        s.step(16, {down(1, 200, 100), down(2, 300, 100)}).step(16, {down(3, 400, 100)});
        // The last lift comes 116 ms after the first finger went down, inside the 450 ms limit.
        s.step(100, {up(1, 200, 100), up(2, 300, 100), up(3, 400, 100)});
        if (!menu_tap) {
            // The third finger ends the gesture when the menu tap is off, so the lifts leave no
            // output.
            EXPECT_TRUE(s.frames.empty());
            continue;
        }
        ASSERT_EQ(s.frames.size(), 2u);
        EXPECT_EQ(s.frames[0].keys, (std::vector<KeyItem>{{InputKey::function(10), true}}));
        EXPECT_EQ(s.frames[1].keys, (std::vector<KeyItem>{{InputKey::function(10), false}}));
    }
}

TEST(Gestures, ThreeFingersThatMoveOrLingerAreNoTap) {
    Script moved;
    moved.p.menu_tap = true;
    moved.step(16, {down(1, 200, 100), down(2, 300, 100), down(3, 400, 100)});
    // One finger moving 40 points is enough to rule out the tap, although the time is short.
    moved.step(16, {move(3, 440, 100)});
    moved.step(16, {up(1, 200, 100), up(2, 300, 100), up(3, 440, 100)});
    EXPECT_TRUE(moved.frames.empty());

    Script slow;
    slow.p.menu_tap = true;
    slow.step(16, {down(1, 200, 100), down(2, 300, 100), down(3, 400, 100)});
    // No finger moves here; the 500 ms alone exceed the limit.
    slow.step(500, {up(1, 200, 100), up(2, 300, 100), up(3, 400, 100)});
    EXPECT_TRUE(slow.frames.empty());
}

TEST(Gestures, CancelledLiftNeverClicks) {
    // A normal lift would give a left tap after 16 ms and a right click after 400 ms, so both
    // click paths are covered.
    for (double held : {16.0, 400.0}) {
        SCOPED_TRACE(held);
        Script s;
        s.step(16, {down(1, 200, 100)}).step(held);
        // Removes the ring shown after the longer hold, leaving just what the cancelled lift
        // produces.
        s.frames.clear();
        s.step(16, {cancel(1, 200, 100)});
        EXPECT_TRUE(s.buttons().empty());
        EXPECT_EQ(s.g.state(), State::Idle);
    }
}

TEST(Gestures, CancelledDragReleasesTheButtonWhereTheFingerWas) {
    Script s;
    s.step(16, {down(1, 50, 100)}).step(16, {move(1, 50, 140)});
    // The position in the cancel event is ignored in favour of the last one stored by a move.
    s.step(16, {cancel(1, 999, 999)});
    EXPECT_EQ(s.frames.back().buttons, std::vector{left(false)});
    EXPECT_EQ(s.frames.back().pointer, (Vec{50, 140}));

    Script c;
    c.step(16, {down(1, 50, 100)}).step(16, {move(1, 50, 140)});
    c.g.cancel();
    c.step(16);
    EXPECT_EQ(c.frames.back().buttons, std::vector{left(false)});
    // The finger is still down after cancel(), so the recognizer waits for its lift before it is
    // idle again.
    EXPECT_EQ(c.g.state(), State::Ended);
    c.step(16, {up(1, 50, 140)});
    EXPECT_EQ(c.g.state(), State::Idle);
}

TEST(Gestures, StepWithNothingPendingQueuesNoFrame) {
    Script s;
    // Ordinary, zero and huge time steps all leave the pending frame empty, and flush() drops it.
    s.step(16).step(0).step(1e9);
    EXPECT_TRUE(s.frames.empty());
}

TEST(Gestures, TwoFingersPanAndPinch) {
    Script s;
    s.p.pinch = true;
    s.step(16, {down(1, 200, 100), down(2, 300, 100)});
    EXPECT_EQ(s.g.state(), State::TwoFingersPinch);
    // Both move 40 right: a pan, no zoom.
    s.step(16, {move(1, 240, 100), move(2, 340, 100)});
    // The positions of both fingers are updated before they are measured, so the distance stays
    // 100 and the middle moves from 250 to 290.
    ASSERT_EQ(s.frames.size(), 1u);
    EXPECT_EQ(s.frames[0].scroll, (Vec{40, 0}));
    EXPECT_FALSE(s.frames[0].zoom);
    // Spread to twice the distance around the same middle.
    s.step(16, {move(1, 190, 100), move(2, 390, 100)});
    ASSERT_EQ(s.frames.size(), 2u);
    ASSERT_TRUE(s.frames[1].zoom);
    // The distance grows from 100 to 200 around x = 290, so the first zoom carries the whole
    // change from the start.
    EXPECT_FLOAT_EQ(s.frames[1].zoom->factor, 2);
    EXPECT_EQ(s.frames[1].zoom->centre, (Vec{290, 100}));
    EXPECT_TRUE(s.buttons().empty());
}

TEST(Gestures, TwoFingerBoxModeHoldsLeftAtTheFirstFinger) {
    Script s;
    s.p.two_finger = kTwoFingerBox;
    s.step(16, {down(1, 200, 100), down(2, 300, 200)});
    EXPECT_EQ(s.g.state(), State::TwoFingerBox);
    s.step(16, {move(2, 350, 250)});
    // Lifting the first finger closes the box at the second finger's position. That finger is
    // still down, which is why the state is Ended and not Idle.
    s.step(16, {up(1, 200, 100)});
    EXPECT_EQ(s.buttons(), (std::vector{left(true), left(false)}));
    EXPECT_EQ(s.frames.front().pointer, (Vec{200, 100}));
    EXPECT_EQ(s.frames.back().pointer, (Vec{350, 250}));
    EXPECT_EQ(s.g.state(), State::Ended);
}

TEST(Gestures, TargetingTapPlacesAtTheHoverAndEdgesScroll) {
    Script s;
    s.p.targeting = true;
    // A drag sets the hover, the tap then clicks there.
    s.step(16, {down(1, 300, 200)}).step(16, {move(1, 340, 200)}).step(16, {up(1, 340, 200)});
    EXPECT_EQ(s.g.hover(), (Vec{340, 200}));
    EXPECT_TRUE(s.buttons().empty());
    // The tap is about 14 points from the hover, inside the 80-point placement radius, so the
    // click lands on the hover and not on (350, 210).
    s.step(16, {down(2, 350, 210)}).step(16, {up(2, 350, 210)});
    EXPECT_EQ(s.buttons(), (std::vector{left(true), left(false)}));
    EXPECT_EQ(s.frames.back().pointer, (Vec{340, 200}));
    // A finger at the left edge scrolls the map 60 mm/s: 600 points/s.
    s.frames.clear();
    // x = 110 is inside the left edge band. The last step lasts 100 ms and scrolls 600 * 0.1 = 60
    // points, to the right because the content moves away from that edge.
    s.step(500, {down(3, 110, 200)}).step(100);
    ASSERT_FALSE(s.frames.empty());
    EXPECT_FLOAT_EQ(s.frames.back().scroll.x, 60);
    EXPECT_EQ(s.g.hover(), (Vec{110, 200}));
}

TEST(Gestures, BadInputIsHarmless) {
    Script s;
    float nan = std::numeric_limits<float>::quiet_NaN();
    s.p.points_per_mm = 0;  // counts as 0.1: the slop is 0.3 points
    // The NaN time counts as 0. The second down of finger 1, the events of unknown fingers 7 and
    // 8, and the move to a NaN position are all ignored, so finger 1 stays still at its start.
    s.step(std::numeric_limits<double>::quiet_NaN(),
           {down(1, 200, 100), down(1, 400, 100), move(7, 1, 1), up(8, 1, 1), move(1, nan, 5)});
    EXPECT_EQ(s.g.state(), State::Still);
    s.step(16, {up(1, nan, nan)});  // a lift at no place ends the touch without a click
    EXPECT_EQ(s.g.state(), State::Idle);
    EXPECT_TRUE(s.frames.empty());
    // Half a point exceeds the 0.3-point slop, which shows that the density was raised to 0.1 and
    // that touches still work after the bad input.
    s.step(16, {down(2, 200, 100)}).step(16, {move(2, 200.5f, 100)});
    EXPECT_EQ(s.g.state(), State::Pan);
}

TEST(Gestures, FrameTimeInMilliseconds) {
    // Covers nanoseconds alone and then whole seconds plus a fraction: 2 s and 0.5 s make 2500 ms.
    EXPECT_DOUBLE_EQ(frame_ms(0, 16'000'000), 16);
    EXPECT_DOUBLE_EQ(frame_ms(2, 500'000'000), 2500);
}

}  // namespace
}  // namespace kh::touch

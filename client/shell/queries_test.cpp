// The screens' input queries: picture coordinates, keys, typed text and wheel steps.
#include <gtest/gtest.h>

#include <cmath>

#include "client/shell/fit.h"
#include "client/shell/queries.h"

namespace kh::sdl {
namespace {

using KK = KeyKind;

// The window is exactly twice the picture both ways, so the fit has scale 2 and no offset, and
// picture coordinates are half the pixel position. The picture is 128 wider than 640, which puts
// the origin 64 picture pixels in from its left edge.
input::Input wide_picture_at_scale_two(float px, float py) {
    input::Input in;
    in.pointer = input::PointerPos{px, py};
    in.metrics = {.window_w = 1536,
                  .window_h = 960,
                  .density = 1,
                  .safe = {},
                  .picture_w = 768,
                  .picture_h = 480,
                  .scale_mode = kScaleAutomatic};
    return in;
}

TEST(Pointer, PictureCoordinates) {
    input::Input in = wide_picture_at_scale_two(64, 100);
    auto p = pointer_in_picture(in, true);
    ASSERT_TRUE(p);
    // 64 / 2 - 64 = -32: left of the centred area but still a known position. For y, 100 / 2 = 50
    // with nothing to subtract, as the picture is 480 high.
    EXPECT_EQ(p->x, -32);
    EXPECT_EQ(p->y, 50);
    EXPECT_FALSE(pointer_in_picture(in, false));
    GameInput g = pointer_cell(in, true);
    EXPECT_TRUE(g.pointer_known);
    EXPECT_EQ(g.x, -32);
    EXPECT_EQ(g.y, 50);

    // Density 2: the same point in window points is half as far.
    in.metrics.density = 2;
    // 32 · 2 = 64 pixels, the same spot as before, so the result must not change.
    in.pointer = input::PointerPos{32, 50};
    EXPECT_EQ(pointer_in_picture(in, true)->x, -32);
}

TEST(Pointer, UnknownBeforeWindowFactsAndForBrokenPositions) {
    input::Input in;  // nothing stored yet
    EXPECT_FALSE(pointer_in_picture(in, true));
    SequenceMarks marks;
    EXPECT_FALSE(pointer_summary(in, marks, true).pointer_known);
    EXPECT_FALSE(pointer_cell(in, true).pointer_known);

    input::Input known = wide_picture_at_scale_two(0, 0);
    known.pointer.reset();
    EXPECT_FALSE(pointer_in_picture(known, true));
    // The record is rebuilt so that the pointer is present again and the scale mode alone causes
    // the refusal.
    known = wide_picture_at_scale_two(0, 0);
    known.metrics.scale_mode = kNoWindow;
    EXPECT_FALSE(pointer_in_picture(known, true));
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        // The bad value goes into x here and into y on the next line, since each coordinate is
        // tested separately.
        EXPECT_FALSE(pointer_in_picture(wide_picture_at_scale_two(bad, 1), true));
        EXPECT_FALSE(pointer_cell(wide_picture_at_scale_two(1, bad), true).pointer_known);
    }
    // Far outside the picture: the cell saturates.
    EXPECT_EQ(pointer_cell(wide_picture_at_scale_two(1e30f, 0), true).x, INT32_MAX);
}

TEST(Keys, TabDirectionAndPresses) {
    input::Input in;
    SequenceMarks marks;
    EXPECT_EQ(pointer_summary(in, marks, false).tab, 2);
    // KeypadEnter stands in for Return, which shows that confirm accepts the second key of its
    // pair.
    in.pressed = {InputKey::of(KK::Tab), InputKey::of(KK::KeypadEnter), InputKey::of(KK::Down)};
    ScreenInput s = pointer_summary(in, marks, false);
    EXPECT_EQ(s.tab, 0);
    EXPECT_TRUE(s.confirm);
    EXPECT_TRUE(s.down);
    EXPECT_FALSE(s.up || s.escape || s.backspace);
    // Tab is looked up among the pressed keys and Shift among the held ones, so holding Shift is
    // enough to turn 0 into 1.
    in.held.insert(InputKey::of(KK::RightShift));
    EXPECT_EQ(pointer_summary(in, marks, false).tab, 1);

    in.held.insert(InputKey::of(KK::LeftAlt));
    in.buttons_pressed = {input::kLeftButton};
    // A button other than the left one, so its release must not show up as left_released.
    in.buttons_released = {{1, 0}};
    GameInput g = pointer_cell(in, false);
    EXPECT_TRUE(g.shift && g.alt && !g.ctrl);
    EXPECT_TRUE(g.left_pressed);
    EXPECT_FALSE(g.left_released);
    EXPECT_EQ(g.pressed.size(), 3u);
    // Only the fourth key is down, so the match has to come from the second half of the second
    // pair.
    EXPECT_TRUE(pressed_any_of_four(in, InputKey::letter('Q'), InputKey::letter('W'),
                                    InputKey::letter('E'), InputKey::of(KK::Down)));
    EXPECT_FALSE(pressed_either(in, InputKey::letter('Q'), InputKey::of(KK::Up)));
}

// The text of key presses, wherever the frame step left them: both key lists are read.
TEST(TypedText, PrintableOnlyAndMarksAdvance) {
    const InputKey other{KK::Other, 0, 0};
    input::Input in;
    // The line feed, the tab and U+0085, written as C2 85, are all control characters, which
    // leaves "abc".
    in.push_key({"a\nb\tc\xC2\x85", other, true});
    in.push_key({"é€", other, true});
    in.push_key({"x", other, false});  // a key-up types nothing
    // Swapping between pushes spreads the events over both lists, and the typed text must still
    // come out in the order of the presses.
    in.swap_key_events();
    in.push_key({std::nullopt, other, true});
    SequenceMarks marks;
    EXPECT_EQ(pointer_summary(in, marks, false).typed, "abcé€");
    // All four events took a number, including the key-up and the press without text, so the mark
    // stands at 4.
    EXPECT_EQ(marks.text, 4u);
    EXPECT_EQ(pointer_summary(in, marks, false).typed, "");  // consumed
    in.push_key({"z", InputKey::letter('Z'), true});
    EXPECT_EQ(pointer_summary(in, marks, false).typed, "z");

    std::string text;
    // 7F and 01 are dropped as controls, while the stray FF is not valid UTF-8 and turns into
    // U+FFFD, whose bytes are EF BF BD.
    append_printable(text, "\x7f ok \xff\x01");
    EXPECT_EQ(text, " ok \xEF\xBF\xBD");
}

TEST(Wheel, Steps) {
    input::Input in;
    // The signs give +1, +1 and -1, and NaN adds nothing, so the sum is 1.
    in.wheels = {{0, 0.5f}, {1, 3.0f}, {2, -1.0f}, {3, NAN}};
    in.key_sequence = 4;
    SequenceMarks marks;
    EXPECT_EQ(pointer_summary(in, marks, false).wheel_steps, 1);
    EXPECT_EQ(marks.wheel, 4u);
    // The mark is now 4, past entries 0 to 3, so the same list yields no further steps.
    EXPECT_EQ(pointer_summary(in, marks, false).wheel_steps, 0);

    struct Case {
        float amount;
        bool scaled;
        std::int32_t steps;
    };
    // Scaled amounts are divided by 40 first: 60 becomes 1.5 and rounds to 2, 19 becomes 0.475 and
    // rounds to 0. The entries still in the wheels list don't matter, as pointer_cell reads only
    // the single wheel amount.
    for (Case c : {Case{60, true, 2}, Case{-60, true, -2}, Case{19, true, 0}, Case{2.5f, false, 3},
                   Case{NAN, false, 0}, Case{1e20f, false, INT32_MAX}}) {
        in.wheel = c.amount;
        in.wheel_flag = c.scaled;
        EXPECT_EQ(pointer_cell(in, false).wheel_steps, c.steps) << c.amount;
    }
}

}  // namespace
}  // namespace kh::sdl

// The input record: a frame's raw events become presses, releases and held sets; numbered
// key events outlive the swap of their two lists.
#include "client/core/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kh::input {
namespace {

const InputKey A = InputKey::letter('A');
const InputKey B = InputKey::letter('B');
const InputKey Shift = InputKey::of(KeyKind::LeftShift);

// The record carries no text, because these cases look only at the key and its direction.
RawInputEvent key(InputKey k, bool down) { return KeyRecord{std::nullopt, k, down}; }
RawInputEvent button(std::uint16_t code, std::uint16_t value, bool down) {
    return ButtonEntry{{code, value}, down};
}
// Flag 1 marks the steps as whole notches of a mouse wheel, so the expected totals are plain sums
// of the steps.
RawInputEvent wheel(float steps) { return WheelEntry{steps, 1}; }

TEST(BeginFrame, RawEventsBecomeThisFramesSets) {
    struct Case {
        const char* what;
        // Each inner list is assigned to `raw` directly. That goes round `push_key`, so these
        // cases give out no sequence numbers.
        std::vector<std::vector<RawInputEvent>> frames;  // the last one is checked
        std::vector<InputKey> pressed;
        std::vector<InputKey> released;
        std::vector<InputKey> held;
        std::vector<Button> buttons_held;
        float wheel = 0;
    };
    const Case cases[] = {
        {"pressed and released in one frame", {{key(A, true), key(A, false)}}, {A}, {A}, {}, {}},
        {"a repeat is pressed once",
         {{key(A, true), key(A, true)}, {key(A, true)}},
         {},
         {},
         {A},
         {}},
        {"a repeat within the first frame",
         {{key(A, true), key(A, true), key(B, true)}},
         {A, B},
         {},
         {A, B},
         {}},
        {"focus lost releases the held keys in order, buttons stay",
         {{key(Shift, true), key(A, true), button(0, 0, true)}, {FocusLost{}}},
         {},
         {Shift, A},
         {},
         {kLeftButton}},
        {"a key up without its down is no release", {{key(B, false)}}, {}, {}, {}, {}},
        {"wheel steps add up", {{wheel(1), wheel(-1)}}, {}, {}, {}, {}, 0},
        {"wheel total", {{wheel(1), wheel(2.5f)}}, {}, {}, {}, {}, 3.5f},
        {"code-3 buttons differ by their value",
         {{button(3, 1, true), button(3, 2, true)}},
         {},
         {},
         {},
         {{3, 1}, {3, 2}}},
        {"other buttons are one whatever their value",
         {{button(0, 1, true), button(0, 2, true)}},
         {},
         {},
         {},
         {{0, 1}}},
    };
    for (const Case& c : cases) {
        Input in;
        for (const auto& frame : c.frames) {
            // The same Input lives through all frames of a case, so keys held after one frame
            // carry over into the next. In "a repeat is pressed once", A goes down in frame one
            // and the second frame's down must add no press.
            in.raw = frame;
            in.begin_frame();
        }
        // The vectors are compared element by element, so the order of the events is checked as
        // well as the set of keys.
        EXPECT_EQ(in.pressed, c.pressed) << c.what;
        EXPECT_EQ(in.released, c.released) << c.what;
        EXPECT_EQ(in.held_keys(), c.held) << c.what;
        EXPECT_EQ(in.buttons_held.items(), c.buttons_held) << c.what;
        // Exact comparison works here because 1, 2.5 and 3.5 have exact binary floating-point
        // forms.
        EXPECT_EQ(in.wheel, c.wheel) << c.what;
        EXPECT_TRUE(in.raw.empty()) << c.what;
    }
}

TEST(BeginFrame, ButtonsPressedAndReleasedAndTheWheelFlag) {
    Input in;
    in.push_button(0, 0, true);
    in.push_button(1, 0, true);
    // Flag 0 is the fine unit, so 40 steps equal one notch; `wheel_flag` reports that unit after
    // the frame step.
    in.push_wheel(40, 0);  // in 1/40 notches
    in.begin_frame();
    EXPECT_EQ(in.buttons_pressed, (std::vector<Button>{{0, 0}, {1, 0}}));
    EXPECT_TRUE(in.wheel_flag);
    in.push_button(0, 0, false);
    in.begin_frame();
    EXPECT_TRUE(in.buttons_pressed.empty());
    EXPECT_EQ(in.buttons_released, (std::vector<Button>{kLeftButton}));
    // Only the left button was let go, so the right one stays held although no event mentioned it
    // this frame.
    EXPECT_EQ(in.buttons_held.items(), (std::vector<Button>{{1, 0}}));
    // No wheel event came in the second frame, so both the flag and the sum must start afresh and
    // not keep the 40.
    EXPECT_FALSE(in.wheel_flag);
    EXPECT_EQ(in.wheel, 0);
}

TEST(PlainKeys, HeldThenPressedWithoutTheKeysOfTheScreens) {
    Input in;
    // F13 lies just outside the filtered range F1 to F12, so it has to stay in the result.
    const InputKey f13 = InputKey::function(13);
    // Of these four only B passes the filter: Shift is a modifier, Up is a navigation key and F1
    // is in the filtered range.
    in.raw = {key(Shift, true), key(InputKey::of(KeyKind::Up), true), key(B, true),
              key(InputKey::function(1), true)};
    in.begin_frame();
    in.raw = {key(A, true), key(f13, true), key(InputKey::function(12), true),
              key(InputKey::of(KeyKind::PrintScreen), true), key(InputKey::digit(4), true)};
    in.begin_frame();
    // A key down this frame is both held and pressed: listed twice.
    EXPECT_EQ(in.plain_keys_down(),
              (std::vector<InputKey>{B, A, f13, InputKey::digit(4), A, f13, InputKey::digit(4)}));

    std::vector<InputKey> keys = in.plain_keys_down();
    // A occurs twice in the seven entries, once as held and once as pressed. Both copies must go,
    // which leaves five.
    retain_not(keys, A);
    EXPECT_EQ(keys, (std::vector<InputKey>{B, f13, InputKey::digit(4), f13, InputKey::digit(4)}));
}

TEST(KeyEvents, NumberedAndSeenOnceAcrossSwaps) {
    Input in;
    in.push_key({"a", A, true});
    // The wheel takes number 1 between the key events 0 and 2, which is why the key-up below is
    // expected to have sequence 2.
    in.push_wheel(1, 1);  // shares the running number
    in.push_key({std::nullopt, A, false});
    EXPECT_EQ(in.key_sequence, 3u);
    ASSERT_EQ(in.key_events_next.size(), 2u);
    EXPECT_EQ(in.key_events_next[1].sequence, 2u);

    // `seen` is the next number a reader has not had yet. Readers compare with >=, so setting it
    // to `key_sequence` after a read neither repeats an event nor skips one.
    std::uint64_t seen = 0;
    auto read = [&] {
        auto got = in.key_events_since(seen);
        seen = in.key_sequence;
        return got;
    };
    EXPECT_EQ(read(), (std::vector<KeyRecord>{{"a", A, true}, {std::nullopt, A, false}}));
    in.swap_key_events();  // the gathered events move to the read list
    EXPECT_EQ(in.key_events.size(), 2u);
    EXPECT_TRUE(in.key_events_next.empty());
    // This event gets number 3, equal to `seen`. The two older events still sit in the read list
    // but are numbered below 3, so only "b" comes back.
    in.push_key({"b", B, true});
    EXPECT_EQ(read(), (std::vector<KeyRecord>{{"b", B, true}}));
    in.swap_key_events();  // the first two are dropped
    ASSERT_EQ(in.key_events.size(), 1u);
    EXPECT_EQ(in.key_events[0].text, "b");
    EXPECT_TRUE(read().empty());
    EXPECT_EQ(in.key_events_since(0).size(), 1u);
}

TEST(ClearFrame, DropsTheHostsEntriesWhereverTheySit) {
    // The host's key may sit in either list when the frame is cleared, so both placements are run
    // with the same expectations.
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "the key lists swapped" : "still gathering");
        Input in;
        in.clear_frame();  // a frame whose own input came before the host's
        // "s" gets number 0 and `begin_frame` then marks the running number 1, so whatever is
        // numbered from 1 on belongs to the host.
        in.push_key({"s", A, true});
        in.begin_frame();

        in.push_key({"h", B, true});  // the host, between frames
        in.push_wheel(1, 1);
        in.push_touch(1, 2, 3, 0);
        in.push_pad(0, 0, 0, 0, 0);
        in.push_dropped_path("x.pud");

        // The swap carries both "s" and "h" into the read list, so clearing has to pick by
        // sequence number and not by list.
        if (swapped) in.swap_key_events();
        in.clear_frame();
        EXPECT_EQ(in.key_events_since(0), (std::vector<KeyRecord>{{"s", A, true}}));
        EXPECT_TRUE(in.raw.empty());
        EXPECT_TRUE(in.wheels.empty());
        EXPECT_TRUE(in.fingers.empty());
        EXPECT_TRUE(in.pads.empty());
        EXPECT_TRUE(in.paths.empty());
    }
}

TEST(PadStep, KeepsTheQueriesDirection) {
    Input in;
    in.set_pad_step(PadStep::Up);
    EXPECT_TRUE(in.pad_up);
    // A frame without a step leaves the direction as it was; only a step down clears it.
    in.set_pad_step(std::nullopt);
    EXPECT_TRUE(in.pad_up);
    in.set_pad_step(PadStep::Down);
    EXPECT_FALSE(in.pad_up);
}

}  // namespace
}  // namespace kh::input

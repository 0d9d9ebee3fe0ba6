/*
 * Drives the pad through a real core, one frame at a time, and compares the input events, pointer
 * and pad state that come out. Each Pad queues events with axis and press, and step runs a frame
 * of a chosen length and returns what that frame added to the record. The command panel is
 * replaced by a scripted hit test that answers from a global. Constructing a Pad resets that
 * global, so a test sets its targets after making its Pad.
 */
#include "client/core/pad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <variant>
#include <vector>

#include "client/core/core.h"
#include "client/core/test_core.h"

namespace kh::pad {
namespace {

using input::ButtonEntry;
using input::InputKey;
using input::KeyKind;
using input::KeyRecord;
using input::PointerPos;
using input::RawInputEvent;
using input::WheelEntry;

// Extras rows the pad reads.
constexpr std::size_t kAcceleration = 27, kSwap = 29, kControls = 31;

// The scripted hit test: answers `g_targets` and keeps whether the pad was pressing.
panel::PanelTargets g_targets;
bool g_pressing = false;
// A plain function, because PanelHitTest is a function pointer and cannot carry state; hence the
// globals. The point is ignored, so a target stays hit wherever the pointer moves.
panel::PanelTargets scripted_hit_test(const core::Core&, std::optional<panel::PicturePoint>,
                                      bool pressing) {
    g_pressing = pressing;
    return g_targets;
}

// A panel whose listed cells hold buttons, at the geometry of a card at (0, 300).
panel::PanelTargets panel_with(std::initializer_list<std::uint8_t> cells) {
    // Cells are 54 × 46 with a gap between them: cell 4 starts at (5 + 56, 300 + 47) = (61, 347).
    panel::PanelTargets t;
    for (std::uint8_t cell : cells)
        t.slots[cell] = {1, 5 + 56 * (cell % 3), 300 + 47 * (cell / 3), 54, 46};
    // The map view and the minimap are there even for an empty list of cells, which the jump test
    // relies on.
    t.viewport = {1, {176, 16, 448, 448}};
    t.minimap = {1, {24, 24, 128, 128}};
    return t;
}

// Has the same empty first field as the records the pad sends, so whole events can be compared.
RawInputEvent key(KeyKind kind, bool down) {
    return KeyRecord{std::nullopt, InputKey::of(kind), down};
}
RawInputEvent key(InputKey k, bool down) { return KeyRecord{std::nullopt, k, down}; }
RawInputEvent button(std::uint16_t code, bool down) { return ButtonEntry{{code, 0}, down}; }

// One core with one connected pad, numbered 7 in each event it queues. It starts outside a game,
// so the menu bindings apply until live is called.
struct Pad {
    std::unique_ptr<core::Core> core = core::testing::make_core();
    sdl::WindowMetrics metrics;  // 640 × 480 at scale 1: mouse points are picture pixels

    Pad() {
        // Without the focus or a scene, frame would throw the button presses away.
        core->input.focus = true;
        g_targets = {};
        g_pressing = false;
        core->input.push_pad(0, 0, 0, 7, 0);  // connected
        // Handles the connection in a frame of no length. Connecting is not a push, so the pad is
        // still inactive afterwards.
        step(0);
    }

    void live() { core->current_screen = core::Screen::Game; }
    // Only queued: it takes effect at the next step and then holds until another value is sent.
    void axis(std::uint8_t a, float v) { core->input.push_pad(3, a, 0, 7, v); }
    void press(std::uint8_t b, bool down = true) { core->input.push_pad(2, b, down, 7, 0); }

    // One frame of `ms` milliseconds; answers the events the pad added to the input record.
    std::vector<RawInputEvent> step(double ms) {
        frame(*core, clock::Duration::from_nanos(static_cast<std::uint64_t>(ms * 1e6)), metrics,
              scripted_hit_test);
        // Copied first, because begin_frame starts a fresh record.
        std::vector<RawInputEvent> raw = core->input.raw;
        core->input.begin_frame();
        return raw;
    }
    // Makes the pad drive the pointer from the picture's centre.
    void activate() {
        // The guide button is bound to nothing, so it wakes the pad without leaving an event in
        // the record.
        press(kGuide);
        press(kGuide, false);
        step(0);
        // On failure this returns from the helper only; the calling test goes on but is marked as
        // failed.
        ASSERT_TRUE(core->pad.active);
    }
    // A missing pointer shows up as (-1, -1) in a failed comparison instead of ending the run.
    PointerPos pointer() const { return core->pad.pointer.value_or(PointerPos{-1, -1}); }
};

TEST(Pad, TheLeftStickMovesThePointerByItsPushTheTriggerAndWhatIsUnderIt) {
    struct Case {
        const char* what;
        float push;  // the stick's x
        bool acceleration;
        bool trigger;
        bool over_target;
        float moved;  // picture pixels in 0.1 s
    };
    // At speed 640, 0.1 s is 64 pixels for a full push. 0.575 is half the way from the dead zone's
    // edge at 0.15 to 1, giving 32, or 16 once squared by acceleration. Trigger, acceleration and
    // target together give 16 × 2 × 0.45 = 14.4.
    for (const Case& c : {
             Case{"inside the dead zone", 0.15f, false, false, false, 0},
             Case{"half a push", 0.575f, false, false, false, 32},
             Case{"half a push, accelerated", 0.575f, true, false, false, 16},
             Case{"the trigger doubles", 0.575f, false, true, false, 64},
             Case{"accelerated over a target", 0.575f, true, true, true, 32 * 0.45f},
             Case{"over a target without acceleration", 0.575f, false, false, true, 32},
             Case{"a full push", 1, false, false, false, 64},
         }) {
        Pad p;
        p.live();
        p.core->extras[kAcceleration] = c.acceleration ? 0 : 1;
        g_targets.hit = c.over_target;
        // Activated with the stick at rest, so each case starts from the picture's centre.
        p.activate();
        EXPECT_EQ(p.pointer(), (PointerPos{320, 240})) << c.what;
        if (c.trigger) p.axis(4, 1);  // the left trigger
        p.axis(0, c.push);
        p.step(100);
        EXPECT_NEAR(p.pointer().x, 320 + c.moved, 0.01) << c.what;
        EXPECT_FLOAT_EQ(p.pointer().y, 240) << c.what;
        if (c.moved > 0) {
            ASSERT_TRUE(p.core->warp.has_value()) << c.what;
            EXPECT_FLOAT_EQ(p.core->warp->x, p.pointer().x) << c.what;
        }
        // The hit test hears of pressing only with acceleration on and the stick beyond its dead
        // zone.
        EXPECT_EQ(g_pressing, c.acceleration && c.push > 0.15f) << c.what;
    }
}

TEST(Pad, ThePointerStaysInThePictureAndNaNAxesAreCentred) {
    Pad p;
    p.metrics.window_w = 1280;
    p.metrics.window_h = 960;
    p.metrics.density = 2;  // the picture fills the window at scale 2: 640 × 480 points
    p.activate();
    EXPECT_EQ(p.pointer(), (PointerPos{320, 240}));
    p.axis(0, -1);
    // Ten seconds of full push would cover 6400 pixels, and the edge is 320 away, so the clamp
    // decides where the pointer ends.
    p.step(10'000);
    EXPECT_EQ(p.pointer(), (PointerPos{0, 240}));
    p.axis(0, std::numeric_limits<float>::quiet_NaN());
    p.axis(1, std::numeric_limits<float>::quiet_NaN());
    p.axis(9, 1);  // no such axis
    p.step(100);
    // A NaN that reached the pointer would fail here, since it equals nothing.
    EXPECT_EQ(p.pointer(), (PointerPos{0, 240}));
}

TEST(Pad, TheRightStickHoldsArrowsInAGameAndScrollsMenus) {
    Pad p;
    p.live();
    const auto right = [](bool down) { return key(KeyKind::Right, down); };
    struct Step {
        float x;
        std::vector<RawInputEvent> events;
    };
    // One pad goes through all the steps, because the answer depends on what is already held: 0.4
    // keeps the Right pressed at 0.6, and 0.3 falls below 0.35 and lets it go.
    for (const Step& s : {Step{0, {}}, Step{0.6f, {right(true)}}, Step{0.4f, {}},
                          Step{0.3f, {right(false)}}, Step{-0.6f, {key(KeyKind::Left, true)}}}) {
        p.axis(2, s.x);
        EXPECT_EQ(p.step(16), s.events) << s.x;
    }

    Pad menu;
    menu.axis(3, -1);  // fully up
    int steps = 0;
    // Ten frames of 100 ms at ten steps a second send one step each, with upward steps positive.
    for (int frame = 0; frame < 10; ++frame)
        for (const RawInputEvent& e : menu.step(100)) {
            ASSERT_EQ(e, RawInputEvent(WheelEntry{1, 1}));
            ++steps;
        }
    EXPECT_EQ(steps, 10);
    menu.axis(3, 0);
    menu.step(100);
    EXPECT_EQ(menu.core->pad.wheel_rest, 0);
}

TEST(Pad, ButtonsFollowTheirTableInAGameAndElsewhere) {
    struct Case {
        const char* what;
        bool live;
        bool swap;
        std::uint8_t button;
        std::vector<RawInputEvent> down;
    };
    // Only the press is listed; the expected release is derived from it below. The last two
    // buttons have no name in Button and must still be accepted.
    const std::vector<Case> cases = {
        {"confirm clicks in a game", true, false, kBottom, {button(0, true)}},
        {"with pad-swap the bottom button right-clicks", true, true, kBottom, {button(1, true)}},
        {"back right-clicks", true, false, kRight, {button(1, true)}},
        {"confirm is Return in a menu", false, false, kBottom, {key(KeyKind::Return, true)}},
        {"back is Escape in a menu", false, false, kRight, {key(KeyKind::Escape, true)}},
        {"Start is F10 in a game", true, false, kStart, {key(InputKey::function(10), true)}},
        {"Start is Return in a menu", false, false, kStart, {key(KeyKind::Return, true)}},
        {"the right stick press is F6",
         true,
         false,
         kRightStick,
         {key(InputKey::function(6), true)}},
        {"the d-pad recalls group 2", true, false, kPadRight, {key(InputKey::digit(2), true)}},
        {"the d-pad is an arrow in a menu", false, false, kPadDown, {key(KeyKind::Down, true)}},
        {"the left shoulder is Shift",
         false,
         false,
         kLeftShoulder,
         {key(KeyKind::LeftShift, true)}},
        {"the right shoulder is Ctrl", true, false, kRightShoulder, {key(KeyKind::LeftCtrl, true)}},
        {"the guide button does nothing", true, false, kGuide, {}},
        {"button 15 does nothing", true, false, 15, {}},
        {"button 200 does nothing", false, false, 200, {}},
    };
    for (const Case& c : cases) {
        Pad p;
        if (c.live) p.live();
        p.core->extras[kSwap] = c.swap;
        p.press(c.button);
        EXPECT_EQ(p.step(16), c.down) << c.what;
        p.press(c.button);  // a second down of a held button does nothing
        EXPECT_TRUE(p.step(16).empty()) << c.what;
        p.press(c.button, false);
        // The release must name the same key or mouse button as the press, and a button without
        // events must stay silent here too.
        std::vector<RawInputEvent> up = c.down;
        for (RawInputEvent& e : up) {
            if (auto* k = std::get_if<KeyRecord>(&e)) k->down = false;
            if (auto* b = std::get_if<ButtonEntry>(&e)) b->down = false;
        }
        EXPECT_EQ(p.step(16), up) << c.what;
    }

    Pad p;
    p.press(kPadDown);
    p.step(16);
    // Still set after step has begun the next record; it is the pad's next frame that clears it.
    EXPECT_EQ(p.core->input.pad_step, input::PadStep::Down) << "the menus read the d-pad step";
    p.press(kBottom);
    p.step(16);
    EXPECT_TRUE(p.core->input.pad_confirm);
    // The button is still held, so this shows that the flag marks the press and not the hold.
    p.step(16);
    EXPECT_FALSE(p.core->input.pad_confirm) << "for one frame";
}

TEST(Pad, ARemovedPadOrAModeWithoutItLetsGoOfEverything) {
    Pad p;
    p.live();
    p.press(kLeftShoulder);
    p.press(kBottom);
    p.axis(5, 1);  // the right trigger holds Alt
    // Buttons go out in the order they were queued, and the trigger's key follows because
    // hold_keys runs after them.
    EXPECT_EQ(p.step(16), (std::vector{key(KeyKind::LeftShift, true), button(0, true),
                                       key(KeyKind::LeftAlt, true)}));
    p.core->input.push_pad(1, 0, 0, 7, 0);  // removed
    EXPECT_EQ(p.step(16), (std::vector{button(0, false), key(KeyKind::LeftShift, false),
                                       key(KeyKind::LeftAlt, false)}));
    EXPECT_FALSE(p.core->pad.active);
    EXPECT_TRUE(p.core->pad.held_buttons.empty());

    // Both modes are entered from pad and touch, with a shoulder held and the left stick pushed,
    // so there is something to let go of.
    for (std::uint8_t controls : {1, 2}) {
        Pad q;
        q.core->options.touch_emulation = true;  // so that touch is there for mode 2
        q.core->extras[kControls] = 4;           // pad and touch
        q.press(kLeftShoulder);
        q.axis(0, 1);
        EXPECT_EQ(q.step(16), std::vector{key(KeyKind::LeftShift, true)});
        q.core->extras[kControls] = controls;
        // No pad event is queued for this frame; the held shoulder alone keeps it from returning
        // early.
        EXPECT_EQ(q.step(16), std::vector{key(KeyKind::LeftShift, false)}) << int{controls};
        q.press(kRightShoulder);
        EXPECT_TRUE(q.step(16).empty()) << "nothing goes down in mode " << int{controls};
        EXPECT_FALSE(q.core->pad.active);
        EXPECT_TRUE(q.core->pad.held_buttons.empty());
    }
}

TEST(Pad, ATouchInPadAndTouchModeDeactivatesButKeepsHeldButtons) {
    Pad p;
    p.core->options.touch_emulation = true;
    p.core->extras[kControls] = 4;
    p.press(kLeftShoulder);
    p.step(16);
    ASSERT_TRUE(p.core->pad.active);
    // Set by hand, since there is no panel outside a game; only the switching off is of interest.
    p.core->pad.panel_focus = true;
    p.core->input.push_touch(1, 10, 10, 0);
    // Pressed in the same frame as the touch: the key still goes down, but the press does not win
    // the pointer back.
    p.press(kRightShoulder);
    EXPECT_EQ(p.step(16), std::vector{key(KeyKind::LeftCtrl, true)});
    EXPECT_FALSE(p.core->pad.active);
    EXPECT_FALSE(p.core->pad.panel_focus);
    EXPECT_EQ(p.core->pad.held_buttons.size(), 2u);

    // Without the window's focus (and no scene) the pad holds nothing.
    p.core->input.focus = false;
    // The releases come by button number, 9 before 10, because held_buttons is an ordered map.
    EXPECT_EQ(p.step(16),
              (std::vector{key(KeyKind::LeftShift, false), key(KeyKind::LeftCtrl, false)}));
}

TEST(Pad, TheDPadWalksThePanelToEnabledCellsOnly) {
    Pad p;
    p.live();
    p.activate();
    // The gaps at 1 and 5 have to be stepped over; 3, 6 and 7 are disabled as well.
    g_targets = panel_with({0, 2, 4, 8});
    const auto centre = [](std::uint8_t cell) {
        // Half of a cell's 54 × 46 is 27 and 23. Mouse points equal picture pixels here.
        return PointerPos{5 + 56.0f * (cell % 3) + 27, 300 + 47.0f * (cell / 3) + 23};
    };
    p.press(kLeft);  // focus on, at the first enabled cell
    p.press(kLeft, false);
    p.step(16);
    ASSERT_TRUE(p.core->pad.panel_focus);
    EXPECT_EQ(p.core->pad.panel_cell, 0);
    EXPECT_EQ(p.pointer(), centre(0));
    struct Walk {
        std::uint8_t button;
        std::uint8_t cell;
    };
    // Right from 0 skips 1 to reach 2, and down skips 5 to reach 8. Left from 8 finds 7 and 6
    // disabled and stays. Up skips 5 to 2, left skips 1 to 0, and down finds 3 and 6 disabled and
    // stays.
    for (Walk w : {Walk{kPadRight, 2}, Walk{kPadDown, 8}, Walk{kPadLeft, 8}, Walk{kPadUp, 2},
                   Walk{kPadLeft, 0}, Walk{kPadDown, 0}}) {
        // Released in the same frame, so the next press of that button is not taken for a repeat.
        p.press(w.button);
        p.press(w.button, false);
        EXPECT_TRUE(p.step(16).empty()) << "the d-pad types no digit while walking";
        EXPECT_EQ(p.core->pad.panel_cell, w.cell) << int{w.button};
        EXPECT_EQ(p.pointer(), centre(w.cell));
    }

    // Back leaves the panel and returns the pointer to where it was.
    p.press(kRight);
    EXPECT_TRUE(p.step(16).empty());
    EXPECT_FALSE(p.core->pad.panel_focus);
    // The centre, where the pointer was when the walk began.
    EXPECT_EQ(p.pointer(), (PointerPos{320, 240}));

    // An empty hit test switches the focus off.
    p.press(kLeft);
    p.press(kLeft, false);
    p.step(16);
    ASSERT_TRUE(p.core->pad.panel_focus);
    // Emptied during the walk: the next frame must end it without a button being pressed.
    g_targets = {};
    p.step(16);
    EXPECT_FALSE(p.core->pad.panel_focus);
    EXPECT_EQ(p.pointer(), (PointerPos{320, 240}));
}

TEST(Pad, TheTopButtonJumpsBetweenTheMapViewAndTheRest) {
    Pad p;
    p.live();
    p.activate();
    g_targets = panel_with({});
    const auto jump = [&] {
        p.press(kTop);
        p.press(kTop, false);
        p.step(16);
        return p.pointer();
    };
    // The pointer starts at (320, 240), inside the view. Nothing is saved outside it yet, so the
    // minimap's centre is used: 24 + 128 / 2 = 88.
    EXPECT_EQ(jump(), (PointerPos{88, 88})) << "out of the map view: to the minimap's centre";
    EXPECT_EQ(jump(), (PointerPos{320, 240})) << "back where it left the map view";
    // Another spot in the map view, so that the return below cannot pass by landing on the centre
    // again.
    p.core->pad.pointer = PointerPos{600, 400};
    // Reached this time through the place saved by the jump before, which is the same spot.
    EXPECT_EQ(jump(), (PointerPos{88, 88}));
    EXPECT_EQ(jump(), (PointerPos{600, 400}));
}

TEST(Pad, TheLeftStickPressFlipsTheTouchKeyboardToggle) {
    Pad p;
    const bool before = p.core->touch.bars.keyboard;
    p.press(kLeftStick);
    p.step(16);
    EXPECT_NE(p.core->touch.bars.keyboard, before);
    // A request left standing would flip the keyboard again in the next frame.
    EXPECT_FALSE(p.core->pad.toggle_request);
}

}  // namespace
}  // namespace kh::pad

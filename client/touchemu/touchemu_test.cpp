/*
 * Drives the touch layer through a fake host, one simulated frame at a time, and checks both the
 * raw input log a frame leaves behind and the layer's own state. A test sets the host's facts and
 * settings, then passes finger or emulated pointer events to a rig, which empties the log, runs
 * one layer frame and returns what was logged. Host and layer live as long as the rig, so
 * gestures, latches and bars carry over, and the order and length of the frames are part of what
 * is tested. In an event, phase 0 is down, 1 is move and 2 is up.
 */
#include "client/touchemu/touchemu.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace kh::touchemu {
namespace {

using input::ButtonEntry;
using input::KeyRecord;
using input::WheelEntry;
using sdl::InputKey;
using sdl::KeyKind;

// Answers the layer from plain fields that a test may change between frames. A game_input question
// is recorded in asked before the fixed answer in orders is given, so a test can check both the
// place asked about and how often it was asked. Touch emulation is on from the start, which under
// automatic controls means touch mode.
class FakeHost : public TouchHost {
  public:
    input::Input in;
    TouchExtras x;
    ControlFacts facts{.touch_emulation = true};
    GameFacts facts_of_game;
    bool has_focus = true;
    bool typing = false;
    std::optional<Rect> area;
    bool orders = false;
    std::vector<std::array<float, 3>> asked;

    input::Input& input() override { return in; }
    TouchExtras extras() const override { return x; }
    ControlFacts control_facts() const override { return facts; }
    GameFacts game() const override { return facts_of_game; }
    bool focused() const override { return has_focus; }
    bool scene_running() const override { return false; }
    bool text_field() const override { return typing; }
    std::optional<Rect> text_area() const override { return area; }
    bool game_input(float px, float py, float radius) override {
        asked.push_back({px, py, radius});
        return orders;
    }
};

// A 1280 x 960 window (density 1) showing the 640 x 480 picture at scale 2; 10 points per mm.
sdl::WindowMetrics metrics(std::uint32_t w = 1280, std::uint32_t h = 960) {
    sdl::WindowMetrics m;
    m.window_w = w;
    m.window_h = h;
    // 254 points per inch over 25.4 mm per inch gives the 10 points per mm that the distances in
    // these tests build on.
    m.touch_density = 254;
    return m;
}

struct Rig {
    FakeHost host;
    TouchLayer layer{true};  // --touch-emulation
    sdl::WindowMetrics m = metrics();

    // One 16 ms frame; the input log it produced.
    std::vector<input::RawInputEvent> frame(std::vector<input::FingerEvent> fingers = {},
                                            std::vector<input::EmulatedPointer> emulated = {},
                                            std::uint32_t ms = 16) {
        // The result may hold this frame's entries alone, so the old log goes first. The two event
        // lists are replaced, not added to, yet a finger that went down stays down for the layer
        // until it is lifted.
        host.in.raw.clear();
        host.in.fingers = std::move(fingers);
        host.in.emulated = std::move(emulated);
        // The elapsed time is handed over in nanoseconds: 16 ms becomes 16,000,000.
        touchemu::frame(layer, host, 0, ms * 1'000'000, m);
        return host.in.raw;
    }
    // Finds a bar button by kind; argument counts for group buttons alone. The list is the layer's
    // own, so tests run a frame before asking. With no match the test is marked failed but goes on
    // with the first button; an empty list makes at(0) throw.
    const chrome::BarButton& button(std::uint8_t kind, std::uint8_t argument = 0) {
        for (const auto& b : layer.bars.buttons)
            if (b.kind == kind && (kind != chrome::kGroup || b.argument == argument)) return b;
        ADD_FAILURE() << "no button " << int(kind);
        return layer.bars.buttons.at(0);
    }
    // A finger down and up on a bar button, in two frames.
    std::vector<input::RawInputEvent> tap_button(std::uint64_t id, std::uint8_t kind,
                                                 std::uint8_t argument = 0,
                                                 std::uint32_t held = 16) {
        const auto& b = button(kind, argument);
        float x = b.x + b.w / 2, y = b.y + b.h / 2;
        // held is the length of the frame in which the finger goes down, so a large value makes a
        // long press. The lift takes a further 16 ms frame, and entries due after it show up only
        // in the caller's next frame.
        auto log = frame({{id, x, y, 0}}, {}, held);
        auto more = frame({{id, x, y, 2}});
        log.insert(log.end(), more.begin(), more.end());
        return log;
    }
};

// Puts a running game with a map view behind the layer. A rig without this call stands in the
// menus, where the same gesture can give another result, such as wheel steps for a two-finger
// drag.
void in_game(Rig& r) {
    r.host.facts_of_game.in_game = true;
    r.host.facts_of_game.game_runs = true;
    r.host.facts_of_game.view = MapView{{320, 240}, 1, {0, 0, 640, 480}};
}

KeyRecord key(InputKey k, bool down) { return {std::nullopt, k, down}; }
// Returns the log's own variant type, not KeyRecord, so that std::vector{...} in a check deduces
// the same element type as the log it is compared with.
input::RawInputEvent key_entry(InputKey k, bool down) { return key(k, down); }
// Button 0 is the left one and 1 the right one.
input::RawInputEvent button_entry(std::uint16_t b, bool down) { return ButtonEntry{{b, 0}, down}; }

const InputKey kShift = InputKey::of(KeyKind::LeftShift);
const InputKey kCtrl = InputKey::of(KeyKind::LeftCtrl);

// The modes are 1 for mouse, 2 for touch, 3 for pad and 4 for pad with touch; controls 0 picks by
// what is present. A wish that the facts can't serve falls back: pad with no pads gives 2 if there
// is touch and 1 if not. The unknown value 200 gives the same answer as automatic, here 4.
TEST(TouchEmu, ControlModeTable) {
    struct Case {
        const char* name;
        ControlFacts facts;
        std::uint8_t controls, mode;
    };
    ControlFacts none{};
    ControlFacts emu{.touch_emulation = true};
    ControlFacts pads{.pads = 1};
    ControlFacts emu_pads{.touch_emulation = true, .pads = 2};
    // A touch scene outranks the mouse setting until the mouse is used: controls 1 gives mode 2 at
    // first, and mode 1 once mouse_used is set.
    ControlFacts scene{.scene_touch = true};
    ControlFacts scene_mouse{.scene_touch = true, .mouse_used = true};
    for (auto c : {Case{"auto, nothing", none, 0, 1}, Case{"auto, emulation", emu, 0, 2},
                   Case{"auto, pads", pads, 0, 3}, Case{"auto, both", emu_pads, 0, 4},
                   Case{"touch without touch is automatic", none, 2, 1},
                   Case{"touch without touch, pads", pads, 2, 3}, Case{"touch", emu, 2, 2},
                   Case{"mouse", emu, 1, 1}, Case{"mouse under a touch scene", scene, 1, 2},
                   Case{"mouse, scene, mouse used", scene_mouse, 1, 1},
                   Case{"pad without pads, touch", emu, 3, 2},
                   Case{"pad without anything", none, 3, 1}, Case{"pad", emu_pads, 3, 3},
                   Case{"pad-touch", emu_pads, 4, 4}, Case{"pad-touch without pads", emu, 4, 2},
                   Case{"fingers seen", {.fingers_seen = true}, 0, 2},
                   Case{"unknown value", emu_pads, 200, 4}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(control_mode(c.facts, c.controls), c.mode);
    }
}

// Nothing is logged at the touch, because a tap is known only at the lift. The press goes out in
// the lift's frame and the release one frame later, so the two never share a frame. The tap radius
// is still set along with the release and is gone a frame after it.
TEST(TouchEmu, TapReachesTheCoreAsPressAndReleaseOnTwoFrames) {
    Rig r;
    auto first = r.frame({}, {{600, 400, 0, false, false, false}});
    EXPECT_TRUE(first.empty());
    auto second = r.frame({}, {{600, 400, 2, false, false, false}});
    EXPECT_EQ(second, std::vector{button_entry(0, true)});
    EXPECT_EQ(r.layer.touch_pointer, (Vec{600, 400}));
    auto third = r.frame();
    EXPECT_EQ(third, std::vector{button_entry(0, false)});
    ASSERT_TRUE(r.host.in.tap_radius);
    EXPECT_FLOAT_EQ(*r.host.in.tap_radius, 30);  // 6 mm = 60 points = 30 picture pixels
    r.frame();
    EXPECT_FALSE(r.host.in.tap_radius);
}

// Alt counts at the touch, not during the drag. The second finger is the first one mirrored
// through (640, 480): 600 gives 680, and after the move 500 gives 780. The gap grows from 80 to
// 280 points, a factor of 3.5, while the centre stays put.
TEST(TouchEmu, AltMirrorsThroughThePictureCentreForTheWholeDrag) {
    Rig r;
    in_game(r);
    r.host.x.pinch = 1;
    r.frame({}, {{600, 480, 0, true, false, false}});   // fingers at 600 and 680
    r.frame({}, {{500, 480, 1, false, false, false}});  // Alt let go: still mirrored, 280 apart
    ASSERT_TRUE(r.layer.game_zoom);
    EXPECT_FLOAT_EQ(r.layer.game_zoom->factor, 280.f / 80);
    EXPECT_EQ(r.layer.game_zoom->centre, (Vec{640, 480}));
    r.frame({}, {{400, 480, 2, false, false, false}});
    EXPECT_EQ(r.layer.emulation, kEmulationNone);
}

TEST(TouchEmu, AltShiftAndAltCtrlFingers) {
    Rig r;
    r.host.x.menu_tap = 0;
    in_game(r);
    // Alt+Ctrl: three fingers; a quick press and release opens the menu.
    r.frame({}, {{600, 480, 0, true, false, true}});
    EXPECT_EQ(r.layer.emulation, kThreeFingers);
    // The third finger sits on the picture's centre, in window points, and not at the pointer.
    EXPECT_EQ(r.layer.emulated[2], (Vec{640, 480}));
    // The menu is reached through function key 10, pressed at the lift and released a frame later,
    // like the button of a tap.
    EXPECT_EQ(r.frame({}, {{600, 480, 2, true, false, true}}),
              std::vector{key_entry(InputKey::function(10), true)});
    EXPECT_EQ(r.frame(), std::vector{key_entry(InputKey::function(10), false)});
    // Alt+Shift: a second finger 5 mm to the right.
    r.frame({}, {{600, 480, 0, true, true, false}});
    EXPECT_EQ(r.layer.emulated[1], (Vec{650, 480}));
}

// The latch runs from off to next tap, to locked, and back to off. The second tap logs nothing
// because Shift is already down; it comes soon enough to count as a double tap and changes the
// state alone.
TEST(TouchEmu, LatchLocksOnADoubleTapAndAThirdTapReleases) {
    Rig r;
    in_game(r);
    r.frame();
    auto one = r.tap_button(1, chrome::kShift);
    EXPECT_EQ(one, std::vector{key_entry(kShift, true)});
    EXPECT_EQ(r.layer.bars.shift, chrome::kLatchNextTap);
    auto two = r.tap_button(2, chrome::kShift);
    EXPECT_TRUE(two.empty());
    EXPECT_EQ(r.layer.bars.shift, chrome::kLatchLocked);
    auto three = r.tap_button(3, chrome::kShift);
    EXPECT_EQ(three, std::vector{key_entry(kShift, false)});
    EXPECT_EQ(r.layer.bars.shift, chrome::kLatchOff);
}

TEST(TouchEmu, SlowSecondTapReleasesTheLatch) {
    Rig r;
    in_game(r);
    r.frame();
    r.tap_button(1, chrome::kCtrl);
    // Half a second of idle time puts the second tap too late for a double tap, so it lets Ctrl go
    // instead of locking it.
    r.frame({}, {}, 500);
    EXPECT_EQ(r.tap_button(2, chrome::kCtrl), std::vector{key_entry(kCtrl, false)});
}

TEST(TouchEmu, TapOnTheMapReleasesALatchHeldForTheNextTap) {
    Rig r;
    in_game(r);
    r.frame();
    r.tap_button(1, chrome::kShift);
    r.frame({{9, 640, 480, 0}});
    r.frame({{9, 640, 480, 2}});  // left down
    // Shift outlasts the whole click: the button goes up one frame after the lift, and the key
    // only in the frame after that. Letting Shift go sooner would end the modifier before the
    // click.
    EXPECT_EQ(r.frame(), std::vector{button_entry(0, false)});
    EXPECT_EQ(r.frame(), std::vector{key_entry(kShift, false)});
    EXPECT_EQ(r.layer.bars.shift, chrome::kLatchOff);
}

TEST(TouchEmu, GroupHeldSetsTheGroupAndItsReleaseDoesNotRecall) {
    Rig r;
    in_game(r);
    r.frame();
    const auto& g = r.button(chrome::kGroup, 3);
    float x = g.x + 1, y = g.y + 1;
    // One frame of 450 ms is long enough to count as a hold, so the group is set while the finger
    // is still down.
    auto held = r.frame({{1, x, y, 0}}, {}, 450);
    // Ctrl must come before the digit, since the digit alone recalls the group. The extra
    // parentheses keep the comma between the entries from splitting the macro's arguments.
    EXPECT_EQ(held, (std::vector{key_entry(kCtrl, true), key_entry(InputKey::digit(3), true)}));
    auto lifted = r.frame({{1, x, y, 2}});
    // The keys go up in the reverse order, so the digit is never down without Ctrl.
    EXPECT_EQ(lifted, (std::vector{key_entry(InputKey::digit(3), false), key_entry(kCtrl, false)}));
    EXPECT_TRUE(r.frame().empty());
    // A short tap recalls the group.
    auto recall = r.tap_button(2, chrome::kGroup, 3);
    EXPECT_EQ(recall, std::vector{key_entry(InputKey::digit(3), true)});
    EXPECT_EQ(r.frame(), std::vector{key_entry(InputKey::digit(3), false)});
}

TEST(TouchEmu, MenuPressedAndLiftedOnPauseDoesNothing) {
    Rig r;
    in_game(r);
    r.frame();
    const auto& menu = r.button(chrome::kMenu);
    const auto& pause = r.button(chrome::kPause);
    r.frame({{1, menu.x + 1, menu.y + 1, 0}});
    // The slide and the lift come in one frame, in list order. A press counts only if it ends on
    // the button where it began, so neither the menu key nor a pause request may follow.
    auto log = r.frame({{1, pause.x + 1, pause.y + 1, 1}, {1, pause.x + 1, pause.y + 1, 2}});
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(r.frame().empty());
    EXPECT_FALSE(r.layer.pause_request);
    // A tap that begins and ends on the same button does ask for the pause, which shows that the
    // slide above was what cancelled it.
    r.tap_button(2, chrome::kPause);
    EXPECT_TRUE(r.layer.pause_request);
}

TEST(TouchEmu, SmartTapBecomesARightClickOverTwoFrames) {
    Rig r;
    in_game(r);
    // The host now says that the game would take an order at the tapped place, which turns the tap
    // into a right click.
    r.host.orders = true;
    r.frame({{1, 640, 480, 0}});
    EXPECT_EQ(r.frame({{1, 640, 480, 2}}), std::vector{button_entry(1, true)});
    EXPECT_EQ(r.frame(), std::vector{button_entry(1, false)});
    ASSERT_EQ(r.host.asked.size(), 1u);
    // The question is put in picture pixels: (640, 480) at scale 2 is (320, 240), and the 6 mm
    // radius of 60 points is 30. It is asked once per tap, not once per frame.
    EXPECT_EQ(r.host.asked[0], (std::array<float, 3>{320, 240, 30}));
    // With the Pointer toggle on, the next tap is a plain click, and the toggle clears.
    r.layer.bars.pointer_mode = true;
    r.frame({{2, 640, 480, 0}});
    // orders is still true here, so the toggle alone makes this a left click.
    EXPECT_EQ(r.frame({{2, 640, 480, 2}}), std::vector{button_entry(0, true)});
    EXPECT_FALSE(r.layer.bars.pointer_mode);
}

TEST(TouchEmu, DragInMenusTurnsIntoWheelSteps) {
    Rig r;
    // Two fingers 14 mm (140 points) down.
    r.frame({{1, 500, 300, 0}, {2, 700, 300, 0}});
    std::vector<input::RawInputEvent> all;
    for (int i = 1; i <= 7; ++i) {
        auto log = r.frame({{1, 500, 300 + 20.f * i, 1}, {2, 700, 300 + 20.f * i, 1}});
        all.insert(all.end(), log.begin(), log.end());
    }
    // The total is checked, not the share of a single frame: seven moves of 20 points make 140
    // points, which must add up to two steps however the frames divide them.
    float steps = 0;
    for (const auto& e : all)
        if (auto* w = std::get_if<WheelEntry>(&e)) steps += w->steps;
    EXPECT_FLOAT_EQ(steps, 2);
}

TEST(TouchEmu, PinchAutoFollowsTheWindowsShortSide) {
    struct Case {
        const char* name;
        std::uint32_t side;
        bool zooms;
    };
    for (auto c : {Case{"80 mm: a phone", 800, true}, Case{"100 mm", 1000, false}}) {
        SCOPED_TRACE(c.name);
        Rig r;
        in_game(r);
        // At 10 points per mm, 800 points are 80 mm and 1000 are 100 mm. The fingers go from 200
        // to 400 points apart in both cases, so the window's size alone decides whether the pinch
        // zooms.
        r.m = metrics(c.side, c.side);
        r.frame({{1, 300, 400, 0}, {2, 500, 400, 0}});
        r.frame({{1, 200, 400, 1}, {2, 600, 400, 1}});
        EXPECT_EQ(r.layer.game_zoom.has_value(), c.zooms);
    }
}

TEST(TouchEmu, TapOutsideTheTextAreaOnlyHidesTheKeyboard) {
    Rig r;
    r.host.typing = true;
    // The area is in window points, from x 100 to 400 and y 100 to 150. The later touch at (200,
    // 120) lies inside it, though its picture position (100, 60) would not.
    r.host.area = Rect{100, 100, 300, 50};
    r.frame();
    EXPECT_TRUE(r.layer.bars.keyboard);
    // The keyboard goes at the touch, not at the lift. The finger is then ignored, so its lift
    // logs no click, and it is forgotten once it is up.
    r.frame({{1, 800, 800, 0}});
    EXPECT_FALSE(r.layer.bars.keyboard);
    EXPECT_TRUE(r.frame({{1, 800, 800, 2}}).empty());
    EXPECT_TRUE(r.frame().empty());
    EXPECT_TRUE(r.layer.ignored.empty());
    // A touch inside brings it back, and goes on to the game.
    r.frame({{2, 200, 120, 0}});
    EXPECT_TRUE(r.layer.bars.keyboard);
    EXPECT_EQ(r.frame({{2, 200, 120, 2}}), std::vector{button_entry(0, true)});
}

TEST(TouchEmu, NoWindowDropsTheInput) {
    Rig r;
    r.m.scale_mode = 255;
    // A whole tap arrives while the metrics are unusable. It must be dropped, not queued: once the
    // metrics are good again, two further frames log nothing.
    r.frame({{1, 600, 400, 0}, {1, 600, 400, 2}});
    r.m = metrics();
    EXPECT_TRUE(r.frame().empty());
    EXPECT_TRUE(r.frame().empty());
    EXPECT_TRUE(r.host.in.fingers.empty());
}

TEST(TouchEmu, MouseModeResetsTheLayerAndReleasesLatches) {
    Rig r;
    in_game(r);
    r.frame();
    r.tap_button(1, chrome::kAlt);
    auto generation = r.layer.overlay_generation;
    r.host.x.controls = 1;
    // Switching to the mouse lets the latched Alt go in the same frame, or the key would stay down
    // with no bar left to release it. The new finger makes no entry, and the layer itself empties
    // the finger list.
    EXPECT_EQ(r.frame({{5, 1, 1, 0}}),
              std::vector{key_entry(InputKey::of(KeyKind::LeftAlt), false)});
    EXPECT_FALSE(r.layer.touch_mode);
    EXPECT_TRUE(r.layer.activation_request);
    EXPECT_GT(r.layer.overlay_generation, generation);
    EXPECT_TRUE(r.host.in.fingers.empty());
    r.host.x.controls = 0;
    r.frame();
    EXPECT_TRUE(r.layer.touch_mode);
}

TEST(TouchEmu, FocusLossLiftsEmulatedFingersWithoutAClick) {
    Rig r;
    r.frame({}, {{600, 400, 0, false, false, false}});
    r.frame({}, {{600, 500, 1, false, false, false}});  // a left drag: left down
    // Focus goes in the middle of a drag. The layer must drop the emulated finger and bring the
    // gesture back to Idle by itself, since the real release may arrive much later, as it does
    // below, and must then start nothing.
    r.host.has_focus = false;
    auto log = r.frame();
    EXPECT_EQ(r.layer.emulation, kEmulationNone);
    EXPECT_EQ(r.layer.gestures.state(), touch::State::Idle);
    r.host.has_focus = true;
    r.frame({}, {{600, 500, 2, false, false, false}});  // a release with nothing down
    EXPECT_EQ(r.layer.emulation, kEmulationNone);
    (void)log;
}

// Idle frames must leave the number alone, while a tap that switches the Pointer toggle must raise
// it, so an unchanged number means unchanged bars.
TEST(TouchEmu, OverlayGenerationGrowsOnlyWhenTheBarsChange) {
    Rig r;
    in_game(r);
    r.frame();
    auto g = r.layer.overlay_generation;
    r.frame();
    r.frame();
    EXPECT_EQ(r.layer.overlay_generation, g);
    r.tap_button(1, chrome::kPointer);
    EXPECT_GT(r.layer.overlay_generation, g);
}

TEST(TouchEmu, HoldRingGrowsAndFades) {
    Rig r;
    EXPECT_FALSE(hold_ring(r.layer, r.m));
    // An active ring at window point (640, 480) with no time elapsed.
    r.layer.ring = {true, {640, 480}, 0};
    auto s = hold_ring(r.layer, r.m);
    ASSERT_TRUE(s);
    // Radius 4 around picture pixel (320, 240): half size 6.
    EXPECT_EQ(s->side, 13u);
    EXPECT_EQ(s->x, 314);
    EXPECT_EQ(s->y, 234);
    auto alpha = [&](std::uint32_t i, std::uint32_t j) {
        return s->rgba[(j * s->side + i) * 4 + 3];
    };
    EXPECT_EQ(alpha(6, 6), 0);  // the centre is clear
    EXPECT_GT(alpha(6 + 4, 6), 100);
    // Red of the pixel at column 10, row 6, which lies on the ring 4 pixels right of the centre.
    EXPECT_EQ(s->rgba[((6 * 13) + 10) * 4], 255);
    r.layer.ring.elapsed = 200;
    s = hold_ring(r.layer, r.m);
    EXPECT_EQ(s->side, 2u * 19 + 1);
    EXPECT_FALSE(hold_ring(r.layer, std::nullopt));
    // The ring ends after 400 ms of frames.
    r.frame({}, {}, 250);
    EXPECT_FALSE(r.layer.ring.active);
}

TEST(TouchEmu, BrokenDensitiesAreClamped) {
    for (float density : {0.f, -2.f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(density);
        Rig r;
        r.m.density = density;
        r.m.touch_density = std::numeric_limits<float>::quiet_NaN();
        r.frame({{1, 5, 5, 0}, {2, 50, 5, 0}});
        for (int i = 1; i < 4; ++i) {
            for (const auto& e : r.frame({{1, 5, 5.f + 40 * i, 1}, {2, 50, 5.f + 40 * i, 1}}))
                if (auto* w = std::get_if<WheelEntry>(&e)) {
                    EXPECT_TRUE(std::isfinite(w->steps));
                }
        }
        // A NaN carried over in the remainder would spoil later sums too, so it is checked as well
        // as the steps.
        EXPECT_TRUE(std::isfinite(r.layer.wheel_remainder));
        EXPECT_FALSE(hold_ring(r.layer, r.m));
    }
}

TEST(TouchEmu, OverlayOnlyWhileTheBarsShow) {
    Rig r;
    r.frame();
    auto picture = overlay(r.layer, r.m);
    ASSERT_TRUE(picture);
    // The overlay covers the whole window, not just the bars, at four bytes per pixel.
    EXPECT_EQ(picture->size(), 1280u * 960u * 4u);
    r.m.picture_w = 800;  // a wide picture hides the bars
    // The frame is needed for the layer to take in the new picture width and set bars_hidden.
    r.frame();
    EXPECT_TRUE(r.layer.bars_hidden);
    EXPECT_FALSE(overlay(r.layer, r.m));
}

}  // namespace
}  // namespace kh::touchemu

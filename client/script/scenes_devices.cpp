/*
 * Builds the step lists that play key-binding, wide-screen, touch, pad, first-run and music
 * scenes. Each public builder starts a StepList, often from a shared opening that waits for the
 * map or the main menu, chains input, waits and shots onto it, and hands the steps over with
 * take(). The order of the calls is the order of the steps, so a shot stands after the input and
 * the wait it depends on. Positions are mostly fixed numbers that must match the screen layout,
 * but the first-run scene computes its targets from the screen's own hit areas.
 */
#include "client/script/scenes_devices.h"

#include <algorithm>

#include "base/result.h"
#include "client/host/folders.h"
#include "client/script/step_list.h"

namespace kh::script {

namespace {

using core::Screen;
using keys::f;
using keys::kDown;
using keys::kEscape;
using keys::kLeftCtrl;
using keys::kReturn;
using keys::letter;

// The touch and pad scenes that start on the map leave the pointer where it is.
StepList game_shown() {
    StepList s;
    s.until(Screen::Game).wait(5);
    return s;
}

// The pad is added before the wait for the map, so it is already there when the game screen
// appears.
StepList pad_in_game() {
    StepList s;
    s.pad_added().until(Screen::Game).wait(5);
    return s;
}

StepList pad_on_menu() {
    StepList s;
    s.pad_added().until(Screen::MainMenu).wait(25).shot("menu");
    return s;
}

// Presses that go down and up in one frame.
StepList& tick(StepList& s, input::InputKey key) { return s.key_down(key).key_up(key); }

// The casts come before the halving, so fractions survive: an area at x 100 with width 25 has its
// centre at 112.5.
input::PointerPos centre(const firstrun::HitArea& a) {
    return {static_cast<float>(a.x) + static_cast<float>(a.width) / 2,
            static_cast<float>(a.y) + static_cast<float>(a.height) / 2};
}

// The demonstration list's screen as start-up opens it for the scene.
std::vector<firstrun::HitArea> demo_screen_areas() {
    // The sources are looked up while the step list is being built, so the targets fit the screen
    // as long as the same sources are found when the steps run.
    return firstrun::hit_areas(
        firstrun::preset_state(nullptr, firstrun::found_sources(host::game_folder_candidates())));
}

}  // namespace

FirstRunTargets firstrun_targets(const std::vector<firstrun::HitArea>& areas) {
    using firstrun::ItemKind;
    const auto installer = std::ranges::find_if(
        areas, [](const auto& a) { return a.item.kind == ItemKind::ChooseInstaller; });
    // The installer is matched by its kind alone, but a location has to match kind and index, here
    // 0, because several sources can be listed.
    const auto first = std::ranges::find_if(areas, [](const auto& a) {
        return a.item == firstrun::FirstRunItem{ItemKind::Source, 0};
    });
    // Both iterators are dereferenced in the next statement, so the check has to come first. An
    // empty list of areas stops here as well.
    KH_VERIFY_THAT(installer != areas.end() && first != areas.end(), "the demo screen lists it");
    return {centre(*installer), centre(*first)};
}

std::vector<SceneStep> extras_keys_steps() {
    StepList s = in_game();
    s.click(511, 248).wait(2).press(letter('J')).wait(2).shot("move-mode");
    s.click(330, 300).wait(3).shot("moved");
    s.add(press_ctrl(letter('P'))).wait(3).shot("old-pause-key");
    s.add(press_ctrl(letter('U'))).wait(3).shot("paused");
    // Ctrl+U is sent a second time before Ctrl+I, to undo the pause of the shot before.
    s.add(press_ctrl(letter('U'))).add(press_ctrl(letter('I'))).wait(3).shot("idle-key");
    return s.take();
}

std::vector<SceneStep> widescreen_steps() {
    StepList s = in_game();
    // The box is shot while the button is still held; the release follows afterwards. Its end at x
    // 780 and the scroll point at x 863 lie beyond 639, the right edge in the campaign scene, so
    // these steps need a wider picture.
    s.shot("start").pointer(260, 225).left_down().wait(1).pointer(780, 360).wait(1).shot("box");
    s.left_up().wait(3).shot("selected").pointer(863, 240).wait(40).shot("scrolled");
    s.pointer(500, 240).wait(2).press(f(10)).wait(4).pointer(432, 200).wait(2).shot("menu");
    return s.take();
}

std::vector<SceneStep> widescreen_16x10_steps() {
    StepList s = in_game();
    // The drag spans 540 by 410 pixels and again ends beyond x 639. The button is released at the
    // end so that the scene does not finish in the middle of a drag.
    s.shot("start").pointer(200, 30).left_down().wait(1).pointer(740, 440).wait(1).shot("box");
    s.left_up().wait(2);
    return s.take();
}

std::vector<SceneStep> touch_select_steps() {
    StepList s = game_shown();
    s.shot("game").tap(444, 318).wait(4).shot("tapped").tap(300, 200).wait(4);
    s.shot("tapped-ground");
    return s.take();
}

std::vector<SceneStep> touch_order_steps() {
    StepList s = game_shown();
    s.tap(416, 318).wait(4).shot("selected");
    // The finger rests on one point for 10 + 26 + 10 = 46 in waits, with shots at 10 and 36, and
    // lifts where it went down, so this is a hold and not a drag.
    s.began(520, 400).wait(10).shot("held").wait(26).shot("pulse").wait(10).ended(520, 400);
    // The last shot waits for game cycle 120 instead of a fixed delay, which ties the unit's
    // progress to game time.
    s.wait(3).shot("ordered").until_cycle(120).shot("moved");
    return s.take();
}

std::vector<SceneStep> touch_drag_steps() {
    StepList s = game_shown();
    // The finger rests for 20 before its first move. That pause sets this gesture apart from the
    // swipe, which starts moving after 2 and pans.
    s.began(340, 250).wait(20).shot("armed");
    s.moved(370, 280).wait(2).moved(440, 340).wait(2).moved(500, 400).wait(2).shot("box");
    s.ended(500, 400).wait(4).shot("boxed");
    return s.take();
}

std::vector<SceneStep> touch_pinch_steps() {
    StepList s = game_shown();
    // The last argument tells the fingers apart: 2 is the second one, and leaving it out means the
    // first.
    s.shot("game").began(396, 318).began(436, 318, 2).wait(2);
    float left = 396;
    float right = 436;
    for (int i = 0; i < 6; ++i) {
        // Six rounds of 20 on both sides take the fingers from 396 and 436 to 276 and 556, so the
        // gap grows from 40 to 280 around the fixed middle 416.
        left -= 20;
        right += 20;
        s.moved(left, 318).moved(right, 318, 2).wait(2);
    }
    s.shot("zoomed-in").ended(left, 318).ended(right, 318, 2).wait(3);
    // Both fingers were lifted, so this is a new gesture. It starts where the last one ended, and
    // ten rounds of 12 bring the fingers back to 396 and 436.
    s.began(left, 318).began(right, 318, 2).wait(2);
    for (int i = 0; i < 10; ++i) {
        left += 12;
        right -= 12;
        s.moved(left, 318).moved(right, 318, 2).wait(2);
    }
    s.shot("zoomed-out").ended(left, 318).ended(right, 318, 2).wait(3).shot("done");
    return s.take();
}

std::vector<SceneStep> touch_pan_steps() {
    StepList s = game_shown();
    float x = 300;
    float y = 300;
    s.shot("game").began(x, y).began(x + 60, y, 2).wait(2);
    for (int i = 0; i < 8; ++i) {
        // Both fingers move by the same amount and stay 60 apart, so the gesture pans without a
        // pinch. Eight rounds take the first finger from (300, 300) to (188, 244).
        x -= 14;
        y -= 7;
        s.moved(x, y).moved(x + 60, y, 2).wait(2);
    }
    s.shot("panning").ended(x, y).ended(x + 60, y, 2).wait(3).shot("panned");
    return s.take();
}

std::vector<SceneStep> touch_swipe_steps() {
    StepList s = game_shown();
    float x = 400;
    float y = 300;
    s.shot("game").began(x, y).wait(2);
    for (int i = 0; i < 6; ++i) {
        // Six quick moves take the finger from (400, 300) to (328, 264).
        x -= 12;
        y -= 6;
        s.moved(x, y).wait(1);
    }
    // The finger lifts while still in motion, so the view glides on. The shots at 2 and 62 after
    // the lift catch the glide and its end.
    s.shot("panning").ended(x, y).wait(2).shot("gliding").wait(60).shot("stopped");
    return s.take();
}

std::vector<SceneStep> touch_help_steps() {
    StepList s;
    s.touch_device().until(Screen::Game).wait(10).shot("help");
    // tick appends to s itself and returns it, so the chain goes on in the same list.
    tick(s, kReturn).wait(5).shot("help-2");
    tick(s, kReturn).wait(5).shot("closed");
    tick(s, f(1)).wait(5).shot("help-menu");
    tick(s, kEscape).wait(5);
    return s.take();
}

std::vector<SceneStep> touch_help_menu_steps() {
    StepList s;
    s.touch_device().until(Screen::MainMenu).wait(25).shot("menu");
    s.tap(560, 406).wait(3).shot("page").tap(521, 436).wait(3).shot("page-2");
    // The same point is tapped as for the second page: on the last page that tap closes the help.
    s.tap(521, 436).wait(3).shot("closed");
    return s.take();
}

std::vector<SceneStep> touch_menu_steps() {
    StepList s = game_shown();
    // No wait stands between the three touches, nor between the three lifts below, so they count
    // as one three-finger tap.
    s.began(250, 240).began(320, 240, 2).began(390, 240, 3).wait(3);
    s.ended(250, 240).ended(320, 240, 2).ended(390, 240, 3).wait(4).shot("menu");
    return s.take();
}

std::vector<SceneStep> pad_only_steps() {
    StepList s = pad_in_game();
    // A push of the stick lasts until stick(0, 0) centres it, so the wait in between sets how far
    // the aim travels.
    s.shot("game").stick(1, 0).wait(10).stick(0, 0).stick(0, 1).wait(7).stick(0, 0).wait(1);
    s.shot("aimed").pad_press(pad::kSouth).wait(4).shot("selected");
    s.stick(1, 0).wait(8).stick(0, 0).pad_press(pad::kEast).wait(3).shot("ordered");
    s.pad_press(pad::kWest).wait(2).shot("panel");
    s.pad_press(pad::kDpadRight).wait(2).shot("panel-step");
    s.pad_press(pad::kEast).wait(2).shot("panel-back");
    s.pad_press(pad::kNorth).wait(2).shot("minimap");
    s.pad_press(pad::kNorth).wait(2).shot("minimap-back");
    // Up on the pad with the right shoulder held stores the group. After the scroll, the same
    // button without the shoulder recalls it.
    s.pad_down(pad::kRightShoulder).wait(1).pad_press(pad::kDpadUp).pad_up(pad::kRightShoulder);
    s.wait(2).pad_axis(pad::kRightStickX, 1).wait(40).pad_axis(pad::kRightStickX, 0).wait(2);
    s.shot("scrolled").pad_press(pad::kDpadUp).wait(3).shot("group-recalled");
    s.pad_press(pad::kStart).wait(5).shot("menu").pad_press(pad::kStart).wait(5);
    s.shot("menu-closed");
    s.pad_press(pad::kBack).wait(3).shot("paused").pad_press(pad::kBack).wait(3).shot("resumed");
    return s.take();
}

std::vector<SceneStep> pad_mixed_steps() {
    StepList s = pad_in_game();
    s.click(430, 318).wait(4).shot("mouse-selected");
    s.stick(1, 0).wait(8).stick(0, 0).wait(1).shot("pad-moved");
    s.pad_press(pad::kEast).wait(3).shot("pad-ordered");
    s.pointer(300, 200).wait(2).shot("mouse-back");
    // The shoulder goes down before the mouse click and up after it, so the click counts as one
    // made with Shift held.
    s.pad_down(pad::kLeftShoulder).wait(1).click(512, 250).pad_up(pad::kLeftShoulder).wait(4);
    s.shot("shift-click").tap(444, 318).wait(4).shot("finger");
    s.stick(0, -1).wait(6).stick(0, 0).wait(1).shot("pad-after-finger");
    return s.take();
}

std::vector<SceneStep> pad_menu_steps() {
    StepList s = pad_on_menu();
    s.pad_press(pad::kDpadUp).wait(2).shot("aimed").pad_press(pad::kSouth).wait(30);
    s.shot("settings");
    // Five steps to the right lead from the page the settings open on to the controller page.
    for (int i = 0; i < 5; ++i) s.pad_press(pad::kDpadRight);
    s.wait(5).shot("controller").pad_press(pad::kBack).wait(30).shot("left");
    return s.take();
}

std::vector<SceneStep> pad_focus_steps() {
    StepList s = pad_on_menu();
    s.press(kDown).wait(2).shot("keyboard-down");
    s.pad_press(pad::kDpadDown).wait(2).shot("pad-down");
    // Down and up cancel out, so the focus stays on the third entry.
    s.pad_press(pad::kDpadDown).pad_press(pad::kDpadUp).wait(2).shot("pad-down-up");
    // The focus starts on the first entry, so the moves above leave it on the third; one
    // more up reaches Multiplayer, which Start opens.
    s.pad_press(pad::kDpadUp).pad_press(pad::kStart).until(Screen::Multiplayer).wait(3);
    s.shot("multiplayer");
    s.press(kDown).wait(2).shot("mp-keyboard-down");
    s.pad_press(pad::kDpadDown).wait(2).shot("mp-pad-down");
    s.pad_press(pad::kSouth).wait(3).shot("mp-confirm");
    s.pad_press(pad::kEast).wait(3).shot("mp-back");
    return s.take();
}

std::vector<SceneStep> firstrun_steps() {
    // The targets come first because building them can stop the program when the screen lacks
    // either area.
    const FirstRunTargets to = firstrun_targets(demo_screen_areas());
    StepList s;
    s.pointer(0, 0).wait(2).shot("list");
    s.press(kDown).wait(1).shot("second-selected");
    s.pointer(to.installer.x, to.installer.y).wait(1).shot("hover-installer");
    s.drop("/downloads/bad-folder").wait(2).shot("error");
    // The error has to be closed before the click below, whose position was worked out for the
    // list.
    s.press(kReturn).wait(2).shot("back-to-list");
    s.click(to.first_location.x, to.first_location.y).wait(2).shot("imported");
    return s.take();
}

std::vector<SceneStep> music_quit_steps() {
    StepList s;
    s.pointer(320, 240).add(menu_to_mission(300)).shot("first-game");
    // Return confirms the quit that Ctrl+Q asks for. The arguments 300 and 264 match the heights
    // of the human and orc entries clicked in music_back_steps, so the two games are of different
    // sides.
    s.add(press_ctrl_slow(letter('Q'))).press(kReturn).add(menu_to_mission(264));
    s.shot("second-game");
    return s.take();
}

std::vector<SceneStep> music_back_steps() {
    StepList s;
    s.pointer(320, 240).until(Screen::MainMenu).wait(25).add(menu_to_new_campaign());
    // Escape goes back one screen at a time, so the main menu takes two presses, with a wait for
    // the screen in between.
    s.press(kEscape).until(Screen::SinglePlayer).wait(3);
    s.press(kEscape).until(Screen::MainMenu).wait(25).add(menu_to_new_campaign());
    // the orc mission, its act and briefing escaped
    s.click(320, 264).until(Screen::Act).wait(40).press(kEscape).until(Screen::Briefing);
    // Escape does not leave the briefing; the Return that follows starts the game.
    s.wait(10).press(kEscape).wait(30).shot("briefing-escape");
    s.press(kReturn).until(Screen::Game).wait(60).shot("orc-game");
    // restarted, then ended through the game menu
    s.add(press_ctrl_slow(letter('R'))).press(kReturn).until(Screen::Briefing).wait(10);
    s.press(kReturn).until(Screen::Game).wait(60).shot("restarted");
    quit_through_menu(s).wait(3).press(kReturn).until(Screen::MainMenu).wait(25);
    // the human campaign with left Ctrl held: straight into the game
    s.add(menu_to_new_campaign()).pointer(320, 300).wait(1).key_down(kLeftCtrl).wait(1);
    // Ctrl is released after the game screen is reached, so it is still held when the click is
    // handled and the act and briefing are skipped.
    s.click(320, 300).until(Screen::Game).key_up(kLeftCtrl).wait(60).shot("human-game");
    return s.take();
}

}  // namespace kh::script

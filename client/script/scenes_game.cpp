/*
 * Builds the step lists that walk through the program's screens, the multiplayer screens and
 * lobby, and play in the first mission. The builders chain input, waits and shots onto a StepList
 * and return its steps with take(). Scenes that change screens wait for the new screen before they
 * send it input, since a key sent too early would reach the old one. Helpers such as to_the_trees
 * append to the caller's list, while into_lobby returns a fresh list to go on from. Clicks use
 * fixed positions, so a change of layout or of the mission's start breaks them.
 */
#include "client/script/scenes_game.h"

#include "client/script/step_list.h"
#include "sim/cheats.h"

namespace kh::script {

namespace {

using core::Screen;
using keys::f;
using keys::kBackspace;
using keys::kEscape;
using keys::kLeftShift;
using keys::kReturn;
using keys::kSpace;
using keys::kTab;
using keys::letter;

// The cheat that switches on the choice of a mission by name: the table's first.
constexpr std::size_t kMissionChoiceCheat = 1;

// From the main menu into the lobby of a direct connection, its wait included.
StepList into_lobby() {
    StepList s;
    s.pointer(320, 240).until(Screen::MainMenu).wait(25).press(letter('M'));
    // The same way as in multi_steps: E opens the connection methods, and the click at y 224 picks
    // the direct connection.
    s.until(Screen::Multiplayer).wait(3).press(letter('E')).wait(3).click(100, 224);
    s.press(kReturn).wait(3).press(letter('C')).wait(3).press(kReturn).wait(6);
    return s;
}

// The peasant of the first mission, sent to the trees.
StepList& to_the_trees(StepList& s) { return s.click(416, 318).wait(3).right_click(565, 85); }

}  // namespace

std::vector<SceneStep> extras_zoom_steps() {
    StepList s;
    s.pointer(500, 250).until(Screen::Game).wait(30).shot("normal");
    s.wheel(1).wait(3).shot("in-2x").wheel(1).wait(3).shot("in-4x");
    // The zoom runs 1x, 2x, 4x, and this third notch shows that it stops at 4x.
    s.wheel(1).wait(3).shot("in-4x-again");
    s.pointer(90, 90).wait(1).wheel(1).wait(3).shot("over-the-minimap");
    // The pointer goes back over the map before zooming out. Three notches then give 2x, 1x and 1x
    // again, the lower limit.
    s.pointer(500, 250).wait(1).wheel(-1).wait(3).shot("out-2x");
    s.wheel(-1).wait(3).shot("out-1x").wheel(-1).wait(3).shot("out-1x-again");
    return s.take();
}

std::vector<SceneStep> multi_steps() {
    StepList s;
    s.pointer(320, 240).until(Screen::MainMenu).wait(25).shot("menu");
    s.press(letter('M')).until(Screen::Multiplayer).wait(3).shot("choice");
    s.press(letter('E')).wait(3).shot("methods").click(100, 206).wait(2).shot("battle");
    s.click(100, 224).press(kReturn).wait(3).shot("direct");
    s.click(130, 376).wait(2).shot("mode-list").click(130, 410).click(200, 342);
    // The typed answer is left with Escape, not confirmed with Return, before the local method is
    // picked.
    s.type("192.168.0.7").wait(2).shot("answer").press(kEscape);
    s.click(100, 242).wait(2).shot("local").press(letter('C')).wait(3).shot("name");
    // Nine presses clear a name of up to nine characters; a longer one would keep its start in
    // front of the new text.
    for (int i = 0; i < 9; ++i) s.press(kBackspace);
    s.type("Fen").wait(2).shot("name-typed").press(kReturn).wait(3).shot("games");
    // Back to the main menu, so that the second round can enter the classic screens with C from a
    // fresh multiplayer screen.
    s.press(letter('D')).until(Screen::MainMenu).wait(25);
    s.press(letter('M')).until(Screen::Multiplayer).wait(3);
    s.press(letter('C')).wait(3).shot("classic-name").press(kReturn).wait(3);
    s.shot("classic-methods").press(kEscape).until(Screen::MainMenu).wait(25).shot("menu-end");
    return s.take();
}

std::vector<SceneStep> lobby_steps() {
    StepList s = into_lobby();
    s.shot("lobby").click(100, 92).wait(3).shot("row-list").press(kEscape);
    s.click(300, 56).wait(2).type("hello").wait(2).shot("chat-typed");
    // Escape leaves the chat entry first; otherwise the S would be typed into it instead of
    // starting the game.
    s.press(kReturn).wait(3).shot("chat-sent").press(kEscape).press(letter('S')).wait(3);
    s.shot("alone");
    return s.take();
}

std::vector<SceneStep> lobby_extras_steps() {
    StepList s = into_lobby();
    // The first click opens the list and the second, 43 pixels higher, picks an entry from it.
    s.shot("box").click(480, 336).wait(3).shot("list").click(480, 293).wait(3).shot("picked");
    s.press(kEscape).click(490, 246).wait(3).shot("observers");
    s.click(490, 312).wait(3).shot("two-places");
    return s.take();
}

std::vector<SceneStep> build_steps() {
    StepList s = in_game();
    s.click(416, 318).wait(3).shot("peasant");
    s.press(letter('B')).wait(3).shot("build-basic");
    // F picks the building, which then follows the pointer. The next shot moves it over a bad
    // place without clicking, so the order is still open for the click back at (330, 300).
    s.press(letter('F')).wait(2).pointer(330, 300).wait(3).shot("placing");
    s.pointer(250, 120).wait(3).shot("placing-bad");
    s.click(330, 300).wait(3).shot("placed");
    s.wait(120).shot("building");
    // the chat line
    s.press(kReturn).wait(2).type("abc").wait(1).press(kBackspace).wait(2).shot("chat-edited");
    // Escape drops the edited text unsent and closes the chat line, so the wheel steps below act
    // on the map.
    s.press(kEscape).wait(2).shot("chat-closed");
    // One notch in and one out cancel, which leaves the zoom as it was for the later shots.
    s.wheel(1).wait(1).wheel(-1).wait(2).shot("wheel-on-map");
    // two saves, the load dialog
    s.press(f(11)).wait(3).type("two").wait(1).press(kReturn).wait(3);
    // The wait after f(11) gives the dialog time to open before the name is typed. The second save
    // gives the load list more than one entry.
    s.press(f(11)).wait(3).type("three").wait(1).press(kReturn).wait(3);
    s.press(f(12)).wait(3).shot("load-list");
    s.wheel(-1).wait(2).shot("load-wheel-down");
    s.wheel(1).wait(2).shot("load-wheel-up");
    s.press(kEscape).wait(3).shot("load-closed");
    return s.take();
}

std::vector<SceneStep> carry_steps() {
    StepList s = in_game();
    // Cycle 1400 leaves game time for the walk, the chopping and the start of the way back.
    to_the_trees(s).until_cycle(1400).shot("carrying-lumber");
    // The marker is shot at 3, 13 and 27 after the order, then the walk at 47. Changing one wait
    // shifts the later shots too.
    s.right_click(470, 330).wait(3).shot("marker-grows").wait(10).shot("marker-holds");
    s.wait(14).shot("marker-shrinks").wait(20).shot("carrying-walk");
    // After M the order waits for a target, so a left click on the minimap gives it, where the map
    // above took a right click.
    s.press(letter('M')).wait(2).pointer(90, 60).wait(2).shot("minimap-target");
    s.click(90, 60).wait(8).shot("minimap-target-marker");
    return s.take();
}

std::vector<SceneStep> flow_steps() {
    StepList s;
    // the videos, the title, the menus
    s.pointer(320, 240).until(Screen::Video).wait(60).shot("logo");
    // One Escape skips one video: this one ends the logo, the next one the intro.
    s.press(kEscape).wait(5).shot("intro-start").wait(120).shot("intro");
    s.press(kEscape).until(Screen::Title).wait(30).shot("title");
    s.press(kSpace).until(Screen::MainMenu).wait(25);
    s.press(letter('S')).until(Screen::SinglePlayer).wait(3).shot("single-player");
    s.press(letter('N')).until(Screen::NewCampaign).wait(2).shot("campaigns");
    s.press(kEscape).until(Screen::SinglePlayer).wait(3).shot("single-player-back");
    s.press(kEscape).until(Screen::MainMenu).wait(25).shot("menu-again");
    s.press(letter('M')).until(Screen::Multiplayer).wait(3).shot("multi-open");
    s.press(kEscape).until(Screen::MainMenu).wait(25);
    // the menu's focus
    s.press(kTab).wait(2).shot("menu-tab");
    // Shift stays down around both presses, so the focus moves back twice.
    s.key_down(kLeftShift).press(kTab).wait(1).press(kTab).key_up(kLeftShift).wait(2);
    s.shot("menu-shift-tab");
    // One Tab forward, two back and this one forward return the focus to where it began.
    s.press(kTab).wait(2);
    // the expansion's campaign
    s.add(menu_to_new_campaign());
    s.pointer(320, 434).wait(1).click(320, 398).until(Screen::Video).wait(60).shot("bdp-intro");
    s.press(kEscape).until(Screen::Act).wait(40).shot("act");
    s.press(kSpace).until(Screen::Briefing).wait(10).shot("briefing");
    s.press(kReturn).until(Screen::Game).pointer(400, 240).wait(30).shot("game");
    // the game menu, chat, restart
    s.press(kEscape).wait(3).shot("escape-unused");
    s.press(f(10)).wait(3).shot("game-menu");
    s.press(kEscape).wait(3).shot("menu-closed");
    s.add(send_chat("vantiro")).wait(5);
    // Ctrl+R just asks; the Return below confirms the restart.
    s.add(press_ctrl_slow(letter('R'))).shot("restart-confirm");
    s.press(kReturn).wait(10).shot("restart-fading").wait(50).shot("restarted");
    // The restarted mission begins at its briefing.
    s.press(kReturn).until(Screen::Game).wait(30);
    // a mission chosen by name, which begins at its briefing
    s.add(send_chat(cheats::nth_phrase(kMissionChoiceCheat))).add(send_chat("human2"));
    // The first chat line switches on the choice by name, so it has to be sent before the one that
    // names the mission.
    s.until(Screen::Briefing).wait(30).shot("chosen-mission");
    s.press(kReturn).until(Screen::Game).wait(30);
    // surrender and defeat; the lost mission is played again after its score and briefing
    s.press(f(10)).press(letter('E')).wait(3).shot("end-menu");
    s.pointer(320, 226).wait(1).click(320, 226).wait(3).shot("surrender-confirm");
    s.press(kReturn).game_over().wait(5).shot("defeat");
    // The first Space finishes the counting of the score, the second leaves the screen.
    s.press(kReturn).until(Screen::Score).wait(20).press(kSpace).wait(3).press(kSpace);
    s.until(Screen::Briefing).wait(10).press(kReturn).until(Screen::Game).wait(60).shot("replay");
    // quit to the menu
    quit_through_menu(s)
        .wait(3)
        .shot("quit-confirm")
        .press(kReturn)
        .until(Screen::MainMenu)
        .wait(25)
        .shot("menu-end");
    return s.take();
}

std::vector<SceneStep> extras_steps() {
    StepList s = in_game();
    s.shot("bars-always").until_cycle(200).shot("clock");
    // The same action twice, once through its button on the screen and once through its key.
    s.click(564, 8).wait(3).shot("idle-button").press(f(6)).wait(3).shot("idle-key");
    to_the_trees(s).until_cycle(500).shot("apm");
    return s.take();
}

std::vector<SceneStep> extras_bars_steps() {
    StepList s = in_game();
    // The pointer hovers without a click, so the bar comes from hovering and not from a selection.
    s.shot("none").pointer(416, 318).wait(3).shot("hovered").pointer(300, 200).wait(3);
    s.shot("away");
    return s.take();
}

std::vector<SceneStep> extras_groups_steps() {
    StepList s = in_game();
    s.shot("none").click(511, 248).wait(2).add(press_ctrl_digit(1));
    s.click(416, 318).wait(2).add(press_ctrl_digit(2));
    // The box from (260, 225) to (540, 340) takes in both units stored before, at (511, 248) and
    // (416, 318), so group 5 overlaps groups 1 and 2.
    s.pointer(260, 225).left_down().wait(1).pointer(540, 340).wait(1).left_up().wait(2);
    // The click on open ground comes before the shot, so the later recall through the bar shows a
    // change of selection.
    s.add(press_ctrl_digit(5)).click(300, 400).wait(3).shot("bar");
    s.click(250, 27).wait(3).shot("recalled");
    return s.take();
}

std::vector<SceneStep> extras_attack_steps() {
    StepList s = in_game();
    s.click(511, 248).wait(2).shot("selected").right_click(330, 300).wait(3).shot("attack-move");
    // The same kind of right click goes to the worker, to show that it gets a plain move where the
    // unit above gets an attack move.
    s.click(416, 318).wait(2).right_click(330, 250).wait(3).shot("worker-moves");
    return s.take();
}

std::vector<SceneStep> extras_sim_steps() {
    StepList s = in_game();
    s.click(395, 435).wait(2).shot("selected").right_click(330, 330).wait(3).shot("rally");
    // Four clicks on one button queue four units, with a wait after each so that they count
    // separately.
    for (int i = 0; i < 4; ++i) s.click(33, 358).wait(2);
    s.wait(3).shot("queued");
    return s.take();
}

}  // namespace kh::script

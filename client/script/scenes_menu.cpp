#include "client/script/scenes_menu.h"

#include "client/script/step_list.h"
#include "sim/cheats.h"

namespace kh::script {

namespace {

using core::Screen;
using keys::f;
using keys::kDown;
using keys::kEscape;
using keys::kLeftCtrl;
using keys::kPrintScreen;
using keys::kReturn;
using keys::kSpace;
using keys::kTab;
using keys::letter;

// The chat cheats these scenes send, by their number in the game's table.
constexpr std::size_t kWinCheat = 13;
constexpr std::size_t kLoseCheat = 14;
constexpr std::size_t kEndCampaignCheat = 15;

// Ctrl+key as the quit and binding steps write it: Ctrl held around a press.
StepList& ctrl_press(StepList& s, input::InputKey key) {
    return s.key_down(kLeftCtrl).wait(1).press(key).key_up(kLeftCtrl);
}

}  // namespace

std::vector<SceneStep> campaign_steps() {
    StepList s;
    // title
    s.pointer(320, 240).until(Screen::Title).wait(2).shot("title-fade").wait(60).shot("title");
    // to the main menu
    s.press(kSpace).until(Screen::MainMenu).wait(6).shot("menu-fade").wait(20);
    s.pointer(320, 254).wait(2).shot("menu-hover");
    // to single player, to the new campaign
    s.click(320, 254).until(Screen::SinglePlayer).wait(3).shot("single-player");
    s.click(320, 254).until(Screen::NewCampaign).wait(2).pointer(320, 300).wait(1);
    s.shot("campaigns");
    // act, briefing
    s.click(320, 300).until(Screen::Act).wait(20).shot("act-text").wait(100).shot("act-picture");
    s.press(kSpace).until(Screen::Briefing).wait(10).shot("briefing").wait(240);
    s.shot("briefing-later");
    // the game starts
    s.press(kReturn).until(Screen::Game).pointer(400, 240).wait(1).shot("game-first");
    s.wait(15).shot("game-fade").wait(60).shot("game");
    // drag-selection, order
    s.pointer(190, 30).left_down().wait(2).pointer(400, 200).wait(2).shot("drag");
    s.pointer(620, 460).wait(2).left_up().wait(2).shot("selected");
    s.right_click(420, 120).wait(3).shot("commanded").wait(60).shot("moving");
    // scrolling by key and at the edge, the minimap
    s.key_down(kDown).wait(30).key_up(kDown).wait(2).shot("scrolled-keys");
    s.pointer(639, 240).wait(40).shot("scrolled-edge");
    s.pointer(400, 240).click(60, 70).wait(3).shot("minimap-click");
    // game time, the game menu
    s.until_cycle(300).shot("cycle-300");
    s.press(f(10)).wait(3).shot("game-menu").press(f(5)).wait(3).shot("options");
    s.press(kEscape).wait(3).shot("back-to-menu").press(kEscape).wait(3).shot("menu-closed");
    // save
    s.wait(30).press(f(11)).wait(3).shot("save-dialog").wheel(-1).wait(1).type("snap").wait(2);
    s.shot("save-typed").press(kReturn).wait(3).shot("saved").wait(30).shot("end");
    return s.take();
}

std::vector<SceneStep> outcome_steps() {
    const std::string_view win = cheats::nth_phrase(kWinCheat);
    StepList s;
    s.pointer(400, 240).until(Screen::Game).wait(5).shot("game");
    // the win cheat, typed in two pieces
    s.press(kReturn).wait(2).type(win.substr(0, 9)).wait(2).shot("chat-typing");
    s.type(win.substr(9)).wait(1).press(kReturn);
    // the victory dialog
    s.game_over().wait(5).shot("victory").click(320, 229).wait(3).shot("victory-save");
    s.press(kEscape).wait(3).shot("victory-again");
    // score, the next mission
    s.press(kReturn).until(Screen::Score).wait(20).shot("score-counting");
    s.press(kSpace).wait(3).shot("score-end").press(kSpace);
    s.until(Screen::Briefing).wait(10).shot("briefing-next");
    s.press(kReturn).until(Screen::Game).wait(30).shot("game-next");
    // the lose cheat, the defeat score
    s.add(send_chat(cheats::nth_phrase(kLoseCheat))).game_over().wait(5).shot("defeat");
    s.press(kReturn).until(Screen::Score).wait(20).shot("score-defeat");
    s.press(kSpace).wait(3).press(kSpace).until(Screen::Briefing).wait(10);
    s.shot("briefing-replay");
    return s.take();
}

std::vector<SceneStep> ending_steps() {
    StepList s;
    s.pointer(400, 240).until(Screen::Game).wait(5);
    s.add(send_chat(cheats::nth_phrase(kEndCampaignCheat)));
    // skip the video, the finale
    s.until(Screen::Video).wait(1).press(kEscape).until(Screen::Finale).wait(30).shot("finale");
    s.wait(300).shot("finale-later");
    // credits
    s.press(kSpace).until(Screen::Credits).wait(3).shot("credits-fade").wait(300);
    s.shot("credits").press(kSpace).wait(3).shot("credits-closing");
    // the empty load dialog, back to the menu
    s.until(Screen::MainMenu).wait(20).shot("menu").press(letter('S'));
    s.until(Screen::SinglePlayer).wait(3).press(letter('L')).wait(3).shot("load-empty");
    s.press(kEscape).wait(3).shot("load-closed").press(kEscape).until(Screen::MainMenu).wait(3);
    // credits from the menu
    s.press(letter('C')).until(Screen::Credits).wait(3).shot("show-credits-fade").wait(60);
    s.shot("show-credits").press(kSpace).until(Screen::MainMenu).wait(20);
    s.shot("menu-after-credits");
    return s.take();
}

std::vector<SceneStep> load_steps() {
    StepList s;
    s.pointer(400, 240).until(Screen::Game).until_cycle(100).shot("before-save");
    // save, load in the game
    s.press(f(11)).wait(3).type("one").wait(1).shot("save-dialog").press(kReturn).wait(3);
    s.shot("saved");
    s.until_cycle(200).shot("cycle-200").press(f(12)).wait(3).shot("load-dialog");
    s.press(kReturn).wait(5).until(Screen::Game).wait(5).shot("loaded").wait(60);
    s.shot("loaded-later");
    // the quit dialog
    ctrl_press(s, letter('Q')).wait(3).shot("quit-confirm").press(kReturn);
    s.until(Screen::MainMenu);
    // load from the menu, a screenshot
    s.wait(25).press(letter('S')).until(Screen::SinglePlayer).wait(3).press(letter('L')).wait(3);
    s.shot("menu-load").press(kReturn).until(Screen::Game).wait(30).shot("menu-loaded");
    s.press(kPrintScreen).wait(1).shot("printed").wait(5).shot("flash-over");
    return s.take();
}

std::vector<SceneStep> custom_steps() {
    StepList s;
    s.pointer(320, 240).until(Screen::MainMenu).wait(25).press(letter('S'));
    s.until(Screen::SinglePlayer).wait(3).shot("single-player");
    // to the custom set-up
    s.press(letter('C')).wait(3).shot("menu-leaving").until(Screen::CustomSetup).wait(3);
    s.shot("fading-in").wait(20).shot("setup");
    // resources by mouse, opponents by keyboard
    s.click(300, 285).wait(2).pointer(300, 340).wait(1).shot("resources-list");
    s.click(300, 364).wait(2).shot("resources-high");
    s.press(kTab).press(kReturn).wait(2).shot("opponents-list");
    s.press(kDown).press(kDown).press(kDown).press(kReturn).wait(2).shot("opponents-3");
    // four more options
    s.click(100, 285).wait(2).click(100, 324).wait(2).click(450, 285).wait(2);
    s.click(450, 324).wait(2).wait(2).shot("options");
    // the set-up's dialog
    s.click(500, 382).wait(2).shot("dialog").click(300, 128).wait(2).shot("players-list");
    s.click(300, 186).wait(2).shot("filtered").press(kDown).wait(2).shot("second-line");
    s.click(470, 394).wait(2).shot("picked");
    // out and back
    s.press(letter('C')).until(Screen::MainMenu).wait(25).shot("menu-back");
    s.press(letter('S')).until(Screen::SinglePlayer).wait(3).press(letter('C'));
    s.until(Screen::CustomSetup).wait(25).shot("setup-again");
    // start, quit
    s.click(500, 418).wait(5).shot("starting").until(Screen::Game).pointer(400, 240).wait(60);
    s.shot("game");
    ctrl_press(s, letter('Q')).wait(3).press(kReturn).until(Screen::MainMenu).wait(25);
    s.shot("menu-end");
    return s.take();
}

std::vector<SceneStep> settings_screen_steps() {
    StepList s;
    // the main menu, the link hover, leaving
    s.pointer(320, 240).until(Screen::MainMenu).wait(25).shot("menu");
    s.pointer(560, 462).wait(2).shot("menu-link-hover").pointer(320, 200).wait(1);
    s.press(f(2)).wait(3).shot("menu-leaving");
    s.until(Screen::Settings).wait(3).shot("fading-in").wait(20).shot("general");
    // the scaling list
    s.click(460, 144).wait(2).pointer(460, 190).wait(1).shot("scaling-list");
    s.click(460, 187).wait(2).shot("scaling-sharp");
    // interface and sound pages
    s.click(212, 76).wait(2).shot("interface").click_number_1(320, 76).wait(2).shot("sound");
    s.click_number_1(460, 174).wait(2).shot("music-list").press(kEscape);
    // the gameplay page
    s.click_number_1(428, 76).wait(2).shot("gameplay").press(kTab).press(kTab).wait(2);
    s.shot("focus").press(kReturn).press(kDown).press(kReturn).wait(2).shot("rally-on");
    // key bindings
    s.click(536, 76).wait(2).shot("keys").click(300, 160).wait(2).shot("keys-press");
    ctrl_press(s, letter('U')).wait(2).shot("keys-bound");
    // a conflict, scrolling, reset
    s.click(300, 184);
    ctrl_press(s, letter('S')).wait(2).shot("keys-conflict");
    s.wheel(-5).wait(2).shot("keys-scrolled").press(kTab).press(kReturn).wait(2);
    s.shot("keys-reset");
    // defaults, leaving
    s.click_number_1(428, 76).wait(2).click(117, 424).wait(2).shot("defaults");
    s.press(kEscape).until(Screen::MainMenu).wait(25).shot("menu-back");
    // back through the link
    s.click(560, 462).until(Screen::Settings).wait(25).shot("again").wait(2);
    s.click_number_1(320, 76).wait(2).shot("again-sound");
    // the music volume, accepted
    s.click_number_1(460, 174).wait(2).pointer(460, 250).wait(1).click(460, 247).wait(2);
    s.shot("music-30").click(523, 424).until(Screen::MainMenu).wait(25).shot("menu-end");
    return s.take();
}

std::vector<SceneStep> settings_ingame_steps() {
    StepList s;
    s.pointer(400, 240).until(Screen::Game).wait(30).shot("game");
    // the settings, the health bars list
    s.add(press_ctrl(letter('G'))).wait(3).shot("general").wait(20).shot("general-later");
    s.click(212, 76).wait(2).click_number_1(460, 114).wait(2).pointer(460, 195).wait(1);
    s.shot("health-list").click(460, 192).wait(2).shot("health-always");
    // the gameplay page
    s.click(428, 76).wait(2).shot("gameplay").click_number_1(460, 114).wait(2);
    s.shot("gameplay-click");
    // Ctrl+U bound and applied, then used in the game; the F2 view
    s.click(536, 76).click(300, 160);
    ctrl_press(s, letter('U')).wait(2).shot("keys").click(523, 424).wait(40).shot("applied");
    ctrl_press(s, letter('U')).wait(10).shot("new-pause-key").press(f(2)).wait(3);
    s.shot("f2-view");
    // the options page and its link, cancelled
    s.press(f(5)).wait(3).shot("options").pointer(410, 322).wait(1).shot("options-link-hover");
    s.click(410, 322).wait(3).shot("from-link").press(kEscape).wait(3).shot("cancelled");
    return s.take();
}

}  // namespace kh::script

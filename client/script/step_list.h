// The notation the scene lists are written in: the keys and pad controls by their names,
// and a step list grown one step, group or shared sequence at a time.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "client/core/input.h"
#include "client/core/screen_id.h"
#include "client/script/steps.h"
#include "client/script/table.h"

namespace kh::script {

// The keys the scenes press, by their names in the scene lists.
namespace keys {
using input::InputKey;
using input::KeyKind;
inline constexpr InputKey kReturn = InputKey::of(KeyKind::Return);
inline constexpr InputKey kEscape = InputKey::of(KeyKind::Escape);
inline constexpr InputKey kSpace = InputKey::of(KeyKind::Space);
inline constexpr InputKey kTab = InputKey::of(KeyKind::Tab);
inline constexpr InputKey kBackspace = InputKey::of(KeyKind::Backspace);
inline constexpr InputKey kDown = InputKey::of(KeyKind::Down);
inline constexpr InputKey kLeftCtrl = InputKey::of(KeyKind::LeftCtrl);
inline constexpr InputKey kLeftShift = InputKey::of(KeyKind::LeftShift);
inline constexpr InputKey kPrintScreen = InputKey::of(KeyKind::PrintScreen);
constexpr InputKey letter(char upper) { return InputKey::letter(upper); }
constexpr InputKey f(std::uint8_t n) { return InputKey::function(n); }
}  // namespace keys

// The game pad's buttons and axes by their names in the scene lists.
namespace pad {
inline constexpr std::uint8_t kSouth = 0;
inline constexpr std::uint8_t kEast = 1;
inline constexpr std::uint8_t kWest = 2;
inline constexpr std::uint8_t kNorth = 3;
inline constexpr std::uint8_t kBack = 4;
inline constexpr std::uint8_t kStart = 6;
inline constexpr std::uint8_t kLeftShoulder = 9;
inline constexpr std::uint8_t kRightShoulder = 10;
inline constexpr std::uint8_t kDpadUp = 11;
inline constexpr std::uint8_t kDpadDown = 12;
inline constexpr std::uint8_t kDpadRight = 14;
inline constexpr std::uint8_t kLeftStickX = 0;
inline constexpr std::uint8_t kLeftStickY = 1;
inline constexpr std::uint8_t kRightStickX = 2;
}  // namespace pad

// A scene's step list as the scene lists write it: single steps, the groups above and
// shared sequences, appended in order.
class StepList {
  public:
    StepList& wait(std::uint32_t frames) { return add(step::Wait{frames}); }
    StepList& until(core::Screen screen) {
        return add(step::WaitScreen{static_cast<std::uint8_t>(screen)});
    }
    StepList& until_cycle(std::uint32_t cycle) { return add(step::WaitCycle{cycle}); }
    StepList& game_over() { return add(step::WaitGameOver{}); }
    StepList& pointer(float x, float y) { return add(step::Pointer{x, y}); }
    StepList& left_down() { return add(step::ButtonDown{{0, 0}}); }
    StepList& left_up() { return add(step::ButtonUp{{0, 0}}); }
    StepList& key_down(input::InputKey key) { return add(step::KeyDown{key}); }
    StepList& key_up(input::InputKey key) { return add(step::KeyUp{key}); }
    StepList& type(std::string_view text) { return add(step::Type{text}); }
    StepList& wheel(float amount) { return add(step::Wheel{amount}); }
    StepList& drop(std::string_view path) { return add(step::DropFile{path}); }
    StepList& shot(std::string_view name) { return add(step::Shot{name}); }
    StepList& touch(std::uint8_t phase, float x, float y, std::uint64_t finger = 1) {
        return add(step::Touch{phase, x, y, finger});
    }
    StepList& began(float x, float y, std::uint64_t finger = 1) { return touch(0, x, y, finger); }
    StepList& moved(float x, float y, std::uint64_t finger = 1) { return touch(1, x, y, finger); }
    StepList& ended(float x, float y, std::uint64_t finger = 1) { return touch(2, x, y, finger); }
    StepList& lan_games(std::uint64_t count) { return add(step::WaitLanGames{count}); }
    StepList& lobby(std::uint64_t persons, std::uint64_t watchers) {
        return add(step::WaitLobby{persons, watchers});
    }
    StepList& watchable() { return add(step::WaitWatchable{}); }
    StepList& can_start() { return add(step::WaitCanStart{}); }
    StepList& lobby_extras(std::uint64_t count) { return add(step::WaitLobbyExtras{count}); }
    StepList& message(std::string_view text) { return add(step::WaitMessage{text}); }
    StepList& touch_device() { return add(step::TouchDevice{}); }
    StepList& pad_added() { return add(step::PadAdded{}); }
    StepList& pad_down(std::uint8_t button) { return add(step::PadDown{button}); }
    StepList& pad_up(std::uint8_t button) { return add(step::PadUp{button}); }
    StepList& pad_axis(std::uint8_t axis, float value) { return add(step::PadAxis{axis, value}); }

    // The groups.
    StepList& press(input::InputKey key) { return add(script::press(key)); }
    StepList& click(float x, float y) { return add(script::click(x, y)); }
    // A click whose press carries the button number 1; its release carries 0.
    StepList& click_number_1(float x, float y) {
        return pointer(x, y).add(step::ButtonDown{{0, 1}}).wait(1).left_up();
    }
    StepList& right_click(float x, float y) { return add(script::right_click(x, y)); }
    // tap: a finger put down and lifted a frame later.
    StepList& tap(float x, float y) { return began(x, y).wait(1).ended(x, y); }
    // pad B: the button pressed for a frame.
    StepList& pad_press(std::uint8_t button) { return pad_down(button).wait(1).pad_up(button); }
    // stick (x, y): the left stick's two axes.
    StepList& stick(float x, float y) {
        return pad_axis(pad::kLeftStickX, x).pad_axis(pad::kLeftStickY, y);
    }

    StepList& add(SceneStep step) {
        steps_.push_back(std::move(step));
        return *this;
    }
    StepList& add(const std::vector<SceneStep>& steps) {
        steps_.insert(steps_.end(), steps.begin(), steps.end());
        return *this;
    }
    std::vector<SceneStep> take() { return std::move(steps_); }

  private:
    std::vector<SceneStep> steps_;
};

// The scenes that start on the map: the pointer placed, the game shown for a moment.
inline StepList in_game() {
    StepList s;
    s.pointer(400, 240).until(core::Screen::Game).wait(5);
    return s;
}

// The game menu's end-scenario page opened and its quit button clicked.
inline StepList& quit_through_menu(StepList& s) {
    return s.press(keys::f(10))
        .press(keys::letter('E'))
        .wait(3)
        .pointer(320, 258)
        .wait(1)
        .click(320, 258);
}

}  // namespace kh::script

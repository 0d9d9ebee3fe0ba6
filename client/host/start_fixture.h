// Test fixture: start-up from a command line as the program does it, with folders of the
// test's own and no per-user folders; and a player who runs the started program's frames,
// pressing keys and typing through the shell's translation of the window system's events.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/core/test_core.h"
#include "client/game/game_state.h"  // upward: the game records the core holds
#include "client/host/start.h"
#include "client/shell/events.h"

namespace kh::host::testing {

// No per-user folders: every test names its own.
class NoUserFolders final : public UserFolderSource {
  public:
    std::optional<UserFolders> user_folders() const override { return std::nullopt; }
};

// The scancodes of the keys the players press, as the window system numbers them.
inline constexpr std::uint32_t kReturn = 40;
inline constexpr std::uint32_t kEscape = 41;
inline constexpr std::uint32_t kTab = 43;
inline constexpr std::uint32_t kSlash = 56;
inline constexpr std::uint32_t kF11 = 68;
inline constexpr std::uint32_t kF12 = 69;
inline constexpr std::uint32_t kLeftCtrl = 224;
inline std::uint32_t letter_key(char c) {
    return 4 + static_cast<std::uint32_t>(std::tolower(static_cast<unsigned char>(c)) - 'a');
}

// Runs the core's frames in a focused 640 × 480 window, 60 a second. Each frame gets the
// events queued since the last one, applied to the input record as the windowed loop does.
class Player {
  public:
    explicit Player(std::unique_ptr<core::Core> core) : core_(std::move(core)) {}

    core::Core& core() { return *core_; }

    void frame() {
        events_.begin_frame({false, false, 640, 480});
        for (const sdl::ShellEvent& e : std::exchange(queued_, {}))
            events_.apply(e, core_->input, [](std::uint32_t) { return std::string("?"); });
        events_.end_frame(core_->input);
        core_->frame(sdl::Nanos{16'666'667}, window_);
    }
    void key(std::uint32_t scancode, bool down) {
        queued_.push_back(sdl::event::Key{scancode, down});
    }
    // A key pressed and released in one frame, with the text the system gives it.
    void press(std::uint32_t scancode, std::string_view text = {}) {
        key(scancode, true);
        if (!text.empty()) queued_.push_back(sdl::event::Text{std::string(text)});
        key(scancode, false);
        frame();
    }
    void ctrl_press(char letter) {
        key(kLeftCtrl, true);
        frame();
        press(letter_key(letter));
        key(kLeftCtrl, false);
        frame();
    }
    void wheel(float notches) {
        queued_.push_back(sdl::event::Wheel{notches});
        frame();
    }
    // Letters only, one a frame.
    void type(std::string_view text) {
        for (char c : text) press(letter_key(c), std::string(1, c));
    }
    // Frames until `done` holds; false when it still does not after `limit` frames.
    bool until(const std::function<bool(core::Core&)>& done, int limit = 600) {
        for (int i = 0; i < limit; ++i) {
            if (done(*core_)) return true;
            frame();
        }
        return done(*core_);
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i) frame();
    }
    bool playing() const {
        return core_->current_screen == core::Screen::Game && core_->game.has_value();
    }
    std::uint32_t tick() const { return core_->game ? core_->game->world.tick : 0; }

  private:
    std::unique_ptr<core::Core> core_;
    core::testing::WindowHost window_;
    sdl::EventApplier events_;
    std::vector<sdl::ShellEvent> queued_;
};

}  // namespace kh::host::testing

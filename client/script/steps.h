// A scripted scene's steps and the interpreter that runs them once per frame inside the
// core's frame: it replaces the frame's real input with the scene's, writes the scene log
// and hands the core the scene's pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client/audio/mixer.h"
#include "client/core/input.h"
#include "client/shell/metrics.h"

namespace kh::core {
class Core;
}
namespace kh::lobbyscreen {
struct LobbyScreen;
}

namespace kh::script {

struct SceneRun;

// The step kinds, in tag order. Positions are picture pixels of the composed frame; texts
// are the program's own static texts.
namespace step {

struct Wait {
    std::uint32_t frames = 0;
    friend bool operator==(const Wait&, const Wait&) = default;
};
struct WaitScreen {
    std::uint8_t screen = 0;  // a core::Screen
    friend bool operator==(const WaitScreen&, const WaitScreen&) = default;
};
struct WaitCycle {
    std::uint32_t cycle = 0;
    friend bool operator==(const WaitCycle&, const WaitCycle&) = default;
};
struct WaitGameOver {
    friend bool operator==(const WaitGameOver&, const WaitGameOver&) = default;
};
struct Pointer {
    float x = 0;
    float y = 0;
    friend bool operator==(const Pointer&, const Pointer&) = default;
};
struct ButtonDown {
    input::Button button;
    friend bool operator==(const ButtonDown&, const ButtonDown&) = default;
};
struct ButtonUp {
    input::Button button;
    friend bool operator==(const ButtonUp&, const ButtonUp&) = default;
};
struct KeyDown {
    input::InputKey key;
    friend bool operator==(const KeyDown&, const KeyDown&) = default;
};
struct KeyUp {
    input::InputKey key;
    friend bool operator==(const KeyUp&, const KeyUp&) = default;
};
struct Type {
    std::string_view text;
    friend bool operator==(const Type&, const Type&) = default;
};
struct Wheel {
    float amount = 0;
    friend bool operator==(const Wheel&, const Wheel&) = default;
};
struct DropFile {
    std::string_view path;
    friend bool operator==(const DropFile&, const DropFile&) = default;
};
struct Touch {
    std::uint8_t phase = 0;  // 0 began, 1 moved, 2 ended, 3 cancelled
    float x = 0;
    float y = 0;
    std::uint64_t finger = 0;
    friend bool operator==(const Touch&, const Touch&) = default;
};
struct Shot {
    std::string_view name;
    friend bool operator==(const Shot&, const Shot&) = default;
};
struct WaitLanGames {
    std::uint64_t count = 0;
    friend bool operator==(const WaitLanGames&, const WaitLanGames&) = default;
};
struct WaitLobby {
    std::uint64_t persons = 0;
    std::uint64_t watchers = 0;
    friend bool operator==(const WaitLobby&, const WaitLobby&) = default;
};
struct WaitWatchable {
    friend bool operator==(const WaitWatchable&, const WaitWatchable&) = default;
};
struct WaitCanStart {
    friend bool operator==(const WaitCanStart&, const WaitCanStart&) = default;
};
struct WaitMessage {
    std::string_view text;
    friend bool operator==(const WaitMessage&, const WaitMessage&) = default;
};
struct TouchDevice {
    friend bool operator==(const TouchDevice&, const TouchDevice&) = default;
};
struct PadAdded {
    friend bool operator==(const PadAdded&, const PadAdded&) = default;
};
struct PadDown {
    std::uint8_t button = 0;
    friend bool operator==(const PadDown&, const PadDown&) = default;
};
struct PadUp {
    std::uint8_t button = 0;
    friend bool operator==(const PadUp&, const PadUp&) = default;
};
struct PadAxis {
    std::uint8_t axis = 0;
    float value = 0;  // -1 to 1
    friend bool operator==(const PadAxis&, const PadAxis&) = default;
};
// Waits until the lobby's set-up has at least `count` extras in force: a joiner that waits
// for the host's last change of the set-up before it marks itself ready, which classic rules
// would clear again.
struct WaitLobbyExtras {
    std::uint64_t count = 0;
    friend bool operator==(const WaitLobbyExtras&, const WaitLobbyExtras&) = default;
};

}  // namespace step

using SceneStep =
    std::variant<step::Wait, step::WaitScreen, step::WaitCycle, step::WaitGameOver, step::Pointer,
                 step::ButtonDown, step::ButtonUp, step::KeyDown, step::KeyUp, step::Type,
                 step::Wheel, step::DropFile, step::Touch, step::Shot, step::WaitLanGames,
                 step::WaitLobby, step::WaitWatchable, step::WaitCanStart, step::WaitMessage,
                 step::TouchDevice, step::PadAdded, step::PadDown, step::PadUp, step::PadAxis,
                 step::WaitLobbyExtras>;
static_assert(std::variant_size_v<SceneStep> == 25);

// The lobby screen's state as the waits read it.
struct LobbyFacts {
    std::uint64_t persons = 0;   // slots held by persons, the own one included
    std::uint64_t watchers = 0;  // names in the watcher list
    bool can_start = false;      // this side hosts and the room has no blocking problem
    std::uint64_t extras = 0;    // extras in force in the set-up, the world's and the shared
};

// What the waiting steps test, read once when the frame begins.
struct FrameFacts {
    std::uint8_t screen = 255;        // the current core::Screen
    bool game = false;                // a game is running
    std::uint32_t tick = 0;           // its world's tick counter
    bool game_over = false;           // the end-of-game dialog is open
    std::uint64_t lan_games = 0;      // games listed on the menu's local-network page; 0 elsewhere
    bool watchable = false;           // the menu's selected game passes the "Watch Game" test
    std::optional<LobbyFacts> lobby;  // none without a lobby screen
};

// The interpreter, once per frame before the core handles its input.
void apply_steps(core::Core& core, const sdl::WindowMetrics& metrics);

// The facts of the core's current frame.
FrameFacts frame_facts(const core::Core& core);
// A lobby screen's facts: its persons and watchers as last known, and whether it hosts a
// room that can start now.
LobbyFacts lobby_facts(const lobbyscreen::LobbyScreen& screen);

// Runs the frame's steps against the facts, feeding their input to `input`: counts the
// frame, runs steps until one stops, and sets `done`. `touch_device` is set by the step
// that asks for it.
void run_steps(SceneRun& run, const FrameFacts& facts, input::Input& input,
               const sdl::WindowMetrics& metrics, bool& touch_device);

// A picture position in the window's coordinates, through the frame's picture fit.
input::PointerPos window_position(float x, float y, const sdl::WindowMetrics& metrics);

// Appends a line to the scene log and to its events file; a failed write is reported on
// standard error and the run goes on.
void log_line(SceneRun& run, std::string line);

// Turns the frame's played sounds into sound lines of the fingerprint file.
void log_sounds(core::Core& core);
void add_sound_lines(SceneRun& run, std::vector<audio::SoundLogEntry> sounds);

}  // namespace kh::script

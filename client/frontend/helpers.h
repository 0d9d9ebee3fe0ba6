// Small front-end operations around screen changes: the actions queued when the game
// screen is left, the menus' delayed actions with their music fade, the queueing of a game
// start and the lobby's refusal texts.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/core/extras.h"
#include "client/frontend/flow.h"
#include "client/net/room.h"

namespace kh::core {
class Core;
}

namespace kh::frontend {

// Screens by their `Screen` value (the ones these helpers request).
inline constexpr std::uint8_t kBootScreen = 0;
inline constexpr std::uint8_t kNoScreen = 255;

// What a menu does after its fade.
struct MenuAction {
    enum class Kind : std::uint8_t {
        StartGame = 0,       // `setup`
        EditionCredits = 1,  // the edition's credits, then the menu
        Quit = 2,
        Intro = 3,        // the first video, then the menu
        Steps = 4,        // `steps`
        CustomSetup = 5,  // `steps` holds the one step the front end built
        Settings = 6,     // likewise
    };
    Kind kind = Kind::Quit;
    std::shared_ptr<const GameSetup> setup{};
    std::vector<FlowStep> steps{};
};

// A menu's pending action: armed, fading out its pictures, or none.
struct PendingAction {
    enum class State : std::uint64_t { Armed = 0, Fading = 1, None = 2 };
    State state = State::None;
    double deadline = 0;      // ms of the core's running clock
    std::uint32_t delay = 0;  // ms
    MenuAction action;
};

// The front end's choice of the next screen from the flow (it stores its answer as the
// requested screen).
using HeldSkip = std::function<void(core::Core&)>;

// Arms a menu's action, dropping one still pending.
void arm(core::Core& core, MenuAction action, std::uint32_t delay);
// Starts the music's fade-out (stopping the effects) and arms the action after 200 ms.
void fade_and_switch(core::Core& core, MenuAction action);

struct StepResult {
    bool busy = false;
    std::uint8_t request = kNoScreen;
    friend bool operator==(const StepResult&, const StepResult&) = default;
};

// Once per front-end frame: waits for a music fade, then for the action's delay (fading
// the screen's pictures out), then performs the action.
StepResult timed_step(core::Core& core, double now_ms, const HeldSkip& held_skip);

// Replaces the flow by the set-up's game step, makes its map the start request and
// requests the Boot screen.
void queue_game_start(core::Core& core, const GameSetup& setup);

using net::RoomTexts;

// The built-in texts, each replaced by the network text table's numbered text (6, 7, 8,
// 21 and 89) when the lookup gives a non-empty one.
using TextLookup = std::function<std::string(std::uint32_t number)>;
RoomTexts with_refusal_texts(const TextLookup& lookup, RoomTexts texts = {});

}  // namespace kh::frontend

namespace kh::game {

// Leaving the Game screen queues the actions that close the end-of-game dialog and the
// in-game menu.
void leave_clear_outcome(core::Core& core);
void leave_close_menu(core::Core& core);

}  // namespace kh::game

namespace kh::lobby {

// The extras a lobby sets for everyone: the defaults, then each pair that names a shared
// row with a value the row takes. Other pairs are ignored.
extras::ExtraValues extras_from_pairs(std::span<const std::pair<std::string, std::uint8_t>> pairs);

}  // namespace kh::lobby

// Small front-end operations around screen changes: the actions queued when the game
// screen is left, the screens' leave transition, the menus' delayed actions with their
// music fade, the queueing of a saved game and the lobby's refusal texts.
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

#include "client/frontend/flow.h"
#include "client/net/room.h"  // upward: the room's refusal texts
#include "client/savefile/savefile.h"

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
        StartGame = 0,       // `save`: the saved game to load
        EditionCredits = 1,  // the edition's credits, then the menu
        Quit = 2,
        Intro = 3,        // the first video, then the menu
        Steps = 4,        // `steps`
        CustomSetup = 5,  // `steps` holds the one step the front end built
        Settings = 6,     // likewise
    };
    Kind kind = Kind::Quit;
    std::optional<savefile::Loaded> save{};
    std::vector<FlowStep> steps{};
};

// A screen's leave transition: asked for (waiting for a music fade first), fading the
// screen's pictures out until the deadline, or idle while the screen runs normally. What
// follows it is the screen's own.
enum class ExitState : std::uint64_t { Requested = 0, Fading = 1, Idle = 2 };

template <class FollowUp>
struct ScreenExit {
    ExitState state = ExitState::Idle;
    double deadline = 0;            // ms of the layer clock: the fade's end
    std::uint32_t fade_length = 0;  // ms
    FollowUp follow_up{};

    // Asks to leave, dropping a follow-up stored earlier.
    void request(std::uint32_t length, FollowUp next) {
        state = ExitState::Requested;
        deadline = 0;
        fade_length = length;
        follow_up = std::move(next);
    }
};

// The front end's choice of the next screen from the flow (it stores its answer as the
// requested screen).
using HeldSkip = std::function<void(core::Core&)>;

// Asks for a menu's action after a fade of `delay` ms, dropping one still pending.
void arm(core::Core& core, MenuAction action, std::uint32_t delay);
// Starts the music's fade-out (stopping the effects) and arms the action after 200 ms.
void fade_and_switch(core::Core& core, MenuAction action);

struct StepResult {
    bool busy = false;
    std::uint8_t request = kNoScreen;
    friend bool operator==(const StepResult&, const StepResult&) = default;
};

// The menus' exit step, once per front-end frame: the menu's leave transition, then its
// action.
StepResult timed_step(core::Core& core, double now_ms, const HeldSkip& held_skip);

// Replaces the flow by the saved game's game step, keeps the saved game as the one the
// next game start loads and requests the Boot screen.
void queue_saved_game(core::Core& core, savefile::Loaded save);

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

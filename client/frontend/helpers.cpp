/*
 * Carries out a menu's choice once its fade is over, and holds small operations for saved games,
 * refusal texts and leaving the game screen. An action is stored in the shared menu exit by arm,
 * timed_step advances that exit frame by frame, and once it finishes the action changes the flow
 * or asks to quit. Without further timed_step calls an armed action just waits there.
 */
#include "client/frontend/helpers.h"

#include <utility>

#include "client/core/core.h"
#include "client/core/screen.h"
#include "client/frontend/flow.h"
#include "client/frontend/frame.h"
#include "client/frontend/screens.h"

namespace kh::frontend {

namespace {

constexpr std::uint32_t kSwitchDelayMs = 200;

// Performs the action; the flow's actions then ask the front end for the next screen.
void perform(core::Core& core, MenuAction action, const HeldSkip& held_skip) {
    using Kind = MenuAction::Kind;
    FlowQueue& queue = core.flow.queue;
    switch (action.kind) {
        case Kind::StartGame:
            // Without a save nothing is queued, and the screen requested earlier stays as it was.
            if (action.save) queue_saved_game(core, std::move(*action.save));
            return;
        case Kind::Quit:
            core.quit_requested = true;
            return;
        case Kind::EditionCredits:
            queue = FlowQueue::from_two(step::EditionCredits{}, step::Menu{});
            break;
        case Kind::Intro:
            queue = FlowQueue::from_two(step::Video{1}, step::Menu{});
            break;
        case Kind::Steps:
        case Kind::CustomSetup:
        case Kind::Settings:
            queue.steps = std::move(action.steps);
            break;
    }
    // Reached only by the kinds that refilled the queue, since the callback chooses from it; a
    // saved game has already requested Boot itself.
    held_skip(core);
}

std::uint8_t requested(const core::Core& core) {
    return static_cast<std::uint8_t>(core.requested_screen);
}

}  // namespace

FlowQueue FlowQueue::from_two(FlowStep a, FlowStep b) {
    FlowQueue queue;
    queue.steps.push_back(std::move(a));
    queue.steps.push_back(std::move(b));
    return queue;
}

void arm(core::Core& core, MenuAction action, std::uint32_t delay) {
    core.screens.menu_exit.request(delay, std::move(action));
}

void fade_and_switch(core::Core& core, MenuAction action) {
    core.jukebox.fade_out(true, false, 0);
    arm(core, std::move(action), kSwitchDelayMs);
}

StepResult timed_step(core::Core& core, double now_ms, const HeldSkip& held_skip) {
    ScreenExit<MenuAction>& exit = core.screens.menu_exit;
    switch (exit_step(core, exit, now_ms)) {
        case ExitProgress::Idle:
            return {};
        case ExitProgress::Busy:
            return {true, requested(core)};
        case ExitProgress::Finished:
            break;
    }
    // The action is moved out before it runs, so one armed during the run is not overwritten. This
    // last frame still counts as busy.
    perform(core, std::exchange(exit.follow_up, {}), held_skip);
    return {true, requested(core)};
}

void queue_saved_game(core::Core& core, savefile::Loaded save) {
    FlowState& flow = core.flow;
    flow.queue.steps.clear();
    // The header must be read here and for the pending game before the save is moved away below.
    flow.queue.steps.push_back(step::Game{save.header.map, save.header.setup});
    flow.pending_game = StartRequest{save.header.map, save.header.setup};
    flow.saved_game = std::move(save);
    core.requested_screen = core::Screen::Boot;
}

RoomTexts with_refusal_texts(const TextLookup& lookup, RoomTexts texts) {
    const std::pair<std::uint32_t, std::string*> numbered[] = {
        {6, &texts.full},      {7, &texts.ended},      {8, &texts.kicked},
        {21, &texts.too_many}, {89, &texts.duplicate},
    };
    for (auto [number, text] : numbered) {
        std::string found = lookup(number);
        // An empty result keeps the text passed in: if only number 7 is found, only the ended text
        // changes.
        if (!found.empty()) *text = std::move(found);
    }
    return texts;
}

}  // namespace kh::frontend

namespace kh::game {

// Only queues the closing, which is left to whatever runs the deferred actions.
void leave_clear_outcome(core::Core& core) {
    core.deferred.push_back(core::action::close_end_dialog());
}

void leave_close_menu(core::Core& core) {
    core.deferred.push_back(core::action::close_in_game_menu());
}

}  // namespace kh::game

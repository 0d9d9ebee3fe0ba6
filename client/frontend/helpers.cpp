#include "client/frontend/helpers.h"

#include <utility>

#include "client/jukebox/jukebox.h"
#include "client/music/music.h"

namespace kh::frontend {

namespace {

constexpr std::uint32_t kSwitchDelayMs = 200;

FlowStep step(std::uint8_t kind, std::uint32_t value = 0) { return {kind, value, {}, {}}; }

// Performs the action; the flow's actions then ask the front end for the next screen.
void perform(FrontEnd& front, MenuAction action, const HeldSkip& held_skip) {
    using Kind = MenuAction::Kind;
    front.pending.state = PendingAction::State::None;
    switch (action.kind) {
        case Kind::StartGame:
            if (action.setup) queue_game_start(front, *action.setup);
            return;
        case Kind::Quit:
            front.quit_request = true;
            return;
        case Kind::EditionCredits:
            front.flow = FlowQueue::from_two(step(kStepEditionCredits), step(kStepMenu));
            break;
        case Kind::Intro:
            front.flow = FlowQueue::from_two(step(kStepVideo, 1), step(kStepMenu));
            break;
        case Kind::Steps:
        case Kind::CustomSetup:
        case Kind::Settings:
            front.flow.steps = std::move(action.steps);
            break;
    }
    held_skip(front);
}

}  // namespace

FlowQueue FlowQueue::from_two(FlowStep a, FlowStep b) {
    FlowQueue queue;
    queue.steps.push_back(std::move(a));
    queue.steps.push_back(std::move(b));
    return queue;
}

void arm(FrontEnd& front, MenuAction action, std::uint32_t delay) {
    front.pending = {PendingAction::State::Armed, 0, delay, std::move(action)};
}

void fade_and_switch(jukebox::Jukebox& jukebox, FrontEnd& front, MenuAction action) {
    jukebox.fade_out(true, false, 0);
    arm(front, std::move(action), kSwitchDelayMs);
}

StepResult timed_step(FrontEnd& front, const music::Music& music, double now_ms,
                      const HeldSkip& held_skip) {
    PendingAction& pending = front.pending;
    switch (pending.state) {
        case PendingAction::State::None:
            return {};
        case PendingAction::State::Armed:
            if (music.fading()) return {true, front.requested_screen};
            if (pending.delay != 0) {
                pending.state = PendingAction::State::Fading;
                pending.deadline = now_ms + pending.delay;
                front.deferred_fades.push_back({front.pictures, 1, 0, now_ms, pending.delay});
                return {true, front.requested_screen};
            }
            break;
        case PendingAction::State::Fading:
            if (now_ms < pending.deadline) return {true, front.requested_screen};
            break;
    }
    perform(front, std::move(pending.action), held_skip);
    return {true, front.requested_screen};
}

void queue_game_start(FrontEnd& front, const GameSetup& setup) {
    front.flow.steps.clear();
    front.flow.steps.push_back({kStepGame, 0, setup.texts[0], setup.values});
    front.pending_game_start = std::make_unique<GameSetup>(setup);
    front.requested_screen = kBootScreen;
}

RoomTexts with_refusal_texts(const TextLookup& lookup, RoomTexts texts) {
    const std::pair<std::uint32_t, std::string*> numbered[] = {
        {6, &texts.full},      {7, &texts.ended},      {8, &texts.kicked},
        {21, &texts.too_many}, {89, &texts.duplicate},
    };
    for (auto [number, text] : numbered) {
        std::string found = lookup(number);
        if (!found.empty()) *text = std::move(found);
    }
    return texts;
}

}  // namespace kh::frontend

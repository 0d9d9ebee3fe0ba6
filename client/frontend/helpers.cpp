#include "client/frontend/helpers.h"

#include <utility>

#include "client/core/core.h"
#include "client/core/screen.h"
#include "client/frontend/pictures.h"

namespace kh::frontend {

namespace {

constexpr std::uint32_t kSwitchDelayMs = 200;

// Performs the action; the flow's actions then ask the front end for the next screen.
void perform(core::Core& core, MenuAction action, const HeldSkip& held_skip) {
    using Kind = MenuAction::Kind;
    core.screens.pending.state = PendingAction::State::None;
    FlowQueue& queue = core.flow.queue;
    switch (action.kind) {
        case Kind::StartGame:
            if (action.setup) queue_game_start(core, *action.setup);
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
    core.screens.pending = {PendingAction::State::Armed, 0, delay, std::move(action)};
}

void fade_and_switch(core::Core& core, MenuAction action) {
    core.jukebox.fade_out(true, false, 0);
    arm(core, std::move(action), kSwitchDelayMs);
}

StepResult timed_step(core::Core& core, double now_ms, const HeldSkip& held_skip) {
    PendingAction& pending = core.screens.pending;
    switch (pending.state) {
        case PendingAction::State::None:
            return {};
        case PendingAction::State::Armed:
            if (core.jukebox.music().fading()) return {true, requested(core)};
            if (pending.delay != 0) {
                pending.state = PendingAction::State::Fading;
                pending.deadline = now_ms + pending.delay;
                queue_fade(core.deferred, std::nullopt, 1, 0, pending.delay);  // all fadeable
                return {true, requested(core)};
            }
            break;
        case PendingAction::State::Fading:
            if (now_ms < pending.deadline) return {true, requested(core)};
            break;
    }
    perform(core, std::move(pending.action), held_skip);
    return {true, requested(core)};
}

void queue_game_start(core::Core& core, const GameSetup& setup) {
    core.flow.queue.steps.clear();
    core.flow.queue.steps.push_back(step::Game{setup.texts[0], std::nullopt});
    core.flow.pending_game = StartRequest{setup.texts[0], std::nullopt};
    core.flow.setup = setup;
    core.requested_screen = core::Screen::Boot;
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

namespace kh::game {

void leave_clear_outcome(core::Core& core) {
    core.deferred.push_back(core::action::close_end_dialog());
}

void leave_close_menu(core::Core& core) {
    core.deferred.push_back(core::action::close_in_game_menu());
}

}  // namespace kh::game

namespace kh::lobby {

extras::ExtraValues extras_from_pairs(std::span<const std::pair<std::string, std::uint8_t>> pairs) {
    extras::ExtraValues values = extras::defaults();
    for (const auto& [name, value] : pairs) {
        const extras::Row* row = extras::find_row(name);
        if (!row || row->scope != extras::Scope::Shared) continue;
        // A value the row's text does not give back (past a list, above 100) is not one.
        if (extras::parse_value(*row, extras::value_text(*row, value)) != value) continue;
        values[row->index] = value;
    }
    return values;
}

}  // namespace kh::lobby

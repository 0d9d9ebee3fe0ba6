/*
 * Turns the queue of flow steps into screens. next_screen takes the front step and lets Unfold
 * name a screen, drop the step or put further steps at the front, and repeats until a screen comes
 * out. after_score picks what follows a finished game, while leave_game and
 * back_after_failed_start replace the queue's contents themselves. All of them work on the one
 * FlowState, and a step has to leave the queue before it is handled, because several handlers
 * clear or extend that queue.
 */
#include "client/frontend/flow.h"

#include <fmt/format.h>

#include <initializer_list>
#include <utility>

#include "client/core/core.h"
#include "client/frontend/acts.h"
#include "client/frontend/finale.h"
#include "client/frontend/frame.h"
#include "client/frontend/screens.h"
#include "formats/install.h"

namespace kh::frontend {

namespace {

using core::Screen;

// Keeps the listed order, so the first step given is the next one taken; a later call puts its
// steps ahead of an earlier call's.
void push_front(FlowQueue& queue, std::initializer_list<FlowStep> steps) {
    queue.steps.insert(queue.steps.begin(), steps);
}

// One step off the front: the screen it names, or none when it was dropped or unfolded.
struct Unfold {
    FlowState& flow;
    const install::GameData& data;
    bool held;

    // Applies to missions, act titles and briefings. A score asks skip_interludes alone, so
    // holding Ctrl does not pass it over.
    bool passed_over() const { return held || flow.skip_interludes; }

    std::optional<Screen> operator()(const step::Video& s) const {
        // A number outside the table and a file absent from the data both drop the step, and the
        // flow runs on without the video.
        const auto file = video_file(s.number);
        if (file && data.contains(*file)) return Screen::Video;
        return std::nullopt;
    }
    std::optional<Screen> operator()(const step::Title&) const { return Screen::Title; }
    std::optional<Screen> operator()(const step::Menu&) const {
        flow.queue.steps.clear();
        flow.menu_mark = false;
        return Screen::MainMenu;
    }
    std::optional<Screen> operator()(const step::MenuAfterNetGame&) const {
        flow.queue.steps.clear();
        flow.menu_mark = true;
        return Screen::MainMenu;
    }
    std::optional<Screen> operator()(const step::NewCampaign&) const { return Screen::NewCampaign; }
    std::optional<Screen> operator()(const step::SinglePlayer&) const {
        return Screen::SinglePlayer;
    }
    std::optional<Screen> operator()(const step::CustomSetup&) const { return Screen::CustomSetup; }
    std::optional<Screen> operator()(const step::Settings&) const { return Screen::Settings; }
    std::optional<Screen> operator()(const step::Multiplayer&) const { return Screen::Multiplayer; }
    std::optional<Screen> operator()(const step::Mission& s) const {
        // Pushed first so that an act pushed below lands in front of them: Act, Briefing, Game.
        // Entry 8 gives the map Human05, as 8 / 2 + 1 is 5.
        push_front(flow.queue, {step::Briefing{s.entry}, step::Game{mission_map(s.entry), {}}});
        if (!passed_over()) {
            // Asked only when the title will be shown, so a passed-over act leaves act_shown as it
            // was.
            if (auto act = next_act(flow.act_shown, s.entry)) {
                push_front(flow.queue, {step::Act{*act}});
            }
        }
        return std::nullopt;
    }
    std::optional<Screen> operator()(const step::Act&) const {
        if (passed_over()) return std::nullopt;
        return Screen::Act;
    }
    std::optional<Screen> operator()(const step::Briefing&) const {
        // Tested again here because Ctrl may have gone down since the mission unfolded, while its
        // act title was on screen.
        if (passed_over()) return std::nullopt;
        return Screen::Briefing;
    }
    std::optional<Screen> operator()(const step::Game& s) const {
        flow.pending_game = StartRequest{s.map, s.spec, s.from_command_line};
        return Screen::Game;
    }
    std::optional<Screen> operator()(const step::Score&) const {
        if (!flow.skip_interludes) return Screen::Score;
        // Without a result nothing is pushed and the score simply drops out.
        if (auto next = after_score(flow)) push_front(flow.queue, {std::move(*next)});
        return std::nullopt;
    }
    std::optional<Screen> operator()(const step::Ending& s) const {
        const std::uint8_t video = ending_info(s.campaign, s.race).video;
        // A video whose file is absent falls out on its own turn. The closing Menu throws away
        // whatever was queued behind the ending.
        push_front(flow.queue, {step::Video{video}, step::Finale{s.campaign, s.race},
                                step::Credits{s.campaign}, step::Menu{}});
        return std::nullopt;
    }
    std::optional<Screen> operator()(const step::Finale&) const { return Screen::Finale; }
    std::optional<Screen> operator()(const step::Credits&) const { return Screen::Credits; }
    std::optional<Screen> operator()(const step::EditionCredits&) const { return Screen::Credits; }
};

// The screens a game is started from, where a start that fails goes back to.
bool starts_games(Screen screen) {
    return screen == Screen::MainMenu || screen == Screen::SinglePlayer ||
           screen == Screen::NewCampaign || screen == Screen::CustomSetup ||
           screen == Screen::Multiplayer;
}

}  // namespace

std::optional<FlowStep> after_score(FlowState& flow) {
    if (!flow.last_result) return std::nullopt;
    const GameResult& result = *flow.last_result;
    if (result.kind == kCustomGame) return step::Menu{};
    if (result.kind == kNetworkGame) return step::MenuAfterNetGame{};
    const auto race = static_cast<std::uint8_t>(result.entry % 2);
    if (!result.victory) {
        // This is why the flow is taken by mutable reference: the retried mission must not keep
        // points from the lost attempt.
        flow.campaign_total = flow.mission_start_total;
        return step::Mission{result.entry};
    }
    if (result.entry == 26 || result.entry == 27) return step::Ending{0, race};
    if (result.entry == 50 || result.entry == 51) return step::Ending{1, race};
    // Adding 2 keeps the race, since the two alternate: 4 leads to 6, 5 to 7. The last entries
    // must be caught above, or 26 would run on into the expansion's 28.
    return step::Mission{static_cast<std::uint8_t>(result.entry + 2)};
}

std::string mission_map(std::uint8_t entry) {
    // The comparison serves as index 0 or 1. Entry 51 picks the expansion's orc template, and 51 %
    // 28 = 23 gives mission 23 / 2 + 1 = 12.
    const auto& templates = kMissionMaps[entry >= kExpansionFirst];
    return fmt::format(fmt::runtime(templates[entry % 2]), mission_number(entry));
}

std::optional<std::string> video_file(std::uint8_t number) {
    if (number >= kVideoCount) return std::nullopt;
    return fmt::format("Smk\\{}.smk", kVideoNames[number]);
}

core::Screen next_screen(FlowState& flow, const install::GameData& data, bool held) {
    auto& steps = flow.queue.steps;
    while (!steps.empty()) {
        // Moved out before the erase, so the step a handler reads stays valid while that handler
        // changes the queue.
        FlowStep front = std::move(steps.front());
        steps.erase(steps.begin());
        if (auto screen = std::visit(Unfold{flow, data, held}, front)) {
            // Has to copy the step before the next line moves it away.
            if (starts_games(*screen)) flow.menu_origin = front;
            flow.current = std::move(front);
            return *screen;
        }
    }
    flow.current = step::Menu{};
    flow.menu_origin = step::Menu{};
    return Screen::MainMenu;
}

void back_after_failed_start(core::Core& core, std::string line) {
    FlowState& flow = core.flow;
    // Drops everything still queued. The step put here is taken when the Boot screen's section
    // calls held_skip.
    flow.queue.steps.assign(1, flow.menu_origin.value_or(step::Menu{}));
    core.screens.message_box = MessageBox{std::move(line)};
    core.requested_screen = Screen::Boot;
}

void leave_game(core::Core& core) {
    if (core.jukebox.music().fading() || !core.pending_flow_action) return;
    const bool restart = *core.pending_flow_action == 1;
    // Cleared so that the following frames do not carry out the same request again.
    core.pending_flow_action.reset();
    FlowState& flow = core.flow;
    flow.queue.steps.clear();
    // Points into flow.game_kind, which must stay unchanged until the entry is read below.
    const auto* campaign =
        flow.game_kind ? std::get_if<savefile::kinds::Campaign>(&*flow.game_kind) : nullptr;
    const bool network =
        flow.game_kind && std::holds_alternative<savefile::kinds::Network>(*flow.game_kind);
    if (restart) {
        flow.campaign_total = flow.mission_start_total;
        if (campaign) {
            flow.queue.steps.push_back(step::Mission{campaign->entry});
        } else {
            // Only a campaign mission can be queued again from its kind; the other kinds, network
            // games included, go to the plain menu.
            flow.queue.steps.push_back(step::Menu{});
        }
    } else if (network) {
        flow.queue.steps.push_back(step::MenuAfterNetGame{});
    } else {
        flow.queue.steps.push_back(step::Menu{});
    }
    // Ctrl is read at this moment, so holding it during a restart goes straight to the game.
    held_skip(core);
}

}  // namespace kh::frontend

#include "client/host/start_screen.h"

#include <optional>

#include "client/frontend/acts.h"      // upward: the first screen's choice
#include "client/frontend/campaign.h"  // upward: the first screen's choice
#include "client/script/scene_run.h"   // upward: the first screen's choice

namespace kh::host {

namespace {

namespace step = frontend::step;

constexpr std::uint32_t kIntroBit = 1u << 9;

// The score number of a "score-…:N" text: its result prepared in the flow.
std::expected<void, std::string> prepare_score(std::string_view text, frontend::FlowState& flow,
                                               install::GameData& data) {
    const auto preview = KH_TRY(goto_score(text));
    if (preview) frontend::preview_result(flow, data, preview->entry, preview->victory);
    return {};
}

}  // namespace

std::expected<FlowSteps, std::string> start_screen(const cli::Args& args,
                                                   const settings::Settings& settings,
                                                   frontend::FlowState& flow,
                                                   install::GameData& data) {
    if (args.map) return FlowSteps{step::Game{*args.map, args.setup, true}};
    if (!args.go_to) {
        const bool play_intro = (settings.bits & kIntroBit) != 0 && !args.no_intro;
        return script::start_steps(false, flow.skip_intro, play_intro);
    }
    FlowSteps steps = KH_TRY(parse_goto(*args.go_to));
    KH_TRY(prepare_score(*args.go_to, flow, data));
    return steps;
}

}  // namespace kh::host

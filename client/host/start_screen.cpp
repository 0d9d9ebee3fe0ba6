#include "client/host/start_screen.h"

#include "client/script/scene_run.h"

namespace kh::host {

namespace {
constexpr std::uint32_t kIntroBit = 1u << 9;
}

std::expected<std::vector<frontend::FlowStep>, std::string> start_screen(
    const cli::Args& args, const settings::Settings& settings, frontend::FlowState& flow,
    install::GameData&) {
    if (args.map)
        return std::vector<frontend::FlowStep>{frontend::step::Game{*args.map, args.setup}};
    const bool play_intro = (settings.bits & kIntroBit) != 0 && !args.no_intro;
    return script::start_steps(false, flow.skip_intro, play_intro);
}

}  // namespace kh::host

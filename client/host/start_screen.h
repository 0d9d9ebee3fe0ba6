// The first flow steps of an ordinary start: a map at once, a development jump into the
// flow, or the videos, the title and the menu.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "client/core/settings.h"
#include "client/frontend/flow.h"
#include "client/host/cli.h"
#include "formats/install.h"

namespace kh::host {

// The first flow steps, or the error text that ends start-up. Stand-in: the launch
// options' issue brings --goto; until then a MAP starts at once and anything else gives
// the default steps.
std::expected<std::vector<frontend::FlowStep>, std::string> start_screen(
    const cli::Args& args, const settings::Settings& settings, frontend::FlowState& flow,
    install::GameData& data);

}  // namespace kh::host

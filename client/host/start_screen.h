// The first flow steps of an ordinary start: a map at once, a development jump into the
// flow (--goto), or the videos, the title and the menu.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/settings.h"
#include "client/frontend/flow.h"  // upward: the flow record
#include "client/host/cli.h"
#include "client/host/goto_text.h"
#include "formats/install.h"

namespace kh::host {

// The first flow steps, or the error text that ends start-up; nothing is queued on an
// error. A --goto of a score screen prepares its result in `flow`.
std::expected<FlowSteps, std::string> start_screen(const cli::Args& args,
                                                   const settings::Settings& settings,
                                                   frontend::FlowState& flow,
                                                   install::GameData& data);

}  // namespace kh::host

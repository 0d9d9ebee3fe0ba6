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
#include "formats/install.h"

namespace kh::host {

using FlowSteps = std::vector<frontend::FlowStep>;

// The first flow steps, or the error text that ends start-up; nothing is queued on an
// error. A --goto of a score screen prepares its result in `flow`.
std::expected<FlowSteps, std::string> start_screen(const cli::Args& args,
                                                   const settings::Settings& settings,
                                                   frontend::FlowState& flow,
                                                   install::GameData& data);

// The steps of a --goto text "name" or "name:argument".
std::expected<FlowSteps, std::string> parse_goto(std::string_view text);

// A mission entry below 52 from the argument of the --goto text `text`.
std::expected<std::uint8_t, std::string> parse_entry(std::string_view argument,
                                                     std::string_view text);

}  // namespace kh::host

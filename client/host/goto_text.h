// The text of --goto, a development jump into the front end's flow: "name" or
// "name:argument", read into the flow steps it starts with.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/frontend/flow.h"

namespace kh::host {

using FlowSteps = std::vector<frontend::FlowStep>;

// The steps of a --goto text "name" or "name:argument".
std::expected<FlowSteps, std::string> parse_goto(std::string_view text);

// A mission entry below 52 from the argument of the --goto text `text`.
std::expected<std::uint8_t, std::string> parse_entry(std::string_view argument,
                                                     std::string_view text);

// The result a "score-victory:N" or "score-defeat:N" text shows: campaign entry N, won or
// lost. Nothing for any other text; the number's fault for a bad N.
struct ScorePreview {
    std::uint8_t entry = 0;
    bool victory = false;
    friend bool operator==(const ScorePreview&, const ScorePreview&) = default;
};
std::expected<std::optional<ScorePreview>, std::string> goto_score(std::string_view text);

}  // namespace kh::host

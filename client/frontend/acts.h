// The campaigns' acts and the development start of a score screen.
#pragma once

#include <cstdint>
#include <optional>

#include "client/frontend/flow.h"

namespace kh::frontend {

// The act that begins with the mission of `entry`; nothing when none does.
std::optional<ActRecord> act_at(std::uint8_t entry);

// Prepares the score screen of a campaign mission as won or lost. Stand-in: the score
// screen's issue brings the rank texts of "rez\rank_txt.tbl"; until then only the result
// record is written.
void preview_result(FlowState& flow, std::uint8_t entry, bool victory);

}  // namespace kh::frontend

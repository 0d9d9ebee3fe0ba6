#include "client/frontend/acts.h"

#include <algorithm>

namespace kh::frontend {

std::optional<ActRecord> act_at(std::uint8_t entry) {
    const auto* hit = std::ranges::find(kActs, entry, &ActRecord::entry);
    if (hit == kActs.end()) return std::nullopt;
    return *hit;
}

std::optional<ActRecord> next_act(std::optional<std::uint8_t>& act_shown, std::uint8_t entry) {
    if (act_shown == entry) return std::nullopt;
    auto act = act_at(entry);
    if (act) act_shown = entry;
    return act;
}

std::string_view act_palette_picture(std::uint8_t entry) {
    const bool orc = entry % 2 == 1;
    if (entry < kExpansionFirst) return orc ? "orcact1" : "umaact1";
    return orc ? "2xoact1" : "2xhact1";
}

void preview_result(FlowState& flow, std::uint8_t entry, bool victory) {
    flow.last_result = ScoreRecord{0, entry, victory, entry % 2 == 1};
}

}  // namespace kh::frontend

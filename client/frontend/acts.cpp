#include "client/frontend/acts.h"

#include <array>

namespace kh::frontend {

namespace {

// The sixteen acts: picture, title and subtitle of "rez\acts.tbl", first entry, video.
constexpr std::array<ActRecord, 16> kActs = {{
    {"umaact1", 1, 2, 0, std::nullopt},
    {"umaact2", 3, 4, 8, 2},
    {"umaact3", 5, 6, 14, 4},
    {"umaact4", 7, 8, 22, 6},
    {"orcact1", 9, 10, 1, std::nullopt},
    {"orcact2", 11, 12, 9, 3},
    {"orcact3", 13, 14, 15, 5},
    {"orcact4", 15, 16, 23, 7},
    {"2xoact1", 17, 18, 29, std::nullopt},
    {"2xoact2", 19, 20, 35, std::nullopt},
    {"2xoact3", 21, 22, 41, std::nullopt},
    {"2xoact4", 23, 24, 47, std::nullopt},
    {"2xhact1", 25, 26, 28, std::nullopt},
    {"2xhact2", 27, 28, 34, std::nullopt},
    {"2xhact3", 29, 30, 40, std::nullopt},
    {"2xhact4", 31, 32, 46, std::nullopt},
}};

}  // namespace

std::optional<ActRecord> act_at(std::uint8_t entry) {
    for (const ActRecord& act : kActs)
        if (act.entry == entry) return act;
    return std::nullopt;
}

void preview_result(FlowState& flow, std::uint8_t entry, bool victory) {
    flow.last_result = ScoreRecord{0, entry, victory, entry % 2 == 1};
}

}  // namespace kh::frontend

// The sixteen acts of the four campaigns and the act title screen's pictures.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "client/frontend/flow.h"

namespace kh::frontend {

// Each campaign and race's four acts; the video follows the act's screen.
inline constexpr std::array<ActRecord, 16> kActs = {{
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

// The act that begins at the campaign entry, or none (36 entries begin no act).
constexpr std::optional<ActRecord> act_at(std::uint8_t entry) {
    for (const ActRecord& act : kActs) {
        if (act.entry == entry) return act;
    }
    return std::nullopt;
}

// The act that begins at the entry unless its title was the last shown; marks it shown.
std::optional<ActRecord> next_act(std::optional<std::uint8_t>& act_shown, std::uint8_t entry);

// The picture whose palette all four act pictures of the entry's campaign and race use.
std::string_view act_palette_picture(std::uint8_t entry);

// The act screen's record: the pending code with the time it is due (kActPending none),
// the ticks taken, the step counter, the skip marks and whether the end was given.
inline constexpr std::uint8_t kActPending = 254;
struct ActState {
    double due = 0;  // total-clock ms
    std::uint8_t pending = kActPending;
    std::uint32_t ticks = 0;
    std::uint8_t countdown = 60;
    bool skip_requested = false;
    bool skip_handled = false;
    bool done = false;
    ActRecord act;
    friend bool operator==(const ActState&, const ActState&) = default;
};

}  // namespace kh::frontend

// The rule set a game runs under, fixed when the world is built and carried with it
// into saved games, replays and network games.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/codec.h"

namespace kh::world {

// Optional improvements, all off by default. The field order is the encoding order and
// the order in which describe() names them.
struct Extras {
    bool rally_points = false;
    bool production_queue = false;
    std::uint8_t selection_limit = 0;     // 0-9 mean 9, 10-254 that number, 255 unlimited
    std::uint8_t extra_speed_levels = 0;  // 0-3; more counts as 3; Enhanced rules only
    bool shift_queued_orders = false;

    // The largest number of units one selection may hold. (The name selection_limit is the
    // stored byte's, so the derived limit takes this one.)
    static std::uint64_t selection_limit_of(const Extras& extras);
    // The highest game speed index.
    static std::uint8_t max_speed(const Extras& extras, bool enhanced);
    // Texts naming the active extras, for the screens that show a game's rules.
    static std::vector<std::string> describe(const Extras& extras);

    friend bool operator==(const Extras&, const Extras&) = default;
    KH_RECORD(rally_points, production_queue, selection_limit, extra_speed_levels,
              shift_queued_orders)
};

// Never encoded whole: stored worlds and replays keep the flags and the extras apart.
struct Rules {
    Extras extras;
    bool enhanced = true;  // false: Classic rules
    bool multiplayer = false;
    bool cheats_disabled = false;

    friend bool operator==(const Rules&, const Rules&) = default;
};

}  // namespace kh::world

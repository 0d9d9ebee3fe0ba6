/*
 * Turns the stored extras into the limits and texts that a game uses. Stored bytes may be out of
 * range, so they are mapped or capped when read and are never changed.
 */
#include "sim/world/rules.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace kh::world {

std::uint64_t Extras::selection_limit_of(const Extras& extras) {
    const std::uint8_t stored = extras.selection_limit;
    // Tested first, since 255 would otherwise pass as an ordinary limit.
    if (stored == 255) return std::numeric_limits<std::uint64_t>::max();
    if (stored < 10) return 9;
    return stored;
}

std::uint8_t Extras::max_speed(const Extras& extras, bool enhanced) {
    if (!enhanced) return 6;
    // The cap comes before the sum: 255 levels give 8 + 3 = 11, where the uncapped 263 would wrap
    // to 7 in eight bits.
    return static_cast<std::uint8_t>(8 + std::min<std::uint8_t>(extras.extra_speed_levels, 3));
}

std::vector<std::string> Extras::describe(const Extras& extras) {
    std::vector<std::string> out;
    if (extras.rally_points) out.emplace_back("rally points");
    if (extras.production_queue) out.emplace_back("production queue");
    if (extras.selection_limit == 255) {
        out.emplace_back("unlimited selection");
    } else if (extras.selection_limit != 0) {
        // The stored value as written, even where it means the default of 9.
        out.push_back(fmt::format("selection of {}", unsigned{extras.selection_limit}));
    }
    if (extras.extra_speed_levels != 0) {
        out.push_back(fmt::format("{} extra speed level(s)",
                                  unsigned{std::min<std::uint8_t>(extras.extra_speed_levels, 3)}));
    }
    if (extras.shift_queued_orders) out.emplace_back("shift-queued orders");
    return out;
}

}  // namespace kh::world

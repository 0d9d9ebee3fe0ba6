/*
 * Turns a playing timer into a 32-bit count of milliseconds, while the save entry point answers
 * WriteFailed.
 */
#include "client/game/save.h"

#include <algorithm>
#include <limits>

namespace kh::game {

std::uint32_t playing_ms(const PlayingTime& timer, clock::Duration now) {
    if (timer.stopped_ms) return *timer.stopped_ms;
    std::uint64_t elapsed = 0;
    if (now > timer.started) {
        const clock::Duration d = clock::subtract(now, timer.started);
        // Dividing by 2000 keeps the product with 1000 within half the 64-bit range, leaving room
        // for the sums after it.
        constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max() / 2000;
        // Part milliseconds are cut off: 2 s and 345,678,901 ns give 2345.
        elapsed = std::min(d.seconds, kMost) * 1000 + d.nanos / 1'000'000;
    }
    const std::uint64_t total = elapsed + timer.carried_ms;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(total, std::numeric_limits<std::uint32_t>::max()));
}

std::expected<void, savefile::SaveError> save(core::Core&, std::string_view, std::string_view) {
    return std::unexpected(savefile::SaveError::WriteFailed);
}

}  // namespace kh::game

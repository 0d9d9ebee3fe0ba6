/*
 * Turns a choice's text into a number, or into a message that names the choice. Syntax and 64-bit
 * overflow are judged digit by digit, the caller's limit only at the end.
 */
#include "base/game_text.h"

#include <limits>

#include <fmt/format.h>

namespace kh::game_text {

std::expected<std::uint64_t, std::string> parse_number(std::string_view name, std::string_view text,
                                                       std::uint64_t limit) {
    const auto not_a_number = [&] {
        return std::unexpected(fmt::format("{} needs a number, not {}", name, text));
    };
    std::string_view digits = text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return not_a_number();
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return not_a_number();
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so `value` never wraps. Too many digits give the "needs a
        // number" message, whatever the limit.
        if (value > (kMax - digit) / 10) return not_a_number();
        value = value * 10 + digit;
    }
    if (value > limit) return std::unexpected(fmt::format("{} is at most {}", name, limit));
    return value;
}

}  // namespace kh::game_text

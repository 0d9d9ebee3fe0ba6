// Unsigned decimal numbers as people write them in text files: an optional "+", then one
// or more ASCII digits (leading zeros allowed), nothing else, and no overflow.
#pragma once

#include <concepts>
#include <limits>
#include <optional>
#include <string_view>

namespace kh::decimal {

template <std::unsigned_integral T>
constexpr std::optional<T> parse_unsigned(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    T value = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const T digit = static_cast<T>(c - '0');
        if (value > (std::numeric_limits<T>::max() - digit) / 10) return std::nullopt;
        value = static_cast<T>(value * 10 + digit);
    }
    return value;
}

}  // namespace kh::decimal

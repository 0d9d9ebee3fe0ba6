#pragma once

#include <compare>
#include <cstdint>

namespace kh {

// A position in tiles or pixels; stored as two signed 32-bit values, x first.
struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend constexpr bool operator==(const Point&, const Point&) = default;
    friend constexpr auto operator<=>(const Point&, const Point&) = default;
};

}  // namespace kh

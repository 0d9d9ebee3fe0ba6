// A palette whose every entry is a colour of its own, so that a test reads back from a
// picture's pixel which palette entry was drawn there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/picture.h"

namespace kh::testkit {

// Entry i is (i, 7i, 255 - i).
inline std::array<std::uint8_t, 768> distinct_palette() {
    std::array<std::uint8_t, 768> p{};
    for (std::size_t i = 0; i < 256; ++i) {
        p[3 * i] = static_cast<std::uint8_t>(i);
        p[3 * i + 1] = static_cast<std::uint8_t>(7 * i);
        p[3 * i + 2] = static_cast<std::uint8_t>(255 - i);
    }
    return p;
}

// The entry of distinct_palette() drawn at (x, y): its red byte.
inline std::uint8_t entry_at(const RgbaPicture& p, std::int32_t x, std::int32_t y) {
    return p.pixels[(static_cast<std::size_t>(y) * p.width + static_cast<std::size_t>(x)) * 4];
}

}  // namespace kh::testkit

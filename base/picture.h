#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"

namespace kh {

// An RGBA picture: 4 bytes per pixel in the order red, green, blue, alpha; rows from top to
// bottom, each directly after the one above. The pixel list holds exactly width × height × 4
// bytes; every drawing operation relies on it.
struct RgbaPicture {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    // Stops the program when the pixel list is not of the picture's size.
    void verify() const {
        KH_VERIFY_THAT(pixels.size() % 4 == 0 && pixels.size() / 4 == std::uint64_t{width} * height,
                       "a picture holds width × height × 4 bytes");
    }

    friend bool operator==(const RgbaPicture&, const RgbaPicture&) = default;
};

// A rectangle of pixels: left column, top row, width and height. The right and bottom edges
// (x + w, y + h) are exclusive; they are computed in 64 bits, since they may pass the i32
// range.
struct Rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;

    constexpr std::int64_t right() const { return std::int64_t{x} + w; }
    constexpr std::int64_t bottom() const { return std::int64_t{y} + h; }

    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace kh

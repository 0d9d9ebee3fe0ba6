// Pictures with a small size header: the interface bitmaps (.bmp under Art\) and, with
// a hot spot in front, the cursors (.cur).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace kh::raw_image {

struct RawError {
    std::uint64_t got = 0;   // the file's length
    std::uint64_t need = 0;  // the length its header requires
    bool operator==(const RawError&) const = default;
};

std::string message(const RawError& e);

struct TaggedImage;

struct RawImage {
    std::vector<std::uint8_t> pixels;  // width × height palette indices, row-major
    std::uint16_t width = 0;
    std::uint16_t height = 0;

    static std::expected<RawImage, RawError> parse(std::span<const std::uint8_t> bytes);
    // A cursor: hot spot x, hot spot y, then the picture as `parse` reads it.
    static std::expected<TaggedImage, RawError> parse_tagged(std::span<const std::uint8_t> bytes);
};

struct TaggedImage {
    RawImage image;
    std::uint16_t hot_x = 0;
    std::uint16_t hot_y = 0;
};

}  // namespace kh::raw_image

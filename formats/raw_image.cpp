/*
 * Reads a width, a height and then one byte per pixel, copying the pixels out so the result
 * doesn't depend on the input buffer. Both parse functions share one reader that takes the
 * header's offset, and KH_TRY passes the first failure on as a RawError.
 */
#include "formats/raw_image.h"

#include <fmt/format.h>

#include "base/le.h"
#include "base/result.h"

namespace kh::raw_image {

namespace {

using Bytes = std::span<const std::uint8_t>;

// The 64-bit arithmetic keeps a 65535 × 65535 picture's need exact.
std::expected<RawImage, RawError> read_picture(Bytes bytes, std::uint64_t at) {
    // Until both sizes are read, only the header's end is known to be needed: 4 for a plain
    // picture, 8 behind a hot spot.
    const RawError short_header{bytes.size(), at + 4};
    const std::uint16_t width = KH_TRY(le::u16_at(bytes, at, short_header));
    const std::uint16_t height = KH_TRY(le::u16_at(bytes, at + 2, short_header));
    const std::uint64_t size = std::uint64_t{width} * height;
    const auto pixels =
        KH_TRY(le::slice(bytes, at + 4, size, RawError{bytes.size(), at + 4 + size}));
    return RawImage{{pixels.begin(), pixels.end()}, width, height};
}

}  // namespace

std::string message(const RawError& e) {
    return fmt::format("picture has {} bytes, its header needs {}", e.got, e.need);
}

std::expected<RawImage, RawError> RawImage::parse(Bytes bytes) { return read_picture(bytes, 0); }

std::expected<TaggedImage, RawError> RawImage::parse_tagged(Bytes bytes) {
    const RawError short_tag{bytes.size(), 4};
    const std::uint16_t hot_x = KH_TRY(le::u16_at(bytes, 0, short_tag));
    const std::uint16_t hot_y = KH_TRY(le::u16_at(bytes, 2, short_tag));
    return TaggedImage{KH_TRY(read_picture(bytes, 4)), hot_x, hot_y};
}

}  // namespace kh::raw_image

#include "formats/pcx.h"

#include <algorithm>
#include <cstring>

#include "base/le.h"
#include "base/result.h"

namespace kh::pcx {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::size_t kHeaderSize = 128;
constexpr std::uint8_t kManufacturer = 0x0A;
constexpr std::uint8_t kPaletteMarker = 12;
// The most pixels one input byte can yield: a run pair gives up to 63 from 2 bytes.
constexpr std::uint64_t kMaxPixelsPerByte = 32;

struct Geometry {
    std::uint16_t width;
    std::uint16_t height;
    std::uint16_t bytes_per_line;
};

std::expected<Geometry, PcxError> read_geometry(Bytes bytes) {
    const std::uint16_t xmin = le::u16(bytes, 4), ymin = le::u16(bytes, 6);
    const std::uint16_t xmax = le::u16(bytes, 8), ymax = le::u16(bytes, 10);
    const std::uint16_t bytes_per_line = le::u16(bytes, 66);
    if (xmax < xmin || ymax < ymin) return std::unexpected(PcxError::not_pcx());
    // 0 .. 65535 spans 65,536 pixels, more than the 16-bit size holds: refused, which also
    // keeps a bytes-per-line of 0 out.
    const std::uint32_t width = std::uint32_t{xmax} - xmin + 1;
    const std::uint32_t height = std::uint32_t{ymax} - ymin + 1;
    if (width > 0xFFFF || height > 0xFFFF) return std::unexpected(PcxError::not_pcx());
    if (bytes_per_line < width) return std::unexpected(PcxError::not_pcx());
    return Geometry{static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                    bytes_per_line};
}

// Runs the codes from offset 128 until bytes-per-line × height bytes have come out,
// keeping the first `width` bytes of each line. A run may overshoot the last line.
std::expected<std::vector<std::uint8_t>, PcxError> decode_pixels(Bytes bytes, const Geometry& g) {
    const std::uint64_t target = std::uint64_t{g.bytes_per_line} * g.height;
    // Data that cannot yield the target runs out; this also keeps a header alone from
    // sizing the buffer.
    if (target > kMaxPixelsPerByte * (bytes.size() - kHeaderSize)) {
        return std::unexpected(PcxError::truncated());
    }
    std::vector<std::uint8_t> pixels(std::size_t{g.width} * g.height);
    std::size_t row = 0;
    std::uint32_t column = 0;  // in the line of bytes_per_line bytes
    // Writes n copies of `value`, dropping the bytes past the width and past the last line.
    const auto emit = [&](std::uint8_t value, std::uint32_t n) {
        while (n > 0 && row < g.height) {
            const std::uint32_t step = std::min<std::uint32_t>(n, g.bytes_per_line - column);
            if (column < g.width) {
                const std::uint32_t kept = std::min<std::uint32_t>(step, g.width - column);
                std::memset(pixels.data() + row * g.width + column, value, kept);
            }
            column += step;
            n -= step;
            if (column == g.bytes_per_line) {
                column = 0;
                ++row;
            }
        }
    };
    // One pixel, the common case, without the run's bookkeeping.
    const auto put = [&](std::uint8_t value) {
        if (column < g.width) pixels[row * g.width + column] = value;
        if (++column == g.bytes_per_line) {
            column = 0;
            ++row;
        }
    };
    std::size_t pos = kHeaderSize;
    while (row < g.height) {
        if (pos >= bytes.size()) return std::unexpected(PcxError::truncated());
        const std::uint8_t c = bytes[pos++];
        if (c < 0xC0) {
            put(c);
            continue;
        }
        if (pos >= bytes.size()) return std::unexpected(PcxError::truncated());
        emit(bytes[pos++], c & 0x3F);
    }
    return pixels;
}

// The last 768 bytes, when the file is long enough to hold them after the header and the
// marker byte stands before them.
std::optional<Palette> trailing_palette(Bytes bytes) {
    Palette palette;
    if (bytes.size() <= kHeaderSize + palette.size()) return std::nullopt;
    if (bytes[bytes.size() - palette.size() - 1] != kPaletteMarker) return std::nullopt;
    std::copy(bytes.end() - palette.size(), bytes.end(), palette.begin());
    return palette;
}

}  // namespace

std::expected<Pcx, PcxError> Pcx::decode(Bytes bytes) {
    if (bytes.size() < kHeaderSize || bytes[0] != kManufacturer) {
        return std::unexpected(PcxError::not_pcx());
    }
    const std::uint8_t encoding = bytes[2], bits_per_pixel = bytes[3], planes = bytes[65];
    if (encoding != 1 || bits_per_pixel != 8 || planes != 1) {
        return std::unexpected(PcxError::unsupported(bits_per_pixel, planes, encoding));
    }
    const Geometry g = KH_TRY(read_geometry(bytes));
    return Pcx{KH_TRY(decode_pixels(bytes, g)), g.width, g.height, trailing_palette(bytes)};
}

}  // namespace kh::pcx

// 256-colour PCX pictures (title, menu, briefing and outcome backgrounds) with the
// palette that trails them.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

namespace kh::pcx {

// Failures carry no display text: every caller treats a failed picture as a missing one.
struct PcxError {
    enum class Kind : std::uint8_t { NotPcx, Unsupported, Truncated };
    Kind kind = Kind::NotPcx;
    // Unsupported: the header's bytes.
    std::uint8_t bits_per_pixel = 0;
    std::uint8_t planes = 0;
    std::uint8_t encoding = 0;

    static PcxError not_pcx() { return {Kind::NotPcx, 0, 0, 0}; }
    static PcxError truncated() { return {Kind::Truncated, 0, 0, 0}; }
    static PcxError unsupported(std::uint8_t bits_per_pixel, std::uint8_t planes,
                                std::uint8_t encoding) {
        return {Kind::Unsupported, bits_per_pixel, planes, encoding};
    }
    bool operator==(const PcxError&) const = default;
};

using Palette = std::array<std::uint8_t, 768>;  // 256 × red, green, blue, as stored

struct Pcx {
    std::vector<std::uint8_t> pixels;  // width × height palette indices, row-major
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::optional<Palette> palette;

    static std::expected<Pcx, PcxError> decode(std::span<const std::uint8_t> bytes);
};

}  // namespace kh::pcx

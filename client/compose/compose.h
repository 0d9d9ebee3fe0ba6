// Drawing layers onto the frame picture, and the colour tables the compositors share.
//
// Colour arithmetic is single precision (f32) throughout: the linear table, the blend and
// the sRGB encode. The byte a blend yields is fixed by that choice, so the fast lookups
// below are built from, and checked against, the f32 functions themselves.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kh::compose {

// x0, y0, x1, y1; empty when x1 <= x0 or y1 <= y0.
struct Rect {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Cuts a rectangle to 0..width by 0..height (each at most INT32_MAX).
Rect clamp_rect(Rect r, std::uint32_t width, std::uint32_t height);

// Entry i: i / 255 from sRGB to linear light. Built once, shared by all threads.
const std::array<float, 256>& srgb_to_linear_table();

float srgb_to_linear(float c);
float linear_to_srgb(float c);

// round(255 * linear_to_srgb(c)) clamped to 0..255, computed with pow(): the definition.
std::uint8_t linear_to_srgb_byte_exact(float c);

// The same byte without a pow() per call: the smallest c giving each byte, found once by
// bisection over the f32 values, and a coarse index into them.
class SrgbEncoder {
  public:
    SrgbEncoder();
    std::uint8_t operator()(float c) const {
        if (!(c > 0)) return 0;
        if (c >= 1) return 255;
        std::uint32_t k = start_[static_cast<std::uint32_t>(c * kBuckets)];
        while (k < 255 && c >= first_[k + 1]) ++k;
        return static_cast<std::uint8_t>(k);
    }

  private:
    static constexpr std::uint32_t kBuckets = 4096;
    std::array<float, 256> first_{};  // first_[k]: smallest c encoding to k (k >= 1)
    std::array<std::uint8_t, kBuckets + 1> start_{};  // byte of bucket i's lower bound
};

// Built once, shared by all threads.
const SrgbEncoder& srgb_encoder();
inline std::uint8_t linear_to_srgb_byte(float c) { return srgb_encoder()(c); }

// Output value per colour value for a brightness factor given in sRGB terms (clamped 0..1).
// round(255 * sRGB(lin(d) * (1 - a/255) + lin(s) * a/255)) at index d * 256 + s, for one
// alpha a: built on first use of that alpha and kept (at most 254 tables of 64 KiB).
using BlendTable = std::array<std::uint8_t, 65536>;
const BlendTable& blend_table(std::uint8_t alpha);

using ColourTable = std::array<std::uint8_t, 256>;
ColourTable brightness_table(float value);

// Copies RGBA pixels, R, G and B through the table, A kept. Stops at the shorter span's
// last whole pixel.
void map_rgb_through_table(std::span<const std::uint8_t> source, const ColourTable& table,
                           std::span<std::uint8_t> destination);

}  // namespace kh::compose

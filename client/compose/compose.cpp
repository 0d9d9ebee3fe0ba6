/*
 * Provides the colour arithmetic behind the compositors: conversion between sRGB bytes and linear
 * light, and lookup tables that replace pow() in inner loops. The pow() functions define the
 * result. The encoder is built by searching them, the blend tables are filled through that
 * encoder, and the brightness table calls the exact function directly. Shared tables are built on
 * first use under thread-safe initialisation and then stay in place, so references to them remain
 * valid.
 */
#include "client/compose/compose.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <mutex>

#include "base/result.h"

namespace kh::compose {

Rect clamp_rect(Rect r, std::uint32_t width, std::uint32_t height) {
    // Without this limit the casts below could turn a large size into a negative one.
    KH_VERIFY(width <= INT32_MAX && height <= INT32_MAX);
    auto w = static_cast<std::int32_t>(width);
    auto h = static_cast<std::int32_t>(height);
    auto cut = [](std::int32_t v, std::int32_t limit) { return v < 0 ? 0 : std::min(v, limit); };
    // The four edges are cut separately, so an empty rectangle stays empty: x 700 to 800 on a
    // width of 640 becomes 640 to 640.
    return {cut(r.x0, w), cut(r.y0, h), cut(r.x1, w), cut(r.y1, h)};
}

float srgb_to_linear(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float linear_to_srgb(float c) {
    return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

std::uint8_t linear_to_srgb_byte_exact(float c) {
    float v = std::round(255.0f * linear_to_srgb(c));
    // The clamp must come before the cast, because converting a float outside the byte's range is
    // undefined.
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

const std::array<float, 256>& srgb_to_linear_table() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i)
            t[i] = srgb_to_linear(static_cast<float>(i) / 255.0f);
        return t;
    }();
    return table;
}

SrgbEncoder::SrgbEncoder() {
    // Non-negative floats order like their bit patterns, so bisect over those.
    const std::uint32_t one = std::bit_cast<std::uint32_t>(1.0f);
    for (std::uint32_t k = 1; k < 256; ++k) {
        std::uint32_t lo = 0, hi = one;  // byte(lo) < k <= byte(hi)
        // Byte(0) is 0 and byte(1) is 255, so the bounds hold at the start for each k. About 30
        // halvings leave lo and hi as neighbouring floats, and hi is then the smallest value that
        // encodes to at least k.
        while (hi - lo > 1) {
            std::uint32_t mid = lo + (hi - lo) / 2;
            (linear_to_srgb_byte_exact(std::bit_cast<float>(mid)) >= k ? hi : lo) = mid;
        }
        first_[k] = std::bit_cast<float>(hi);
    }
    for (std::uint32_t i = 0; i <= kBuckets; ++i) {
        float low = static_cast<float>(i) / kBuckets;
        // Storing the byte of the bucket's lower bound means a lookup has to step upwards only.
        // Scaling by 4096, a power of two, is exact, so a value cannot land in a bucket above
        // itself.
        std::uint32_t k = 0;
        while (k < 255 && low >= first_[k + 1]) ++k;
        start_[i] = static_cast<std::uint8_t>(k);
    }
}

const SrgbEncoder& srgb_encoder() {
    static const SrgbEncoder encoder;
    return encoder;
}

namespace {
// Spare bytes after the entries, so that a 4-byte read at any entry stays inside.
struct PaddedTable {
    // This must stay the first member, directly followed by the spare bytes: a 4-byte read at the
    // last entry, 65535, runs to byte 65538.
    BlendTable entries;
    std::array<std::uint8_t, 4> spare{};
};
}  // namespace

const BlendTable& blend_table(std::uint8_t alpha) {
    static std::array<std::once_flag, 256> once;
    static std::array<std::unique_ptr<PaddedTable>, 256> tables;
    // One flag per alpha, so threads that need different tables do not wait for each other, and
    // later calls find the table ready.
    std::call_once(once[alpha], [alpha] {
        const auto& lin = srgb_to_linear_table();
        const SrgbEncoder& encode = srgb_encoder();
        float w = static_cast<float>(alpha) / 255.0f;
        float keep = 1.0f - w;
        auto table = std::make_unique<PaddedTable>();
        for (std::uint32_t d = 0; d < 256; ++d)
            for (std::uint32_t s = 0; s < 256; ++s)
                table->entries[d * 256 + s] = encode(lin[d] * keep + lin[s] * w);
        tables[alpha] = std::move(table);
    });
    return tables[alpha]->entries;
}

ColourTable brightness_table(float value) {
    // std::clamp passes NaN through, and it would then reach the cast to a byte.
    if (std::isnan(value)) value = 1;  // no factor at all: colours unchanged
    // The factor is converted to linear as well: 0.5 becomes about 0.214, which takes byte 128 to
    // 61.
    float f = srgb_to_linear(std::clamp(value, 0.0f, 1.0f));
    const auto& lin = srgb_to_linear_table();
    ColourTable table{};
    for (std::uint32_t i = 0; i < 256; ++i) table[i] = linear_to_srgb_byte_exact(lin[i] * f);
    return table;
}

void map_rgb_through_table(std::span<const std::uint8_t> source, const ColourTable& table,
                           std::span<std::uint8_t> destination) {
    // Rounds down to whole pixels: spans of 8 and 6 bytes give n = 4.
    std::size_t n = std::min(source.size(), destination.size()) / 4 * 4;
    for (std::size_t i = 0; i < n; i += 4) {
        destination[i] = table[source[i]];
        destination[i + 1] = table[source[i + 1]];
        destination[i + 2] = table[source[i + 2]];
        destination[i + 3] = source[i + 3];
    }
}

}  // namespace kh::compose

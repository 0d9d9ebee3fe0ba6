// Little-endian numbers at fixed offsets of a byte span, for the game's fixed-layout
// files. The caller has checked the span's size; a read past the end is a broken invariant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"

namespace kh::le {

constexpr std::uint16_t u16(std::span<const std::uint8_t> bytes, std::size_t at) {
    KH_VERIFY(at <= bytes.size() && bytes.size() - at >= 2);
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

constexpr std::uint32_t u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    KH_VERIFY(at <= bytes.size() && bytes.size() - at >= 4);
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

inline void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Overwrites the bytes at `at`, which must already exist.
inline void set_u16(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t v) {
    KH_VERIFY(at <= bytes.size() && bytes.size() - at >= 2);
    bytes[at] = static_cast<std::uint8_t>(v);
    bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void set_u32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t v) {
    KH_VERIFY(at <= bytes.size() && bytes.size() - at >= 4);
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace kh::le

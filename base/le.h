// Little-endian fields at an offset into a file's bytes, with the bounds check in one place.
// Offsets and sizes are 64-bit so that a header's offset plus a length never wraps.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "base/result.h"

namespace kh::le {

using Bytes = std::span<const std::uint8_t>;

// Whether `size` bytes starting at `offset` lie inside `bytes`.
constexpr bool fits(Bytes bytes, std::uint64_t offset, std::uint64_t size) {
    return offset <= bytes.size() && size <= bytes.size() - offset;
}

// The `size` bytes at `offset`, or `error` when they run past the end.
template <class E>
constexpr std::expected<Bytes, E> slice(Bytes bytes, std::uint64_t offset, std::uint64_t size,
                                        E error) {
    if (!fits(bytes, offset, size)) return std::unexpected(error);
    return bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
}

template <class E>
constexpr std::expected<std::uint16_t, E> u16_at(Bytes bytes, std::uint64_t offset, E error) {
    if (!fits(bytes, offset, 2)) return std::unexpected(error);
    const auto at = static_cast<std::size_t>(offset);
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

template <class E>
constexpr std::expected<std::uint32_t, E> u32_at(Bytes bytes, std::uint64_t offset, E error) {
    if (!fits(bytes, offset, 4)) return std::unexpected(error);
    const auto at = static_cast<std::size_t>(offset);
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Reads and writes for fixed layouts whose size the caller has checked already: a read
// past the end is a broken invariant.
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

constexpr std::uint64_t u64(std::span<const std::uint8_t> bytes, std::size_t at) {
    KH_VERIFY(at <= bytes.size() && bytes.size() - at >= 8);
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
    return v;
}

inline void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int shift = 0; shift < 64; shift += 8)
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

inline void set_u64(std::span<std::uint8_t> bytes, std::size_t at, std::uint64_t v) {
    KH_VERIFY(at <= bytes.size() && bytes.size() - at >= 8);
    for (std::size_t i = 0; i < 8; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace kh::le

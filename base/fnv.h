// FNV-1a 64: the one hash of the program's own formats.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kh::fnv {

inline constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kPrime = 0x100000001b3ull;

// Incremental form, for hashes fed field by field.
class Hasher {
public:
    constexpr void byte(std::uint8_t b) { state_ = (state_ ^ b) * kPrime; }
    constexpr void bytes(std::span<const std::uint8_t> data) {
        for (std::uint8_t b : data) byte(b);
    }
    constexpr void text(std::string_view s) {
        for (char c : s) byte(static_cast<std::uint8_t>(c));
    }
    // Little-endian, lowest byte first.
    constexpr void u16(std::uint16_t v) { le(v, 2); }
    constexpr void u32(std::uint32_t v) { le(v, 4); }
    constexpr void u64(std::uint64_t v) { le(v, 8); }
    constexpr std::uint64_t value() const { return state_; }

private:
    constexpr void le(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::uint64_t state_ = kOffsetBasis;
};

constexpr std::uint64_t fnv1a64(std::span<const std::uint8_t> data) {
    Hasher h;
    h.bytes(data);
    return h.value();
}

constexpr std::uint64_t fnv1a64(std::string_view text) {
    Hasher h;
    h.text(text);
    return h.value();
}

}  // namespace kh::fnv

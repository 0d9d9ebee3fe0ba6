// FNV-1a 64: the one hash of the program's own formats.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

namespace kh::fnv {

inline constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kPrime = 0x100000001b3ull;

// Incremental form, for hashes fed field by field.
//
// A zero byte only multiplies the state by the prime, so a run of zero bytes is counted
// and folded in as one multiplication by a power of the prime when the next non-zero byte
// (or the value) is asked for: the same hash, with far fewer dependent multiplications,
// which is what bounds the speed of a long feed of small values.
class Hasher {
  public:
    constexpr void byte(std::uint8_t b) {
        if (b == 0) {
            ++zeros_;
            return;
        }
        state_ = ((zeros_ == 0 ? state_ : folded()) ^ b) * kPrime;
        zeros_ = 0;
    }
    constexpr void bytes(std::span<const std::uint8_t> data) {
        std::size_t i = 0;
        if (!std::is_constant_evaluated()) {
            // Runs of zero bytes are common in tables: eight of them are taken at once.
            for (; i + 8 <= data.size(); i += 8) {
                std::uint64_t word;
                std::memcpy(&word, data.data() + i, sizeof word);
                if (word == 0) {
                    zeros_ += 8;
                    continue;
                }
                // Any other word takes its eight steps without a test per byte: a zero byte's
                // step is a plain multiplication, so only the pending run is folded first.
                std::uint64_t s = zeros_ == 0 ? state_ : folded();
                for (std::size_t k = 0; k < 8; ++k) s = (s ^ data[i + k]) * kPrime;
                state_ = s;
                zeros_ = 0;
            }
        }
        for (; i < data.size(); ++i) byte(data[i]);
    }
    constexpr void text(std::string_view s) {
        for (char c : s) byte(static_cast<std::uint8_t>(c));
    }
    // Little-endian, lowest byte first.
    constexpr void u16(std::uint16_t v) { le(v, 2); }
    constexpr void u32(std::uint32_t v) { le(v, 4); }
    constexpr void u64(std::uint64_t v) { le(v, 8); }
    constexpr std::uint64_t value() const { return folded(); }

  private:
    static constexpr std::size_t kPowers = 64;

    constexpr void le(std::uint64_t v, int n) {
        int i = 0;
        for (; i < n && v != 0; ++i, v >>= 8) byte(static_cast<std::uint8_t>(v));
        zeros_ += static_cast<std::uint64_t>(n - i);
    }
    // The state after the pending zero bytes.
    constexpr std::uint64_t folded() const {
        std::uint64_t s = state_;
        std::uint64_t n = zeros_;
        for (; n >= kPowers; n -= kPowers) s *= kPrimePowers[kPowers];
        return s * kPrimePowers[n];
    }
    static constexpr std::array<std::uint64_t, kPowers + 1> kPrimePowers = [] {
        std::array<std::uint64_t, kPowers + 1> p{};
        p[0] = 1;
        for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * kPrime;
        return p;
    }();
    std::uint64_t state_ = kOffsetBasis;
    std::uint64_t zeros_ = 0;  // zero bytes fed since the last non-zero one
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

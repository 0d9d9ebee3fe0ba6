/*
 * Computes SipHash-1-3 over bytes that may arrive in uneven pieces. They are packed into
 * little-endian 64-bit words, and each whole word is mixed into the state at once; up to seven
 * leftover bytes wait in tail_, where length_ tells the place of the next one. Integers go the
 * same way, so only the byte sequence matters. The finish works on a copy of the state, so more
 * can be added after it.
 */
#include "base/siphash.h"

#include <bit>
#include <cstring>
#include <utility>

namespace kh::siphash {
namespace {

void round(std::uint64_t (&v)[4]) {
    v[0] += v[1];
    v[1] = std::rotl(v[1], 13);
    v[1] ^= v[0];
    v[0] = std::rotl(v[0], 32);
    v[2] += v[3];
    v[3] = std::rotl(v[3], 16);
    v[3] ^= v[2];
    v[0] += v[3];
    v[3] = std::rotl(v[3], 21);
    v[3] ^= v[0];
    v[2] += v[1];
    v[1] = std::rotl(v[1], 17);
    v[1] ^= v[2];
    v[2] = std::rotl(v[2], 32);
}

}  // namespace

Hasher13::Hasher13(std::uint64_t k0, std::uint64_t k1)
    : v_{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
         k1 ^ 0x7465646279746573ull} {}

void Hasher13::compress(std::uint64_t m) {
    v_[3] ^= m;
    round(v_);
    v_[0] ^= m;
}

void Hasher13::bytes(std::span<const std::uint8_t> data) {
    std::size_t i = 0;
    // Fill the pending word first, then whole words straight from the data.
    while (length_ % 8 != 0 && i < data.size()) {
        // With length_ at 5 the byte lands in bits 40 to 47. The eighth byte completes the word,
        // and tail_ must return to 0 because bytes are ORed in.
        tail_ |= std::uint64_t{data[i++]} << (8 * (length_ % 8));
        if (++length_ % 8 == 0) compress(std::exchange(tail_, 0));
    }
    for (; i + 8 <= data.size(); i += 8, length_ += 8) {
        std::uint64_t m;
        std::memcpy(&m, data.data() + i, 8);
        if constexpr (std::endian::native == std::endian::big) m = std::byteswap(m);
        compress(m);
    }
    for (; i < data.size(); ++i, ++length_) tail_ |= std::uint64_t{data[i]} << (8 * (length_ % 8));
}

void Hasher13::u32(std::uint32_t v) {
    std::uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    bytes(b);
}

void Hasher13::u64(std::uint64_t v) {
    std::uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    bytes(b);
}

std::uint64_t Hasher13::value() const {
    std::uint64_t v[4] = {v_[0], v_[1], v_[2], v_[3]};
    // The tail fills at most 56 bits, leaving the top byte for the length modulo 256: "abc" gives
    // 0x0300000000636261.
    std::uint64_t last = tail_ | (length_ << 56);
    v[3] ^= last;
    round(v);
    v[0] ^= last;
    v[2] ^= 0xff;
    round(v);
    round(v);
    round(v);
    return v[0] ^ v[1] ^ v[2] ^ v[3];
}

std::uint64_t hash13(std::span<const std::uint8_t> data, std::uint64_t k0, std::uint64_t k1) {
    Hasher13 h(k0, k1);
    h.bytes(data);
    return h.value();
}

}  // namespace kh::siphash

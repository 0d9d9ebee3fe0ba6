// The bit stream of the Huffman and explode decoders: least significant bit of each byte
// first, refilled up to 64 bits at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace kh::mpq_codec {

class BitReader {
  public:
    explicit BitReader(std::span<const std::uint8_t> in) : in_(in) {}

    // Tops the buffer up to at least 56 bits, or to what is left of the input.
    void refill() {
        if (pos_ + 8 <= in_.size()) {
            std::uint64_t word;
            std::memcpy(&word, in_.data() + pos_, 8);  // little-endian build
            buffer_ |= word << count_;
            const std::uint32_t taken = (63 - count_) >> 3;
            pos_ += taken;
            count_ += taken * 8;
            return;
        }
        while (count_ <= 56 && pos_ < in_.size()) {
            buffer_ |= std::uint64_t{in_[pos_++]} << count_;
            count_ += 8;
        }
    }

    // Bits buffered. The bits above them are the input's next bits, or zeros past its end.
    std::uint32_t count() const { return count_; }
    std::uint32_t peek(std::uint32_t n) const {
        return static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << n) - 1));
    }
    // All buffered bits, the next one lowest.
    std::uint64_t peek64() const { return buffer_; }
    void skip(std::uint32_t n) {
        buffer_ >>= n;
        count_ -= n;
    }
    // The next n bits (n at most 32), or nothing when the input has fewer left.
    std::optional<std::uint32_t> take(std::uint32_t n) {
        if (count_ < n) refill();
        if (count_ < n) return std::nullopt;
        const std::uint32_t v = peek(n);
        skip(n);
        return v;
    }

  private:
    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
    std::uint64_t buffer_ = 0;
    std::uint32_t count_ = 0;
};

}  // namespace kh::mpq_codec

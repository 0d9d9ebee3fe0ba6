// SipHash-1-3: one compression round per word, three to finish. The version stamp of
// pictures whose owner keeps no version of its own.
#pragma once

#include <cstdint>
#include <span>

namespace kh::siphash {

// Incremental form over the bytes fed to it, integers little-endian.
class Hasher13 {
  public:
    explicit Hasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);
    void bytes(std::span<const std::uint8_t> data);
    void u32(std::uint32_t v);
    void u64(std::uint64_t v);
    std::uint64_t value() const;

  private:
    void compress(std::uint64_t m);
    std::uint64_t v_[4];
    std::uint64_t tail_ = 0;  // bytes not yet making a whole word, lowest first
    std::uint64_t length_ = 0;
};

std::uint64_t hash13(std::span<const std::uint8_t> data, std::uint64_t k0 = 0,
                     std::uint64_t k1 = 0);

}  // namespace kh::siphash

// Filling a buffer with a repeated value at the pace of a memory copy.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

namespace kh {

// Fills `bytes` with `pattern` over and over, the last copy cut where `bytes` ends: the
// pattern once, then copies of what is filled so far, doubling. A loop of 2- or 4-byte
// stores goes one element at a time; this goes at memcpy's pace.
inline void fill_repeating(std::span<std::uint8_t> bytes, std::span<const std::uint8_t> pattern) {
    if (bytes.empty() || pattern.empty()) return;
    std::size_t filled = std::min(bytes.size(), pattern.size());
    std::memcpy(bytes.data(), pattern.data(), filled);
    while (filled < bytes.size()) {
        const std::size_t n = std::min(filled, bytes.size() - filled);
        std::memcpy(bytes.data() + filled, bytes.data(), n);
        filled += n;
    }
}

// Every element of `values` set to `value`.
template <class T>
void fill_values(std::span<T> values, const T& value) {
    fill_repeating(std::span(reinterpret_cast<std::uint8_t*>(values.data()), values.size_bytes()),
                   std::span(reinterpret_cast<const std::uint8_t*>(&value), sizeof(T)));
}

}  // namespace kh

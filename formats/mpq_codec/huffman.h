// The MPQ format's adaptive Huffman decoder: one sector in, its bytes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace kh::huffman {

enum class HuffmanErrorKind : std::uint8_t {
    UnexpectedEnd,
    UnknownDataType,
    EmptyTree,
    PoolExhausted,
};

struct HuffmanError {
    HuffmanErrorKind kind;
    std::uint8_t data_type = 0;  // UnknownDataType: the stream's first byte
    bool operator==(const HuffmanError&) const = default;
};

std::string message(const HuffmanError& e);

// Decodes a stream (data type byte, then the codes) into at most `limit` bytes.
std::expected<std::vector<std::uint8_t>, HuffmanError> decode(std::span<const std::uint8_t> in,
                                                              std::size_t limit);

}  // namespace kh::huffman

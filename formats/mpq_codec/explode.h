// Explode of the PKWARE Data Compression Library's implode format: one sector in, its
// bytes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

namespace kh::explode {

enum class ExplodeError : std::uint8_t {
    BadLiteralFlag,
    BadDictionarySize,
    UnexpectedEnd,
    DistanceTooFar,
};

std::string_view message(ExplodeError e);

// Decodes a whole stream up to its end code. Bytes beyond `limit` are decoded and checked
// but not stored, so a small crafted stream can't make a large output.
std::expected<std::vector<std::uint8_t>, ExplodeError> decode(std::span<const std::uint8_t> in,
                                                              std::size_t limit);

}  // namespace kh::explode

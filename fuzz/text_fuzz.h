// What the text fuzz targets share: a text's length in characters as the screens count them,
// a broken UTF-8 sequence being one character per byte.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/utf8.h"

namespace kh::fuzz {

inline std::size_t characters(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++count) {
        const auto point = utf8::decode_at(text, at);
        at += point ? point->length : 1;
    }
    return count;
}

}  // namespace kh::fuzz

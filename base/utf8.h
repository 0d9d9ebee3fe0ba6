// UTF-8 text from bytes that may not be UTF-8 (file names, text files, map texts).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kh::utf8 {

// The bytes as UTF-8 text; each broken sequence becomes one U+FFFD.
std::string lossy(std::span<const std::uint8_t> bytes);
std::string lossy(std::string_view bytes);

// Whether the bytes are UTF-8 as written: no overlong forms, no surrogates, nothing above
// U+10FFFF.
bool is_valid(std::span<const std::uint8_t> bytes);

struct CodePoint {
    char32_t value;
    std::size_t length;  // bytes of its encoding
};

// The code point whose encoding starts at `at`; nothing for a broken or overlong sequence.
std::optional<CodePoint> decode_at(std::string_view s, std::size_t at);

// Unicode's White_Space property. The byte-order mark U+FEFF is not in it.
bool is_white_space(char32_t c);

// The text without Unicode white space at either end.
std::string_view trim(std::string_view s);

// The words between runs of Unicode white space; a broken sequence belongs to a word.
std::vector<std::string_view> words(std::string_view s);

// The number of code points of UTF-8 text (bytes that do not continue a sequence).
std::size_t length(std::string_view s);

}  // namespace kh::utf8

// UTF-8 text from bytes that may not be UTF-8 (file names, text files, map texts).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kh::utf8 {

// The bytes as UTF-8 text; each broken sequence becomes one U+FFFD.
std::string lossy(std::span<const std::uint8_t> bytes);
std::string lossy(std::string_view bytes);

// Whether the bytes are UTF-8 as written: no overlong forms, no surrogates, nothing above
// U+10FFFF.
bool is_valid(std::span<const std::uint8_t> bytes);

}  // namespace kh::utf8

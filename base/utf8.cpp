#include "base/utf8.h"

namespace kh::utf8 {
namespace {

// The length of the valid UTF-8 sequence that starts at `at`, or the length of its
// longest valid beginning (at least 1) as a negative number when it is broken.
int sequence(std::span<const std::uint8_t> s, std::size_t at) {
    const std::uint8_t lead = s[at];
    if (lead < 0x80) return 1;
    int length = 0;
    std::uint8_t low = 0x80, high = 0xbf;  // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;   // no overlong forms
        if (lead == 0xed) high = 0x9f;  // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;  // nothing past U+10FFFF
    } else {
        return -1;
    }
    int k = 1;
    for (; k < length && at + k < s.size(); ++k) {
        const std::uint8_t c = s[at + k];
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xbf)) break;
    }
    return k == length ? length : -k;
}

}  // namespace

std::string lossy(std::span<const std::uint8_t> s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const int n = sequence(s, i);
        if (n > 0) {
            out.append(reinterpret_cast<const char*>(s.data() + i), static_cast<std::size_t>(n));
            i += static_cast<std::size_t>(n);
        } else {
            out.append("\xef\xbf\xbd");
            i += static_cast<std::size_t>(-n);
        }
    }
    return out;
}

std::string lossy(std::string_view s) {
    return lossy(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

bool is_valid(std::span<const std::uint8_t> s) {
    for (std::size_t i = 0; i < s.size();) {
        const int n = sequence(s, i);
        if (n < 0) return false;
        i += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace kh::utf8

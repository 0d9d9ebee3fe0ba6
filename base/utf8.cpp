/*
 * Scans bytes that may be broken UTF-8 without failing on them. Two decoders serve the rest:
 * sequence classifies bytes for lossy and is_valid, and decode_at yields code point values for
 * trim and words. lossy and words step over a broken place by at least one byte, so their scans
 * end. The views returned by trim and words point into the caller's text, which must outlive them.
 */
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
        // Only the second byte has a narrowed range. For e0 80 the limit is a0, so the loop stops
        // at k = 1 and the 80 is judged on its own next.
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xbf)) break;
    }
    // For e2 82 7a the loop stops at k = 2 and the result is -2: lossy writes one mark for both
    // bytes and goes on at 7a.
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

// The caller must keep `at` below s.size(), since the lead byte is read unchecked.
std::optional<CodePoint> decode_at(std::string_view s, std::size_t at) {
    const auto lead = static_cast<unsigned char>(s[at]);
    if (lead < 0x80) return CodePoint{lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if ((lead & 0xe0) == 0xc0) {
        length = 2, value = lead & 0x1f, least = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3, value = lead & 0x0f, least = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return std::nullopt;
    }
    if (s.size() - at < length) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(s[at + k]);
        if ((c & 0xc0) != 0x80) return std::nullopt;
        value = (value << 6) | (c & 0x3f);
    }
    // Catches overlong forms: c0 af decodes to 2f, which is below 80 and so needs no second byte.
    if (value < least) return std::nullopt;
    return CodePoint{value, length};
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
           c == 0x205f || c == 0x3000;
}

std::string_view trim(std::string_view s) {
    while (!s.empty()) {
        const auto c = decode_at(s, 0);
        if (!c || !is_white_space(c->value)) break;
        s.remove_prefix(c->length);
    }
    while (!s.empty()) {
        std::size_t start = s.size() - 1;
        // Steps back over at most three continuation bytes to find where the last character may
        // start.
        while (start > 0 && s.size() - start < 4 &&
               (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80)
            --start;
        const auto c = decode_at(s, start);
        // The decoded character must reach the very end: for 20 80 the blank at 0 is one byte
        // long, so the stray 80 stops the trimming.
        if (!c || start + c->length != s.size() || !is_white_space(c->value)) break;
        s.remove_suffix(c->length);
    }
    return s;
}

std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0, at = 0;
    while (at < s.size()) {
        const auto c = decode_at(s, at);
        // A broken byte advances the scan but leaves `start` alone, which keeps it in the current
        // word.
        const std::size_t length = c ? c->length : 1;
        if (c && is_white_space(c->value)) {
            // Between two adjacent blanks `at` equals `start`, so no empty word is added.
            if (at > start) out.push_back(s.substr(start, at - start));
            start = at + length;
        }
        at += length;
    }
    if (start < s.size()) out.push_back(s.substr(start));
    return out;
}

std::size_t length(std::string_view s) {
    std::size_t n = 0;
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    return n;
}

}  // namespace kh::utf8

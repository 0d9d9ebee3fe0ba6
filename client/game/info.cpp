#include "client/game/info.h"

#include <algorithm>
#include <vector>

#include "base/utf8.h"

namespace kh::info {
namespace {

// The widest text a line holds, in pixels.
constexpr int kLineWidth = 109;
// Only a space among the first characters breaks the name.
constexpr std::size_t kSpaceReach = 20;
// The longest hyphenated first line, without its hyphen.
constexpr std::size_t kHyphenatedLength = 18;
// The longest second line.
constexpr std::size_t kSecondLength = 19;

// A decoded text with the byte offset of each character, so cuts never split one.
struct Chars {
    std::string text;
    std::vector<std::size_t> starts;  // one per character, then the text's size

    explicit Chars(std::string decoded) : text(std::move(decoded)) {
        for (std::size_t i = 0; i < text.size(); ++i)
            if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) starts.push_back(i);
        starts.push_back(text.size());
    }
    std::size_t count() const { return starts.size() - 1; }
    std::string_view head(std::size_t chars) const { return {text.data(), starts[chars]}; }
    std::string_view tail(std::size_t from) const {
        return std::string_view{text}.substr(starts[from]);
    }
};

std::string fit(const Chars& chars, const TextWidth& width) {
    for (std::size_t n = std::min(kSecondLength, chars.count()); n > 0; --n)
        if (width(chars.head(n)) <= kLineWidth) return std::string{chars.head(n)};
    return {};
}

std::string fit(std::string_view text, const TextWidth& width) {
    return fit(Chars{std::string{text}}, width);
}

NameLines hyphenated(const Chars& chars, const TextWidth& width) {
    for (std::size_t n = std::min(kHyphenatedLength, chars.count()); n > 0; --n) {
        std::string first = std::string{chars.head(n)} + "-";
        if (width(first) < kLineWidth) return {std::move(first), fit(chars.tail(n), width)};
    }
    return {"-", fit(chars, width)};
}

}  // namespace

NameLines name_lines(std::span<const std::uint8_t> text, const TextWidth& width) {
    const Chars chars{utf8::lossy(text)};
    if (width(chars.text) <= kLineWidth) return {"", chars.text};
    const std::size_t reach = std::min(kSpaceReach, chars.count());
    for (std::size_t i = 0; i < reach; ++i) {
        if (chars.text[chars.starts[i]] != ' ') continue;
        if (width(chars.head(i)) > kLineWidth) break;
        return {std::string{chars.head(i)}, fit(chars.tail(i + 1), width)};
    }
    return hyphenated(chars, width);
}

std::string fit_line(std::span<const std::uint8_t> text, const TextWidth& width) {
    return fit(Chars{utf8::lossy(text)}, width);
}

}  // namespace kh::info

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

Slots arrange_slots(const Slots& previous, std::span<const std::uint32_t> selection) {
    Slots slots{};
    if (selection.size() == 1) {
        slots[0] = selection[0];
        return slots;
    }
    const auto selected = [&](std::uint32_t id) {
        return std::ranges::find(selection, id) != selection.end();
    };
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (previous[i] && selected(*previous[i])) slots[i] = previous[i];
    for (const std::uint32_t id : selection) {
        if (std::ranges::find(slots, std::optional{id}) != slots.end()) continue;
        const auto empty = std::ranges::find(slots, std::optional<std::uint32_t>{});
        if (empty == slots.end()) break;
        *empty = id;
    }
    return slots;
}

std::optional<std::uint8_t> slot_at(float x, float y) {
    // The boxes' left and right edges by column, top and bottom by row; the right and
    // bottom edges lie outside.
    constexpr std::array<std::array<int, 2>, 3> columns{{{5, 59}, {61, 115}, {117, 171}}};
    constexpr std::array<std::array<int, 2>, 3> rows{{{5, 58}, {60, 113}, {115, 168}}};
    const auto find = [](const auto& spans, float at) -> std::optional<std::uint8_t> {
        for (std::uint8_t i = 0; i < spans.size(); ++i)
            if (at >= static_cast<float>(spans[i][0]) && at < static_cast<float>(spans[i][1]))
                return i;
        return std::nullopt;
    };
    const auto column = find(columns, x);
    const auto row = find(rows, y);
    if (!column || !row) return std::nullopt;
    return static_cast<std::uint8_t>(*row * 3 + *column);
}

std::vector<std::uint32_t> ids_without(std::span<const std::uint32_t> ids, std::uint32_t id) {
    std::vector<std::uint32_t> out;
    for (const std::uint32_t other : ids)
        if (other != id) out.push_back(other);
    return out;
}

std::string fit_line(std::span<const std::uint8_t> text, const TextWidth& width) {
    return fit(Chars{utf8::lossy(text)}, width);
}

}  // namespace kh::info

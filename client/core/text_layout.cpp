/*
 * Measures a caption byte by byte, shortens it from the end until it fits, and breaks words into
 * lines with a measure the caller supplies. The shortening measures the whole remaining text again
 * after each dropped character.
 */
#include "client/core/text_layout.h"

namespace kh::hud {
namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::int64_t caption_width(const font::Font& font, std::string_view text) {
    const std::int64_t space = font.max_width / 2 + 1;
    std::int64_t width = 0;
    for (const char c : text)
        width += c == ' ' ? space : font.glyph_advance(static_cast<std::uint8_t>(c));
    return width;
}

std::string text_layout(const font::Font& font, std::string_view text, std::int32_t width) {
    std::string fitted(text);
    while (!fitted.empty() && caption_width(font, fitted) > width) {
        // A UTF-8 character goes whole: its continuation bytes with the byte that starts it.
        while (fitted.size() > 1 && is_continuation(fitted.back())) fitted.pop_back();
        // The inner loop stops at size 1, so a byte is left for this pop even when the text holds
        // continuation bytes only.
        fitted.pop_back();
    }
    return fitted;
}

std::vector<std::string> wrap_words(std::span<const std::string_view> words, std::int64_t width,
                                    const TextMeasure& measure) {
    std::vector<std::string> lines;
    std::string line;
    for (const std::string_view word : words) {
        // An empty word at the start leaves the line empty, so the next word replaces it without a
        // leading space.
        if (line.empty()) {
            line = word;
            continue;
        }
        std::string candidate = line + ' ' + std::string(word);
        if (measure(candidate) > width) {
            lines.push_back(std::move(line));
            line = word;
        } else {
            line = std::move(candidate);
        }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

}  // namespace kh::hud

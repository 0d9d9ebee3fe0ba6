// Fitting a caption to a width in pixels, shared by the settings screen, the other menu
// screens and the game screen; the greedy word wrap their texts share.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/font.h"

namespace kh::hud {

// The text's width as captions measure it: a space is half the font's widest glyph plus 1,
// every other byte the font's advance.
std::int64_t caption_width(const font::Font& font, std::string_view text);

// The text with whole characters dropped from its end while it is wider than `width`.
std::string text_layout(const font::Font& font, std::string_view text, std::int32_t width);

// The words in lines, greedily: a word joins the line when the line, one space and the word
// measure at most `width` (each such candidate measured once), else it starts a new line;
// a word too wide for any line stands alone. No words, no lines.
using TextMeasure = std::function<std::int64_t(std::string_view)>;
std::vector<std::string> wrap_words(std::span<const std::string_view> words, std::int64_t width,
                                    const TextMeasure& measure);

}  // namespace kh::hud

// Fitting a caption to a width in pixels, shared by the settings screen, the other menu
// screens and the game screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/font.h"

namespace kh::hud {

// The text's width as captions measure it: a space is half the font's widest glyph plus 1,
// every other byte the font's advance.
std::int64_t caption_width(const font::Font& font, std::string_view text);

// The text with whole characters dropped from its end while it is wider than `width`.
std::string text_layout(const font::Font& font, std::string_view text, std::int32_t width);

}  // namespace kh::hud

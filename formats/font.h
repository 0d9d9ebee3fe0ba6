// The game's FONT files: one optional glyph per character code of a contiguous range,
// each a small picture of colour indices 0 – 7. Text is a byte string, one byte one
// character code.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kh::font {

struct FontError {
    enum class Kind : std::uint8_t { BadMagic, Truncated, BadGlyph };
    Kind kind = Kind::BadMagic;
    std::uint32_t code = 0;  // BadGlyph: the character code

    static FontError bad_magic() { return {Kind::BadMagic, 0}; }
    static FontError truncated() { return {Kind::Truncated, 0}; }
    static FontError bad_glyph(std::uint32_t code) { return {Kind::BadGlyph, code}; }
    bool operator==(const FontError&) const = default;
};

std::string message(const FontError& e);
// The variant's name, with the character in parentheses: "BadGlyph(200)".
std::string debug_text(const FontError& e);

struct Glyph {
    std::vector<std::uint8_t> pixels;  // width × height colour indices 0 – 7, row-major
    std::uint8_t width = 0;
    std::uint8_t height = 0;
    std::uint8_t x = 0;
    std::uint8_t y = 0;

    bool operator==(const Glyph&) const = default;
};

struct Font {
    std::vector<std::optional<Glyph>> glyphs;  // entry k belongs to character code first + k
    std::uint8_t first = 0;
    std::uint8_t max_width = 0;
    std::uint8_t height = 0;

    static std::expected<Font, FontError> parse(std::span<const std::uint8_t> bytes);

    // The glyph of a character code, or null for a code without one.
    const Glyph* glyph(std::uint8_t code) const {
        const unsigned k = static_cast<unsigned>(code) - first;  // wraps below `first`
        if (k >= glyphs.size() || !glyphs[k]) return nullptr;
        return &*glyphs[k];
    }
    // Width + x offset + 1 for a glyph; max(height / 3, 1) for a space, a character without
    // a glyph or one outside the range.
    std::uint32_t glyph_advance(std::uint8_t code) const {
        if (const Glyph* g = glyph(code)) return std::uint32_t{g->width} + g->x + 1;
        return std::max<std::uint32_t>(height / 3, 1);
    }
    // The sum of the advances of the text's bytes; called for every caption laid out, so
    // it is a lookup per byte and allocates nothing.
    std::uint32_t text_width(std::string_view text) const {
        std::uint32_t width = 0;
        for (const char c : text) width += glyph_advance(static_cast<std::uint8_t>(c));
        return width;
    }

    // A font without glyphs, for where a font is missing: its texts draw as nothing and
    // each character measures one pixel.
    static const Font& none() {
        static const Font empty;
        return empty;
    }
};

}  // namespace kh::font

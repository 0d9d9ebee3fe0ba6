/*
 * Reads a font in two steps: the header gives the range of character codes, then one offset per
 * code leads to a glyph, whose packed codes are unpacked into one byte per pixel. The first
 * failure ends the parse, so a caller gets a whole font or an error. The glyph list keeps an entry
 * for codes without a picture, since lookups go by position.
 */
#include "formats/font.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/le.h"
#include "base/result.h"

namespace kh::font {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::string_view kMagic = "FONT";
constexpr std::uint64_t kHeaderSize = 8;
constexpr std::uint64_t kGlyphHeaderSize = 4;
// One code moves at most 32 pixels on: 31 skipped, one written.
constexpr std::uint64_t kMaxPixelsPerCode = 32;

// The size test must come first, as std::equal reads four bytes. A file shorter than that counts
// as bad magic, not as truncated.
bool has_magic(Bytes bytes) {
    return bytes.size() >= kMagic.size() &&
           std::equal(kMagic.begin(), kMagic.end(), bytes.begin(),
                      [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

// Each code skips (code >> 3) pixels, then writes colour (code & 7) unless the skip left
// the glyph; codes after the last pixel are not read.
std::expected<Glyph, FontError> read_glyph(Bytes bytes, std::uint64_t at, std::uint32_t code) {
    const auto bad = FontError::bad_glyph(code);
    const auto header = KH_TRY(le::slice(bytes, at, kGlyphHeaderSize, bad));
    Glyph glyph{{}, header[0], header[1], header[2], header[3]};
    const std::size_t area = std::size_t{glyph.width} * glyph.height;
    // The header slice succeeded, so pos is at most the file's size and the subtraction below
    // cannot wrap.
    std::uint64_t pos = at + kGlyphHeaderSize;
    // Codes that cannot cover the glyph run out; checked before the buffer is made.
    if (area > kMaxPixelsPerCode * (bytes.size() - pos)) return std::unexpected(bad);
    // Skipped pixels are not written later, so they keep this 0.
    glyph.pixels.assign(area, 0);
    for (std::size_t p = 0; p < area; ++p) {
        if (pos >= bytes.size()) return std::unexpected(bad);
        const std::uint8_t c = bytes[pos++];
        // The loop's ++p steps over the written pixel. In a 3 by 1 glyph, 0x09 skips one pixel and
        // writes 1 at p = 1, then 0x00 writes 0 at p = 2 and the loop ends.
        p += c >> 3;
        if (p < area) glyph.pixels[p] = c & 7;
    }
    return glyph;
}

}  // namespace

std::string message(const FontError& e) {
    switch (e.kind) {
        case FontError::Kind::BadMagic:
            return "not a FONT file";
        case FontError::Kind::Truncated:
            return "font truncated";
        case FontError::Kind::BadGlyph:
            return fmt::format("glyph for character {} out of bounds", e.code);
    }
    return {};
}

std::string debug_text(const FontError& e) {
    switch (e.kind) {
        case FontError::Kind::BadMagic:
            return "BadMagic";
        case FontError::Kind::Truncated:
            return "Truncated";
        case FontError::Kind::BadGlyph:
            return fmt::format("BadGlyph({})", e.code);
    }
    return {};
}

std::expected<Font, FontError> Font::parse(Bytes bytes) {
    if (!has_magic(bytes)) return std::unexpected(FontError::bad_magic());
    if (bytes.size() < kHeaderSize) return std::unexpected(FontError::truncated());
    Font font;
    font.first = bytes[4];
    const std::uint8_t last = bytes[5];
    font.max_width = bytes[6];
    font.height = bytes[7];
    // Both ends belong to the range: 65 to 66 gives 2 glyphs. A last code below the first gives an
    // empty font, not an error.
    const unsigned count = last >= font.first ? last - font.first + 1u : 0u;
    font.glyphs.reserve(count);  // at most 256
    for (unsigned k = 0; k < count; ++k) {
        const std::uint32_t offset =
            KH_TRY(le::u32_at(bytes, kHeaderSize + 4 * k, FontError::truncated()));
        // Offset 0 means no glyph; the empty entry keeps index k in step with code first + k.
        if (offset == 0) {
            font.glyphs.emplace_back();
            continue;
        }
        font.glyphs.emplace_back(KH_TRY(read_glyph(bytes, offset, font.first + k)));
    }
    return font;
}

}  // namespace kh::font

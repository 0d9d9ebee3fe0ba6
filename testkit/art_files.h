// Byte builders for the game's sprite, frame, font and string-table files, so that tests
// make their fixtures in code. The builders write what they are told, broken or not:
// tests make bad files by overriding an offset or cutting the bytes afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/font.h"

namespace kh::testkit {

using ByteVec = std::vector<std::uint8_t>;

// One GRP frame: its record bytes and the codes of each of its lines. The frame's data
// (line table, then the lines' codes) follows the records in frame order; `data_offset`
// replaces the offset the record would get.
struct GrpFrame {
    std::uint8_t x = 0, y = 0, width = 0, height = 0;
    std::vector<ByteVec> lines;
    std::optional<std::uint32_t> data_offset;
};
ByteVec grp_file(std::uint16_t box_width, std::uint16_t box_height,
                 std::span<const GrpFrame> frames);
// The codes of one line of pixels: skips for 0, runs for repeats, literals for the rest.
ByteVec grp_line_codes(std::span<const std::uint8_t> row);

// One frame of an uncompressed frame file; `wide` sets the flag that adds 256 to the row
// length. The pixels follow the records in frame order.
struct RawFrame {
    std::uint8_t x = 0, y = 0, width = 0, height = 0;
    bool wide = false;
    ByteVec pixels;
    std::optional<std::uint32_t> data_offset;
};
ByteVec frame_file(std::uint16_t box_width, std::uint16_t box_height,
                   std::span<const RawFrame> frames);

// One FONT glyph: its header bytes and pixel codes.
struct FontGlyph {
    std::uint8_t width = 0, height = 0, x = 0, y = 0;
    ByteVec codes;
};
// A FONT file with one offset entry per element of `glyphs` (an absent one gets offset 0),
// whatever `first` and `last` say; the glyphs follow the offset table.
ByteVec font_file(std::uint8_t first, std::uint8_t last, std::uint8_t max_width,
                  std::uint8_t height, std::span<const std::optional<FontGlyph>> glyphs);
// A font like the game's 10-pixel one: solid glyphs 3 to 8 pixels wide for '!' .. '~', none
// for the space.
font::Font game_like_font();

// The codes of a glyph's pixels (colour indices 0 – 7, row-major).
ByteVec glyph_codes(std::span<const std::uint8_t> pixels);

// A 2 × 1 PCX picture of indices 1 and 2, with or without its trailing palette (index i
// coloured (i, 2i, 3i)).
ByteVec small_pcx(bool with_palette);

// A .tbl file: the count, the offsets, then each string with its NUL in order.
ByteVec tbl_file(std::span<const std::string> strings);

}  // namespace kh::testkit

// The synthetic front-end set of the game folder, written by our code: the screens' PCX
// pictures (640 × 480; the later act pictures carry no palette, as they take their
// campaign's first), the three menu and title fonts with glyphs up to 0xFF, the text tables
// with a text of our own at every entry the screens read, and the interlude sounds. Only the
// names and sizes follow the game's; every pixel, text and sample is our own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "formats/pcx.h"

namespace kh::testkit {

// An 8-bit, one-plane PCX of the indexes (row after row) in runs, with the palette after
// its marker when one is given.
std::vector<std::uint8_t> pcx_file(std::uint16_t width, std::uint16_t height,
                                   std::span<const std::uint8_t> indexes,
                                   const std::optional<pcx::Palette>& palette);

// The indexes of a front-end picture: a grid of 80 × 60 blocks, block (i, j) of index
// base + i + 8j.
std::vector<std::uint8_t> block_indexes(std::uint16_t width, std::uint16_t height,
                                        std::uint8_t base);

// The palette of a front-end picture, one per tint: every entry different.
pcx::Palette frontend_palette(std::uint8_t tint);

// A font `height` high with a solid glyph for every code from '!' to 0xFF (é and ü among
// them), 2 to 6 pixels wide by code, and none for the space.
std::vector<std::uint8_t> frontend_font(std::uint8_t height);

// Every file of the set by its game-data name.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> frontend_art_files();

}  // namespace kh::testkit

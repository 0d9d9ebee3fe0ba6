/*
 * Decodes the raw bytes of a terrain's tileset into tables and draws map tiles from them as
 * palette indices. `Tileset::build` checks the sizes and splits the input into groups, megatiles
 * and minitiles; change tables are read separately by `read_change_table`. Drawing follows a chain
 * of indices: a tile value picks a group and variant, that picks a megatile, and its sixteen words
 * pick minitiles with their mirror and flip bits. Each index is checked against its table before
 * use, so a bad reference leaves pixels untouched instead of failing. Size errors, by contrast,
 * are returned as a `TilesetError`, which the two text functions format.
 */
#include "formats/tileset.h"

#include <fmt/format.h>

#include <bit>
#include <cstring>

#include "base/le.h"

namespace kh::tileset {
namespace {

constexpr std::size_t kGroupSize = 42;     // 21 u16
constexpr std::size_t kMegatileSize = 32;  // 16 u16
constexpr std::size_t kMinitileSize = 64;  // 8 x 8 bytes

// Terrain names, and the lower-case copies the file names use.
constexpr std::array<std::string_view, kTerrains> kTerrainNames = {"Forest", "Iceland", "Swamp",
                                                                   "XSwamp"};
constexpr std::array<std::string_view, kTerrains> kLowerNames = {"forest", "iceland", "swamp",
                                                                 "xswamp"};

// Bytes 0-31 hold the megatile numbers, 32-39 the extra words and 40-41 the flags, so b must hold
// all 42 bytes.
TileGroup read_group(std::span<const std::uint8_t> b) {
    TileGroup g;
    for (std::size_t i = 0; i < 16; ++i) g.megatiles[i] = le::u16(b, 2 * i);
    for (std::size_t i = 0; i < 4; ++i) g.extra[i] = le::u16(b, 32 + 2 * i);
    g.flags = le::u16(b, 40);
    return g;
}

Megatile read_megatile(std::span<const std::uint8_t> b) {
    Megatile m;
    for (std::size_t i = 0; i < 16; ++i) m[i] = le::u16(b, 2 * i);
    return m;
}

// A 6-bit colour component widened to 8 bits with its top two bits repeated at the
// bottom (63 -> 255), low 8 bits kept.
std::uint8_t widen(std::uint8_t c) { return static_cast<std::uint8_t>(c * 4 + c / 16); }

// One minitile into its 8 x 8 square, by 8-byte rows: the rows taken bottom up for a
// flipped minitile, each row reversed for a mirrored one.
template <bool kMirror>
void copy_minitile(const std::uint8_t* src, std::ptrdiff_t src_step, std::uint8_t* dst,
                   std::size_t stride) {
    for (int y = 0; y < 8; ++y, src += src_step, dst += stride) {
        std::uint64_t row;
        std::memcpy(&row, src, 8);
        // The row is loaded and stored in the same byte order, so swapping its bytes reverses the
        // eight pixels on little-endian and big-endian hosts alike.
        if constexpr (kMirror) row = std::byteswap(row);
        std::memcpy(dst, &row, 8);
    }
}

}  // namespace

std::string message(const TilesetError& e) {
    switch (e.kind) {
        case TilesetError::Kind::BadSize:
            return fmt::format("{} has {} bytes, not a multiple of {}", e.file, e.len, e.unit);
        case TilesetError::Kind::BadPalette:
            return fmt::format("palette has {} bytes, expected 768", e.len);
        case TilesetError::Kind::BadTable:
            return fmt::format("change table of {} bytes doesn't hold its {} x {} entries", e.len,
                               e.columns, e.rows);
    }
    return {};
}

std::string debug_text(const TilesetError& e) {
    switch (e.kind) {
        case TilesetError::Kind::BadSize:
            return fmt::format("BadSize {{ file: \"{}\", len: {}, unit: {} }}", e.file, e.len,
                               e.unit);
        case TilesetError::Kind::BadPalette:
            return fmt::format("BadPalette({})", e.len);
        case TilesetError::Kind::BadTable:
            return fmt::format("BadTable {{ len: {}, columns: {}, rows: {} }}", e.len, e.columns,
                               e.rows);
    }
    return {};
}

std::expected<Tileset, TilesetError> Tileset::build(std::span<const std::uint8_t> ppl,
                                                    std::span<const std::uint8_t> cv4,
                                                    std::span<const std::uint8_t> vx4,
                                                    std::span<const std::uint8_t> vr4) {
    // The order of the checks decides which error is reported when several inputs are bad: cv4,
    // vx4, vr4, then the palette. Empty tables pass, since 0 is a multiple of every unit.
    if (cv4.size() % kGroupSize != 0)
        return std::unexpected(TilesetError::bad_size("cv4", cv4.size(), kGroupSize));
    if (vx4.size() % kMegatileSize != 0)
        return std::unexpected(TilesetError::bad_size("vx4", vx4.size(), kMegatileSize));
    if (vr4.size() % kMinitileSize != 0)
        return std::unexpected(TilesetError::bad_size("vr4", vr4.size(), kMinitileSize));
    Tileset t;
    t.groups.reserve(cv4.size() / kGroupSize);
    for (std::size_t at = 0; at < cv4.size(); at += kGroupSize)
        t.groups.push_back(read_group(cv4.subspan(at, kGroupSize)));
    t.megatiles.reserve(vx4.size() / kMegatileSize);
    for (std::size_t at = 0; at < vx4.size(); at += kMegatileSize)
        t.megatiles.push_back(read_megatile(vx4.subspan(at, kMegatileSize)));
    if (ppl.size() != kPaletteSize) return std::unexpected(TilesetError::bad_palette(ppl.size()));
    // For example 63 becomes 252 + 3 = 255, while 64 becomes 256 + 4 = 260 and keeps only 4.
    for (std::size_t i = 0; i < kPaletteSize; ++i) t.palette[i] = widen(ppl[i]);
    t.minitiles.assign(vr4.begin(), vr4.end());
    return t;
}

void Tileset::draw_megatile(std::size_t m, std::span<std::uint8_t> dest, std::size_t stride) const {
    if (m >= megatiles.size()) return;
    // The last row needs just its 32 pixels, not a full stride. `render_tiles` depends on this:
    // for the bottom right tile of a 3 x 2 map, 3008 bytes remain, exactly 31 * 96 + 32.
    KH_VERIFY(stride >= kMegatilePixels && dest.size() >= 31 * stride + kMegatilePixels);
    const std::size_t minitile_count = minitiles.size() / kMinitileSize;
    const Megatile& words = megatiles[m];
    for (std::size_t i = 0; i < 16; ++i) {
        const std::uint16_t w = words[i];
        const std::size_t n = w / 4u;
        if (n >= minitile_count) continue;
        const std::uint8_t* src = minitiles.data() + n * kMinitileSize;
        // Square i sits in row i / 4 and column i % 4 of the megatile: square 6 starts 8 rows down
        // and 16 pixels in.
        std::uint8_t* square = dest.data() + (i / 4) * 8 * stride + (i % 4) * 8;
        const bool flip = (w & 2) != 0;
        // A flipped minitile is read from its last row, at byte 7 * 8 = 56, back towards its
        // first.
        const std::uint8_t* first_row = flip ? src + 56 : src;
        const std::ptrdiff_t step = flip ? -8 : 8;
        if (w & 1)
            copy_minitile<true>(first_row, step, square, stride);
        else
            copy_minitile<false>(first_row, step, square, stride);
    }
}

RenderedTiles Tileset::render_tiles(std::span<const std::uint16_t> values, std::uint16_t columns,
                                    std::uint16_t rows) const {
    // Widening one factor first keeps the product out of int, which 65535 * 65535 would overflow.
    const std::size_t tiles = std::size_t{columns} * rows;
    KH_VERIFY(values.size() >= tiles);
    const std::size_t stride = std::size_t{columns} * kMegatilePixels;
    RenderedTiles out;
    // Index 0 fills whatever isn't drawn, both whole tiles and single squares whose minitile is
    // missing.
    out.pixels.assign(tiles * kMegatilePixels * kMegatilePixels, 0);
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < columns; ++j) {
            const std::uint16_t v = values[i * columns + j];
            const std::size_t g = v / 16u;
            // The group test must come first, because the second test indexes `groups`. Only tiles
            // without a group or megatile count as undrawn; one that merely lacks some minitiles
            // does not.
            if (g >= groups.size() || groups[g].megatiles[v % 16u] >= megatiles.size()) {
                ++out.undrawn;
                continue;
            }
            // Start of the tile's top left pixel: with 3 columns, row 1 and column 1 give 96 * 32
            // + 32 = 3104.
            const std::size_t at = i * stride * kMegatilePixels + j * kMegatilePixels;
            draw_megatile(groups[g].megatiles[v % 16u], std::span(out.pixels).subspan(at), stride);
        }
    }
    return out;
}

std::uint16_t Tileset::tile_flags(std::uint16_t value) const {
    const std::size_t g = value / 16u;
    return g < groups.size() ? groups[g].flags : 0;
}

std::expected<ChangeTable, TilesetError> read_change_table(std::span<const std::uint8_t> bytes) {
    const std::size_t count = bytes.size() / 2;  // a trailing odd byte is ignored
    // Without both header words there are no dimensions to report, so the error carries 0 x 0.
    // This also keeps `count - 2` below from wrapping around.
    if (count < 2) return std::unexpected(TilesetError::bad_table(bytes.size(), 0, 0));
    ChangeTable t;
    t.columns = le::u16(bytes, 0);
    t.rows = le::u16(bytes, 2);
    // The entries must match exactly, neither fewer nor more: 16 bytes are 8 words, leaving 6 for
    // a 3 x 2 table. A zero dimension is accepted when no entries follow.
    if (count - 2 != std::size_t{t.columns} * t.rows)
        return std::unexpected(TilesetError::bad_table(bytes.size(), t.columns, t.rows));
    t.values.reserve(count - 2);
    for (std::size_t i = 2; i < count; ++i) t.values.push_back(le::u16(bytes, 2 * i));
    return t;
}

std::optional<TilesetFiles> file_names(std::uint8_t terrain) {
    if (terrain >= kTerrains) return std::nullopt;
    const std::string_view name = kTerrainNames[terrain];
    const std::string_view lower = kLowerNames[terrain];
    TilesetFiles files;
    const std::array<std::string_view, 4> extensions = {"ppl", "cv4", "vx4", "vr4"};
    for (std::size_t i = 0; i < 4; ++i)
        files[i] = fmt::format("Art\\bgs\\{}\\{}.{}", name, lower, extensions[i]);
    const std::array<std::string_view, 3> kinds = {"wall", "tree", "rock"};
    // The change tables go in slots 4 to 6, since `load` picks files by position. Their names use
    // only the terrain's first letter: "forest" gives "nf_wall.bin".
    for (std::size_t i = 0; i < 3; ++i)
        files[4 + i] = fmt::format("Art\\bgs\\{}\\n{}_{}.bin", name, lower[0], kinds[i]);
    return files;
}

}  // namespace kh::tileset

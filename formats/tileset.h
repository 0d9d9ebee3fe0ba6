// A terrain's tileset: tile groups, 32 x 32 megatiles made of 8 x 8 minitiles, the minitile
// pixels, the terrain palette and the wall, tree and rock change tables.
//
// A map tile value names group value / 16, variant value % 16. A minitile word w names
// minitile w / 4; bit 0 mirrors it left to right, bit 1 flips it top to bottom.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kh::tileset {

inline constexpr std::uint8_t kTerrains = 4;  // 0 Forest, 1 Iceland, 2 Swamp, 3 XSwamp
inline constexpr std::size_t kPaletteSize = 768;
inline constexpr std::size_t kMegatilePixels = 32;

struct TilesetError {
    enum class Kind : std::uint8_t { BadSize, BadPalette, BadTable };
    Kind kind = Kind::BadSize;
    std::string_view file;   // BadSize: "cv4", "vx4" or "vr4"
    std::uint64_t len = 0;   // every kind: the byte length
    std::uint32_t unit = 0;  // BadSize
    std::uint16_t columns = 0;
    std::uint16_t rows = 0;

    static TilesetError bad_size(std::string_view file, std::uint64_t len, std::uint32_t unit) {
        return {Kind::BadSize, file, len, unit, 0, 0};
    }
    static TilesetError bad_palette(std::uint64_t len) {
        return {Kind::BadPalette, {}, len, 0, 0, 0};
    }
    static TilesetError bad_table(std::uint64_t len, std::uint16_t columns, std::uint16_t rows) {
        return {Kind::BadTable, {}, len, 0, columns, rows};
    }
    friend bool operator==(const TilesetError&, const TilesetError&) = default;
};

std::string message(const TilesetError& e);
// The variant's name, with its one value in parentheses or its named fields in braces:
// "BadSize { file: \"cv4\", len: 43, unit: 42 }", "BadPalette(767)".
std::string debug_text(const TilesetError& e);

struct TileGroup {
    std::array<std::uint16_t, 16> megatiles{};  // by variant
    std::array<std::uint16_t, 4> extra{};
    std::uint16_t flags = 0;
};

using Megatile = std::array<std::uint16_t, 16>;  // minitile words, 4 x 4 in row order

// Cell (row r, column c) is values[r * columns + c].
struct ChangeTable {
    std::vector<std::uint16_t> values;
    std::uint16_t columns = 0;
    std::uint16_t rows = 0;
};

// A picture of palette indices with row stride columns * 32, and the tiles left undrawn.
struct RenderedTiles {
    std::vector<std::uint8_t> pixels;
    std::uint32_t undrawn = 0;
};

struct Tileset {
    std::vector<TileGroup> groups;
    std::vector<Megatile> megatiles;
    std::vector<std::uint8_t> minitiles;               // 64 palette indices per minitile
    std::array<std::uint8_t, kPaletteSize> palette{};  // 8-bit red, green, blue
    std::optional<ChangeTable> wall;
    std::optional<ChangeTable> tree;
    std::optional<ChangeTable> rock;

    // Without change tables.
    static std::expected<Tileset, TilesetError> build(std::span<const std::uint8_t> ppl,
                                                      std::span<const std::uint8_t> cv4,
                                                      std::span<const std::uint8_t> vx4,
                                                      std::span<const std::uint8_t> vr4);

    // Draws megatile m with its top left corner at dest[0], rows `stride` bytes apart. A
    // megatile beyond the tileset draws nothing, and a minitile beyond the pixels leaves its
    // square as it was. dest must hold the whole square.
    void draw_megatile(std::size_t m, std::span<std::uint8_t> dest, std::size_t stride) const;

    // values must hold columns * rows tile values, row by row.
    RenderedTiles render_tiles(std::span<const std::uint16_t> values, std::uint16_t columns,
                               std::uint16_t rows) const;

    // The flags word of the value's group; 0 for an unknown group.
    std::uint16_t tile_flags(std::uint16_t value) const;
};

std::expected<ChangeTable, TilesetError> read_change_table(std::span<const std::uint8_t> bytes);

// The seven files of a terrain's tileset in the order they are read: palette, group table,
// megatiles, minitiles, then the wall, tree and rock change tables. None for an unknown
// terrain.
using TilesetFiles = std::array<std::string, 7>;
std::optional<TilesetFiles> file_names(std::uint8_t terrain);

// Builds a tileset with its change tables from the files named by `file_names`, read one
// by one through `read` (name -> std::expected<bytes, E>); the first failure wins, and a
// TilesetError becomes an E through `wrap`.
template <class Read, class Wrap>
auto load(const TilesetFiles& names, Read&& read, Wrap&& wrap)
    -> std::expected<Tileset, typename decltype(read(names[0]))::error_type> {
    const auto ppl = KH_TRY(read(names[0]));
    const auto cv4 = KH_TRY(read(names[1]));
    const auto vx4 = KH_TRY(read(names[2]));
    const auto vr4 = KH_TRY(read(names[3]));
    auto built = Tileset::build(ppl, cv4, vx4, vr4);
    if (!built) return std::unexpected(wrap(built.error()));
    std::optional<ChangeTable>* tables[] = {&built->wall, &built->tree, &built->rock};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto bytes = KH_TRY(read(names[4 + i]));
        auto table = read_change_table(bytes);
        if (!table) return std::unexpected(wrap(table.error()));
        *tables[i] = std::move(*table);
    }
    return std::move(*built);
}

}  // namespace kh::tileset

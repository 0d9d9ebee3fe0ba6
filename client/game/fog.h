// The fog of war, painted into the map view's canvas over buildings and units alike.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/tileset.h"

namespace kh::world {
struct World;
}
namespace kh::view {
struct MapCanvas;
}

namespace kh::fog {

inline constexpr std::uint8_t kClear = 0;     // a tile wholly in sight
inline constexpr std::uint8_t kCovered = 16;  // a tile wholly covered
inline constexpr std::size_t kPieceBytes = 32 * 32;

// The fog's pieces: 16 pictures of 1,024 palette indexes, the first 16,384 bytes of the
// tileset's minitile pixels (0 past their end), and the colours pieces 1 to 15 use, with 0.
struct FogPieces {
    std::array<std::uint8_t, 16 * kPieceBytes> pieces{};
    std::bitset<256> colours;
};

FogPieces pieces_of(const tileset::Tileset& tileset);

// Per tile of the map, row by row, the not-visible piece then the unexplored piece.
struct FogList {
    std::vector<std::uint8_t> pairs;
    std::uint32_t row_length = 0;  // the map width in tiles
};

// The fog of the whole map for the viewer; the list keeps its room.
void collect(const world::World& world, FogList& out);

// Paints the fog of the tiles that overlap the canvas: black where nothing was seen, a
// checker where nothing is in sight, the pieces along the borders.
void draw(view::MapCanvas& canvas, std::uint32_t row_length, std::span<const std::uint8_t> list,
          const FogPieces& pieces);

}  // namespace kh::fog

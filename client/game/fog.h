// The fog of war drawn over the map tiles.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

#include "formats/tileset.h"

namespace kh::core {
class Core;
}

namespace kh::fog {

// The fog's pieces: 16 pictures of 1,024 palette indexes, the first 16,384 bytes of the
// tileset's minitile pixels (0 past their end), and the colours pieces 1 to 15 use, with 0.
struct FogPieces {
    std::array<std::uint8_t, 16 * 1024> pieces{};
    std::bitset<256> colours;
};

FogPieces pieces_of(const tileset::Tileset& tileset);

// Stand-in until the fog drawing.
void draw(core::Core& core);

}  // namespace kh::fog

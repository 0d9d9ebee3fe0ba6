#include "client/game/fog.h"

#include <algorithm>

namespace kh::fog {

FogPieces pieces_of(const tileset::Tileset& tileset) {
    FogPieces out;
    const std::size_t n = std::min(out.pieces.size(), tileset.minitiles.size());
    std::copy_n(tileset.minitiles.begin(), n, out.pieces.begin());
    out.colours.set(0);
    for (std::size_t i = 1024; i < out.pieces.size(); ++i) out.colours.set(out.pieces[i]);
    return out;
}

void draw(core::Core&) {}

}  // namespace kh::fog

// The map's terrain picture: kept up to date tile by tile as the world fells trees and breaks
// walls, and as the palette cycles, greys, inverts or fades in.
#pragma once

#include <bitset>
#include <cstdint>
#include <span>
#include <vector>

#include "base/picture.h"
#include "formats/tileset.h"

namespace kh::core {
class Core;
}
namespace kh::game {
struct TerrainState;
}
namespace kh::world {
struct World;
}

namespace kh::terrain {

inline constexpr double kCycleMs = 20;                 // the least time between two cycles
inline constexpr std::uint32_t kFadeMs = 10;           // the fade-in's length
inline constexpr std::uint32_t kColourCycling = 0x40;  // the settings' bit

// The per-frame palette step: cycling, the display filter, and the tiles whose colours
// changed marked dirty.
void animate(core::Core& core);

// The palette entries each megatile of the tileset uses.
std::vector<std::bitset<256>> colour_sets(const tileset::Tileset& tileset);

// A dirty tile with its megatile.
struct DirtyTile {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint16_t megatile = 0;
    friend bool operator==(const DirtyTile&, const DirtyTile&) = default;
};

// The dirty tiles of [x0, x1) × [y0, y1) inside the world's terrain, row by row.
std::vector<DirtyTile> dirty_in_rect(const game::TerrainState& state, const world::World& world,
                                     std::int32_t x0, std::int32_t x1, std::int32_t y0,
                                     std::int32_t y1);

// A run of `count` tiles of one row from (x, y).
struct Run {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t count = 0;
};
// The pixel rectangles of the runs.
std::vector<Rect> run_rects(std::span<const Run> runs);

}  // namespace kh::terrain

namespace kh::game {

// Renders the dirty tiles in and around the view; `seconds` is the scroll time, unused here.
void view_update(core::Core& core, float seconds);
// Renders the tiles the world changed since the last call, wherever they are.
void step_update(core::Core& core);

}  // namespace kh::game

// The minimap: a 128 × 128 picture of palette indexes showing the whole map, its terrain
// under the fog, the units in their owners' colours and the outline of the view, rebuilt on
// a timer by the game step; the ping marks over it; and the points of the picture turned
// back into map tiles.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "formats/tileset.h"

namespace kh::world {
struct World;
}
namespace kh::game {
struct MapPing;
}

namespace kh::minimap {

inline constexpr std::uint32_t kSide = 128;
inline constexpr std::size_t kPixels = kSide * kSide;

// One minimap pixel's place on the map.
struct Cell {
    bool on_map = false;
    std::uint32_t tile = 0;  // y × map width + x
    friend bool operator==(const Cell&, const Cell&) = default;
};

struct MinimapState {
    std::vector<std::uint8_t> picture = std::vector<std::uint8_t>(kPixels);  // x + 128 × y
    std::optional<std::vector<Cell>> cells;                                  // kPixels entries
    std::vector<std::uint8_t> colours;  // per pixel: the terrain colour
    std::uint32_t built_width = 0;
    bool ever_built = false;
    std::int32_t last_x = 0;
    std::int32_t last_y = 0;
    std::uint32_t countdown = 0;
    std::uint32_t map_size = 0;  // the map width in tiles
    std::uint32_t builds = 0;
    bool built_show_all = false;
};

// One unit or remembered ruin to draw, in tiles.
struct MinimapItem {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t width = 0;
    std::uint8_t height = 0;
    std::uint8_t unit_type = 0;
    std::uint8_t owner = 0;
    std::uint8_t attacked = 0;
    friend bool operator==(const MinimapItem&, const MinimapItem&) = default;
};

// The view's part of the map, in tiles.
struct TileRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
};

// What a build reads. The vision layers hold per tile the corner bits still dark (0: the
// whole tile explored, or in sight).
struct MinimapInputs {
    std::span<const std::uint16_t> megatiles;  // per tile, row by row
    std::uint32_t map_height = 0;
    std::span<const std::uint8_t> unexplored;
    std::span<const std::uint8_t> not_visible;
    TileRect view;
    std::span<const MinimapItem> items;
    std::uint8_t viewer = 0;
    bool show_all = false;
    bool terrain_shown = true;
    std::uint8_t own_colour_off = 0;
};

struct PingMark {
    std::int32_t x = 0;  // minimap pixels
    std::int32_t y = 0;
    std::uint8_t colour = 0;
    friend bool operator==(const PingMark&, const PingMark&) = default;
};

// The palette index of an owner slot's units.
std::uint8_t player_colour(std::uint8_t owner);

// Once per game step: counts the rebuild timer down and rebuilds every 40 steps, or within
// 4 once the view's tile (x, y) has moved. True when it built in this call; a build clears
// the attacked marks of the units it drew attacked.
bool tick(MinimapState& state, world::World& world, const tileset::Tileset& tileset, TileRect view,
          bool terrain_shown);

// The pixel's (tile, sub-cell) for each of the 128 rows or columns on a map of `size` tiles.
std::array<std::pair<std::uint32_t, std::uint8_t>, kSide> tile_table(std::uint32_t size);

// Paints the picture; the cached terrain is recomputed first when it is due. For each item,
// whether it was drawn in the attacked colour.
std::vector<bool> build(MinimapState& state, const tileset::Tileset& tileset,
                        const MinimapInputs& in);

// The pings shown at `tick`: they blink with a period of 16 ticks from when they were made.
std::vector<game::MapPing> visible_pings(std::span<const game::MapPing> pings, std::uint32_t tick);
std::vector<PingMark> ping_marks(std::span<const game::MapPing> pings, std::uint32_t map_size);

// The map tile under a picture point, the minimap's corner at (24, 26).
std::array<std::int32_t, 2> point_to_tile(std::int32_t map_size, std::int32_t x, std::int32_t y);
// The top-left tile of a w × h view centred on the picture point, at most (largest x,
// largest y).
std::array<std::int32_t, 2> view_origin(std::int32_t map_size, std::int32_t x, std::int32_t y,
                                        std::int32_t w, std::int32_t h, std::int32_t largest_x,
                                        std::int32_t largest_y);

}  // namespace kh::minimap

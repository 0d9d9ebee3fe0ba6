// The vision rules: which players see what a player's units see, how units reveal the
// tiles around them, the fog-of-war switch, and whether a player sees a unit. The grids
// themselves are sim/world/vision_grid.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/world/vision_grid.h"

namespace kh::world {
struct World;
}

namespace kh::vision {

// A rectangle of tiles of the map view.
struct ViewBounds {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The players who see what player p's units see: under Enhanced rules its shared-vision
// mask and itself (unless it withdrew its own vision); under Classic rules only itself;
// nobody for slots 8 and above.
std::uint8_t vision_mask_of(const world::World& world, std::uint8_t player);

// The reveal-map cheat switch is on: the viewer sees the whole map as explored.
bool reveal_map_on(const world::World& world);

// The build cursor's test: every tile of the w × h rectangle at (x, y) is on the map and
// explored by the viewer, or the reveal-map switch is on. The simulation never asks it,
// so that the viewer's grids decide nothing there.
bool rect_explored(const world::World& world, std::int32_t x, std::int32_t y, std::int32_t w,
                   std::int32_t h);

// Player p's units reveal the sight shape of radius min(r, 9) around (x, y).
void reveal_around(world::World& world, std::uint8_t player, std::int32_t x, std::int32_t y,
                   std::uint8_t radius);
// The same for a strike of the unit of `striker_key`, remembered by that key: a unit striking
// again from where it stood reveals nothing new.
void reveal_strike(world::World& world, std::uint16_t striker_key, std::uint8_t player,
                   std::int32_t x, std::int32_t y, std::uint8_t radius);
// The unit at `index` reveals around itself by its sight; units of computer players,
// removed units and those carried without a view do not.
void update_vision(world::World& world, std::size_t index);
// Switches the fog of war; the previous value. Switching it off shows every explored
// tile at once and changes only the viewer's grids.
bool set_fog_of_war(world::World& world, bool on);
// The unit when it exists, is on the map and alive, and player p sees it; orders aim
// only at what their player sees.
std::optional<std::uint32_t> visible_target(const world::World& world,
                                            std::optional<std::uint32_t> id, std::uint8_t player);

// The map view's row test: one of (x − 1, row), (x, row), (x + 1, row) lies inside the
// bounds and the grid and the viewer (an observer, 8 or more, sees everything) sees it.
bool tile_seen(const VisionGrid& grid, const ViewBounds& bounds, std::uint8_t viewer,
               std::int32_t x, std::int32_t row);

// A unit that reveals units only detectors see, at its tile.
struct Detector {
    std::uint8_t owner = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
};
// The detecting units on the map of slots 0-7, in unit order; under Enhanced rules a site
// under construction does not detect yet.
std::vector<Detector> collect_detectors(const world::World& world);

// The tick's first visibility pass, seen_by: an invisible unit is seen by its owner (and,
// under Enhanced rules, its owner's shared vision), a unit only detectors see also by the
// owners of detectors within 7 tiles, every other unit on the map by everybody.
void update_seen_by(world::World& world);
// The tick's second visibility pass: hidden_from by the players' owner codes and the fog
// over each footprint, then the viewer's remembered looks of buildings and remembered
// outlines, and the flash timers. Only the view state depends on the viewer.
void update_hidden_from(world::World& world);

}  // namespace kh::vision

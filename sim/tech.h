// The tech rules: which building may become which, which building offers which research,
// whether a research is the next level, which building trains which unit and what
// buildings a unit needs; and the site checks of buildings. Nothing here changes the
// world but the computer players' research start. Player slots handed in must be 0-15.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/point.h"

namespace kh::world {
struct World;
struct Unit;
}  // namespace kh::world

namespace kh::tech {

// The codes of site_status, in the order the checks run.
enum SiteStatus : std::uint8_t {
    kSiteFits = 0,
    kSiteOffMap = 1,      // the footprint leaves the map
    kSiteNoShore = 2,     // a coastal building touching no shore tile
    kSiteUnexplored = 3,  // the viewing player has not explored the whole site
    kSiteNearMine = 4,    // a hall within 3 tiles of a gold mine
    kSiteNearOil = 5,     // a coastal building within 4 tiles of an oil patch or platform
    kSiteNoOilPatch = 6,  // an oil platform not on an oil patch
    kSiteBlocked = 7,     // a footprint tile is refused
};

// The pair is an allowed building upgrade and, with prerequisites on, the player owns
// what the new type needs.
bool can_upgrade_building(const world::World& world, std::uint8_t player, std::uint8_t from,
                          std::uint8_t to);
// The building types of which the player owns a finished, living unit.
std::bitset<256> finished_buildings(const world::World& world, std::uint8_t player);
// The building type offers the research item.
bool offers_research(std::uint8_t building, std::uint8_t item);
// The research item is the player's next level of its upgrade line (items above 23 have
// no levels).
bool upgrade_level_ok(const world::World& world, std::uint8_t player, std::uint8_t item);
// The building type trains the unit type (also called trained_at); the upgraded halls
// train what the first hall trains.
bool trains(std::uint8_t building, std::uint8_t unit_type);
// The building type trains some unit type.
bool trains_units(std::uint8_t building);
// The player owns the finished buildings, and has the research, that training the type
// needs (any unit type 0-255; the upgrade targets have rows of their own).
bool unit_requirements_met(const world::World& world, std::uint8_t player, std::uint8_t unit_type);
// The building trains the unit type and, with prerequisites on, the player meets its needs.
bool can_train(const world::World& world, std::uint8_t player, std::uint8_t building,
               std::uint8_t unit_type);

// ---- Site checks

// Whether a building of `type` fits with its top-left tile at (x, y) for the builder: 0,
// or the code of the first check that refuses it (SiteStatus). The explored check reads
// the viewer's map, so rules inside the tick leave it off.
std::uint8_t site_status(const world::World& world, std::uint8_t type, std::int32_t x,
                         std::int32_t y, std::uint32_t builder, bool check_explored);
// site_status with the explored check, for the build cursor.
std::uint8_t site_status_for_cursor(const world::World& world, std::uint8_t type, std::int32_t x,
                                    std::int32_t y, std::uint32_t builder);
// One tile refuses the building.
bool tile_blocks_site(const world::World& world, std::uint8_t type, std::int32_t x, std::int32_t y,
                      std::uint32_t builder);
// One byte per footprint tile, row by row from the top-left: 1 refused, 0 free (also
// called site_cells).
std::vector<std::uint8_t> site_cells_for_cursor(const world::World& world, std::uint8_t type,
                                                std::int32_t x, std::int32_t y,
                                                std::uint32_t builder);
// The per-tile loop of site_cells_for_cursor over the w × h footprint at (x, y) (also
// called world::collect_site_cells): 1 refused, 0 free. With `fog` a tile off the map or
// never explored is refused.
std::vector<std::uint8_t> collect_site_cells(const world::World& world, std::uint8_t type,
                                             std::int32_t x, std::int32_t y, std::int32_t w,
                                             std::int32_t h, std::uint32_t builder, bool fog);
// The tile a unit of `type` heads for: units of movement class 2 keep to odd tiles.
Point snap_to_mover_grid(const world::World& world, std::uint8_t type, std::int32_t x,
                         std::int32_t y);
// The unit may take the target as a unit to attack and follow.
bool can_follow_target(const world::World& world, const world::Unit& unit, std::uint32_t target);

// ---- The computer players' research (sim/ai/training_ai.cpp): changes the world

// Starts the first research of the plan codes (128-151) that the building's computer player
// wants and may take next; a started code is marked done in the plan.
void start_listed_research(world::World& world, std::size_t building_index,
                           std::span<const std::uint8_t> codes);

}  // namespace kh::tech

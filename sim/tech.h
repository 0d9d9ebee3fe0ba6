// The tech rules: which building may become which, which building offers which research,
// whether a research is the next level, which building trains which unit and what
// buildings a unit needs. The site checks of buildings (World::site_status and its
// relatives, declared with the World) live in tech.cpp beside them. Nothing here changes
// the world. Player slots handed in must be 0-15.
#pragma once

#include <cstdint>
#include <vector>

namespace kh::world {
struct World;
}

namespace kh::tech {

// The codes of World::site_status, in the order the checks run.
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

}  // namespace kh::tech

namespace kh::world {

// The per-tile loop of World::site_cells_for_cursor over the w × h footprint at (x, y):
// 1 refused, 0 free. With `fog` a tile off the map or never explored is refused.
std::vector<std::uint8_t> collect_site_cells(const World& world, std::uint8_t type, std::int32_t x,
                                             std::int32_t y, std::int32_t w, std::int32_t h,
                                             std::uint32_t builder, bool fog);

}  // namespace kh::world

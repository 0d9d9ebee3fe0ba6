// Rally points: where a unit-producing building sends the units it trains (the rally-points
// extra).
#pragma once

#include <cstdint>
#include <optional>

#include "sim/world/jobs.h"

namespace kh::world {
struct World;
}

namespace kh::rally {

// May the player's building hold a rally point: the extra is on, and the building is the
// player's, living, finished and trains some unit.
bool takes_rally_point(const world::World& world, std::uint8_t player, std::uint32_t building_id);
// Command::SetRallyPoint: a target equal to the building clears its rally point; a living
// target unit sets one at that unit; anything else one at the tile.
void set_rally_point(world::World& world, std::uint8_t player, std::uint32_t building_id,
                     std::optional<std::uint32_t> target, std::int32_t x, std::int32_t y);
// The building's rally point; none when it has none.
std::optional<world::RallyPoint> rally_point_of(const world::World& world,
                                                std::uint32_t building_id);
// Sends a unit the building just trained to its rally point.
void send_to_rally_point(world::World& world, std::uint32_t building_id, std::uint32_t unit_id);

}  // namespace kh::rally

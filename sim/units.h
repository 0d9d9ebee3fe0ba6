// How units come into being: the one way a unit is created, for map units at construction,
// trained units, building upgrades, summoned and transformed units.
#pragma once

#include <cstdint>
#include <optional>

namespace kh::world {
struct World;
}

namespace kh::units {

// Creates a unit: the new id, or none when no key is free for the owner or the footprint
// does not fit on the map. Draws from the Rng once or twice, then through the computer
// players' start of the unit.
std::optional<std::uint32_t> spawn_unit(world::World& world, std::uint8_t unit_type,
                                        std::uint8_t owner, std::int32_t x, std::int32_t y,
                                        std::uint32_t amount);

}  // namespace kh::units

// What the HUD's frame shows over the map view besides the messages: the tabs of the
// control groups, and the units the minimap marks.
#pragma once

#include <cstdint>

namespace kh::world {
struct World;
struct Unit;
}  // namespace kh::world

namespace kh::game {

// A control group with units: its number and how many of them stand.
struct GroupTab {
    std::uint8_t group = 0;
    std::uint64_t count = 0;
    friend bool operator==(const GroupTab&, const GroupTab&) = default;
};

}  // namespace kh::game

namespace kh::hud {

// The unit of `owner` under ordering key `key` that the minimap may mark for the world's
// viewer, or none: one that stands on the map, alive, and that the viewer sees (a building
// as it stands, or as remembered).
const world::Unit* unit_lookup(const world::World& world, std::uint8_t owner, std::uint16_t key);

}  // namespace kh::hud

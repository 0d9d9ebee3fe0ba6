// Rally points. Only what the world model calls exists so far.
#pragma once

#include <cstdint>
#include <optional>

namespace kh::world {
struct World;
}

namespace kh::rally {

// Command::SetRallyPoint. Stand-in: nothing.
void set_rally_point(world::World& world, std::uint8_t player, std::uint32_t building_id,
                     std::optional<std::uint32_t> target, std::int32_t x, std::int32_t y);

}  // namespace kh::rally

// Combat. Only what the world model calls exists so far.
#pragma once

#include <cstddef>
#include <optional>

#include "base/point.h"

namespace kh::world {
struct World;
}

namespace kh::battle {

// What a strike aims at: a unit (its index, aimed at its centre) or a point in pixels.
struct FireTarget {
    std::optional<std::size_t> unit;
    Point aim;
};

// One strike: melee hits at once, a ranged weapon launches a missile. Stand-in: nothing.
void fire(world::World& world, std::size_t shooter_index, const FireTarget& target,
          bool tower_shot);

// The missile pass of the tick. Stand-in: nothing until the missile rules exist.
void step_missiles(world::World& world);

}  // namespace kh::battle

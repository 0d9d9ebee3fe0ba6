// The training AI of the computer players, as the start of play calls it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kh::world {
struct World;
}

namespace kh::training_ai {

// A slot's units counted by the kinds the training AI tells apart; the first eleven are
// kept per computer slot in the world.
using TrainCounts = std::array<std::uint32_t, 13>;

// Stand-in: counts nothing until the training AI exists.
TrainCounts count_units(const world::World& world, std::uint8_t slot);

// What a computer player's idle building trains or researches next. Stand-in: nothing.
void run(world::World& world, std::size_t building_index);

}  // namespace kh::training_ai

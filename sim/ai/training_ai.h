// The training AI of the computer players: what an idle building of a computer player trains,
// researches or upgrades to next, from the script's tuning bytes, the player's unit counts
// and a few Rng draws. Run from the unit pass at the intervals the script sets per type.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kh::world {
struct World;
}

namespace kh::training_ai {

// A slot's units by the classes the training AI tells apart; the first eleven are also kept
// per computer slot in the world. Class N is field N.
using TrainCounts = std::array<std::uint32_t, 13>;

enum Class : std::size_t {
    kInfantry = 0,
    kClass1 = 1,
    kSiege = 2,
    kClass3 = 3,
    kCasters = 4,
    kClass5 = 5,
    kClass6 = 6,
    kTransports = 7,
    kClass8Ships = 8,
    kClass9Ships = 9,
    kClass10Ships = 10,
    kTankers = 11,
    kWorkers = 12,
};

// The player's living units by class; fields 0-10 leave out stowed units.
TrainCounts count_units(const world::World& world, std::uint8_t player);
// Decides and starts at most one job for an idle, finished building of a computer player.
void run(world::World& world, std::size_t building_index);
// The unit building 60/61 trains next; draws from the Rng whenever a count test asks for it.
std::optional<std::uint8_t> choose_troop(world::World& world, std::uint8_t player,
                                         const TrainCounts& counts, std::uint8_t side);
// The ship (without the side bit) the ship building trains next; may draw from the Rng.
std::optional<std::uint8_t> choose_ship(world::World& world, std::uint8_t player,
                                        const TrainCounts& counts);
// The script wants infantry and class-3 units first and the player has neither, while a
// troop building (60/61) could train them.
bool wait_for_army(const world::World& world, std::uint8_t player, std::uint32_t infantry,
                   std::uint32_t class3);
// As wait_for_army, whether or not a troop building exists.
bool army_missing(const world::World& world, std::uint8_t player, std::uint32_t infantry,
                  std::uint32_t class3);
// The player has a complete building of the type or its other side's.
bool has_building(const world::World& world, std::uint8_t player, std::uint8_t type);

}  // namespace kh::training_ai

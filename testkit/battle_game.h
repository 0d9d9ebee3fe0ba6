// A battle at scale, headless: the synthetic 128 × 128 map with two persons and nobody else,
// each given up to 800 mixed fighting units (land, sea, air, casters) on its own side of the
// lake, and a commander per side that writes their commands: an attack-move into the other
// side first, then named targets and spells as the fight goes. The battle benchmark plays it,
// and the tests play its first ticks under the sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/world/command.h"
#include "testkit/whole_game.h"

namespace kh::testkit {

inline constexpr std::uint32_t kBattleUnitsPerSide = 800;

// The battle's world at tick 0: both armies placed, alternately one unit each, until each has
// kBattleUnitsPerSide or no key is left; every spell known to both sides.
world::World start_battle(const GameFiles& files, std::uint32_t seed);

// The living units of a side that are not buildings.
std::size_t battle_units_of(const world::World& world, std::uint8_t side);

// One side's commands each tick. The same world gives the same commands.
class BattleCommander {
  public:
    explicit BattleCommander(std::uint8_t side) : side_(side) {}

    std::vector<world::Command> next(const world::World& world);

  private:
    void charge(const world::World& world, std::vector<world::Command>& out) const;
    void regroup(const world::World& world, std::vector<world::Command>& out) const;
    void name_targets(const world::World& world, std::vector<world::Command>& out);
    void cast_spells(const world::World& world, std::vector<world::Command>& out);

    std::uint8_t side_;
    std::uint32_t turn_ = 0;
};

// The battle of seed 1 on the large map, both sides commanded, the state hash every
// kBattleEvery ticks for kBattleTicks ticks.
inline constexpr std::uint32_t kBattleTicks = 2000;
inline constexpr std::uint32_t kBattleEvery = 100;
std::vector<std::uint64_t> battle_game_hashes();

}  // namespace kh::testkit

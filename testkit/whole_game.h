// Whole games, headless, on the synthetic game data: the data read back through GameData,
// a new world on one of its maps with the computer players started, a seeded command
// generator for one person slot and the invariant check of the whole world.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/aiscript.h"
#include "formats/install.h"
#include "formats/pud.h"
#include "formats/script.h"
#include "formats/tileset.h"
#include "formats/udta.h"
#include "formats/ugrd.h"
#include "sim/world/command.h"

namespace kh::world {
struct World;
}

namespace kh::testkit {

// What a game is made of, read from a game folder.
struct GameFiles {
    std::vector<udta::UnitType> unit_types;
    std::vector<ugrd::Upgrade> upgrades;
    std::shared_ptr<const script::UnitScripts> scripts;
    std::shared_ptr<const aiscript::AiScripts> ai;
    tileset::Tileset tileset;
    std::vector<std::uint8_t> map_file;
    pud::Pud map;
};

// Reads the four tables, the map's tileset and the map through the game data; the error
// names the file and the reader's complaint.
std::expected<GameFiles, std::string> read_game_files(install::GameData& data,
                                                      std::string_view map_name);

// The synthetic game of write_game_folder on its 64 × 64 or 128 × 128 map, written to a
// temporary folder and read back once per program.
const GameFiles& synthetic_game(std::uint16_t side);

struct GameOptions {
    std::uint32_t seed = 1;
    std::uint8_t viewer = 0;  // the viewing slot; 8 and above watch as an observer
    bool person = true;       // slot 0 a person; false: a computer like the others
};

// A new game as a session starts one: the world on the map, the computer players started,
// the warm-up run.
world::World start_game(const GameFiles& files, const GameOptions& options);

// Commands of one player slot, a few each cycle, drawn from every variant with valid and
// invalid arguments: own, foreign, dead and unknown unit ids, points on and off the map,
// empty and overlong lists. The same seed and the same worlds give the same commands.
// With Departures::Never the slot never surrenders, leaves or drops a player, so that it
// stays in the game to its end (the computer players send their waves at persons only).
class CommandGenerator {
  public:
    enum class Departures : std::uint8_t { Drawn, Never };

    CommandGenerator(std::uint64_t seed, std::uint8_t player,
                     Departures departures = Departures::Drawn);

    std::vector<world::Command> next(const world::World& world);

  private:
    std::uint32_t draw(std::uint32_t bound);  // 0 .. bound - 1
    bool chance(std::uint32_t percent);
    world::Command command(const world::World& world, std::size_t variant);
    std::uint32_t unit_id(const world::World& world);
    std::vector<std::uint32_t> unit_ids(const world::World& world);
    std::optional<std::uint32_t> target(const world::World& world);
    Point point(const world::World& world);
    std::size_t variant();

    std::uint64_t state_;
    std::uint8_t player_;
    Departures departures_;
};

// Every broken invariant of the world, in words; empty when all hold: the unit list in key
// order with the id map agreeing, occupant cells naming units that stand there, owner
// rings agreeing with the units, stocks that never wrapped, the missile table at its size,
// and no unit inside or aboard a unit that is gone.
std::vector<std::string> world_faults(const world::World& world);

// The game the golden hash sequence is recorded from: the 64 × 64 map, seed 1, slot 0 played
// by the command generator, the state hash every kGoldenEvery ticks for kGoldenTicks ticks.
inline constexpr std::uint32_t kGoldenTicks = 3000;
inline constexpr std::uint32_t kGoldenEvery = 100;
std::vector<std::uint64_t> golden_game_hashes();

}  // namespace kh::testkit

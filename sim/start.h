// World construction from a map and the start of play: the world of a new game, its warm-up,
// and the upkeep that puts a restored world in order before play goes on.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "formats/alow.h"
#include "formats/script.h"
#include "formats/udta.h"
#include "formats/ugrd.h"

namespace kh::pud {
struct Pud;
}
namespace kh::setup {
struct WorldSetup;
}
namespace kh::tileset {
struct Tileset;
}
namespace kh::world {
struct World;
}

namespace kh::start {

// ---- Why a world could not be built from a map

namespace world_errors {

// The map's tile grid does not hold width × height values.
struct BadMap {
    std::uint64_t got = 0;
    std::uint64_t want = 0;
    friend bool operator==(const BadMap&, const BadMap&) = default;
};
// The map's UGRD section.
struct Upgrades {
    ugrd::UgrdError error;
    friend bool operator==(const Upgrades&, const Upgrades&) = default;
};
// The map's ALOW section.
struct Restrictions {
    alow::AlowError error;
    friend bool operator==(const Restrictions&, const Restrictions&) = default;
};

}  // namespace world_errors

using WorldError =
    std::variant<world_errors::BadMap, world_errors::Upgrades, world_errors::Restrictions>;

std::string message(const WorldError& e);

// ---- Construction

// The world of a new game on a map (also called World::new and World::create): its
// terrain, the 16 players as the set-up seats them, the map's units placed, the rules, the
// campaign objective and the viewer's starting view. The same inputs give the same world on
// every machine, including every random draw of the placement.
std::expected<world::World, WorldError> create(const pud::Pud& map, const tileset::Tileset& tileset,
                                               std::vector<udta::UnitType> unit_types,
                                               std::vector<ugrd::Upgrade> upgrades,
                                               std::shared_ptr<const script::UnitScripts> scripts,
                                               const setup::WorldSetup& setup);

// The type tables of the world measured from its scripts with the animation interpreter:
// move_steps and attack_intervals (left as they are without scripts). create runs it;
// a world made by World::with_tables has them all 0 until it runs.
void measure_type_tables(world::World& world);

// ---- Start of play

// A new game, after the computer players started: two steps without commands, then the
// tick count back to 0 (also called World::warm_up).
void warm_up(world::World& world);
// A restored game: tick 0, unpaused, the computer players' derived state counted again,
// serials and key rings put in order and the draw order rebuilt (also called
// World::begin_play).
void begin_play(world::World& world);

}  // namespace kh::start

// The sprite sheets the map view draws, loaded once per game through the game data: one
// per unit type (the first candidate file that reads, decodes and has frames), one per
// missile kind, the workers' and tankers' carrying sheets, the shadow and the charms.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "formats/grp.h"

namespace kh::install {
class GameData;
}

namespace kh::view {

// kind 0 or 1: the carrying sheet of that race for goods `id`; 2 the unit type `id`; 3 the
// missile kind `id`; 4 the shadow, whatever the id.
struct SpriteKey {
    std::uint8_t kind = 0;
    std::uint8_t id = 0;
};

struct SpriteSets {
    std::optional<grp::SpriteSheet> shadow;
    std::optional<grp::SpriteSheet> charms;
    std::map<std::uint8_t, grp::SpriteSheet> units;
    std::map<std::uint8_t, grp::SpriteSheet> missiles;
    std::map<std::pair<std::uint8_t, std::uint8_t>, grp::SpriteSheet> carry;  // (race, goods)

    const grp::SpriteSheet* lookup(SpriteKey key) const;
};

inline constexpr std::uint8_t kUnitTypes = 110;
inline constexpr std::uint8_t kMissileKinds = 29;

// The first candidate that reads, decodes as a GRP and has a frame; the others are passed
// over silently.
std::optional<grp::SpriteSheet> load_first_sprite(std::span<const std::string> candidates,
                                                  install::GameData& data);

// Unit types first..last (exclusive) on the terrain.
std::map<std::uint8_t, grp::SpriteSheet> load_unit_sprites(std::uint8_t first, std::uint8_t last,
                                                           std::uint8_t terrain,
                                                           install::GameData& data);
// Missile kinds first..last (exclusive); kinds past the table are skipped.
std::map<std::uint8_t, grp::SpriteSheet> load_missile_sprites(std::uint8_t first, std::uint8_t last,
                                                              install::GameData& data);
// The carrying sheets of the (race, goods) pairs.
std::map<std::pair<std::uint8_t, std::uint8_t>, grp::SpriteSheet> load_carry_sprites(
    std::span<const std::pair<std::uint8_t, std::uint8_t>> pairs, install::GameData& data);
// Everything but the units, which come loaded.
SpriteSets load_sprite_sets(install::GameData& data,
                            std::map<std::uint8_t, grp::SpriteSheet> units);

}  // namespace kh::view

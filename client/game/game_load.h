// Loading a map's game: who plays which seat, the game's tables and the world with its
// computer players, the terrain picture the map view draws; and the map's name, hash and
// file that replays, saved games and network games rely on.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/picture.h"
#include "client/host/error.h"
#include "client/host/storage.h"
#include "formats/install.h"
#include "formats/pud.h"
#include "formats/tileset.h"
#include "sim/setup.h"
#include "sim/world/rules.h"
#include "sim/world/world.h"

namespace kh::game {

// The seats a replay or a network game brings; the set-up must reproduce them.
using SeatLayout = setup::StartSetup;

// With a seat layout the set-up follows it, else it is made from the specification.
std::expected<setup::WorldSetup, setup::NoLocalSlot> setup_for_map(
    const pud::Pud& map, const setup::GameSpec& spec, std::uint32_t seed,
    const std::optional<SeatLayout>& seats);

// The table files, read by their archive names so that a mod's copy wins.
inline constexpr std::string_view kUnitDataFile = "rez\\unitdata.dat";
inline constexpr std::string_view kScriptFile = "rez\\script.bin";
inline constexpr std::string_view kUpgradesFile = "rez\\upgrades.dat";
inline constexpr std::string_view kAiFile = "rez\\ai.bin";

struct LoadedGame {
    world::World world;
    tileset::Tileset tileset;
};

// The era's tileset, the unit data (the map's own UDTA table, else rez\unitdata.dat), the
// unit scripts, the upgrades, the world, the AI tables and the computer players, in this
// order; the first failure ends it, named after the file or section that failed.
std::expected<LoadedGame, error::Error> load_for_map(install::GameData& data, const pud::Pud& map,
                                                     const setup::WorldSetup& setup);

// The map's tile grid drawn with the tileset, 32 × 32 pixels a tile, each palette index
// turned into its colour with alpha 255.
RgbaPicture terrain_picture(const tileset::Tileset& tileset, const pud::Pud& map);

// A map read from a file is named by the path's file name (the whole path when it has
// none); a map of the game data by the name as given. Bytes that are not UTF-8 are replaced.
std::string map_name(std::string_view path, bool from_file);

// FNV-1a 64 of the map file's bytes.
std::uint64_t map_hash(std::span<const std::uint8_t> bytes);

struct MapFile {
    std::vector<std::uint8_t> bytes;
    bool from_file = false;  // false: the game data's
};

// The map as a file through the storage ("reading {path}" on failure), else by its archive
// name in the game data ("the map {path}").
std::expected<MapFile, error::Error> read_map(const storage::Storage& storage,
                                              install::GameData& data, std::string_view path);
// The game data's copy alone.
std::expected<MapFile, error::Error> read_archived_map(install::GameData& data,
                                                       std::string_view path);

// A map a game's host sent, kept in the received-maps folder; gives the stored path.
IoResult<std::string> keep_received_map(const storage::Storage& storage, std::string_view name,
                                        std::span<const std::uint8_t> bytes);

// The text with every control character (U+0000-U+001F, U+007F-U+009F) as a blank.
std::string console_text(std::string_view text);

// "Enhanced" or "Classic", then ", multiplayer", ", cheats disabled" and ", with extras"
// where they apply.
std::string rules_summary(const world::Rules& rules);

}  // namespace kh::game

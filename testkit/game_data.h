// A complete synthetic game data set, written by our code: the four rule tables, one
// tileset and two maps, with values of our own that make a playable game (workers gather,
// computer players build, train, research and attack). Nothing here matches any original.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "formats/alow.h"
#include "formats/udta.h"
#include "formats/ugrd.h"

namespace kh::testkit {

using Bytes = std::vector<std::uint8_t>;

// The game-folder names of the files, as GameData reads them.
inline constexpr std::string_view kUnitDataName = "rez\\unitdata.dat";
inline constexpr std::string_view kUpgradesName = "rez\\upgrades.dat";
inline constexpr std::string_view kScriptName = "rez\\script.bin";
inline constexpr std::string_view kAiName = "rez\\ai.bin";
inline constexpr std::string_view kSmallMapName = "Maps\\synthetic64.pud";
inline constexpr std::string_view kLargeMapName = "Maps\\synthetic128.pud";
// The campaign missions the scripted scenes reach: the first of each campaign, which they
// start on, the human campaign's second, which follows a victory in its first, and the
// expansion's first human mission.
inline constexpr std::string_view kHumanCampaignMapName = "Campaign\\Human\\Human01.pud";
inline constexpr std::string_view kOrcCampaignMapName = "Campaign\\Orc\\Orc01.pud";
inline constexpr std::string_view kHumanSecondMapName = "Campaign\\Human\\Human02.pud";
inline constexpr std::string_view kExpansionHumanMapName = "Campaign\\XHuman\\2XHum01.pud";
inline constexpr std::array<std::string_view, 4> kCampaignMapNames = {
    kHumanCampaignMapName, kOrcCampaignMapName, kHumanSecondMapName, kExpansionHumanMapName};
inline constexpr std::uint8_t kGameTerrain = 0;  // the one tileset: Forest

// The unit table: all 110 types, each race's row of a pair alike but for its number.
std::vector<udta::UnitType> game_unit_types();
std::vector<ugrd::Upgrade> game_upgrades();
// Everything allowed to slots 0-7, the first spells of each caster known.
alow::Alow game_allowances();
// rez\script.bin: every type its own table of seven looping animations (stand, walk,
// attack with a strike, death with an end of cycle...), missiles a plain loop.
Bytes game_script();
// rez\ai.bin: entry 0 plays the humans, entry 1 the orcs; each gathers, builds, trains,
// researches and sends attack waves.
Bytes game_ai();
// The seven files of the Forest tileset in tileset::file_names order.
std::array<Bytes, 7> game_tileset();

// A side × side map (64 or 128): eight start locations with a gold mine and a forest each,
// woods between them along the edges, a lake in the middle with oil patches, and a coast
// around it where every base finds room for its coastal buildings. Slot 0 is a person (human),
// slots 1-7 computers of alternating races, each with an AI entry by race.
Bytes game_map(std::uint16_t side);
// A campaign mission of kCampaignMapNames on the 64 × 64 ground: the person of the
// campaign's race in slot 0 against one computer player of the other race, with what the
// mission's objective counts at its start (its heroes, the units to rescue) so that it is
// not decided at once. The first human mission's base is laid out for the scripted scenes,
// whose points aim at its units, trees and open ground.
Bytes campaign_map(std::string_view name);

// The folder as the game keeps its files, its archives written by StormLib: War2Dat.mpq with
// the tables, the tileset, the campaign missions, the art of game_art_files and the front
// end's of frontend_art_files; Install.mpq with the videos and music of media_files; the two
// maps as loose files in its Maps folder.
void write_game_folder(const std::filesystem::path& folder);

}  // namespace kh::testkit

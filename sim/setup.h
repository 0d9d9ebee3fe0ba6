// The game set-up: what a game is (a campaign mission or a custom game with its choices),
// read from the --setup text or a map's path, and who plays which player slot of the map,
// with which race, resources and terrain, from which random state. The result is the
// WorldSetup that world construction takes.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/codec.h"
#include "sim/world/rng.h"

namespace kh::pud {
struct Pud;
}

namespace kh::setup {

inline constexpr std::size_t kSlots = 16;
inline constexpr std::size_t kPlayable = 8;
inline constexpr std::uint8_t kCampaignEntries = 52;  // 0-51

// ---- The game specification. Fields in their stored order (saved games, replays and
// network messages carry it).

enum class Resources : std::uint8_t { MapDefault = 0, Low = 1, Medium = 2, High = 3, Random = 4 };
constexpr std::uint32_t codec_variant_count(Resources) { return 5; }

// The tilesets a custom game may choose: 0 Forest, 1 Iceland, 2 Swamp, 3 XSwamp.
enum class Era : std::uint8_t { Forest = 0, Winter = 1, Wasteland = 2, Swamp = 3 };
constexpr std::uint32_t codec_variant_count(Era) { return 4; }

struct MapTerrain {
    friend bool operator==(const MapTerrain&, const MapTerrain&) = default;
    KH_RECORD()
};
struct FixedTerrain {
    Era era = Era::Forest;
    friend bool operator==(const FixedTerrain&, const FixedTerrain&) = default;
    KH_RECORD(era)
};
struct RandomTerrain {
    friend bool operator==(const RandomTerrain&, const RandomTerrain&) = default;
    KH_RECORD()
};
using TerrainChoice = std::variant<MapTerrain, FixedTerrain, RandomTerrain>;

// The choices of a custom game (also called CustomChoices).
struct CustomGame {
    std::optional<std::uint8_t> race;       // 0 human, 1 orc; none: the map's
    std::optional<std::uint8_t> opponents;  // none: the map's computer slots
    Resources resources = Resources::MapDefault;
    TerrainChoice terrain;
    bool one_worker = false;    // every player starts with one worker (also one_peasant)
    bool fixed_starts = false;  // opponents take the lowest free slots (also fixed_order)
    bool fog = true;            // also fog_of_war

    friend bool operator==(const CustomGame&, const CustomGame&) = default;
    KH_RECORD(race, opponents, resources, terrain, one_worker, fixed_starts, fog)
};

struct Campaign {
    std::uint8_t entry = 0;  // 2 × (mission − 1) + race; the expansion from 28 on
    friend bool operator==(const Campaign&, const Campaign&) = default;
    KH_RECORD(entry)
};

// A game as the player chose it (also called GameRules).
struct GameSpec {
    std::variant<Campaign, CustomGame> choice;
    bool enhanced = true;  // false: Classic rules

    // The defaults of a custom game under Enhanced rules.
    static GameSpec custom_default() { return {CustomGame{}, true}; }

    std::optional<std::uint8_t> campaign_entry() const {
        const auto* c = std::get_if<Campaign>(&choice);
        return c ? std::optional(c->entry) : std::nullopt;
    }
    const CustomGame* custom() const { return std::get_if<CustomGame>(&choice); }

    friend bool operator==(const GameSpec&, const GameSpec&) = default;
    KH_RECORD(choice, enhanced)
};

// Why a --setup text was refused.
struct SpecError {
    enum class Kind : std::uint8_t {
        UnknownGame,         // text: the trimmed head
        CampaignNeedsEntry,  //
        BadCampaignEntry,    // text: the piece
        CampaignPastEnd,     // entry: the number
        CustomChoice,        // text: the key
        UnknownChoice,       // text: the piece
        BadOpponents,        // text: the value
        BadResources,        // text: the value
        BadTerrain,          // text: the value
    };
    Kind kind = Kind::UnknownGame;
    std::string text;
    std::uint8_t entry = 0;

    friend bool operator==(const SpecError&, const SpecError&) = default;
};

std::string message(const SpecError& e);

// "campaign:ENTRY" or "custom", each optionally followed by ","-separated choices,
// e.g. "custom:race=orc,opponents=2,resources=high,terrain=swamp,units=one-worker".
std::expected<GameSpec, SpecError> parse_game_spec(std::string_view text);

// The campaign entry of a map path such as "Maps\campaign\HUMAN05.pud" (8) or
// "Campaign\Orc\Orc01.pud" (1), read from its file name; none for any other map.
std::optional<std::uint8_t> campaign_entry_of_path(std::string_view path);

// The game of a map started by its path alone: its campaign mission, else a custom game
// with every choice at its default; Enhanced rules in both.
GameSpec set_game_spec_default(std::string_view path);

// ---- Seating

// The seating of a network game (also called the lobby seating). Fields in their stored
// order.
struct Seat {
    std::uint8_t slot = 0;
    std::uint8_t race = 0;  // 0 human, 1 orc, any other value: the map's race
    friend bool operator==(const Seat&, const Seat&) = default;
    KH_RECORD(slot, race)
};
struct StartSetup {
    std::vector<Seat> people;
    std::uint8_t local_slot = 0;
    std::vector<std::uint8_t> computers;  // slots, or only their count
    bool explicit_computers = false;      // true: `computers` names the slots

    friend bool operator==(const StartSetup&, const StartSetup&) = default;
    KH_RECORD(people, local_slot, computers, explicit_computers)
};

using Stock = std::array<std::uint32_t, 3>;  // gold, lumber, oil

// What world construction takes.
struct WorldSetup {
    std::array<Stock, kSlots> resources{};
    std::array<std::uint8_t, kSlots> owners{};  // owner codes
    std::array<std::uint8_t, kSlots> races{};
    std::uint32_t rng = 0;  // the state the world's generator starts from
    std::uint8_t local_slot = 0;
    std::uint8_t local_race = 0;
    std::uint8_t terrain = 0;  // the tileset to load, 0-3
    GameSpec spec;
    bool from_lobby = false;

    friend bool operator==(const WorldSetup&, const WorldSetup&) = default;
};

// A set-up found no slot the local player can play.
struct NoLocalSlot {
    friend bool operator==(const NoLocalSlot&, const NoLocalSlot&) = default;
};

std::string message(const NoLocalSlot&);

// The map's player slots: owner codes (3 where OWNR does not reach), races (2 above 2 and
// where SIDE does not reach) and starting stock.
struct MapSlots {
    std::array<std::uint8_t, kSlots> owners{};
    std::array<std::uint8_t, kSlots> races{};
    std::array<Stock, kSlots> resources{};
};

MapSlots map_slots(const pud::Pud& map);

using SlotSet = std::bitset<kSlots>;

// Chooses up to n computer slots among 0-7: first the map's computer slots (code 4), then,
// once none is left, its person slots (code 5), skipping `taken`. The fixed rule takes the
// lowest slot; otherwise each search draws a start slot from `rng`.
SlotSet place_opponents(const MapSlots& map, const SlotSet& taken, std::size_t n, bool fixed,
                        world::Rng& rng);

// The owner codes a game plays with: persons 5, chosen computers 4, the other slots
// changed from the map's code (0 → 5, 1 → 4, 4 → 3, 5 → 3, others kept).
std::array<std::uint8_t, kSlots> final_owners(const MapSlots& map, const SlotSet& persons,
                                              const SlotSet& computers);

// A campaign or custom game for one player at this machine (also called
// campaign_game_setup).
std::expected<WorldSetup, NoLocalSlot> spec_game_setup(const pud::Pud& map, const GameSpec& spec,
                                                       std::uint32_t seed);
// A network game seated in its lobby (also called custom_game_setup).
std::expected<WorldSetup, NoLocalSlot> lobby_game_setup(const pud::Pud& map, const GameSpec& spec,
                                                        std::uint32_t seed,
                                                        const StartSetup& seating);

// Bit j of mask i: slot i counts slot j as an ally.
std::array<std::uint16_t, kSlots> alliance_masks(const WorldSetup& setup);

// The index 0-8 of a debug keyword ("allowsync", "title", ...), letters in any case.
std::optional<std::uint8_t> debug_keyword(std::string_view text);

}  // namespace kh::setup

namespace kh::sim {

// Milliseconds of one tick at a game speed.
std::uint32_t tick_millis(std::uint8_t speed);

// The simulation's version, written into replays and lobby descriptions.
constexpr std::string_view version() { return "keelhaven-sim 0.1.0"; }

}  // namespace kh::sim

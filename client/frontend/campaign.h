// The score record of a finished game: each listed player's statistics with the row's
// texts, the mission score, the campaign total, the rank and the title; and the fixed
// record that a development start of the score screen shows.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kh::world {
struct World;
}
namespace kh::install {
class GameData;
}
namespace kh::core {
class Core;
}

namespace kh::frontend {

struct FlowState;

// The score screen's columns: "Units", "Buildings", "Gold", "Lumber", "Oil", "Kills",
// "Razings".
inline constexpr std::size_t kScoreColumns = 7;
using ScoreValues = std::array<std::uint32_t, kScoreColumns>;

// One listed player: a label (may be empty), a name and the seven values.
struct ScoreRow {
    std::string label;
    std::string name;
    ScoreValues values{};
    friend bool operator==(const ScoreRow&, const ScoreRow&) = default;
};

// The game kinds of a result.
inline constexpr std::uint8_t kCampaignGame = 0;
inline constexpr std::uint8_t kCustomGame = 1;
inline constexpr std::uint8_t kNetworkGame = 2;

struct GameResult {
    std::vector<ScoreRow> rows;
    std::string rank_text;
    std::string title_text;  // empty: the screen shows "Victory!" or "Defeat!"
    std::uint32_t mission_score = 0;
    std::uint32_t total = 0;  // the campaign total with the mission score
    std::uint8_t kind = kCustomGame;
    std::uint8_t entry = 0;  // the campaign entry
    bool victory = false;
    std::uint8_t race = 0;  // the local player's: 0 human, else orc
    friend bool operator==(const GameResult&, const GameResult&) = default;
};

// One player slot's statistics, in the columns' order.
struct PlayerStats {
    std::uint32_t units = 0;
    std::uint32_t buildings = 0;
    std::uint32_t gold = 0;
    std::uint32_t lumber = 0;
    std::uint32_t oil = 0;
    std::uint32_t kills = 0;
    std::uint32_t razings = 0;

    ScoreValues values() const { return {units, buildings, gold, lumber, oil, kills, razings}; }
    friend bool operator==(const PlayerStats&, const PlayerStats&) = default;
};

// Which of the types 92 to 104 (mines, oil patches, the circle of power, walls and the
// like) count among a player's units and buildings: 1 counts. Every other type counts.
inline constexpr std::uint8_t kFirstListedType = 92;
inline constexpr std::array<bool, 13> kListedTypeCounts = {
    false, false, true, true, true, true, true, true, false, true, false, false, false};
constexpr bool counted_type(std::uint8_t type) {
    if (type < kFirstListedType || type >= kFirstListedType + kListedTypeCounts.size()) return true;
    return kListedTypeCounts[type - kFirstListedType];
}

// The slot's statistics: its complete, visible, living units and buildings of a counted
// type plus those it passed on, and its gathered, killed and razed counters. A slot above
// 15 stops the program.
PlayerStats player_stats(const world::World& world, std::uint8_t slot);

// The faction name of a slot: entry n - 1 of the network text table (counted from 0) with
// n by slot, race (1 orc) and, for orcs, the campaign (the expansion's from entry 28 of a
// campaign game).
std::string faction_name(const std::vector<std::string>& network_text, std::uint8_t slot,
                         std::uint8_t race, bool expansion);

// The rank's number in "rez\rank_txt.tbl" (from 1) before the race is added: odd numbers
// the human ranks, the next even one the orc rank.
std::uint16_t rank_base(std::uint32_t total);

// Builds the result of the decided game on the core (the game must be present), adds the
// mission score to the flow's campaign total and keeps the result as the flow's last.
void store_game_result(core::Core& core, bool victory);

// Prepares the score screen of campaign entry E as won or lost, with fixed values: the
// rows a player in slot 0 and a computer enemy in slot 1 would give.
void preview_result(FlowState& flow, install::GameData& data, std::uint8_t entry, bool victory);

}  // namespace kh::frontend

namespace kh::campaign {

// What the rows of one game are made from.
struct RowContext {
    const world::World& world;
    const std::vector<std::string>& network_text;  // "rez\network.tbl", counted from 0
    std::array<std::uint8_t, 8> start_owners{};    // players 0-7's owner codes at the start
    std::array<std::string, 8> player_names{};     // a network game's seats
    std::uint8_t local = 0;                        // the local player's slot
    std::uint8_t kind = frontend::kCustomGame;
    std::uint8_t entry = 0;
};

// The row of a slot in a campaign or custom game: the local player's and each computer
// player's, labelled as ally or enemy; none for any other slot.
std::optional<frontend::ScoreRow> player_row(const RowContext& context, std::uint8_t slot);

// The rows of the game in their order: for a network game the local player, then every
// other computer or person of slots 0 to 7; otherwise player_row over slots 0 to 7.
std::vector<frontend::ScoreRow> score_rows(const RowContext& context);

}  // namespace kh::campaign

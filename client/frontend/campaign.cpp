/*
 * Turns a finished game into the figures and texts of a score screen. store_game_result takes the
 * local player's result from the running game, has campaign::score_rows build a row for each slot
 * to be shown, adds the mission's score to the running campaign total and then looks up the rank
 * for that total. The rows get their numbers from player_stats and their names from the network
 * texts or the player names. preview_result fills the same FlowState fields from fixed figures, so
 * no game is needed for it.
 */
#include "client/frontend/campaign.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "base/result.h"
#include "client/core/core.h"
#include "client/frontend/flow.h"
#include "client/frontend/text_tables.h"
#include "client/game/game_state.h"
#include "sim/world/world.h"

namespace kh::frontend {

namespace {

constexpr std::string_view kRankTable = "rez\\rank_txt.tbl";
// Added to the kill points of a won mission before the total is updated, so it counts towards the
// rank as well.
constexpr std::uint32_t kVictoryBonus = 500;
constexpr std::uint16_t kDefeatTitle = 40;  // the victory's title follows it

// Network text numbers (from 1) of each slot's faction: humans, the first campaign's orcs,
// the expansion's orcs.
constexpr std::array<std::array<std::uint16_t, 8>, 3> kFactionNumbers = {{
    {50, 46, 52, 56, 58, 54, 48, 60},
    {51, 47, 53, 57, 59, 55, 49, 61},
    {94, 92, 95, 97, 98, 96, 93, 99},
}};

// Network text entries (from 0) of the rows' labels and suffixes.
constexpr std::size_t kYouLabel = 33;
// Other players are named by the local player's alliances; the local player's own row takes the
// label before this one.
constexpr std::size_t kEnemyLabel = 34;
constexpr std::size_t kAllyLabel = 35;

// The ranks' bounds: the first whose total is above the score gives its base; any larger
// score gives the last base.
struct RankBound {
    std::uint32_t below = 0;
    std::uint16_t base = 0;
};
// The bounds must rise, because the first match wins. The bases go up in twos since each rank has
// two texts, the human one at the base and the orc one right after it.
constexpr std::array<RankBound, 18> kRanks = {{
    {2000, 1},
    {5000, 3},
    {8000, 5},
    {18000, 7},
    {28000, 9},
    {40000, 11},
    {55000, 13},
    {70000, 15},
    {85000, 17},
    {105000, 19},
    {125000, 21},
    {145000, 23},
    {165000, 25},
    {185000, 27},
    {205000, 29},
    {230000, 31},
    {255000, 33},
    {280000, 35},
}};
constexpr std::uint16_t kTopRank = 37;

// A missing table or a short one gives empty labels instead of a read past the end.
std::string entry_of(const std::vector<std::string>& texts, std::size_t index) {
    return index < texts.size() ? texts[index] : std::string();
}

// "{name} - {suffix}", or the name alone when the suffix is empty.
std::string with_suffix(std::string name, const std::string& suffix) {
    if (suffix.empty()) return name;
    return fmt::format("{} - {}", name, suffix);
}

// No kind at all, and each kind that is neither campaign nor network, counts as a custom game.
std::uint8_t kind_of(const std::optional<savefile::GameKind>& kind) {
    if (!kind) return kCustomGame;
    if (std::holds_alternative<savefile::kinds::Campaign>(*kind)) return kCampaignGame;
    if (std::holds_alternative<savefile::kinds::Network>(*kind)) return kNetworkGame;
    return kCustomGame;
}

// Gives 0 outside a campaign, which is also a real entry, so a caller has to look at the kind
// before relying on the entry.
std::uint8_t campaign_entry(const std::optional<savefile::GameKind>& kind) {
    const auto* campaign = kind ? std::get_if<savefile::kinds::Campaign>(&*kind) : nullptr;
    return campaign ? campaign->entry : 0;
}

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    std::uint32_t sum = 0;
    // On overflow the result stays at the largest value rather than wrapping round to a small
    // score.
    if (__builtin_add_overflow(a, b, &sum)) return std::numeric_limits<std::uint32_t>::max();
    return sum;
}

void count_unit(PlayerStats& stats, const world::Unit& unit) {
    // Units that are dying, inside another or still under construction are left out, and so are
    // the types counted_type rejects.
    if (unit.dying || unit.inside || unit.construction) return;
    if (!counted_type(unit.unit_type)) return;
    ++(unit.is_building ? stats.buildings : stats.units);
}

// The rank and title texts of a total: "rez\rank_txt.tbl" numbers, from 1.
void rank_texts(GameResult& result, install::GameData& data) {
    const std::uint16_t orc = result.race != 0 ? 1 : 0;
    // Needs race, victory and total already set in the result. An orc total of 5400 is below 8000,
    // so the base is 5 and the text number 6.
    result.rank_text = table_text(data, kRankTable, rank_base(result.total) + orc);
    result.title_text = table_text(data, kRankTable, kDefeatTitle + (result.victory ? 1 : 0));
}

}  // namespace

PlayerStats player_stats(const world::World& world, std::uint8_t slot) {
    KH_VERIFY_THAT(slot < world::kPlayerSlots, "a player slot above 15");
    PlayerStats stats;
    for (const world::Unit& unit : world.units)
        if (unit.owner == slot) count_unit(stats, unit);
    const world::Player& p = world.players[slot];
    // The count from the world covers only units present now; the player's passed units and
    // buildings are added on top.
    stats.units = saturating_add(stats.units, p.units_passed);
    stats.buildings = saturating_add(stats.buildings, p.buildings_passed);
    stats.gold = p.harvested[0];
    stats.lumber = p.harvested[1];
    stats.oil = p.harvested[2];
    stats.kills = p.units_killed;
    stats.razings = p.buildings_razed;
    return stats;
}

std::string faction_name(const std::vector<std::string>& network_text, std::uint8_t slot,
                         std::uint8_t race, bool expansion) {
    // The expansion matters only for race 1; every other race uses the first row.
    const std::size_t row = race != 1 ? 0 : expansion ? 2 : 1;
    // The slot is reduced modulo 8, so slot 9 shares slot 1's faction. The table's numbers count
    // from 1 and the texts from 0: number 46 is read at index 45.
    return entry_of(network_text, kFactionNumbers[row][slot % 8] - 1u);
}

std::uint16_t rank_base(std::uint32_t total) {
    // The comparison is strict, so 1999 gives base 1 and exactly 2000 gives base 3. From 280000 on
    // nothing matches and the top rank applies.
    const auto* hit =
        std::ranges::find_if(kRanks, [&](const RankBound& r) { return total < r.below; });
    return hit == kRanks.end() ? kTopRank : hit->base;
}

// Needs a game in the core. Each call adds to campaign_total, so a second call for the same game
// would count its score twice.
void store_game_result(core::Core& core, bool victory) {
    KH_VERIFY(core.game.has_value());
    const game::GameState& game = *core.game;
    const std::uint8_t local = game.local_seat;
    KH_VERIFY_THAT(local < world::kPlayerSlots, "a player slot above 15");
    FlowState& flow = core.flow;
    const world::Player& player = game.world.players[local];

    GameResult result;
    result.kind = kind_of(flow.game_kind);
    result.entry = campaign_entry(flow.game_kind);
    result.victory = victory;
    result.race = player.race;
    const campaign::RowContext context{game.world,
                                       core.resources.network_strings,
                                       flow.start_owners,
                                       flow.player_names,
                                       local,
                                       result.kind,
                                       result.entry};
    result.rows = campaign::score_rows(context);
    // 900 kill points and a victory give 1400. This sum stops at the maximum, unlike the campaign
    // total below it.
    result.mission_score = saturating_add(player.kill_points, victory ? kVictoryBonus : 0);
    flow.campaign_total += result.mission_score;  // wraps
    result.total = flow.campaign_total;
    // Comes after the total is stored, because the rank is that of the whole campaign so far and
    // not of this mission.
    rank_texts(result, core.resources.data);
    flow.last_result = std::move(result);
}

// The fixed figures give a total of 5400 for a victory and 4900 for a defeat, on either side of
// the bound at 5000, so the two previews show different ranks.
void preview_result(FlowState& flow, install::GameData& data, std::uint8_t entry, bool victory) {
    constexpr std::uint32_t kStartTotal = 4000;
    constexpr ScoreValues kPlayerValues = {24, 9, 12400, 4100, 0, 31, 6};
    constexpr ScoreValues kEnemyValues = {40, 12, 9000, 2500, 300, 11, 1};
    // If the table cannot be loaded the preview still has both its rows, with empty texts.
    const std::vector<std::string> texts =
        load_table(data, "rez\\network.tbl").value_or(std::vector<std::string>{});
    const auto race = static_cast<std::uint8_t>(entry % 2);
    const bool expansion = entry >= kExpansionFirst;

    GameResult result;
    result.kind = kCampaignGame;
    result.entry = entry;
    result.victory = victory;
    result.race = race;
    result.mission_score = victory ? 1400 : 900;
    result.total = kStartTotal + result.mission_score;
    result.rows = {
        {entry_of(texts, kYouLabel), faction_name(texts, 0, race, expansion), kPlayerValues},
        {entry_of(texts, kEnemyLabel),
         faction_name(texts, 1, static_cast<std::uint8_t>(1 - race), expansion), kEnemyValues},
    };
    rank_texts(result, data);

    // The flow is set as though this campaign mission had been played, with the total before and
    // after it differing by the mission's score.
    flow.game_kind = savefile::kinds::Campaign{entry};
    flow.mission_start_total = kStartTotal;
    flow.campaign_total = result.total;
    flow.last_result = std::move(result);
}

}  // namespace kh::frontend

namespace kh::campaign {

namespace {

using frontend::ScoreRow;

constexpr std::string_view kAnonymous = "Anonymous";

std::string player_name(const RowContext& c, std::uint8_t slot) {
    // A slot beyond the list and a slot with an empty name are treated alike; both get the
    // placeholder name.
    const std::string name = slot < c.player_names.size() ? c.player_names[slot] : std::string();
    return name.empty() ? std::string(kAnonymous) : name;
}

bool allied(const RowContext& c, std::uint8_t slot) {
    // Reads bit `slot` of the local player's own alliance mask: with a mask of 8 only slot 3 is an
    // ally. Whether the other side returns the alliance is not considered.
    return (c.world.players[c.local].allies >> slot & 1) != 0;
}

std::string side_text(const RowContext& c, std::uint8_t slot) {
    return frontend::entry_of(c.network_text,
                              allied(c, slot) ? frontend::kAllyLabel : frontend::kEnemyLabel);
}

std::uint8_t race_of(const RowContext& c, std::uint8_t slot) { return c.world.players[slot].race; }

ScoreRow row(const RowContext& c, std::uint8_t slot, std::string label, std::string name) {
    // The figures are read from the world at this moment, and player_stats verifies that the slot
    // is in range.
    return {std::move(label), std::move(name), frontend::player_stats(c.world, slot).values()};
}

// A network game's row of a slot other than the local player's.
std::optional<ScoreRow> network_row(const RowContext& c, std::uint8_t slot) {
    // The index is not checked here; score_rows calls this only for slots below the size of
    // start_owners.
    const std::uint8_t owner = c.start_owners[slot];
    // A computer in a network game is named by its faction and always gets the enemy suffix,
    // whereas a person's suffix follows the alliance. Neither has a label, as the suffix does that
    // work.
    if (owner == world::kComputer) {
        const std::string faction =
            frontend::faction_name(c.network_text, slot, race_of(c, slot), false);
        return row(c, slot, {},
                   frontend::with_suffix(
                       faction, frontend::entry_of(c.network_text, frontend::kEnemyLabel)));
    }
    if (owner == world::kPerson)
        return row(c, slot, {}, frontend::with_suffix(player_name(c, slot), side_text(c, slot)));
    return std::nullopt;
}

}  // namespace

// Gives no row for a slot that is neither the local player nor a computer. The local player is
// tested first, so that row does not depend on the slot's owner.
std::optional<ScoreRow> player_row(const RowContext& c, std::uint8_t slot) {
    std::string label;
    if (slot == c.local) {
        label = frontend::entry_of(c.network_text, frontend::kYouLabel);
    } else if (slot < c.start_owners.size() && c.start_owners[slot] == world::kComputer) {
        label = side_text(c, slot);
    } else {
        return std::nullopt;
    }
    // The entry means something only in a campaign; the kind is tested with it so that other games
    // use the first campaign's orc names.
    const bool expansion =
        c.kind == frontend::kCampaignGame && c.entry >= frontend::kExpansionFirst;
    return row(c, slot, std::move(label),
               frontend::faction_name(c.network_text, slot, race_of(c, slot), expansion));
}

std::vector<ScoreRow> score_rows(const RowContext& c) {
    std::vector<ScoreRow> rows;
    const auto slots = static_cast<std::uint8_t>(c.start_owners.size());
    if (c.kind == frontend::kNetworkGame) {
        // In a network game the local player comes first and the loop skips that slot, so the row
        // is not repeated. In other games the rows simply follow slot order, the local player's
        // among them.
        rows.push_back(row(c, c.local, {}, player_name(c, c.local)));
        for (std::uint8_t s = 0; s < slots; ++s)
            if (s != c.local)
                if (auto r = network_row(c, s)) rows.push_back(std::move(*r));
        return rows;
    }
    for (std::uint8_t s = 0; s < slots; ++s)
        if (auto r = player_row(c, s)) rows.push_back(std::move(*r));
    return rows;
}

}  // namespace kh::campaign

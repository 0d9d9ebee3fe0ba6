// The score record of a decided game: the counted units, the rows of each kind of game with
// their names and labels, the mission score, the campaign total, the rank and title texts,
// and the development start's fixed record.
#include "client/frontend/campaign.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "client/core/test_core.h"
#include "client/frontend/flow.h"
#include "client/frontend/score_fixture.h"
#include "client/game/game_state.h"
#include "testkit/sim_world.h"

namespace kh::frontend {
namespace {

using testing::network_texts;

// The key is the id cut to 16 bits, so ids must stay below 65536 for the keys to remain distinct.
// The type and the building flag are set independently, which lets a test put one type on both
// sides of the count.
world::Unit unit(std::uint32_t id, std::uint8_t type, std::uint8_t owner, bool building) {
    world::Unit u = world::Unit::of_type(type);
    u.id = id;
    u.key = static_cast<std::uint16_t>(id);
    u.owner = owner;
    u.is_building = building;
    return u;
}

// Replaces all the world's units. The key map is filled first because the vector is moved away in
// the assignment, and two units with one id would share a single map entry.
void place(world::World& world, std::vector<world::Unit> units) {
    std::map<std::uint32_t, std::uint16_t> keys;
    for (const world::Unit& u : units) keys[u.id] = u.key;
    world.units.assign(std::move(units), std::move(keys));
}

// Slot 0 gets units that count, units of types that don't, and units in a state that rules them
// out. Slot 1 owns one footman, to show that owners are kept apart.
TEST(PlayerStats, CountedTypesAndFinishedUnitsWithTheCounters) {
    world::World world = testkit::sim_world();
    std::vector<world::Unit> units = {
        unit(1, testkit::kFootman, 0, false),  // counts
        unit(2, testkit::kFarm, 0, true),      // counts
        unit(3, 94, 0, true),                  // counts: a listed type that counts
        unit(4, 101, 0, false),                // counts
        unit(5, testkit::kFootman, 1, false),  // another player's
    };
    // These are the six types of the range 92 to 104 that don't count. Each is added once as a
    // building and once as a unit, under ids 102 to 114 and 292 to 304, clear of the other ids
    // here.
    for (std::uint8_t type : {92, 93, 100, 102, 103, 104}) {
        units.push_back(unit(10 + type, type, 0, true));
        units.push_back(unit(200 + type, type, 0, false));
    }
    // Three units of counted types that must still be left out: a farm with a construction job, a
    // dying footman and a footman inside something. Each fails exactly one condition, so dropping
    // one of the checks would raise a count by one.
    world::Unit building = unit(20, testkit::kFarm, 0, true);
    building.construction = world::ConstructionJob{};
    world::Unit dying = unit(21, testkit::kFootman, 0, false);
    dying.dying = true;
    world::Unit aboard = unit(22, testkit::kFootman, 0, false);
    aboard.inside = true;
    units.push_back(std::move(building));
    units.push_back(std::move(dying));
    units.push_back(std::move(aboard));
    place(world, std::move(units));

    world::Player& p = world.players[0];
    p.units_passed = 5;
    p.buildings_passed = 2;
    p.harvested = {1200, 800, 300};
    p.units_killed = 7;
    p.buildings_razed = 3;
    // Units: the footman and type 101 make 2, plus 5 passed on gives 7. Buildings: the farm and
    // type 94 make 2, plus 2 passed on gives 4. The other five values are the player's counters
    // unchanged.
    EXPECT_EQ(player_stats(world, 0).values(), (ScoreValues{7, 4, 1200, 800, 300, 7, 3}));
    EXPECT_EQ(player_stats(world, 1).values(), (ScoreValues{1, 0, 0, 0, 0, 0, 0}));

    // Passed counters near the top saturate rather than wrap.
    p.units_passed = std::numeric_limits<std::uint32_t>::max();
    // Two units still count here, so a plain 32-bit addition would give 1 instead of the maximum.
    EXPECT_EQ(player_stats(world, 0).units, std::numeric_limits<std::uint32_t>::max());
}

// Slot 16 is the first one out of range. The call must end the process with a message that
// contains the given text, so a reworded message breaks this test too.
TEST(PlayerStatsDeathTest, ASlotAbove15Stops) {
    const world::World world = testkit::sim_world();
    EXPECT_DEATH((void)player_stats(world, 16), "slot above 15");
}

// Checks totals on both sides of a bound. A total equal to a bound already belongs to the next
// rank: 1999 gives 1 and 2000 gives 3. From 280000 on the base stays at 37, even for four billion.
TEST(RankBase, FirstBoundAboveTheTotal) {
    struct Case {
        std::uint32_t total;
        std::uint16_t base;
    };
    const Case cases[] = {{0, 1},       {1999, 1},    {2000, 3},
                          {279999, 35}, {280000, 37}, {4'000'000'000u, 37},
                          {104999, 19}, {105000, 21}};
    for (const Case& c : cases) EXPECT_EQ(rank_base(c.total), c.base) << c.total;
}

// A core on a decided game over the synthetic files: slot `local` of the test world.
struct Decided {
    std::unique_ptr<core::Core> core = core::testing::make_core();

    // Fills in what a result is built from: the data files, the network texts and a game with its
    // world. The game is created before its members are set, and store_game_result needs it to be
    // present.
    explicit Decided(std::uint8_t local = 0) {
        core->resources.data = testing::front_end_data();
        core->resources.network_strings = network_texts();
        core->game.emplace();
        core->game->world = testkit::sim_world();
        core->game->local_seat = local;
    }
    world::Player& player(std::uint8_t slot) { return core->game->world.players[slot]; }
    // The reference points into this core's flow, so it is good only while the Decided object
    // lives and until the next result is stored.
    const GameResult& result(bool victory) {
        store_game_result(*core, victory);
        return *core->flow.last_result;
    }
};

// Joins label and name with a bar, so a row without a label, as in network games, starts with the
// bar.
std::vector<std::string> names(const GameResult& r) {
    std::vector<std::string> out;
    for (const ScoreRow& row : r.rows) out.push_back(row.label + "|" + row.name);
    return out;
}

// Runs one table over every game kind. In the expected texts "net 33" labels the local player,
// "net 34" an enemy and "net 35" an ally; in network games the last two follow the name after a
// dash. The higher numbers are faction names.
TEST(GameResult, RowsOfEachKindOfGame) {
    using savefile::GameKind;
    namespace kinds = savefile::kinds;
    // An owner code that is neither computer (4) nor person (5), so the slot gets no row in any
    // kind of game.
    constexpr std::uint8_t kNobody = 3;
    struct Case {
        const char* what;
        std::optional<GameKind> kind;
        std::uint8_t local;
        std::array<std::uint8_t, 8> owners;
        std::array<std::uint8_t, 8> races;
        // One bit for each slot: 1u << 4 makes slot 4 an ally, which turns Bo's suffix into "net
        // 35" while Ann in slot 0 keeps "net 34".
        std::uint16_t allies;  // the local player's
        std::array<std::string, 8> player_names;
        std::uint8_t result_kind;
        std::vector<std::string> rows;
    };
    const std::array<std::uint8_t, 8> persons = {5, 5, 5, 5, 5, 5, 5, 5};
    const Case cases[] = {
        {"a network game: the local player first, then slots 0 to 7",
         GameKind{kinds::Network{}},
         2,
         {5, 4, 5, kNobody, 5, 4, 0, 0},
         {0, 1, 0, 0, 1, 0, 0, 0},
         1u << 4,
         {"Ann", "", "", "", "Bo", "", "", ""},
         kNetworkGame,
         {"|Anonymous", "|Ann - net 34", "|net 46 - net 34", "|Bo - net 35", "|net 53 - net 34"}},
        {"an expansion campaign mission of an orc player",
         GameKind{kinds::Campaign{31}},
         0,
         {5, 4, 4, 5, kNobody, 0, 0, 0},
         {1, 0, 1, 0, 0, 0, 0, 0},
         1u << 1,
         {},
         kCampaignGame,
         {"net 33|net 93", "net 35|net 45", "net 34|net 94"}},
        {"entry 27 is the first campaign's",
         GameKind{kinds::Campaign{27}},
         0,
         {5, 4, 0, 0, 0, 0, 0, 0},
         {1, 1, 0, 0, 0, 0, 0, 0},
         0,
         {},
         kCampaignGame,
         {"net 33|net 50", "net 34|net 46"}},
        {"a custom game takes the first campaign's orcs",
         GameKind{kinds::Custom{}},
         1,
         {4, 5, 4, 0, 0, 0, 0, 0},
         {1, 1, 2, 0, 0, 0, 0, 0},
         1u << 2,
         {},
         kCustomGame,
         {"net 34|net 50", "net 33|net 46", "net 35|net 51"}},
        {"no kind reads as custom",
         std::nullopt,
         0,
         {5, 4, 0, 0, 0, 0, 0, 0},
         {},
         0,
         {},
         kCustomGame,
         {"net 33|net 49", "net 34|net 45"}},
        {"every other slot a person: a campaign game lists the player alone",
         GameKind{kinds::Campaign{4}},
         3,
         persons,
         {},
         0,
         {},
         kCampaignGame,
         {"net 33|net 55"}},
        {"the same as a network game lists them all",
         GameKind{kinds::Network{}},
         3,
         persons,
         {},
         0,
         {"A", "B", "C", "D", "E", "F", "G", "H"},
         kNetworkGame,
         {"|D", "|A - net 34", "|B - net 34", "|C - net 34", "|E - net 34", "|F - net 34",
          "|G - net 34", "|H - net 34"}},
    };
    // Each case gets a new core, so owners, names and alliances can't leak from one case into the
    // next.
    for (const Case& c : cases) {
        Decided d(c.local);
        d.core->flow.game_kind = c.kind;
        d.core->flow.start_owners = c.owners;
        d.core->flow.player_names = c.player_names;
        for (std::uint8_t s = 0; s < 8; ++s) d.player(s).race = c.races[s];
        d.player(c.local).allies = c.allies;
        const GameResult& r = d.result(true);
        EXPECT_EQ(names(r), c.rows) << c.what;
        EXPECT_EQ(r.kind, c.result_kind) << c.what;
        EXPECT_EQ(r.race, c.races[c.local]) << c.what;
    }
}

// Slot 0 only harvests and slot 1 only kills, so values written to the wrong row or column would
// show up. The three harvested amounts land in the gold, lumber and oil columns in that order.
TEST(GameResult, RowsCarryEachSlotsStatistics) {
    Decided d;
    d.core->flow.start_owners = {5, 4, 0, 0, 0, 0, 0, 0};
    d.player(0).harvested = {10, 20, 30};
    d.player(1).units_killed = 4;
    const GameResult& r = d.result(false);
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[0].values, (ScoreValues{0, 0, 10, 20, 30, 0, 0}));
    EXPECT_EQ(r.rows[1].values, (ScoreValues{0, 0, 0, 0, 0, 4, 0}));
}

// The mission score is the kill points plus 500 for a victory, held at the 32-bit maximum; the
// campaign total is a plain sum that may wrap. For example, 1000 + 500 gives 1500, and with 500
// from before the total is 2000, whose rank base 3 becomes 4 for an orc.
TEST(GameResult, ScoreTotalRankAndTitle) {
    // Used for both overflow cases: a total of kTop - 99 plus 500 wraps to 400, while kill points
    // of kTop - 1 plus 500 stop at kTop.
    constexpr std::uint32_t kTop = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        const char* what;
        std::uint8_t race;
        bool victory;
        std::uint32_t kill_points;
        std::uint32_t total_before;
        std::uint32_t mission_score;
        std::uint32_t total;
        std::string rank;
        std::string title;
    };
    const Case cases[] = {
        {"a victory without kills", 0, true, 0, 0, 500, 500, "Human Rank 1", "The Lantern Holds"},
        {"a defeat without kills", 1, false, 0, 0, 0, 0, "Orc Rank 2", "The Lantern Fell"},
        {"1999 is the first rank", 0, false, 1999, 0, 1999, 1999, "Human Rank 1",
         "The Lantern Fell"},
        {"2000 the second", 1, true, 1000, 500, 1500, 2000, "Orc Rank 4", "The Lantern Holds"},
        {"279999", 0, true, 0, 279499, 500, 279999, "Human Rank 35", "The Lantern Holds"},
        {"280000 the last", 1, false, 280000, 0, 280000, 280000, "Orc Rank 38", "The Lantern Fell"},
        {"the total wraps", 0, true, 0, kTop - 99, 500, 400, "Human Rank 1", "The Lantern Holds"},
        {"the mission score saturates", 0, true, kTop - 1, 0, kTop, kTop, "Human Rank 37",
         "The Lantern Holds"},
    };
    for (const Case& c : cases) {
        Decided d;
        d.player(0).race = c.race;
        d.player(0).kill_points = c.kill_points;
        d.core->flow.campaign_total = c.total_before;
        const GameResult& r = d.result(c.victory);
        EXPECT_EQ(r.mission_score, c.mission_score) << c.what;
        EXPECT_EQ(r.total, c.total) << c.what;
        // The flow must hold the new total as well, since the next mission adds to that value.
        EXPECT_EQ(d.core->flow.campaign_total, c.total) << c.what;
        EXPECT_EQ(r.rank_text, c.rank) << c.what;
        EXPECT_EQ(r.title_text, c.title) << c.what;
        EXPECT_EQ(r.victory, c.victory) << c.what;
    }
}

// Absent tables must not drop rows: both slots are still listed, with empty label and name. Rank
// and title become empty texts as well.
TEST(GameResult, MissingTablesGiveEmptyTexts) {
    Decided d;
    d.core->resources.data = install::GameData::empty();
    d.core->resources.network_strings = {};
    d.core->flow.start_owners = {5, 4, 0, 0, 0, 0, 0, 0};
    const GameResult& r = d.result(true);
    EXPECT_EQ(names(r), (std::vector<std::string>{"|", "|"}));
    EXPECT_EQ(r.rank_text, "");
    EXPECT_EQ(r.title_text, "");

    // A network computer with no suffix text is named by its faction alone.
    Decided n;
    // Entry 34 is the enemy suffix. With it empty the dash must go too, leaving "net 45" and not
    // "net 45 - ".
    n.core->resources.network_strings[34].clear();
    n.core->flow.game_kind = savefile::kinds::Network{};
    n.core->flow.start_owners = {5, 4, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(names(n.result(true)), (std::vector<std::string>{"|Anonymous", "|net 45"}));
}

// Odd entries give an orc player and even ones a human, with the enemy of the other race. Entries
// 33 and 40 take the expansion's orc names, "net 93" for the player's slot and "net 91" for the
// enemy's.
TEST(PreviewResult, TheFixedRecordOfAnEntry) {
    struct Case {
        std::uint8_t entry;
        bool victory;
        std::string player;
        std::string enemy;
        std::string rank;
        std::string title;
    };
    const Case cases[] = {
        {4, true, "net 49", "net 46", "Human Rank 5", "The Lantern Holds"},
        {5, false, "net 50", "net 45", "Orc Rank 4", "The Lantern Fell"},
        {40, false, "net 49", "net 91", "Human Rank 3", "The Lantern Fell"},
        {33, true, "net 93", "net 45", "Orc Rank 6", "The Lantern Holds"},
    };
    install::GameData data = testing::front_end_data();
    for (const Case& c : cases) {
        FlowState flow;
        // A leftover total that must be overwritten: had the preview added to it, the totals below
        // would be 77 too high.
        flow.campaign_total = 77;
        preview_result(flow, data, c.entry, c.victory);
        ASSERT_TRUE(flow.last_result);
        const GameResult& r = *flow.last_result;
        // The two scores differ by the 500 points of a victory. On top of the fixed 4000 they give
        // 5400 or 4900, which fall into different ranks: base 5 when won and 3 when lost, plus one
        // for orcs.
        const std::uint32_t score = c.victory ? 1400 : 900;
        const std::vector<ScoreRow> rows = {
            {"net 33", c.player, {24, 9, 12400, 4100, 0, 31, 6}},
            {"net 34", c.enemy, {40, 12, 9000, 2500, 300, 11, 1}},
        };
        EXPECT_EQ(r.rows, rows) << int{c.entry};
        EXPECT_EQ(r.mission_score, score);
        EXPECT_EQ(r.total, 4000 + score);
        EXPECT_EQ(r.kind, kCampaignGame);
        EXPECT_EQ(r.entry, c.entry);
        EXPECT_EQ(r.victory, c.victory);
        EXPECT_EQ(r.race, c.entry % 2);
        EXPECT_EQ(r.rank_text, c.rank);
        EXPECT_EQ(r.title_text, c.title);
        EXPECT_EQ(flow.game_kind, (savefile::GameKind{savefile::kinds::Campaign{c.entry}}));
        EXPECT_EQ(flow.mission_start_total, 4000u);
        EXPECT_EQ(flow.campaign_total, 4000 + score);
    }
}

}  // namespace
}  // namespace kh::frontend

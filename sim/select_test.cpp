/*
 * Pins the selection rules through tables of cases and small worlds built in memory. The formation
 * tests need no world: they pass unit tiles and a map size straight to formation_targets. The
 * other tests add units to a fresh world, change their state directly, call one selection function
 * and read back the slots, the overflow list or the chosen action. Units are named in three ways
 * here, by id, by 16-bit key and by position in the unit list, and the tests convert between them
 * because the functions differ in which one they take.
 */
#include "sim/select.h"

#include <gtest/gtest.h>

#include "testkit/sim_world.h"

namespace kh::select {
namespace {

using testkit::add_unit;
using testkit::unit_of;
using world::Unit;
using world::World;

// Builds points that share one y, so that a case along the x axis lists only its x values.
std::vector<Point> row(std::initializer_list<std::int32_t> xs, std::int32_t y) {
    std::vector<Point> out;
    for (const std::int32_t x : xs) out.push_back({x, y});
    return out;
}

TEST(Formation, TargetsKeepCompactShapesAndMeetWhenSpread) {
    // An expected tile is the target plus the unit's offset from the truncated mean, then clamped
    // to the map. For x 10, 11, 12 the mean is 11, so a target of 40 gives 39, 40, 41. For x 60 to
    // 63 the mean is 246 / 4 = 61, so a target of 63 gives 62, 63, 64, 65, and the last two clamp
    // to 63 on a map 64 wide.
    const struct {
        const char* name;
        std::vector<Point> tiles;
        Point target;
        bool wall;
        // Only the width varies between the cases; the height is 64 throughout.
        std::int32_t width;
        std::vector<Point> want;
    } cases[] = {
        {"single unit: the target itself", {{5, 5}}, {40, 30}, false, 64, {{40, 30}}},
        {"three in a row keep their offsets",
         row({10, 11, 12}, 5),
         {40, 30},
         false,
         64,
         row({39, 40, 41}, 30)},
        {"clamped at 0, two units share a tile",
         row({0, 1, 2, 3}, 5),
         {0, 30},
         false,
         64,
         row({0, 0, 1, 2}, 30)},
        {"clamped at the right edge",
         row({60, 61, 62, 63}, 5),
         {63, 40},
         false,
         64,
         row({62, 63, 63, 63}, 40)},
        {"the mean truncates", row({1, 2}, 5), {20, 30}, false, 64, row({20, 21}, 30)},
        {"spread on x meets, compact on y keeps",
         {{10, 20}, {15, 21}},
         {40, 30},
         false,
         64,
         {{40, 30}, {40, 31}}},
        {"spread 2 keeps the shape", row({10, 12}, 5), {30, 5}, false, 64, row({29, 31}, 5)},
        {"spread 10 meets", row({10, 20}, 5), {30, 5}, false, 64, row({30, 30}, 5)},
        {"inside the box, edge included", row({10, 20}, 5), {20, 5}, false, 64, row({20, 20}, 5)},
        {"a wall tile sends all to it", row({10, 11}, 5), {40, 30}, true, 64, row({40, 40}, 30)},
        {"map of width 1", row({0, 1}, 5), {0, 30}, false, 1, row({0, 0}, 30)},
        {"no units", {}, {3, 3}, false, 64, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formation_targets(c.tiles, c.target.x, c.target.y, c.wall, c.width, 64), c.want)
            << c.name;
    }
}

// The two axes are judged apart: y runs from 0 to 9 and is too spread to keep, while x is only 5
// or 6 and keeps its columns.
TEST(Formation, GroupTwoColumnsWideKeepsColumnsAndMeetsInTheRow) {
    std::vector<Point> tiles;
    for (std::int32_t y = 0; y < 10; ++y) tiles.push_back({5 + y % 2, y});
    const std::vector<Point> got = formation_targets(tiles, 50, 60, false, 128, 128);
    // The 5 subtracted is the truncated mean of x, 55 / 10, so the columns land on 50 and 51 and
    // every row on 60.
    for (std::size_t i = 0; i < tiles.size(); ++i)
        EXPECT_EQ(got[i], (Point{50 + tiles[i].x - 5, 60})) << i;
}

TEST(Formation, CoordinatesFromCommandsNeverOverflow) {
    const std::vector<Point> tiles = row({0, 1}, 0);
    // The second unit stands one tile right of the mean 0, so adding its offset to INT32_MAX in 32
    // bits would overflow. The expected result is the clamped corner instead: x 63, y 0.
    const auto got = formation_targets(tiles, INT32_MAX, INT32_MIN, false, 64, 64);
    EXPECT_EQ(got, (std::vector<Point>{{63, 0}, {63, 0}}));
}

// Each test gets its own world. The two lists run in parallel: ids[i] and keys[i] name the same
// footman, in the order added.
struct SelectionWorld : ::testing::Test {
    World w = testkit::sim_world();
    std::vector<std::uint32_t> ids;
    std::vector<std::uint16_t> keys;

    void add_footmen(int n) {
        for (int i = 0; i < n; ++i) {
            // Thirty to a row, so every footman has its own tile: number 31 goes to (1, 1).
            ids.push_back(add_unit(w, testkit::kFootman, 0, i % 30, i / 30));
            keys.push_back(unit_of(w, ids.back()).key);
        }
    }
};

TEST_F(SelectionWorld, LimitDecidesTheOverflow) {
    add_footmen(12);
    const struct {
        std::uint8_t stored_limit;
        std::size_t overflow;
    } cases[] = {{0, 0}, {9, 0}, {12, 3}, {11, 2}, {255, 3}};
    // The world is reused from case to case, so this also shows that a new selection replaces the
    // old overflow: it shrinks from 3 units at limit 12 to 2 at limit 11. A limit of 0 yields no
    // overflow yet still fills all nine slots, and 255 yields 3 because only 12 keys are given.
    for (const auto& c : cases) {
        w.rules.extras.selection_limit = c.stored_limit;
        set_selection(w, 0, keys);
        EXPECT_EQ(w.selection_overflow[0].size(), c.overflow) << int{c.stored_limit};
        for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(w.groups[0].slots[i], keys[i]);
        const std::vector<std::uint16_t> back = selection_keys(w, 0);
        EXPECT_EQ(back.size(), 9 + c.overflow);
    }
    // Checks the state left by the last case: the overflow holds ids rather than keys, in the
    // order selected.
    EXPECT_EQ(w.selection_overflow[0], (std::vector<std::uint32_t>{ids[9], ids[10], ids[11]}));
}

TEST_F(SelectionWorld, HiddenFlagsAndKeysWithoutUnits) {
    add_footmen(3);
    // An order tag of 18 hides a unit just as being inside does, so both of the first two slots
    // get the hidden flag.
    unit_of(w, ids[0]).order.tag = 18;
    unit_of(w, ids[1]).inside = true;
    const std::vector<std::uint16_t> sel{keys[0], keys[1], keys[2], 1500};
    set_selection(w, 0, sel);
    EXPECT_TRUE(w.groups[0].hidden[0]);
    EXPECT_TRUE(w.groups[0].hidden[1]);
    EXPECT_FALSE(w.groups[0].hidden[2]);
    EXPECT_EQ(w.groups[0].slots[3], 1500);  // stored all the same
    EXPECT_FALSE(w.groups[0].hidden[3]);
    // Slots ≥ 16 are never written and read as empty.
    set_selection(w, 16, sel);
    EXPECT_TRUE(selection_keys(w, 16).empty());
}

TEST_F(SelectionWorld, HugeSelectionsStayBounded) {
    add_footmen(20);
    w.rules.extras.selection_limit = 255;
    std::vector<std::uint16_t> many(100000);
    // Cycles through the 20 keys, so each unit appears 5000 times; neither storing nor targeting
    // removes duplicates.
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = keys[i % keys.size()];
    set_selection(w, 0, many);
    // A stored limit of 255 does not cut the selection at 255 units: all 99991 entries past the
    // nine slots are kept.
    EXPECT_EQ(w.selection_overflow[0].size(), many.size() - 9);
    EXPECT_EQ(selection_targets(w, 0, 31, 31).size(), many.size());
}

TEST_F(SelectionWorld, UpkeepDropsUnitsThatHidSinceSelected) {
    add_footmen(11);
    w.rules.extras.selection_limit = 11;
    // Must come before set_selection, which records the hidden flag that later spares this unit in
    // upkeep.
    unit_of(w, ids[1]).inside = true;  // hidden when selected: stays
    set_selection(w, 0, keys);
    unit_of(w, ids[0]).dying = true;
    // Out and in again with no upkeep between, so the flag recorded at selection still stands and
    // the unit counts as hidden all along.
    unit_of(w, ids[1]).inside = false;
    unit_of(w, ids[1]).inside = true;

    // Copied before either upkeep runs, so both rule sets start from the same selection.
    World classic = w;
    classic.rules.enhanced = false;
    upkeep(classic, 0);
    // Without the enhanced rules the dead unit's slot is emptied and stays a gap: the next unit
    // keeps slot 1 and both overflow units stay where they are.
    EXPECT_FALSE(classic.groups[0].slots[0]);
    EXPECT_EQ(classic.groups[0].slots[1], keys[1]);
    EXPECT_EQ(classic.selection_overflow[0].size(), 2u);

    upkeep(w, 0);
    EXPECT_EQ(w.groups[0].slots[0], keys[1]);  // the survivors move up
    // The flag travels with its unit from slot 1 to slot 0; left behind, it would mark the wrong
    // unit.
    EXPECT_TRUE(w.groups[0].hidden[0]);
    EXPECT_EQ(w.groups[0].slots[8], keys[9]);  // the first overflow unit fills the gap
    EXPECT_EQ(w.selection_overflow[0], std::vector<std::uint32_t>{ids[10]});

    // Once healthy, a unit's hidden flag is reset.
    unit_of(w, ids[1]).inside = false;
    upkeep(w, 0);
    EXPECT_FALSE(w.groups[0].hidden[0]);
}

TEST(Selection, DefaultActions) {
    World w = testkit::sim_world();
    // One bit per player: bit 2 makes player 2, who owns the second foreign footman, an ally.
    w.players[0].allies = 1u << 2;
    const auto footman = add_unit(w, testkit::kFootman, 0, 1, 1);
    const auto worker = add_unit(w, testkit::kWorker, 0, 2, 1);
    const auto tanker = add_unit(w, testkit::kTanker, 0, 3, 1);
    const auto sapper = add_unit(w, testkit::kSapper, 0, 4, 1);
    const auto enemy = add_unit(w, testkit::kFootman, 1, 5, 1);
    const auto ally = add_unit(w, testkit::kFootman, 2, 6, 1);
    const auto critter = add_unit(w, testkit::kFootman, 15, 7, 1);
    const auto hall = add_unit(w, testkit::kHall, 0, 10, 10);
    const auto mill = add_unit(w, testkit::kLumberMill, 0, 13, 10);
    const auto mine = add_unit(w, testkit::kGoldMine, 15, 16, 10);
    const auto refinery = add_unit(w, testkit::kRefinery, 0, 19, 10);
    const auto platform = add_unit(w, testkit::kPlatform, 0, 22, 10);
    const auto farm = add_unit(w, testkit::kFarm, 0, 25, 10);
    // Below full strength, so the worker's default here is repair; the hall below is left whole to
    // show the contrast.
    unit_of(w, farm).hit_points = 10;
    unit_of(w, hall).hit_points = 1200;
    w.terrain.flags[w.terrain.index(20, 20)] |= 0x0004;  // a wall
    w.terrain.areas[w.terrain.index(21, 21)] = 0xfffc;   // a reserved tree
    // order_for_unit takes a position in the unit list, not an id, so the position is looked up
    // for each case.
    const auto index = [&](std::uint32_t id) { return *w.unit_index(id); };
    const auto carrying = [&](std::uint32_t id, bool on, world::LoadKind kind) {
        unit_of(w, id).carrying = on;
        unit_of(w, id).load_kind = kind;
    };

    // The target unit and the tile are given apart, since both matter: the same footman aimed at
    // the same ally walks when the tile is (6, 1) but attacks the wall when it is (20, 20). The
    // load matters by kind as well: lumber is returned at the mill, while Goods there give a plain
    // move.
    const struct {
        const char* name;
        std::uint32_t unit;
        std::optional<std::uint32_t> target;
        Point at;
        std::optional<std::uint8_t> want;
        bool carry = false;
        world::LoadKind load = world::LoadKind::None;
    } cases[] = {
        {"footman at an enemy attacks", footman, enemy, {5, 1}, kActAttack},
        {"footman at an ally walks on the ground", footman, ally, {6, 1}, kActMove},
        {"footman at a friendly wall tile", footman, ally, {20, 20}, kActAttackWall},
        {"footman at a wall tile", footman, {}, {20, 20}, kActAttackWall},
        {"footman off the map", footman, {}, {-1, 3}, kActMove},
        {"footman at a critter", footman, critter, {7, 1}, kActMove},
        {"worker at an enemy attacks", worker, enemy, {5, 1}, kActAttack},
        {"worker at an ally", worker, ally, {6, 1}, kActMove},
        {"worker at the neutral mine", worker, mine, {16, 10}, kActMove},
        {"worker at its damaged farm repairs", worker, farm, {25, 10}, kActRepair},
        {"worker at its whole hall", worker, hall, {10, 10}, kActMove},
        {"worker with goods at its hall",
         worker,
         hall,
         {10, 10},
         kActReturnGoods,
         true,
         world::LoadKind::Goods},
        {"worker with lumber at the mill",
         worker,
         mill,
         {13, 10},
         kActReturnGoods,
         true,
         world::LoadKind::Lumber},
        {"worker with gold at the mill",
         worker,
         mill,
         {13, 10},
         kActMove,
         true,
         world::LoadKind::Goods},
        {"worker at a reserved tree", worker, {}, {21, 21}, kActHarvest},
        {"worker with a load at a tree",
         worker,
         {},
         {21, 21},
         kActMove,
         true,
         world::LoadKind::Lumber},
        {"tanker at the platform", tanker, platform, {22, 10}, kActHarvest},
        {"tanker with oil at the refinery",
         tanker,
         refinery,
         {19, 10},
         kActReturnGoods,
         true,
         world::LoadKind::Goods},
        {"tanker at an enemy", tanker, enemy, {5, 1}, kActMove},
        {"sapper at an enemy demolishes", sapper, enemy, {5, 1}, kActDemolish},
        {"sapper at an ally", sapper, ally, {6, 1}, kActMove},
        {"a building has no default", hall, {}, {1, 1}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Set for every case, also to false, so that a load from an earlier case cannot leak into
        // this one.
        carrying(c.unit, c.carry, c.load);
        EXPECT_EQ(order_for_unit(w, index(c.unit), 0, c.target, c.at.x, c.at.y), c.want) << c.name;
    }
    // Without the attack bit, a class-1 unit always walks.
    w.unit_types[testkit::kFootman].flags &= ~udta::kFlagCanAttack;
    EXPECT_EQ(order_for_unit(w, index(footman), 0, enemy, 5, 1), kActMove);
}

TEST(Selection, PatrolAskedOfAType40DependsOnTheRules) {
    World w = testkit::sim_world();
    // Replaces all flags of the type, leaving the attack bit clear. Patrol is then allowed under
    // the enhanced rules only, until the bit is set further down.
    w.unit_types[40].flags = 0x02;
    const auto flyer = add_unit(w, 40, 0, 3, 3);
    EXPECT_TRUE(can_perform(w, unit_of(w, flyer), kActPatrol));
    w.rules.enhanced = false;
    EXPECT_FALSE(can_perform(w, unit_of(w, flyer), kActPatrol));
    w.unit_types[40].flags |= udta::kFlagCanAttack;
    EXPECT_TRUE(can_perform(w, unit_of(w, flyer), kActPatrol));
}

TEST(Selection, ActionsByType) {
    World w = testkit::sim_world();
    const Unit& footman = unit_of(w, add_unit(w, testkit::kFootman, 0, 1, 1));
    const Unit& worker = unit_of(w, add_unit(w, testkit::kWorker, 0, 2, 1));
    const Unit& mage = unit_of(w, add_unit(w, testkit::kMage, 0, 3, 1));
    const Unit& hall = unit_of(w, add_unit(w, testkit::kHall, 0, 10, 10));
    // Actions 7 and 200 have no name in Action and must be refused. Spells are decided one by one:
    // the mage has 38 but not 42.
    const struct {
        const Unit& unit;
        std::uint8_t action;
        bool want;
    } cases[] = {
        {hall, kActStop, true},
        {hall, kActMove, false},
        {footman, kActMove, true},
        {footman, kActAttack, true},
        {worker, kActAttack, false},
        {footman, kActAttackGround, false},
        {worker, kActHarvest, true},
        {worker, kActReturnGoods, false},
        {worker, kActRepair, true},
        {footman, kActRepair, false},
        {mage, 38, true},
        {footman, 38, false},
        {mage, 42, false},
        {footman, 7, false},
        {footman, 200, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(can_perform(w, c.unit, c.action), c.want) << int{c.action};
}

TEST(Selection, ActionsWithoutTheirTargetStillClearTheLanding) {
    World w = testkit::sim_world();
    const auto id = add_unit(w, testkit::kFootman, 0, 1, 1);
    for (const std::uint8_t a : {kActAttackUnit, kActRepair}) {
        // Set again on each pass, because the call before has cleared it.
        unit_of(w, id).landing = true;
        issue_to_unit(w, *w.unit_index(id), a, std::nullopt, 4, 4);
        EXPECT_FALSE(unit_of(w, id).landing);
        // With no target unit these actions give no order, though the landing has already been
        // called off.
        EXPECT_FALSE(unit_of(w, id).next_order);
    }
    // A building is never ordered, nor is a unit that cannot walk.
    const auto hall = add_unit(w, testkit::kHall, 0, 10, 10);
    unit_of(w, hall).landing = true;
    issue_to_unit(w, *w.unit_index(hall), kActGuard, std::nullopt, 4, 4);
    EXPECT_TRUE(unit_of(w, hall).landing);
}

TEST(Selection, NoteOrderedKeepsTheLinkOfAJustQueuedUnit) {
    World w = testkit::sim_world();
    const auto id = add_unit(w, testkit::kFootman, 0, 1, 1);
    w.units.set_link(unit_of(w, id), 77);
    // Names this unit as just queued. The first note_ordered uses the marker up and keeps the
    // link; the second finds no marker and drops the link.
    w.last_queued_unit = id;
    note_ordered(w, id);
    EXPECT_EQ(unit_of(w, id).linked_unit, 77u);
    EXPECT_FALSE(w.last_queued_unit);
    note_ordered(w, id);
    EXPECT_FALSE(unit_of(w, id).linked_unit);
}

TEST(Selection, RecallKeysLeaveOutHiddenUnits) {
    World w = testkit::sim_world();
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(add_unit(w, testkit::kFootman, 0, i, 1));
    unit_of(w, ids[0]).inside = true;
    unit_of(w, ids[1]).order.tag = 19;
    unit_of(w, ids[2]).order.tag = 32;
    // An id no unit has; both functions skip it.
    ids.push_back(999999);
    EXPECT_EQ(recall_keys(w, ids),
              (std::vector<std::uint16_t>{unit_of(w, ids[3]).key, unit_of(w, ids[4]).key}));
    // Six ids go in and five keys come out: unlike recall_keys, this keeps the hidden units.
    EXPECT_EQ(units_of_ids(w, ids).size(), 5u);
}

TEST(Selection, WallTiles) {
    World w = testkit::sim_world(8, 8);
    // Another flag bit than the wall in the default-action test, and it counts as a wall too.
    w.terrain.flags[w.terrain.index(2, 3)] |= 0x0008;
    EXPECT_TRUE(is_wall(w, 2, 3));
    EXPECT_FALSE(is_wall(w, 3, 3));
    EXPECT_FALSE(is_wall(w, -1, 3));
    // On a map 8 wide the last column is 7, so x = 8 is already outside.
    EXPECT_FALSE(is_wall(w, 8, 0));
}

}  // namespace
}  // namespace kh::select

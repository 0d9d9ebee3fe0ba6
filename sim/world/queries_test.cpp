/*
 * Runs the world queries on small hand-built unit lists and compares whole results, so order and
 * duplicates count as well as membership. The helpers make a unit, change a field or two and place
 * the list in a world; the rejected units tend to differ from an accepted one in a single respect,
 * which ties a failure to one rule. Results come back as ids, as indexes into the unit list or as
 * tiles, and ids start at 1 where indexes start at 0. Some tests need no world at all, and the
 * last one expects the process to stop when a precondition is broken.
 */
#include "sim/world/queries.h"

#include <gtest/gtest.h>

#include <map>

namespace kh::world {
namespace {

// Unit types of the tests, by the flags the queries filter on.
constexpr std::uint8_t kPlain = 0;       // no flags
constexpr std::uint8_t kSelectable = 1;  // 0x100
constexpr std::uint8_t kTower = 2;       // 0x20: may be an attack target
constexpr std::uint8_t kPlatform = 3;    // 0x20 | 0x800: never an attack target
constexpr std::uint8_t kWall = 4;        // 0x20 | 0x10000
constexpr std::uint8_t kDepot = 5;       // 0x1000
constexpr std::uint8_t kPatch = 6;       // 0x200000
constexpr std::uint8_t kCorpse = 105;
constexpr std::uint8_t kPastTable = 120;

// The table has to be full size because the tests also use types well above the named ones, such
// as 105. Entries not set here keep their default flags, which is what kPlain relies on.
std::vector<UnitType> test_types() {
    std::vector<UnitType> t(udta::kUnitTypeCount);
    t[kSelectable].flags = 0x100;
    t[kTower].flags = 0x20;
    t[kPlatform].flags = 0x20 | 0x800;
    t[kWall].flags = 0x20 | 0x10000;
    t[kDepot].flags = 0x1000;
    t[kPatch].flags = 0x200000;
    return t;
}

// Fields other than owner and tile keep what Unit::of_type gives them, so a test that needs a
// building, a size or a dying unit must set that itself.
Unit unit(std::uint8_t type, std::uint8_t owner, std::int32_t x, std::int32_t y) {
    Unit u = Unit::of_type(type);
    u.owner = owner;
    u.tile = {x, y};
    return u;
}

// A world holding these units with ids 1, 2, … and keys 10, 20, … in list order.
World world_of(std::vector<Unit> units) {
    World w;
    w.unit_types = test_types();
    // The key map is filled from the units before they are moved into the world, as the vector
    // can't be relied on afterwards. The third unit, index 2, gets id 3 and key 30 in both places.
    std::map<std::uint32_t, std::uint16_t> keys;
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i].id = static_cast<std::uint32_t>(i + 1);
        units[i].key = static_cast<std::uint16_t>(10 * (i + 1));
        keys[units[i].id] = units[i].key;
    }
    w.units.assign(std::move(units), std::move(keys));
    return w;
}

// Works on its own copy and returns it, so a changed unit can be written in place inside a list.
template <class F>
Unit with(Unit u, F change) {
    change(u);
    return u;
}

TEST(Queries, OwnedInColumnsKeepsAnyRowAndTheInputOrder) {
    const World w = world_of({
        unit(kPlain, 1, 5, 0),   // id 1
        unit(kPlain, 1, 7, 90),  // id 2: far down, still kept
        unit(kPlain, 2, 6, 0),   // id 3: another owner
        unit(kPlain, 1, 9, 0),   // id 4: right of the columns
        unit(kPlain, 1, 4, 0),   // id 5: left of them
    });
    // Unit 2 is asked for twice and is kept twice. Id 99 names no unit and is dropped without an
    // error. Columns 5 and 7 are both kept, so the column range includes its two ends.
    const std::vector<std::uint32_t> ids = {2, 99, 1, 3, 4, 5, 2};
    EXPECT_EQ(collect_owned_in_columns(w, ids, 1, 5, 7), (std::vector<std::uint32_t>{2, 1, 2}));
    // Nothing is filtered here: the result has one row per id, in step with the input, and kNoRow
    // holds the place of the unknown id 99.
    EXPECT_EQ(collect_id_rows(w, ids), (std::vector<std::int32_t>{90, kNoRow, 0, 0, 0, 0, 90}));
}

TEST(Queries, NextChunk) {
    const std::vector<std::uint32_t> list = {4, 5, 6, 7};
    // Without a range there is nothing to take, so the chunk is empty.
    EXPECT_TRUE(next_chunk(std::nullopt, list).empty());
    // The pair holds the first and last index, both included: {1, 2} takes 5 and 6, and {3, 3}
    // below still takes one item.
    EXPECT_EQ(next_chunk(std::pair<std::size_t, std::size_t>{1, 2}, list),
              (std::vector<std::uint32_t>{5, 6}));
    EXPECT_EQ(next_chunk(std::pair<std::size_t, std::size_t>{3, 3}, list),
              (std::vector<std::uint32_t>{7}));
}

TEST(Queries, IdFilters) {
    const World w = world_of({
        unit(kSelectable, 0, 0, 0),                                                 // 1
        with(unit(kSelectable, 0, 0, 0), [](Unit& u) { u.dying = true; }),          // 2
        with(unit(kSelectable, 0, 0, 0), [](Unit& u) { u.inside = true; }),         // 3
        with(unit(kSelectable, 0, 0, 0), [](Unit& u) { u.remains_stage = true; }),  // 4
        unit(kSelectable, 1, 0, 0),                                                 // 5: foreign
        unit(kPlain, 0, 0, 0),                                                      // 6: no flag
        unit(kPastTable, 0, 0, 0),                                                  // 7
        with(unit(kCorpse, 15, 0, 0), [](Unit& u) { u.corpse_stage = true; }),      // 8
        with(unit(kCorpse, 15, 0, 0),
             [](Unit& u) { u.corpse_stage = true, u.quiet_removal = true; }),  // 9
        unit(kCorpse, 15, 0, 0),  // 10: not a corpse yet
    });
    // Ids 7 to 2 each fail for a reason of their own, and 42 names no unit. Only id 1 passes; it
    // sits at index 0 and is listed twice, hence two zeros.
    const std::vector<std::uint32_t> ids = {7, 6, 5, 4, 3, 2, 1, 42, 1};
    EXPECT_EQ(collect_selected(w, ids, 0), (std::vector<std::size_t>{0, 0}));
    // Takes no id list but looks through the world, and answers with ids: the unit at index 7 is
    // reported as 8. Unit 9 is in its corpse stage too but is left out for its quiet removal.
    EXPECT_EQ(collect_type105_ids(w), (std::vector<std::uint32_t>{8}));
}

TEST(Queries, AttackAndWorkerCandidates) {
    // The numbers beside these units are indexes, not ids.
    World w = world_of({
        unit(kTower, 0, 1, 2),                                         // 0
        unit(kPlatform, 0, 3, 4),                                      // 1
        unit(kWall, 0, 5, 6),                                          // 2
        with(unit(kTower, 0, 7, 8), [](Unit& u) { u.dying = true; }),  // 3
        unit(kTower, 3, 9, 10),                                        // 4
        with(unit(kDepot, 0, 10, 20),
             [](Unit& u) { u.is_building = true, u.width = 4, u.height = 3; }),
        with(unit(kDepot, 0, 0, 0), [](Unit& u) { u.is_building = true, u.dying = true; }),
        unit(kDepot, 0, 0, 0),  // not a building
        with(unit(kDepot, 0, 30, 31),
             [](Unit& u) { u.is_building = true, u.remains_stage = true; }),
    });
    // The indexes run backwards to show that the result follows them and not the unit list. The
    // owner plays no part: units of players 3 and 0 are both taken.
    const std::vector<std::size_t> indexes = {4, 3, 2, 1, 0};
    EXPECT_EQ(collect_attack_candidates(w, indexes), (std::vector<Point>{{9, 10}, {1, 2}}));
    // A box holds its first and last tile, both included: a 4 by 3 depot at (10, 20) ends at 10 +
    // 4 - 1 = 13 and 20 + 3 - 1 = 22. The last depot keeps its default size and covers one tile.
    // Its remains stage doesn't exclude it, while dying does.
    EXPECT_EQ(collect_worker_candidates(w),
              (std::vector<TileBox>{{10, 20, 13, 22}, {30, 31, 30, 31}}));
}

TEST(Queries, UnitRefsFollowTheRingRuns) {
    World w;
    w.unit_types = test_types();
    // Key 20 is held twice: the newer unit (listed first) counts.
    std::vector<Unit> units = {unit(kPlain, 0, 0, 0), unit(kPlain, 0, 0, 0), unit(kPlain, 0, 0, 0),
                               unit(kPlain, 0, 0, 0)};
    // world_of can't build this case, since it gives every unit a key of its own.
    const std::uint16_t keys[] = {10, 20, 20, 30};
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i].id = static_cast<std::uint32_t>(i + 1);
        units[i].key = keys[i];
    }
    // The map names id 2 as the holder of key 20 and has no entry for id 3, although that unit
    // still carries the key.
    w.units.assign(std::move(units), {{1, 10}, {2, 20}, {4, 30}});
    const std::vector<std::uint16_t> front = {30, 25, 20};
    const std::vector<std::uint16_t> back = {10, 31};
    // The front run is followed before the back run. Key 30 leads to index 3, 20 to index 1 and 10
    // to index 0; 25 and 31 belong to no unit and are skipped.
    EXPECT_EQ(collect_unit_refs(w, {front, back}), (std::vector<std::size_t>{3, 1, 0}));
}

TEST(Queries, WaveUnits) {
    const World w = world_of({
        with(unit(kPlain, 4, 0, 0), [](Unit& u) { u.ai.waiting_for_transport = 7; }),
        with(unit(kPlain, 4, 0, 0), [](Unit& u) { u.ai.waiting_for_transport = 8; }),
        with(unit(kPlain, 4, 0, 0),
             [](Unit& u) { u.ai.waiting_for_transport = 7, u.dying = true; }),
        unit(kPlain, 4, 0, 0),
        with(unit(kPlain, 4, 0, 0), [](Unit& u) { u.ai.waiting_for_transport = 7; }),
        with(unit(kPlain, 4, 0, 0), [](Unit& u) { u.ai.waiting_for_transport = 7; }),
    });
    const std::vector<std::size_t> all = {0, 1, 2, 3, 4, 5};
    // Unit 1 waits for wave 8, unit 2 is dying and unit 3 has no wave set. The limit of 2 counts
    // units found, not units looked at, so the search gets as far as index 4 and leaves out 5.
    EXPECT_EQ(collect_wave_units(w, all, 7, 2), (std::vector<std::size_t>{0, 4}));
    EXPECT_EQ(collect_wave_units(w, all, 7, 10), (std::vector<std::size_t>{0, 4, 5}));
    // Limit 0 looks at no unit, so not even a bad index stops it.
    const std::vector<std::size_t> bad = {99};
    EXPECT_TRUE(collect_wave_units(w, bad, 7, 0).empty());
}

TEST(Queries, StartAndVictoryUnitsInARange) {
    // Makes a finished, living building of the given owner, the form that the start unit query
    // accepts.
    auto building = [](std::uint8_t owner) {
        return with(unit(kPlain, owner, 0, 0), [](Unit& u) { u.is_building = true; });
    };
    const World w = world_of({
        building(3),                                             // 0: before the range
        building(3),                                             // 1
        with(building(3), [](Unit& u) { u.dying = true; }),      // 2
        with(building(3), [](Unit& u) { u.rescuable = true; }),  // 3
        unit(kPlain, 3, 0, 0),                                   // 4: no building
        building(2),                                             // 5
        unit(2, 4, 0, 0),                                        // 6: victory unit
        unit(2, 3, 0, 0),                                        // 7
        building(3),                                             // 8: past the range
    });
    // The range is half-open: index 1 is looked at and index 8 is not, though the building there
    // would otherwise qualify.
    EXPECT_EQ(collect_start_units(w, 1, 8, 3), (std::vector<std::size_t>{1}));
    // Units 6 and 7 differ only in their owner, 4 against 3, and just the first is expected.
    EXPECT_EQ(collect_victory_units(w, 0, 9), (std::vector<std::size_t>{6}));
    // An empty range at the very end of the nine units is allowed; a range that ends beyond the
    // list is not, as the death test shows.
    EXPECT_TRUE(collect_victory_units(w, 9, 9).empty());
}

TEST(Queries, CountStandingBuildings) {
    // The change runs last, so it can override what the helper has set.
    auto building = [](std::uint8_t type, auto change) {
        Unit u = unit(type, 4, 0, 0);
        u.is_building = true;
        change(u);
        return u;
    };
    // A building counts as a site once it has a construction job, whatever the job holds.
    auto site = [](Unit& u) { u.construction = ConstructionJob{}; };
    auto dying = [](Unit& u) { u.dying = true; };
    auto dying_site = [](Unit& u) { u.dying = true, u.construction = ConstructionJob{}; };
    auto none = [](Unit&) {};
    const World w = world_of({
        building(kTower, none),                                     // 0: counts
        building(kPlatform, none),                                  // 1: oil platform
        building(kTower, dying),                                    // 2
        building(kPlatform, site),                                  // 3: sites always count
        building(kTower, dying_site),                               // 4
        building(kTower, [](Unit& u) { u.remains_stage = true; }),  // 5
        unit(kTower, 4, 0, 0),                                      // 6: not a building
        building(kPastTable, none),                                 // 7: passes the type test
    });
    struct Case {
        const char* name;
        std::vector<std::size_t> indexes;
        std::size_t dying_index;
        bool keep_dying;
        std::uint32_t count;
    };
    // The index after the list names the building that is being destroyed, and 99 means none of
    // these. In the first case units 0, 3 and 7 make up the 3. Unit 2 is dying but counts in the
    // third case, where it is the named one. The platform of the next two cases isn't marked as
    // dying itself; only the index says so, and the switch then decides.
    const Case cases[] = {
        {"every kind, the dying unit elsewhere", {0, 1, 2, 3, 4, 5, 6, 7}, 99, false, 3},
        {"the dying site itself counts", {4}, 4, false, 1},
        {"the dying building counts while dying", {2}, 2, false, 1},
        {"a dying platform only with the switch", {1}, 1, false, 0},
        {"a dying platform with the switch", {1}, 1, true, 1},
        {"a building in its remains never", {5}, 5, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(count_standing_buildings(w, c.indexes, c.dying_index, c.keep_dying), c.count);
    }
    // The last argument is a count to start from: 5 plus the one tower gives 6.
    EXPECT_EQ(count_standing_buildings(w, std::vector<std::size_t>{0}, 99, false, 5), 6u);
}

TEST(Queries, NextUnitAtFindsOnlyTheTopLeftTile) {
    const World w = world_of({
        with(unit(kPatch, 15, 4, 4), [](Unit& u) { u.width = 2, u.height = 2; }),  // 0
        unit(kPlain, 15, 4, 4),                                                    // 1: no flag
        with(unit(kPatch, 15, 4, 4), [](Unit& u) { u.dying = true; }),             // 2
        with(unit(kPatch, 15, 4, 4), [](Unit& u) { u.inside = true; }),            // 3
        unit(kPatch, 15, 4, 4),                                                    // 4
    });
    // The cursor is both input and output: a call starts at it and leaves it one past the unit
    // found. A caller can therefore repeat the call until it gets nullopt to visit every match.
    std::size_t cursor = 0;
    EXPECT_EQ(world::next_unit_at(w, cursor, 4, 4), std::optional<std::size_t>(0));
    EXPECT_EQ(cursor, 1u);
    // Units 1 to 3 stand on the same tile but are passed over for the missing flag, for dying and
    // for being inside.
    EXPECT_EQ(world::next_unit_at(w, cursor, 4, 4), std::optional<std::size_t>(4));
    EXPECT_EQ(world::next_unit_at(w, cursor, 4, 4), std::nullopt);
    // After a search without a match the cursor equals the number of units, so a further call
    // finds nothing.
    EXPECT_EQ(cursor, 5u);
    // The first patch covers columns and rows 4 to 5, so these three tiles lie on it without being
    // its corner.
    for (const Point p : {Point{5, 4}, Point{4, 5}, Point{5, 5}}) {
        // Each tile needs a fresh cursor; with the used one, now at the end, the search would find
        // nothing on any tile.
        std::size_t from = 0;
        EXPECT_EQ(world::next_unit_at(w, from, p.x, p.y), std::nullopt);
    }
}

TEST(Queries, OwnsLivingUnit) {
    const World w = world_of(
        {unit(kPlain, 2, 0, 0), with(unit(kPlain, 2, 0, 0), [](Unit& u) { u.dying = true; })});
    // Only the right owner with a living unit passes. The index may also be absent, which gives
    // false.
    EXPECT_TRUE(world::owns_living_unit(w, 0, 2));
    EXPECT_FALSE(world::owns_living_unit(w, 0, 3));
    EXPECT_FALSE(world::owns_living_unit(w, 1, 2));
    EXPECT_FALSE(world::owns_living_unit(w, std::nullopt, 2));
}

TEST(Queries, OrderPoints) {
    // Orders with a target tile carry it in x, y here; tag 2 (stand) has none.
    auto target = [](const Order& o) -> std::optional<Point> {
        // The query learns from this callback where an order points; nullopt makes it leave the
        // order out.
        if (o.tag == Order::tag_of(OrderKind::Stand)) return std::nullopt;
        return Point{o.x, o.y};
    };
    const std::vector<Order> front = {Order::move({1, 1}, std::nullopt), Order::stand()};
    const std::vector<Order> queued = {Order::move({2, 2}, std::nullopt)};
    const std::vector<Order> back = {Order::stand(), Order::move({3, 3}, std::nullopt)};
    // Points come from the front orders, then the queued ones, then the back ones. The middle list
    // is passed by pointer, and null means there is none.
    EXPECT_EQ(collect_order_points(front, &queued, back, target),
              (std::vector<Point>{{1, 1}, {2, 2}, {3, 3}}));
    EXPECT_EQ(collect_order_points(front, nullptr, back, target),
              (std::vector<Point>{{1, 1}, {3, 3}}));
}

TEST(Queries, StepPointsAndCopies) {
    // Starts with more points than the new path has, so leftovers would show if the output were
    // only appended to or partly overwritten.
    std::vector<Point> walked{{9, 9}, {9, 8}, {9, 7}};  // a mover's earlier path
    const std::vector<std::uint8_t> codes = {2, 3};
    collect_step_points({5, 5}, 2, codes, walked);
    // Each step starts from the point before it and is 2 tiles long. Code 2 goes right, from (5,
    // 5) to (7, 5); code 3 goes right and down, to (9, 7).
    EXPECT_EQ(walked, (std::vector<Point>{{7, 5}, {9, 7}}));
    // The codes turn clockwise from 0, which is up, with y growing downwards. One step of each
    // leads back to the start.
    const std::vector<std::uint8_t> round = {0, 1, 2, 3, 4, 5, 6, 7};
    collect_step_points({0, 0}, 1, round, walked);
    EXPECT_EQ(walked, (std::vector<Point>{
                          {0, -1}, {1, -2}, {2, -2}, {3, -1}, {3, 0}, {2, 1}, {1, 1}, {0, 0}}));
    // A path without steps still clears the output.
    collect_step_points({0, 0}, 1, {}, walked);
    EXPECT_TRUE(walked.empty());

    EXPECT_EQ(copy_path_prefix(round, 3), (std::vector<std::uint8_t>{0, 1, 2}));
    // A length beyond the end is cut to what is there.
    EXPECT_EQ(copy_path_prefix(codes, 9), codes);
    const std::vector<Point> points = {{1, 2}, {3, 4}};
    EXPECT_EQ(copy_points(points), points);

    // Width comes first, then height, and x runs fastest: a whole row is listed before the next
    // begins.
    EXPECT_EQ(collect_for_restore(3, 2),
              (std::vector<Point>{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}));
    EXPECT_TRUE(collect_for_restore(0, 5).empty());
    EXPECT_EQ(collect_for_restore(128, 128).size(), 128u * 128u);
}

TEST(Queries, Ratios) {
    const std::vector<std::uint32_t> values = {0, 3, 7};
    const std::vector<std::uint32_t> ref21 = {21};
    // The result is reference × 10 / value: 210 / 3 = 70 and 210 / 7 = 30. A value of 0 gives 0
    // instead of a division by zero.
    EXPECT_EQ(collect_ratios(values, ref21), (std::vector<std::uint8_t>{0, 70, 30}));
    const std::vector<std::uint32_t> one = {1};
    // Only the first reference is used; the 99 has no effect.
    const std::vector<std::uint32_t> ref30 = {30, 99};
    EXPECT_EQ(collect_ratios(one, ref30), (std::vector<std::uint8_t>{44}));  // 300 in 8 bits
    // reference × 10 wraps in 32 bits: 0x1999999a × 10 = 0x100000004 → 4.
    const std::vector<std::uint32_t> wraps = {0x1999999a};
    EXPECT_EQ(collect_ratios(one, wraps), (std::vector<std::uint8_t>{4}));
}

TEST(Queries, TypeStrengths) {
    World w;
    w.unit_types.resize(udta::kUnitTypeCount);
    auto set = [&](std::uint8_t t, std::uint8_t basic, std::uint8_t piercing) {
        w.unit_types[t].basic_damage = basic;
        w.unit_types[t].piercing_damage = piercing;
    };
    set(2, 0, 4);      // e = 0
    set(3, 1, 4);      // e = 0
    set(4, 9, 4);      // e = 4
    set(5, 255, 255);  // (255 + 127) × 255 = 97410, 16 bits: 31874
    // This list is indexed by type, and entry 1, here 2, is the divisor. The strength is (piercing
    // + basic / 2) × entry, cut to 16 bits and then divided. For type 4 that is (4 + 4) × 6 = 48,
    // and 48 / 2 = 24. Type 6 has entry 0 and so no strength.
    const std::vector<std::uint8_t> q = {0, 2, 6, 6, 6, 255, 0};
    EXPECT_EQ(collect_type_strengths(w, 2, 7, q),
              (std::vector<std::uint16_t>{12, 12, 24, 31874 / 2, 0}));
    // With a divisor of 0 the result is 0, although type 2 has damage and an entry of 5.
    const std::vector<std::uint8_t> no_reference = {5, 0, 5};
    EXPECT_EQ(collect_type_strengths(w, 2, 3, no_reference), (std::vector<std::uint16_t>{0}));
    // Past the table a type has no damage.
    std::vector<std::uint8_t> big(200, 1);
    EXPECT_EQ(collect_type_strengths(w, 150, 151, big), (std::vector<std::uint16_t>{0}));
}

TEST(Queries, TypeDurationsAskTheMeasurePerType) {
    const auto measure = [](std::uint8_t t) { return std::int32_t{t} * 3 - 1; };
    // The end is left out: types 4, 5 and 6 are measured, and 4 gives 4 × 3 - 1 = 11.
    EXPECT_EQ(collect_type_durations(4, 7, measure), (std::vector<std::int32_t>{11, 14, 17}));
    EXPECT_TRUE(collect_type_durations(7, 7, measure).empty());
}

// EXPECT_DEATH runs its statement in a child process, so a stop there doesn't end the test run.
// The bad inputs lie just outside what is allowed: step codes end at 7, and the only unit has
// index 0.
TEST(QueriesDeathTest, BrokenInvariantsStop) {
    const World w = world_of({unit(kPlain, 0, 0, 0)});
    const std::vector<std::uint8_t> bad_code = {8};
    std::vector<Point> points;
    EXPECT_DEATH(collect_step_points({0, 0}, 1, bad_code, points), "broken invariant");
    const std::vector<std::size_t> bad_index = {1};
    EXPECT_DEATH(collect_attack_candidates(w, bad_index), "broken invariant");
    EXPECT_DEATH(world::owns_living_unit(w, 1, 0), "broken invariant");
    EXPECT_DEATH(collect_start_units(w, 0, 2, 0), "broken invariant");
    const std::vector<std::uint32_t> list = {1, 2};
    // The last index is included, so 2 is already past a list of two.
    EXPECT_DEATH(next_chunk(std::pair<std::size_t, std::size_t>{1, 2}, list), "broken invariant");
    EXPECT_DEATH(collect_ratios(list, {}), "broken invariant");
}

}  // namespace
}  // namespace kh::world

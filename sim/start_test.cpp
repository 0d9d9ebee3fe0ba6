/*
 * Builds worlds from small in-memory maps and checks what start::create, warm_up and begin_play
 * leave in them. A test describes its map with PudBuilder, a game spec string becomes a
 * WorldSetup, and the create wrapper joins both with one fixed type table and the built-in upgrade
 * rows. Several start-of-play tests first put stale values into a built world, because begin_play
 * serves restored games, and then look for the repaired ones. Many expected values rest on the
 * sizes and flags of the type table, so a change there can move results in several tests.
 */
#include "sim/start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "formats/pud.h"
#include "formats/tileset.h"
#include "sim/ai/ai_start.h"
#include "sim/setup.h"
#include "sim/victory.h"
#include "sim/world/world.h"
#include "testkit/pud_builder.h"
#include "testkit/script_bytes.h"
#include "testkit/table_bytes.h"

namespace kh::world {
namespace {

using testkit::PudBuilder;

// Unit types of the tests, with the flags the construction reads.
constexpr std::uint8_t kFootman = 0;
// A human type and its orc twin differ in bit 0 alone, which is what the race adjustment relies
// on: 0 and 1 here, 2 and 3 for the workers.
constexpr std::uint8_t kGrunt = 1;
constexpr std::uint8_t kPeasant = 2;
constexpr std::uint8_t kPeon = 3;
constexpr std::uint8_t kTanker = 10;  // a sea fighter
constexpr std::uint8_t kFlyer = 40;
constexpr std::uint8_t kFarm = 58;
constexpr std::uint8_t kTownHall = 74;
constexpr std::uint8_t kKeep = 88;
constexpr std::uint8_t kMine = 92;
constexpr std::uint8_t kTower = 96;
constexpr std::uint8_t kHumanStart = 94;
constexpr std::uint8_t kOrcStart = 95;
// Lies just past the last paired range, 96 to 99, so the circle keeps its type whatever the race
// of its owner.
constexpr std::uint8_t kCircle = 100;

// Both races' rows of each type pair.
std::vector<UnitType> test_types() {
    // Rows that are not set below stay value-initialized, among them those of the wall types 103
    // and 104 that the placement test uses.
    std::vector<UnitType> t(udta::kUnitTypeCount);
    // Writes the row of the given type and of the next one, so a unit that changes race keeps the
    // same flags, size and hit points. Pass the even type of a pair.
    auto set = [&](std::uint8_t type, std::uint32_t flags, std::uint16_t side, std::uint16_t hp) {
        // The cast is needed because type + 1 is an int, and both elements of the list must have
        // one type.
        for (const std::uint8_t r : {type, static_cast<std::uint8_t>(type + 1)}) {
            t[r].flags = flags;
            t[r].size_w = side;
            t[r].size_h = side;
            t[r].hit_points = hp;
        }
    };
    set(kFootman, 0x80000 | 0x01, 1, 60);
    set(kPeasant, 0x01, 1, 30);
    set(kTanker, 0x80000 | 0x08 | 0x01, 2, 90);
    set(kFlyer, 0x80000 | 0x02 | 0x04, 2, 100);
    set(kFarm, 0x20, 2, 400);
    set(kTownHall, 0x20, 4, 1200);
    set(kKeep, 0x20, 4, 1400);
    set(90, 0x20, 4, 1600);
    set(kMine, 0x20, 3, 25500);
    set(kTower, 0x20 | 0x80000 | 0x100 | 0x01, 2, 130);
    set(kCircle, 0x20, 2, 0);
    return t;
}

// Empty tileset shared by the builds here; the square and region values that the terrain test
// expects come from the map's own grids.
const tileset::Tileset kNoTileset{};

// The map and set-up stay beside the world so that a test can compare the players with the set-up
// that seated them.
struct Built {
    pud::Pud map;
    setup::WorldSetup setup;
    World world;
};

// Hands back the expected itself, so that failure tests can read the error. With the default null
// scripts, measure_type_tables returns early and the world's move steps and attack intervals stay
// as with_tables made them.
std::expected<World, start::WorldError> create(
    const pud::Pud& map, const setup::WorldSetup& setup,
    std::shared_ptr<const script::UnitScripts> scripts = nullptr) {
    return start::create(map, kNoTileset, test_types(),
                         ugrd::builtin_upgrades(0, ugrd::kUpgradeCount), std::move(scripts), setup);
}

// Takes the success path from map to world and verifies the set-up and the creation on the way.
// The spec must be a text that parse_game_spec accepts, as its result is dereferenced at once.
Built build(const PudBuilder& b, const char* spec, std::uint32_t seed = 0) {
    pud::Pud map = b.parse();
    auto s = setup::spec_game_setup(map, *setup::parse_game_spec(spec), seed);
    KH_VERIFY(s.has_value());
    auto w = create(map, *s);
    KH_VERIFY(w.has_value());
    return {std::move(map), *s, std::move(*w)};
}

// The units of a slot, in key order.
std::vector<const Unit*> units_of(const World& w, std::uint8_t owner) {
    // The pointers lead into w.units, so the world must outlive the result; callers keep it in a
    // named local.
    std::vector<const Unit*> out;
    for (const Unit& u : w.units) {
        if (u.owner == owner) out.push_back(&u);
    }
    return out;
}

// Compares the unit's own tile, not its whole footprint: a mine placed at (4, 0) is not found at
// (5, 0). Null means that no unit has that tile, which is how the tests see a skipped map record.
const Unit* unit_at(const World& w, std::int32_t x, std::int32_t y) {
    for (const Unit& u : w.units) {
        if (u.tile == Point{x, y}) return &u;
    }
    return nullptr;
}

// Two worlds field for field. The terrain's change tables are read-only data made from the
// tileset, shared by the copies of one world; two builds make two of them.
bool same_world(const World& a, World b) {
    // b is a copy, so taking over a's tables here leaves the caller's world alone and lets the
    // comparison cover the rest.
    b.terrain.tables = a.terrain.tables;
    return a == b;
}

// ---- Failures

TEST(WorldCreate, RefusesBrokenMapsWithTheirTexts) {
    // 64 × 64 gives 4096 tiles; dropping one leaves the 4095 that the message reports.
    pud::Pud short_grid = PudBuilder().size(64).parse();
    short_grid.tiles.pop_back();
    pud::Pud bad_upgrades = PudBuilder().parse();
    // Three bytes are neither a full table nor the short two-byte form that a later test accepts
    // as the standard rows.
    bad_upgrades.sections.push_back({"UGRD", {0, 0, 7}});
    pud::Pud bad_allowances = PudBuilder().parse();
    // The needed 384 bytes are 16 slots × 6 words × 4 bytes. Ten bytes are refused, while an empty
    // section would count as none.
    bad_allowances.sections.push_back({"ALOW", std::vector<std::uint8_t>(10, 0)});

    const struct {
        const char* name;
        const pud::Pud* map;
        const char* text;
    } cases[] = {
        {"short tile grid", &short_grid, "map has 4095 tiles, expected 4096"},
        {"short UGRD", &bad_upgrades, "upgrade data has 3 bytes, need at least 782"},
        {"short ALOW", &bad_allowances, "ALOW section has 10 bytes, need 384"},
    };
    for (const auto& c : cases) {
        // The set-up has to succeed on these maps, so that the error under test comes from create.
        const auto s = setup::spec_game_setup(*c.map, setup::GameSpec::custom_default(), 0);
        ASSERT_TRUE(s.has_value()) << c.name;
        const auto w = create(*c.map, *s);
        ASSERT_FALSE(w.has_value()) << c.name;
        EXPECT_EQ(start::message(w.error()), c.text) << c.name;
    }
    // A default set-up is enough here because create compares the tile count before it reads
    // anything from the set-up.
    EXPECT_EQ(
        std::get<start::world_errors::BadMap>(create(short_grid, setup::WorldSetup{}).error()),
        (start::world_errors::BadMap{4095, 4096}));
}

// ---- Map units

TEST(WorldCreate, PlacesMapUnitsForTheirOwnersRace) {
    PudBuilder b;
    // Slot 2 gets race 2 to show that a race other than 1 leaves the orc bit clear; slot 3 gets
    // the code of a slot nobody holds.
    b.owner(2, 2).side(2, 2).owner(3, 3);
    // The adjusted type is the type with bit 0 cleared plus the orc bit: the peasant 2 becomes 2 +
    // 1 = 3 for race 1, and the grunt 1 becomes 0 + 0 = 0 for race 0. Walls 103 and 104 form a
    // pair that starts at an odd number, so they are adjusted separately from the other ranges.
    b.unit(1, 1, kPeasant, 1)        // race 1: a peon
        .unit(2, 1, kFootman, 0)     // race 0: stays
        .unit(3, 1, kGrunt, 0)       // race 0: a footman
        .unit(4, 1, 104, 1)          // an orc wall stays one
        .unit(5, 1, 103, 1)          // a human wall of an orc becomes an orc wall
        .unit(6, 1, kFootman, 2)     // race 2 counts as human
        .unit(7, 1, kFootman, 3)     // a slot of nobody: skipped
        .unit(8, 1, kFootman, 16)    // past slot 15: skipped
        .unit(30, 30, kTownHall, 0)  // off the map: skipped silently
        .unit(9, 1, 105, 1);         // outside the paired ranges: kept
    const Built built = build(b, "custom");
    const World& w = built.world;
    const std::pair<Point, std::uint8_t> placed[] = {
        {{1, 1}, kPeon}, {{2, 1}, kFootman}, {{3, 1}, kFootman}, {{4, 1}, 104},
        {{5, 1}, 104},   {{6, 1}, kFootman}, {{9, 1}, 105},
    };
    // Ten records less the three skipped ones leave seven. The count also catches a unit placed
    // somewhere the loop below does not look.
    EXPECT_EQ(w.units.size(), std::size(placed));
    for (const auto& [tile, type] : placed) {
        const Unit* u = unit_at(w, tile.x, tile.y);
        ASSERT_NE(u, nullptr) << tile.x;
        EXPECT_EQ(u->unit_type, type) << tile.x;
    }
    EXPECT_EQ(unit_at(w, 7, 1), nullptr);
    EXPECT_EQ(unit_at(w, 8, 1), nullptr);
    EXPECT_EQ(unit_at(w, 30, 30), nullptr);
}

TEST(WorldCreate, MinesHoldTheLowByteOfTheirData) {
    PudBuilder b;
    // The data is cut to its low byte before it is scaled by 25: 260 leaves 4 and gives 100, 256
    // leaves 0 and gives the default 3000, and 255 gives 6375.
    const std::pair<std::uint16_t, std::uint32_t> cases[] = {
        {0, 3000}, {4, 100}, {260, 100}, {256, 3000}, {255, 6375}};
    std::uint16_t x = 0;
    for (const auto& [data, amount] : cases) {
        b.unit(x, 0, kMine, 15, data);
        // A mine is 3 tiles wide, so steps of 4 keep the mines from overlapping.
        x = static_cast<std::uint16_t>(x + 4);
    }
    const World w = build(b, "custom").world;
    x = 0;
    for (const auto& [data, amount] : cases) {
        const Unit* mine = unit_at(w, x, 0);
        ASSERT_NE(mine, nullptr) << data;
        EXPECT_EQ(mine->amount, amount) << data;
        // Data other than 0 makes an ordinary unit active, but for a mine it is an amount and must
        // not wake it.
        EXPECT_FALSE(mine->active) << data;
        x = static_cast<std::uint16_t>(x + 4);
    }
}

TEST(WorldCreate, MapGuardsAreActiveFightersWithAGoal) {
    PudBuilder b;
    b.unit(1, 1, kGrunt, 1, 1)      // a guard
        .unit(3, 1, kGrunt, 1, 0)   // data 0: idle
        .unit(5, 1, kPeon, 1, 1)    // active, but not a fighter
        .unit(7, 1, kTower, 1, 1);  // active; towers get no goal
    const World w = build(b, "custom").world;
    const Unit* guard = unit_at(w, 1, 1);
    EXPECT_TRUE(guard->active);
    // Placement hands an active, mobile fighter that is no worker to attack_ai::acquire_target in
    // Guard mode, with the unit's own tile as the goal.
    EXPECT_EQ(guard->ai.ai_mode, UnitAiMode::Guard);
    // Its own tile, which it stands on itself, moves to the first free tile around it.
    EXPECT_EQ(guard->ai.ai_goal, (Point{0, 1}));
    // The others keep the first goal every new computer unit gets: without a hall, its own
    // tile, which likewise moves to the first free tile around it.
    EXPECT_FALSE(unit_at(w, 3, 1)->active);
    EXPECT_EQ(unit_at(w, 3, 1)->ai.ai_goal, (Point{2, 1}));
    EXPECT_TRUE(unit_at(w, 5, 1)->active);
    EXPECT_EQ(unit_at(w, 5, 1)->ai.ai_goal, (Point{4, 1}));
    EXPECT_TRUE(unit_at(w, 7, 1)->active);
    // Being active does not bring a goal by itself: the tower is active through its data of 1, yet
    // its AI record stays at the defaults.
    EXPECT_EQ(unit_at(w, 7, 1)->ai, UnitAi{});
}

// Slot 0 a person, 1 a computer (race 1), 4 a rescued slot (code 2, race 1), 15 neutral.
PudBuilder start_locations_map() {
    PudBuilder b;
    b.owner(4, 2).side(4, 1);
    b.unit(5, 5, kHumanStart, 0).unit(6, 5, kFootman, 0);
    // Each of slots 0, 1 and 4 has a start location and a fighter, so the units that remain show
    // which of the two records a placement mode kept.
    b.unit(20, 20, kOrcStart, 1).unit(21, 20, kGrunt, 1);
    b.unit(10, 25, kOrcStart, 4).unit(11, 25, kGrunt, 4);
    b.unit(28, 0, kMine, 15);
    return b;
}

TEST(WorldCreate, OneWorkerLeavesOnlyTheStartLocationsWorkers) {
    // In this mode a record passes when it is a start location, and the owner's race then picks
    // the worker: race 0 gets a peasant and race 1 a peon.
    const World w = build(start_locations_map(), "custom:units=one-worker").world;
    ASSERT_EQ(units_of(w, 0).size(), 1u);
    EXPECT_EQ(units_of(w, 0)[0]->unit_type, kPeasant);
    EXPECT_EQ(units_of(w, 0)[0]->tile, (Point{5, 5}));
    ASSERT_EQ(units_of(w, 1).size(), 1u);
    EXPECT_EQ(units_of(w, 1)[0]->unit_type, kPeon);
    // A slot of code 2 and the neutral slot are placed in full.
    EXPECT_EQ(units_of(w, 4).size(), 2u);
    EXPECT_EQ(unit_at(w, 10, 25)->unit_type, kPeon);
    // The mine is no start location, so it gets past the one-worker filter through its owner's
    // code: slots of code 2 skip that filter.
    EXPECT_EQ(units_of(w, 15).size(), 1u);
}

TEST(WorldCreate, WithoutOneWorkerStartLocationsPlaceNothing) {
    // The same comparison now works the other way round and drops start locations, while the
    // fighters stay. Slot 4 skips the comparison, so it has both of its units in either mode.
    const World w = build(start_locations_map(), "custom").world;
    ASSERT_EQ(units_of(w, 0).size(), 1u);
    EXPECT_EQ(units_of(w, 0)[0]->unit_type, kFootman);
    ASSERT_EQ(units_of(w, 1).size(), 1u);
    EXPECT_EQ(units_of(w, 1)[0]->unit_type, kGrunt);
    EXPECT_EQ(units_of(w, 4).size(), 2u);  // code 2: the start location is still a worker
    EXPECT_EQ(unit_at(w, 10, 25)->unit_type, kPeon);
}

// ---- Start views

TEST(WorldCreate, StartViews) {
    // Returns the array by value, as the world it comes from is a temporary that ends with the
    // call.
    const auto view_of = [](PudBuilder b) { return build(b, "custom").world.view.start_views; };
    const auto all = [](std::int32_t x, std::int32_t y) {
        // create fills the four views with one point, so one coordinate pair describes the
        // expected array.
        std::array<Point, 4> v;
        v.fill({x, y});
        return v;
    };
    // The corner lies 7 tiles before the start location: 3 - 7 = -4 is raised to 0, and 50 - 7 =
    // 43 stands.
    EXPECT_EQ(view_of(PudBuilder().size(64).unit(3, 50, kHumanStart, 0)), all(0, 43));
    // 60 - 7 = 53 would run past the edge; a view of 14 tiles on a 64-tile map may start at 64 -
    // 14 = 50 at most.
    EXPECT_EQ(view_of(PudBuilder().size(64).unit(60, 60, kHumanStart, 0)), all(50, 50));
    // A later start location of the viewer wins; other slots' do not count.
    EXPECT_EQ(view_of(PudBuilder()
                          .size(64)
                          .unit(20, 20, kHumanStart, 0)
                          .unit(30, 31, kHumanStart, 0)
                          .unit(40, 40, kOrcStart, 1)),
              all(23, 24));
    // Without one: the viewer's hall of the highest id, else its unit of the lowest id.
    EXPECT_EQ(view_of(PudBuilder().size(64).unit(20, 20, kFootman, 0).unit(30, 30, kFootman, 0)),
              all(13, 13));
    // The second hall has the higher id, so the view is (10 - 7, 40 - 7) = (3, 33). The footmen
    // are passed over as soon as a hall exists, even though one of them has the lowest id.
    EXPECT_EQ(view_of(PudBuilder()
                          .size(64)
                          .unit(20, 20, kFootman, 0)
                          .unit(40, 10, kTownHall, 0)
                          .unit(10, 40, kTownHall, 0)
                          .unit(50, 50, kFootman, 0)),
              all(3, 33));
    // With no unit to show, the view starts out as (-7, -7) and the clamp brings it to the corner.
    EXPECT_EQ(view_of(PudBuilder().size(64)), all(0, 0));
    // A map narrower than the view keeps it at the corner.
    EXPECT_EQ(view_of(PudBuilder().size(10).unit(9, 9, kHumanStart, 0)), all(0, 0));
}

// ---- Players, rules and keys

TEST(WorldCreate, FirstKeysAndTableSizesOfBothRuleSets) {
    const PudBuilder b = PudBuilder().unit(1, 1, kFootman, 0);
    const World enhanced = build(b, "custom").world;
    // The first unit takes the highest key, one below the capacity: 1599 of 1600 here and 599 of
    // 600 under the classic rules.
    EXPECT_EQ(enhanced.units[0].key, 1599);
    EXPECT_EQ(enhanced.owner_lists.unit_capacity, 1600u);
    EXPECT_EQ(enhanced.missiles.size(), 400u);
    EXPECT_TRUE(enhanced.rules.enhanced);
    const World classic = build(b, "custom:classic").world;
    EXPECT_EQ(classic.units[0].key, 599);
    EXPECT_EQ(classic.unit_limit, 600u);
    EXPECT_EQ(classic.missile_limit, 200u);
    EXPECT_EQ(classic.missiles.size(), 200u);
    // One of the 600 classic keys is in use by the footman, which leaves 599 on the free ring.
    EXPECT_EQ(classic.owner_lists.rings[OwnerLists::kFreeKeys].size(), 599u);
    EXPECT_FALSE(classic.rules.enhanced);
}

TEST(WorldCreate, TerrainComesFromTheMapsGrids) {
    PudBuilder b;
    b.size(16).square(3, 4, 0x0081).region(3, 4, 0xfffe).region(5, 5, 0x4002).tile(5, 5, 0x0123);
    b.unit(5, 5, kFootman, 0);
    const World w = build(b, "custom").world;
    EXPECT_EQ(w.terrain.width, 16);
    // No unit stands on this tile, so the map's value comes back unchanged; the footman's tile
    // below has kGroundUnit added to it.
    EXPECT_EQ(w.terrain.flags_at(3, 4), 0x0081);
    EXPECT_EQ(w.terrain.area_at(3, 4), 0xfffe);
    EXPECT_EQ(w.terrain.flags_at(5, 5), 0x0001 | terrain::kGroundUnit);
    EXPECT_EQ(w.terrain.area_at(5, 5), 0x4002);
    EXPECT_EQ(w.ground_occupants[w.terrain.index(5, 5)], w.units[0].id);
    EXPECT_EQ(w.vision.width, 16u);
    EXPECT_EQ(w.sector_map.blocks_per_row, 2u);
}

TEST(WorldCreate, MeasuresMoveStepsWithTheInterpreter) {
    testkit::ScriptBytes bytes;
    // The offset has to be read before the ops are added, since it is both the start of the
    // animation and the value stored in its last two bytes, low byte first.
    const std::uint16_t fast = bytes.next_offset();
    bytes.add_ops(
        {0, 5, 40, 0, 3, static_cast<std::uint8_t>(fast), static_cast<std::uint8_t>(fast >> 8)});
    bytes.set_animation(kFootman, script::kMoveAnimation, fast);
    const auto scripts =
        std::make_shared<const script::UnitScripts>(*script::UnitScripts::parse(bytes.bytes()));
    const pud::Pud map = PudBuilder().parse();
    const auto s = *setup::spec_game_setup(map, setup::GameSpec::custom_default(), 0);
    // Goes through the wrapper directly because build has no way to pass scripts.
    const World w = *create(map, s, scripts);
    EXPECT_EQ(w.move_steps[kFootman], 1);  // 40 pixels a cycle
    EXPECT_EQ(w.move_steps[kPeasant], 0);  // its move animation only stops
    EXPECT_EQ(w.scripts, scripts);
}

TEST(WorldCreate, PlayersTakeTheSetUp) {
    PudBuilder b;
    // Slots 6 and 7 get the two rescuable codes, each with a footman below, so that the change of
    // code after placement can be seen.
    b.ai(1, 9).resources(1, 300, 200, 100).owner(6, 6).owner(7, 7);
    b.unit(1, 1, kFootman, 6).unit(2, 1, kFootman, 7).unit(3, 1, kTownHall, 1);
    const Built built = build(b, "custom:fog=off", 3);
    const World& w = built.world;
    for (std::uint8_t j = 0; j < kPlayerSlots; ++j) {
        const Player& p = w.players[j];
        EXPECT_EQ(p.index, j);
        EXPECT_EQ(p.gold, built.setup.resources[j][0]);
        EXPECT_EQ(p.race, built.setup.races[j]);
        EXPECT_EQ(p.allies, setup::alliance_masks(built.setup)[j]);
        // Each of the first eight slots has a bit of its own, slot 3 for example 1 << 3 = 8; the
        // remaining slots have no bit.
        EXPECT_EQ(p.vision_mask, j < 8 ? 1u << j : 0u);
        EXPECT_TRUE(p.has_hall);  // every slot starts with one outside lobby games
        EXPECT_EQ(p.alow_units, 0xffffffffu);
        EXPECT_EQ(p.alow_known_spells, 0x4020u);
    }
    EXPECT_EQ(w.players[1].ai_script, 9);
    EXPECT_EQ(w.players[1].lumber, 200u);
    // Rescue slots act as codes 2 and 4 once their units know they are rescuable.
    EXPECT_EQ(w.players[6].owner_code, 2);
    EXPECT_EQ(w.players[7].owner_code, 4);
    EXPECT_TRUE(unit_at(w, 1, 1)->rescuable);
    EXPECT_TRUE(unit_at(w, 2, 1)->rescuable);
    EXPECT_FALSE(unit_at(w, 3, 1)->rescuable);
    EXPECT_FALSE(w.fog_of_war);
    EXPECT_FALSE(w.rules.multiplayer);
    EXPECT_EQ(w.viewer(), built.setup.local_slot);
}

TEST(WorldCreate, HallsInLobbyGamesUnderEnhancedRules) {
    const pud::Pud map = PudBuilder().owner(1, 5).unit(3, 3, kTownHall, 1).parse();
    setup::StartSetup seating{{{0, 0}, {1, 1}}, 0, {}, false};
    const auto s = *setup::lobby_game_setup(map, setup::GameSpec::custom_default(), 0, seating);
    const World w = *create(map, s);
    EXPECT_TRUE(w.rules.multiplayer);
    // In a lobby game under the enhanced rules has_hall starts out false and placing a hall sets
    // it, so slot 0, which has none on this map, stays false.
    EXPECT_FALSE(w.players[0].has_hall);
    EXPECT_TRUE(w.players[1].has_hall);  // race 1: the great hall
    EXPECT_EQ(w.units[0].unit_type, kTownHall + 1);

    // The same seating under the classic rules starts each slot with has_hall set, even slot 0
    // without a hall.
    setup::WorldSetup classic = s;
    classic.spec.enhanced = false;
    EXPECT_TRUE(create(map, classic)->players[0].has_hall);
}

TEST(WorldCreate, AllowancesFromTheMapOrByGame) {
    const PudBuilder plain;
    EXPECT_EQ(build(plain, "campaign:50").world.players[3].alow_units, 0x7fffffffu);
    EXPECT_EQ(build(plain, "campaign:14").world.players[0].alow_spells, 0x100003u);
    EXPECT_EQ(build(plain, "custom").world.players[0].alow_upgrades, 0xffffffffu);

    alow::Alow table;
    // The hundreds digit names the word and the rest the slot, so a mixed-up column or slot shows
    // in the value: slot 5 must read 0x105 up to 0x605.
    for (std::size_t j = 0; j < alow::kSlots; ++j) {
        table.units[j] = 0x100 + j;
        table.known_spells[j] = 0x200 + j;
        table.spells[j] = 0x300 + j;
        table.spells_researching[j] = 0x400 + j;
        table.upgrades[j] = 0x500 + j;
        table.upgrades_researching[j] = 0x600 + j;
    }
    const World w = build(PudBuilder().allowances(table), "campaign:3").world;
    const Player& p = w.players[5];
    EXPECT_EQ(p.alow_units, 0x105u);
    EXPECT_EQ(p.alow_known_spells, 0x205u);
    EXPECT_EQ(p.alow_spells, 0x305u);
    EXPECT_EQ(p.alow_spells_researching, 0x405u);
    EXPECT_EQ(p.alow_upgrades, 0x505u);
    EXPECT_EQ(p.alow_upgrades_researching, 0x605u);

    // An empty ALOW section counts as none.
    EXPECT_EQ(build(PudBuilder().set("ALOW", {}), "custom").world.players[0].alow_units,
              0xffffffffu);
}

TEST(WorldCreate, UpgradeRowsOfTheMapReplaceTheTable) {
    std::vector<ugrd::Upgrade> rows(ugrd::kUpgradeCount);
    // A distinctive price in one row tells the map's own table from the built-in one passed to
    // create.
    rows[7].gold = 1234;
    const World own = build(PudBuilder().upgrades(rows), "custom").world;
    EXPECT_EQ(own.upgrades[7].gold, 1234);
    // This section parses without bringing rows of its own, so the table handed to create stays in
    // place.
    const World standard = build(PudBuilder().set("UGRD", {1, 0}), "custom").world;
    EXPECT_EQ(standard.upgrades, ugrd::builtin_upgrades(0, ugrd::kUpgradeCount));
}

TEST(WorldCreate, CampaignGamesCarryTheirMission) {
    PudBuilder b;
    // The region value is chosen so that the objective area can be traced back to the circle's
    // tile.
    b.unit(8, 8, kCircle, 0).region(8, 8, 0x4123);
    const World w = build(b, "campaign:17").world;  // the mission won in the circle of power
    EXPECT_EQ(w.campaign_entry, 17);
    EXPECT_EQ(w.objective, victory::mission_objective(17));
    EXPECT_EQ(w.objective_area, 0x4123);
    ASSERT_TRUE(w.mission_carry.has_value());
    EXPECT_EQ((*w.mission_carry)[2].spells, w.players[2].alow_known_spells);
    EXPECT_EQ(w.view.view_style, 1);
    EXPECT_EQ(w.view.view_flag, 1);

    // The map and its circle are the same, but this mission's objective does not use the circle
    // rule, so the area stays unset.
    const World other = build(b, "campaign:16").world;
    EXPECT_FALSE(other.objective_area.has_value());
    EXPECT_EQ(other.view.view_flag, 0);
    // Mission 48 sets the flag by its number, whatever the local race is.
    EXPECT_EQ(build(b, "campaign:48").world.view.view_flag, 1);

    const World custom = build(b, "custom").world;
    EXPECT_FALSE(custom.campaign_entry.has_value());
    EXPECT_FALSE(custom.mission_carry.has_value());
    EXPECT_EQ(custom.objective, victory::Objective{});
}

// ---- Determinism

// A map with units of every kind the placement treats apart, for seeded comparisons.
PudBuilder busy_map() {
    PudBuilder b;
    // Slots 2, 3 and 4 get different owner codes, so computer and rescuable owners both take part
    // in the comparison.
    b.size(64).owner(2, 4).owner(3, 5).owner(4, 7).side(2, 1).side(3, 1).ai(1, 3);
    std::uint16_t n = 0;
    for (std::uint8_t slot : {0, 1, 2, 3, 4, 15}) {
        for (std::uint8_t type :
             {kFootman, kPeasant, kFlyer, kFarm, kTownHall, kMine, kHumanStart}) {
            // Twelve units to a row, 5 tiles apart, leave room for the 4-tile halls. The 42
            // records fill rows 0, 5, 10 and 15, and n % 3 gives the data 0, 1 and 2 in turn.
            b.unit(static_cast<std::uint16_t>(n % 12 * 5), static_cast<std::uint16_t>(n / 12 * 5),
                   type, slot, static_cast<std::uint16_t>(n % 3));
            ++n;
        }
    }
    return b;
}

TEST(WorldCreate, TheSameMapSetUpAndSeedGiveTheSameWorld) {
    const auto scripts = std::make_shared<const script::UnitScripts>(
        *script::UnitScripts::parse(testkit::ScriptBytes().bytes()));
    const pud::Pud map = busy_map().parse();
    for (const char* spec :
         {"custom", "custom:units=one-worker,resources=random,classic", "campaign:9"}) {
        const auto s = *setup::spec_game_setup(map, *setup::parse_game_spec(spec), 0x1234567);
        World first = *create(map, s, scripts);
        World second = *create(map, s, scripts);
        // Guards against two nearly empty worlds passing as equal. The single fields are compared
        // before the whole world so that a failure names the part that differs.
        EXPECT_GT(first.units.size(), 10u) << spec;
        EXPECT_EQ(first.units, second.units) << spec;
        EXPECT_EQ(first.players, second.players) << spec;
        EXPECT_EQ(first.rng, second.rng) << spec;
        EXPECT_EQ(first.terrain.flags, second.terrain.flags) << spec;
        EXPECT_TRUE(same_world(first, second)) << spec;

        start::warm_up(first);
        start::warm_up(second);
        EXPECT_TRUE(same_world(first, second)) << spec;
        start::begin_play(first);
        start::begin_play(second);
        EXPECT_TRUE(same_world(first, second)) << spec;
        EXPECT_NE(first.rng, Rng(s.rng)) << spec << ": placing draws";
    }
    // Another seed draws other facings and offsets.
    const auto s1 = *setup::spec_game_setup(map, setup::GameSpec::custom_default(), 1);
    auto s2 = s1;
    // Flips one bit of the random state and leaves the rest of the set-up alone, so a difference
    // between the worlds comes from the draws.
    s2.rng ^= 0x10000;
    const World one = *create(map, s1, scripts);
    const World two = *create(map, s2, scripts);
    EXPECT_FALSE(same_world(one, two));
    // The draws change the state of the units here but not how many of them find a place.
    EXPECT_EQ(one.units.size(), two.units.size());
}

// ---- Start of play

TEST(StartOfPlay, WarmUpStepsTwiceAndStartsAtTickZero) {
    World w = build(busy_map(), "custom").world;
    // A start other than 0 shows that the tick is put back rather than counted back: two steps
    // lead to 9, and warm_up must still end at 0.
    w.tick = 7;
    // What two steps without commands make of the same world, the tick count put back.
    World stepped = w;
    stepped.step({});
    stepped.step({});
    EXPECT_EQ(stepped.tick, 9u);
    stepped.tick = 0;

    start::warm_up(w);
    EXPECT_EQ(w.tick, 0u);
    // Plain equality is enough here, as stepped was copied from w and shares its terrain tables.
    EXPECT_TRUE(w == stepped) << "the warm-up is two steps";
}

// The AI table with entry 0's plan at byte 300; its script waits 1000 ticks.
std::shared_ptr<const aiscript::AiScripts> ai_table(std::initializer_list<std::uint8_t> plan) {
    // Exactly 300 bytes, so that the plan appended at the end begins at the offset stored at 256.
    // Offsets are two bytes, low byte first: 0x2c, 0x01 is 0x012c, or 300.
    std::vector<std::uint8_t> bytes(300, 0);
    bytes[0] = 0x00;
    bytes[1] = 0x01;  // entry 0 at 256
    bytes[256] = 0x2c;
    bytes[257] = 0x01;  // plan at 300
    bytes[260] = 2;
    bytes[261] = 0xe8;
    bytes[262] = 0x03;  // wait 1000
    // Two bytes per entry put entry 5 at byte 10. Its offset 0xffff lies beyond this table, which
    // gives a slot with no script to run.
    bytes[10] = 0xff;
    bytes[11] = 0xff;  // entry 5 past any table
    bytes.insert(bytes.end(), plan);
    return std::make_shared<const aiscript::AiScripts>(*aiscript::AiScripts::create(bytes));
}

TEST(StartOfPlay, BeginPlayMarksThePlanStepsTheBuildingsMeet) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> buildings;  // of slot 1 (race 1 adjusts them)
        std::initializer_list<std::uint8_t> plan;
        // Bit k stands for plan entry k. 0b0101 marks entries 0 and 2: two orc farms meet the 59
        // and the first 58, and the last 58 stays open because no farm is left for it.
        std::uint64_t done;
    } cases[] = {
        {"keep marks its upgrade and the first hall", {kKeep}, {74, 152, 74}, 0b011},
        {"castle marks both upgrades", {90}, {153, 74, 152, 74}, 0b0111},
        {"tower marks the first 64 only", {kTower}, {65, 64, 64}, 0b010},
        {"race matching", {kFarm, kFarm}, {59, 74, 58, 58}, 0b0101},
        {"the plan ends at 255", {kFarm}, {255, 58}, 0},
    };
    for (const auto& c : cases) {
        PudBuilder b;
        std::uint16_t x = 0;
        for (const std::uint8_t t : c.buildings) {
            b.unit(x, 10, t, 1);
            // The widest buildings measure 4 tiles, so they stand side by side without
            // overlapping.
            x = static_cast<std::uint16_t>(x + 4);
        }
        World w = build(b, "custom").world;
        // Must come before begin_play, since this call gives slot 1 the plan that begin_play
        // marks.
        ai_start::start_computer_players(w, ai_table(c.plan));
        EXPECT_EQ(w.ai_players[1].plan_at, 300) << c.name;
        w.ai_players[0].done = 0xff;
        // Stale bits 8 to 15 belong to no entry of these short plans, so any that survive the
        // recount show up in the comparison.
        w.ai_players[1].done = 0xff00;
        w.ai_players[1].gold_workers = 3;
        w.ai_players[1].wait = 9;
        start::begin_play(w);
        EXPECT_EQ(w.ai_players[1].done, c.done) << c.name;
        EXPECT_EQ(w.ai_players[1].gold_workers, 0) << c.name;
        EXPECT_EQ(w.ai_players[1].wait, 9u) << c.name << ": the script's position carries on";
        EXPECT_EQ(w.ai_players[0].done, 0u) << c.name << ": persons are cleared, not marked";
    }
}

TEST(StartOfPlay, BeginPlayCountsIdleForcesOfComputerSlots) {
    PudBuilder b;
    b.unit(1, 1, kGrunt, 1).unit(2, 1, kGrunt, 1).unit(3, 1, kGrunt, 1, 1);
    b.unit(10, 10, kTanker, 1).unit(14, 14, kFlyer, 1).unit(4, 1, kPeon, 1);
    b.unit(5, 1, kFootman, 0);
    World w = build(b, "custom").world;
    // Starting from 1 shows that the forces are added to the totals: two idle grunts make 1 + 2 =
    // 3, and one sea and one air fighter make 2 each. The peon is no fighter and counts nowhere.
    w.ai_counts[1] = {1, 1, 1};
    start::begin_play(w);
    EXPECT_EQ(w.ai_counts[1], (std::array<std::uint32_t, 3>{3, 2, 2}));  // the guard is active
    // Slot 0 has an idle footman too, but a person's slot is not counted.
    EXPECT_EQ(w.ai_counts[0], (std::array<std::uint32_t, 3>{}));
}

TEST(StartOfPlay, BeginPlayPutsTheRecordInOrder) {
    World w = build(busy_map(), "custom").world;
    w.tick = 500;
    w.paused = true;
    w.victory_countdown = 0;
    // A decided objective gives way to the saved one, which is then cleared; any other objective
    // would be left as it is.
    w.objective = {victory::Objective::Decided, 1, 0};
    w.saved_objective = {victory::Objective::Melee, 0, 0};
    w.vision.refresh_countdown = 9;
    w.sector_map.countdown = 9;
    w.owner_lists.rings[3].assign(std::vector<std::uint16_t>{3, 9, 1});
    // No unit has this id, so the rebuilt draw order must drop it.
    w.draw_order.insert(2, 99999);
    w.units[0].anim_state = AnimState::Held;

    start::begin_play(w);
    EXPECT_EQ(w.tick, 0u);
    EXPECT_FALSE(w.paused);
    EXPECT_EQ(w.victory_countdown, 1u);
    EXPECT_EQ(w.objective, (victory::Objective{victory::Objective::Melee, 0, 0}));
    EXPECT_EQ(w.saved_objective, victory::Objective{});
    EXPECT_EQ(w.vision.refresh_countdown, 1u);
    EXPECT_EQ(w.sector_map.countdown, 1u);
    // The unit capacity of 1600 plus 26.
    EXPECT_EQ(w.next_serial, 1626u);
    EXPECT_EQ(w.owner_lists.rings[3].keys(), (std::vector<std::uint16_t>{9, 3, 1}));
    for (const Unit& u : w.units) {
        EXPECT_EQ(u.serial, u.key + 1u);
        EXPECT_EQ(u.anim_state, AnimState::Free);
    }
    EXPECT_EQ(std::count(w.draw_order.begin(), w.draw_order.end(), 99999u), 0);
    // Together with the count above this shows that the stray id went and no unit's entry was
    // lost.
    EXPECT_EQ(w.draw_order.size(), w.units.size());
    // Rows ascending, higher keys first within a row.
    for (std::size_t i = 1; i < w.draw_order.size(); ++i) {
        const Unit* p = w.find_unit(w.draw_order[i - 1]);
        const Unit* q = w.find_unit(w.draw_order[i]);
        EXPECT_TRUE(p->pixel.y() < q->pixel.y() ||
                    (p->pixel.y() == q->pixel.y() && p->key > q->key));
    }
}

TEST(StartOfPlay, ComputerPlayersStartAtTheirScriptEntry) {
    World w = build(PudBuilder().ai(1, 0).ai(2, 5), "campaign:3").world;
    ASSERT_TRUE(w.mission_carry.has_value());
    ai_start::start_computer_players(w, ai_table({74}));
    // Starting the computer players uses up the carried mission data, which create had set for the
    // campaign game.
    EXPECT_FALSE(w.mission_carry.has_value());
    // The wait begins at byte 260 and the position rests at 265, past the instruction and its
    // operand.
    EXPECT_EQ(w.ai_players[1].pc, 265u) << "the first run waits after its first instruction";
    EXPECT_EQ(w.ai_players[1].wait, 1000u);
    EXPECT_EQ(w.ai_players[1].params[34], 255);
    EXPECT_EQ(w.ai_players[1].params[12], 1);
    EXPECT_EQ(w.ai_players[2].pc, std::nullopt);  // entry 5 is not in the table
    EXPECT_EQ(w.ai_players[2].plan_at, 0);
}

}  // namespace
}  // namespace kh::world

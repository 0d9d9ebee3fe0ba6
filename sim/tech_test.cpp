/*
 * Checks the tech rules and site checks against small worlds built from a hand-made unit type
 * table. A test takes its world from make_world or World::with_tables, puts units on it with spawn
 * and compares a rule's answer with a written expectation. The flags, sizes and missile number
 * that matter come from test_types, so a changed row there can shift the result of several tests.
 * Many tests go on changing one world, so a later expectation often rests on the units, levels or
 * flags set before it, and the order of the statements counts.
 */
#include "sim/tech.h"

#include <gtest/gtest.h>

#include <set>

#include "sim/units.h"
#include "sim/world/world.h"

namespace kh::tech {
namespace {

using world::Unit;
using world::UnitType;
using world::World;

// Unit types of the tests, with the flags the site checks and tech rules read.
constexpr std::uint8_t kFootman = 0;  // attacks and follows
constexpr std::uint8_t kPeasant = 2;  // a worker (bit 8), even type
constexpr std::uint8_t kPeon = 3;     // a worker (bit 9), odd type
constexpr std::uint8_t kArcher = 8;   // attacks with missile 29
constexpr std::uint8_t kFlyer = 40;
constexpr std::uint8_t kBarracks = 60;
constexpr std::uint8_t kStables = 66;
constexpr std::uint8_t kShipyard = 72;  // coastal
constexpr std::uint8_t kTownHall = 74;  // a hall
constexpr std::uint8_t kLumberMill = 76;
constexpr std::uint8_t kOrcLumberMill = 77;
constexpr std::uint8_t kFoundry = 78;     // coastal, built by even workers
constexpr std::uint8_t kMetalworks = 79;  // coastal, built by odd workers
constexpr std::uint8_t kBlacksmith = 82;
constexpr std::uint8_t kOrcBlacksmith = 83;
constexpr std::uint8_t kPlatform = 86;  // an oil-site building
constexpr std::uint8_t kKeep = 88;
constexpr std::uint8_t kGoldMine = 92;
constexpr std::uint8_t kOilPatch = 93;  // never marks the terrain
constexpr std::uint8_t kPastTable = 200;

// Types without a call of set keep a default row, so a test that needs another building, such as
// 68 further down, has to fill in its row first.
std::vector<UnitType> test_types() {
    std::vector<UnitType> t(udta::kUnitTypeCount);
    // Width and height share one side, so each type set here has a square footprint. The index is
    // not checked, so kPastTable must stay out: 200 lies past the end of the vector.
    auto set = [&](std::uint8_t type, std::uint32_t flags, std::uint16_t side) {
        t[type].flags = flags;
        t[type].size_w = side;
        t[type].size_h = side;
        t[type].hit_points = 100;
    };
    set(kFootman, 0x01 | 0x80000, 1);
    set(kPeasant, 0x01 | 0x100, 1);
    set(kPeon, 0x01 | 0x200, 1);
    set(kArcher, 0x01 | 0x80000, 1);
    // set does not touch the missile, so it is given on its own. CanFollowTarget relies on it to
    // tell the archer from the footman, whose flags are the same.
    t[kArcher].missile = 29;
    set(kFlyer, 0x02, 1);
    // The odd mill and smith get the same row as the even ones, which lets Prerequisites mix the
    // two kinds for one player.
    for (const std::uint8_t b :
         {kBarracks, kStables, kLumberMill, kOrcLumberMill, kBlacksmith, kOrcBlacksmith}) {
        set(b, 0x20, 3);
    }
    set(kShipyard, 0x20 | 0x10000, 3);
    set(kTownHall, 0x20 | 0x1000, 4);
    set(kKeep, 0x20 | 0x1000, 4);
    set(kFoundry, 0x20 | 0x10000, 3);
    set(kMetalworks, 0x20 | 0x10000, 3);
    set(kPlatform, 0x20 | 0x800 | 0x200000, 3);
    set(kGoldMine, 0x20 | 0x400000, 3);
    set(kOilPatch, 0x20 | 0x200000, 2);
    return t;
}

World make_world(terrain::Terrain terrain) {
    World w = World::with_tables(std::move(terrain), test_types(), nullptr, 1);
    // The loop makes every slot a computer and the next line turns slot 0 back into a person, so
    // the two cannot change places. The fog and explored tests pick person or computer by the
    // owner slot alone.
    for (auto& p : w.players) p.owner_code = world::kComputer;
    w.players[0].owner_code = world::kPerson;
    return w;
}

// Land left of column 8, the shore in column 8, open water from column 9.
terrain::Terrain coast() {
    terrain::Terrain t = terrain::Terrain::blank(32, 32);
    for (std::int32_t y = 0; y < 32; ++y) {
        for (std::int32_t x = 0; x < 32; ++x) {
            // A building 3 wide placed at column 8 covers the shore and the water columns 9 and
            // 10. The coastal tests build on that spot.
            t.flags[t.index(x, y)] = x < 8 ? 0x0001 : (x == 8 ? 0x0002 : 0x0040);
        }
    }
    return t;
}

std::uint32_t spawn(World& w, std::uint8_t type, std::uint8_t owner, std::int32_t x,
                    std::int32_t y) {
    const auto id = units::spawn_unit(w, type, owner, x, y, 0);
    // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and do not
    // compile in a function that returns one. After a failed spawn the test runs on with id 0.
    EXPECT_TRUE(id.has_value());
    return id.value_or(0);
}

TEST(SiteStatus, TheFootprintOnTheMap) {
    World w = make_world(terrain::Terrain::blank(32, 32));
    const std::uint32_t worker = spawn(w, kPeasant, 1, 0, 0);
    struct Case {
        const char* name;
        std::uint8_t type;
        Point at;
        std::uint8_t status;
    };
    // The hall is 4 x 4 on a map of 32 x 32: from column 28 it covers 28-31 and fits, from column
    // 29 it would need column 32. Rows work the same way.
    const Case cases[] = {
        {"ends on the last column", kTownHall, {28, 5}, kSiteFits},
        {"one tile further", kTownHall, {29, 5}, kSiteOffMap},
        {"ends on the last row", kTownHall, {5, 28}, kSiteFits},
        {"one row further", kTownHall, {5, 29}, kSiteOffMap},
        {"a negative column", kTownHall, {-1, 5}, kSiteOffMap},
        {"past the map", kTownHall, {40, 5}, kSiteOffMap},
        {"a type past the table on the map", kPastTable, {3, 3}, kSiteFits},
        {"a type past the table at column 0", kPastTable, {0, 3}, kSiteOffMap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tech::site_status(w, c.type, c.at.x, c.at.y, worker, false), c.status);
    }
}

TEST(SiteStatus, CoastalBuildingsNeedTheShore) {
    World w = make_world(coast());
    const std::uint32_t worker = spawn(w, kPeasant, 1, 2, 2);
    // The footprint covers columns 9-11, all open water. Lying right beside the shore in column 8
    // is not enough: a footprint tile has to be on it, as in the next line, where columns 8-10 are
    // covered.
    EXPECT_EQ(tech::site_status(w, kShipyard, 9, 10, worker, false), kSiteNoShore);
    EXPECT_EQ(tech::site_status(w, kShipyard, 8, 10, worker, false), kSiteFits);
    // On the land side the shore is there, but land refuses a coastal building.
    EXPECT_EQ(tech::site_status(w, kShipyard, 6, 10, worker, false), kSiteBlocked);
    // A coastal type of no size never fits.
    w.unit_types[kShipyard].size_w = 0;
    EXPECT_EQ(tech::site_status(w, kShipyard, 8, 10, worker, false), kSiteNoShore);
}

TEST(SiteStatus, HallsKeepThreeTilesFromGoldMines) {
    World w = make_world(terrain::Terrain::blank(32, 32));
    const std::uint32_t worker = spawn(w, kPeasant, 1, 0, 30);
    spawn(w, kGoldMine, 15, 10, 10);  // columns and rows 10-12
    struct Case {
        const char* name;
        Point at;
        std::uint8_t status;
    };
    // The distance is counted in free tiles between the footprints. A hall from column 4 covers
    // 4-7 and leaves 8 and 9 free before the mine, which is too near; from column 3 it leaves 7, 8
    // and 9 and fits. On the diagonal the hall at (4, 4) leaves two free on both axes and is
    // refused.
    const Case cases[] = {
        {"two free columns on the left", {4, 10}, kSiteNearMine},
        {"three free columns on the left", {3, 10}, kSiteFits},
        {"two free rows below", {10, 15}, kSiteNearMine},
        {"three free rows below", {10, 16}, kSiteFits},
        {"two free tiles diagonally", {4, 4}, kSiteNearMine},
        {"three free rows above", {10, 3}, kSiteFits},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tech::site_status(w, kTownHall, c.at.x, c.at.y, worker, false), c.status);
    }
}

TEST(SiteStatus, CoastalBuildingsAndOil) {
    // Every site stands on the shore line at columns 8-10, rows 2-4; the oil patch lies
    // to the right with `gap` free columns between.
    struct Case {
        const char* name;
        std::uint8_t building;
        std::uint8_t builder;
        bool enhanced;
        std::int32_t gap;
        std::uint8_t status;
    };
    // The worker that matches the building gets a shorter distance to oil: a foundry by an even
    // worker or a metalworks by an odd one may touch the patch in Classic and needs one free tile
    // in Enhanced. Any other pairing here keeps the full four tiles, so a foundry by an odd worker
    // is refused at one tile even in Classic.
    const Case cases[] = {
        {"foundry of an even worker touching, Classic", kFoundry, kPeasant, false, 0, kSiteFits},
        {"foundry of an odd worker touching, Classic", kMetalworks, kPeon, false, 0, kSiteFits},
        {"foundry touching, Enhanced", kFoundry, kPeasant, true, 0, kSiteNearOil},
        {"foundry one tile off, Enhanced", kFoundry, kPeasant, true, 1, kSiteFits},
        {"metalworks touching, Enhanced", kMetalworks, kPeon, true, 0, kSiteNearOil},
        {"metalworks one tile off, Enhanced", kMetalworks, kPeon, true, 1, kSiteFits},
        {"foundry of the other race's worker", kFoundry, kPeon, false, 1, kSiteNearOil},
        {"shipyard three tiles off", kShipyard, kPeasant, true, 3, kSiteNearOil},
        {"shipyard four tiles off", kShipyard, kPeasant, true, 4, kSiteFits},
        {"shipyard three tiles off, Classic", kShipyard, kPeasant, false, 3, kSiteNearOil},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case, since the patch of one case would otherwise still lie near
        // the site of the next.
        World w = make_world(coast());
        w.rules.enhanced = c.enhanced;
        const std::uint32_t worker = spawn(w, c.builder, 1, 2, 2);
        // The patch is 2 x 2 on rows 3-4, inside the site's rows 2-4, so the column gap alone sets
        // the distance. With a gap of 3 it starts at column 14 and leaves 11, 12 and 13 free.
        spawn(w, kOilPatch, 15, 11 + c.gap, 3);
        EXPECT_EQ(tech::site_status(w, c.building, 8, 2, worker, false), c.status);
    }
}

TEST(SiteStatus, OilPlatformOnAPatch) {
    World w = make_world(coast());
    const std::uint32_t tanker = spawn(w, kPeasant, 1, 2, 2);
    spawn(w, kOilPatch, 15, 14, 14);
    EXPECT_EQ(tech::site_status(w, kPlatform, 14, 14, tanker, false), kSiteFits);
    // The top-left tiles of platform and patch must be the same; overlap does not do. The site at
    // (14, 13) in the next line covers the whole patch, columns 14-15 and rows 14-15, and is still
    // refused.
    EXPECT_EQ(tech::site_status(w, kPlatform, 15, 14, tanker, false), kSiteNoOilPatch);
    EXPECT_EQ(tech::site_status(w, kPlatform, 14, 13, tanker, false), kSiteNoOilPatch);
    // A platform already there refuses the site.
    const std::uint32_t platform = spawn(w, kPlatform, 1, 14, 14);
    // Stops the test if the spawn failed, because the site would then be empty and the next
    // expectation would fail for a misleading reason. The patch is still there below the platform,
    // so the answer is 7 and not 6.
    ASSERT_NE(platform, 0u);
    EXPECT_EQ(tech::site_status(w, kPlatform, 14, 14, tanker, false), kSiteBlocked);
}

TEST(SiteStatus, UnitsInTheFogDoNotRefuseAPersonsSite) {
    struct Case {
        const char* name;
        std::uint8_t builder_owner;
        bool seen;
        std::uint8_t status;
    };
    const Case cases[] = {
        {"a person, enemy in the fog", 0, false, kSiteFits},
        {"a person, enemy in sight", 0, true, kSiteBlocked},
        {"a computer, enemy in the fog", 2, false, kSiteBlocked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = make_world(terrain::Terrain::blank(32, 32));
        const std::uint32_t worker = spawn(w, kPeasant, c.builder_owner, 0, 0);
        spawn(w, kFootman, 1, 11, 11);
        // A zero entry puts the tile in sight. The footman stands on the middle tile of the site,
        // which covers columns and rows 10-12. Without this line the person's site fits although
        // he is there, while the computer's is refused either way.
        if (c.seen) w.vision.unseen_by[w.terrain.index(11, 11)] = 0;
        EXPECT_EQ(tech::site_status(w, kBarracks, 10, 10, worker, false), c.status);
    }
}

TEST(SiteStatus, AWorkerDoesNotRefuseItsOwnSite) {
    World w = make_world(terrain::Terrain::blank(32, 32));
    const std::uint32_t worker = spawn(w, kPeasant, 2, 11, 11);
    const std::uint32_t footman = spawn(w, kFootman, 2, 20, 20);
    EXPECT_EQ(tech::site_status(w, kBarracks, 10, 10, worker, false), kSiteFits);
    // The same tile asked for by two builders: the worker standing on it refuses it to the footman
    // but not to itself. The builder id, not the owner, makes the difference, as both belong to
    // player 2.
    EXPECT_TRUE(tech::tile_blocks_site(w, kBarracks, 11, 11, footman));
    EXPECT_FALSE(tech::tile_blocks_site(w, kBarracks, 11, 11, worker));
    // Off the map a tile always refuses.
    EXPECT_TRUE(tech::tile_blocks_site(w, kBarracks, -1, 0, worker));
}

TEST(SiteStatus, TheExploredCheckIsTheViewersOnly) {
    World w = make_world(terrain::Terrain::blank(32, 32));
    const std::uint32_t own = spawn(w, kPeasant, 0, 0, 0);
    const std::uint32_t other = spawn(w, kPeasant, 1, 0, 1);
    // Nothing on the map has been explored yet, so player 0's worker is refused. The same site
    // passes with the check left off, and also through the cursor call when the builder belongs to
    // player 1, whose exploration the viewer's map does not describe.
    EXPECT_EQ(tech::site_status_for_cursor(w, kBarracks, 10, 10, own), kSiteUnexplored);
    EXPECT_EQ(tech::site_status(w, kBarracks, 10, 10, own, false), kSiteFits);
    EXPECT_EQ(tech::site_status_for_cursor(w, kBarracks, 10, 10, other), kSiteFits);
    w.cheat_flags |= 0x20;  // the map revealed
    w.cheat_switches[1] = true;
    EXPECT_EQ(tech::site_status_for_cursor(w, kBarracks, 10, 10, own), kSiteFits);
}

TEST(SiteCells, WholeRefusalsAndSingleTiles) {
    World w = make_world(terrain::Terrain::blank(32, 32));
    // Zero marks a tile as explored, so the whole map counts as known. Without this the hall sites
    // below would stop at status 3, which is checked before the mine and the blocked tiles.
    std::fill(w.vision.explored.begin(), w.vision.explored.end(), 0);
    const std::uint32_t worker = spawn(w, kPeasant, 0, 0, 0);
    spawn(w, kGoldMine, 15, 10, 10);
    // Status 4: every cell.
    EXPECT_EQ(tech::site_cells_for_cursor(w, kTownHall, 4, 10, worker),
              std::vector<std::uint8_t>(16, 1));
    // Status 7: the tiles of a farm-sized obstacle only.
    w.terrain.set_flags(21, 21, 0x0080);
    // Cells run row by row over the 4 x 4 hall at (20, 20): tile (21, 21) is cell 1 * 4 + 1 = 5
    // and tile (22, 22) is cell 2 * 4 + 2 = 10. Those are the two ones in the expected list.
    w.terrain.set_flags(22, 22, 0x0080);
    EXPECT_EQ(tech::site_status_for_cursor(w, kTownHall, 20, 20, worker), kSiteBlocked);
    EXPECT_EQ(tech::site_cells_for_cursor(w, kTownHall, 20, 20, worker),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}));
    // Status 1 at the edge: every cell, w × h of them.
    EXPECT_EQ(tech::site_cells_for_cursor(w, kTownHall, 30, 0, worker),
              std::vector<std::uint8_t>(16, 1));
    // Status 3: the viewer's own worker sees the unexplored tiles refused.
    w.vision.explored[w.terrain.index(5, 25)] = 15;
    // The value 15 makes tile (5, 25) unexplored for the viewer. It is the middle of the 3 x 3
    // site at (4, 24), cell 1 * 3 + 1 = 4, and the other eight cells stay free.
    EXPECT_EQ(tech::site_cells_for_cursor(w, kBarracks, 4, 24, worker),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 0, 0, 0, 0}));
    // No size: no cells.
    EXPECT_TRUE(tech::site_cells_for_cursor(w, kPastTable, 4, 24, worker).empty());
    // A broken table's huge side is held to the largest footprint: 8 x 8 cells, not 4 GiB.
    w.unit_types[kStables].size_w = 65535;
    w.unit_types[kStables].size_h = 65535;
    EXPECT_EQ(tech::site_cells_for_cursor(w, kStables, 30, 30, worker),
              std::vector<std::uint8_t>(64, 1));
}

TEST(SnapToMoverGrid, MovementClassTwoKeepsToOddTiles) {
    World w = make_world(terrain::Terrain::blank(32, 32));
    w.unit_types[kFlyer].movement_class = 2;
    EXPECT_EQ(tech::snap_to_mover_grid(w, kFlyer, 0, 9), (Point{1, 7}));
    // Even numbers from 4 up go down by one and odd ones from 3 up by two, so 4 and 5 both give 3,
    // and 6 and 7 both give 5. Anything lower ends at 1, negative numbers included.
    const std::pair<std::int32_t, std::int32_t> snaps[] = {
        {0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 3}, {5, 3}, {6, 5}, {7, 5}, {-7, 1}, {100, 99},
    };
    for (const auto& [from, to] : snaps)
        EXPECT_EQ(tech::snap_to_mover_grid(w, kFlyer, from, 0).x, to);
    // The footman's row has no movement class 2 and type 200 has no row at all; both get their
    // point back unchanged.
    EXPECT_EQ(tech::snap_to_mover_grid(w, kFootman, 0, 9), (Point{0, 9}));
    EXPECT_EQ(tech::snap_to_mover_grid(w, kPastTable, 0, 9), (Point{0, 9}));
}

TEST(CanFollowTarget, Cases) {
    World w = make_world(terrain::Terrain::blank(32, 32));
    const std::uint32_t footman = spawn(w, kFootman, 1, 1, 1);
    const std::uint32_t archer = spawn(w, kArcher, 1, 2, 1);
    const std::uint32_t peasant = spawn(w, kPeasant, 1, 3, 1);
    const std::uint32_t enemy = spawn(w, kFootman, 2, 4, 1);
    const std::uint32_t ally = spawn(w, kFootman, 1, 5, 1);
    const std::uint32_t neutral = spawn(w, kFootman, 15, 6, 1);
    const std::uint32_t flyer = spawn(w, kFlyer, 2, 7, 1);
    const std::uint32_t dying = spawn(w, kFootman, 2, 8, 1);
    const std::uint32_t inside = spawn(w, kFootman, 2, 9, 1);
    // Both units stay in the world and can be found by id, so it is the two marks that must rule
    // them out, unlike id 999, which finds nothing.
    w.find_unit(dying)->dying = true;
    w.find_unit(inside)->inside = true;
    struct Case {
        const char* name;
        std::uint32_t unit;
        std::uint32_t target;
        bool result;
    };
    // Footman and archer differ in the missile alone, so the flyer pair shows the effect of
    // missile 29, and the archer's second case shows that ground targets stay open to it.
    const Case cases[] = {
        {"an enemy", footman, enemy, true},
        {"an enemy flyer", footman, flyer, true},
        {"a flyer, by missile 29", archer, flyer, false},
        {"an enemy, by missile 29", archer, enemy, true},
        {"a type without the follow flag", peasant, enemy, false},
        {"itself", footman, footman, false},
        {"an own unit", footman, ally, false},
        {"a neutral unit", footman, neutral, false},
        {"a dying enemy", footman, dying, false},
        {"an enemy inside", footman, inside, false},
        {"no unit", footman, 999, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tech::can_follow_target(w, *w.find_unit(c.unit), c.target), c.result);
    }
    Unit& strange = *w.find_unit(footman);
    // The unit took the same enemy in the first case, so the changed type alone turns the answer.
    // Type 200 has no row from which the follow flag could be read.
    w.units.set_type(strange, kPastTable);
    EXPECT_FALSE(tech::can_follow_target(w, strange, enemy));
}

TEST(Tech, TrainerAndResearchTables) {
    struct TrainCase {
        std::uint8_t building;
        std::uint8_t unit;
        bool trains;
    };
    // Plain numbers are used because most of these types have no constant here. Halls 74, 88 and
    // 90 train type 2 and 89 and 91 train type 3, while 75 does not train type 2: the even and odd
    // sides stay apart.
    const TrainCase trains_cases[] = {
        {60, 0, true},  {61, 1, true},  {74, 2, true},    {90, 2, true},   {88, 2, true},
        {91, 3, true},  {89, 3, true},  {75, 2, false},   {60, 16, false}, {72, 38, true},
        {68, 14, true}, {68, 40, true}, {70, 42, true},   {71, 43, true},  {60, 44, false},
        {80, 10, true}, {81, 11, true}, {255, 20, false},
    };
    for (const TrainCase& c : trains_cases) {
        // int{...} makes the message show a number; a std::uint8_t would be streamed as a
        // character.
        SCOPED_TRACE(testing::Message() << int{c.building} << " trains " << int{c.unit});
        EXPECT_EQ(trains(c.building, c.unit), c.trains);
    }
    for (const std::uint8_t b : {60, 61, 68, 69, 70, 71, 72, 73, 74, 75, 80, 81, 88, 89, 90, 91}) {
        EXPECT_TRUE(trains_units(b)) << int{b};
    }
    for (const std::uint8_t b : {58, 59, 62, 76, 82, 92, 255})
        EXPECT_FALSE(trains_units(b)) << int{b};

    EXPECT_TRUE(offers_research(82, 0));
    EXPECT_TRUE(offers_research(83, 21));
    EXPECT_TRUE(offers_research(76, 27));
    EXPECT_TRUE(offers_research(63, 32));
    EXPECT_TRUE(offers_research(62, 36));
    EXPECT_TRUE(offers_research(80, 42));
    EXPECT_TRUE(offers_research(63, 50));
    EXPECT_TRUE(offers_research(81, 51));
    // The refused pairs sit next to accepted ones: item 0 belongs to building 82 and not to 83,
    // item 51 to 81 but neither 50 nor 52.
    EXPECT_FALSE(offers_research(83, 0));
    EXPECT_FALSE(offers_research(81, 50));
    EXPECT_FALSE(offers_research(81, 52));
}

TEST(Tech, UpgradeLevels) {
    World w = make_world(terrain::Terrain::blank(8, 8));
    // A reference into the world, so each write below changes what the next upgrade_level_ok
    // reads. The entries start at 0. In the items tested, an even one is a first step, wanted at
    // level 0, and an odd one a second step, wanted at level 1.
    auto& levels = w.players[3].upgrade_levels;
    // Item 5: group 1, second step, level entry 0.
    EXPECT_FALSE(upgrade_level_ok(w, 3, 5));
    levels[0] = 1;
    EXPECT_TRUE(upgrade_level_ok(w, 3, 5));
    EXPECT_FALSE(upgrade_level_ok(w, 3, 4));
    levels[0] = 2;
    EXPECT_FALSE(upgrade_level_ok(w, 3, 5));
    // Item 0: group 0, first step, level entry 1; item 23: group 5, level entry 6.
    EXPECT_TRUE(upgrade_level_ok(w, 3, 0));
    levels[1] = 1;
    EXPECT_FALSE(upgrade_level_ok(w, 3, 0));
    EXPECT_TRUE(upgrade_level_ok(w, 3, 1));
    // With entry 6 at 1 the first step, item 22, is done and the second, item 23, is next. Entries
    // are not in group order, so group 5 reads entry 6 and group 1 reads entry 0.
    levels[6] = 1;
    EXPECT_TRUE(upgrade_level_ok(w, 3, 23));
    EXPECT_FALSE(upgrade_level_ok(w, 3, 22));
    // No levels beyond item 23.
    levels.fill(9);
    // Level 9 would refuse any item that has a level to compare, so a yes here means the levels
    // are not consulted.
    EXPECT_TRUE(upgrade_level_ok(w, 3, 24));
    EXPECT_TRUE(upgrade_level_ok(w, 3, 255));
}

TEST(Tech, Prerequisites) {
    World w = make_world(terrain::Terrain::blank(64, 64));
    const std::uint8_t p = 2;
    // Calls the rule afresh each time, so the same has(4) gives a new answer after every change to
    // the world. The player never gets a barracks in this test, yet knights and catapults pass:
    // the trainer itself is not among the needs.
    auto has = [&](std::uint8_t unit) { return unit_requirements_met(w, p, unit); };
    // Ballista and catapult need a lumber mill and a blacksmith, of either race.
    EXPECT_FALSE(has(4));
    spawn(w, kOrcLumberMill, p, 0, 0);
    EXPECT_FALSE(has(4));
    const std::uint32_t smith = spawn(w, kOrcBlacksmith, p, 4, 0);
    EXPECT_TRUE(has(4));
    EXPECT_TRUE(has(5));
    // An unfinished or dying building does not count; nor does another player's.
    w.find_unit(smith)->construction = world::ConstructionJob{};
    EXPECT_FALSE(has(4));
    // The smith is finished again before it is marked as dying, so that the next refusal comes
    // from the dying mark alone.
    w.find_unit(smith)->construction.reset();
    w.find_unit(smith)->dying = true;
    EXPECT_FALSE(has(4));
    spawn(w, kBlacksmith, 1, 8, 0);
    EXPECT_FALSE(has(4));
    // An even smith beside the odd mill: the two needs may be met by buildings of different kinds.
    spawn(w, kBlacksmith, p, 12, 0);
    EXPECT_TRUE(has(4));

    // Knights before the upgrade to paladins, paladins after it.
    EXPECT_FALSE(has(6));
    spawn(w, kStables, p, 16, 0);
    EXPECT_TRUE(has(6));
    EXPECT_FALSE(has(12));
    // Bit 20 stands for the paladin research. It swaps the pair, so types 6 and 12 are never both
    // allowed with the same buildings.
    w.players[p].alow_known_spells |= 1u << 20;
    EXPECT_FALSE(has(6));
    EXPECT_TRUE(has(12));
    // Archers before the ranger upgrade, rangers after it.
    EXPECT_TRUE(has(8));
    EXPECT_FALSE(has(18));
    w.players[p].upgrade_levels[7] = 1;
    EXPECT_FALSE(has(8));
    EXPECT_TRUE(has(18));
    // Units without prerequisites.
    EXPECT_TRUE(has(0));
    EXPECT_TRUE(has(2));
    EXPECT_TRUE(has(26));
}

// Every unit type 0-255, with nothing owned, with every building owned, and with the
// research that swaps knights for paladins and archers for rangers.
TEST(Tech, RequirementsOfEveryUnitType) {
    // This test adds a row to the table, so it cannot use make_world, which takes test_types as it
    // is. The rows must be complete before the vector is moved into the world.
    std::vector<UnitType> types = test_types();
    constexpr std::uint8_t kAviary = 68;
    types[kAviary].flags = 0x20;
    types[kAviary].size_w = types[kAviary].size_h = 3;
    World w = World::with_tables(terrain::Terrain::blank(64, 64), std::move(types), nullptr, 1);
    const std::uint8_t p = 4;

    // The units that need buildings; every other type, upgraded halls and 255 among them,
    // needs nothing.
    const std::set<int> needs_buildings = {4,  5,  6,  7,  8,  9,  12, 13, 14, 15,
                                           18, 19, 28, 29, 32, 33, 38, 39, 40, 41};
    const std::set<int> need_research = {12, 13, 18, 19};
    const std::set<int> lose_to_research = {6, 7, 8, 9};
    // Each stage hands in its own rule as a lambda, hence the auto parameter. The stage name and
    // the type number go into the message, since one failing line stands for 256 checks.
    auto expect_all = [&](const char* stage, auto expected) {
        // An int counter, because a std::uint8_t would wrap from 255 to 0 and the loop would not
        // end.
        for (int t = 0; t < 256; ++t) {
            EXPECT_EQ(unit_requirements_met(w, p, static_cast<std::uint8_t>(t)), expected(t))
                << stage << ", type " << t;
        }
    };
    expect_all("nothing owned", [&](int t) { return !needs_buildings.contains(t); });

    std::int32_t x = 0;
    for (const std::uint8_t b :
         {kBarracks, kStables, kAviary, kLumberMill, kFoundry, kBlacksmith}) {
        spawn(w, b, p, x, 0);
        // Four columns for a building 3 wide leaves one free between neighbours; the six start at
        // columns 0, 4, 8, 12, 16 and 20.
        x += 4;
    }
    // One even-numbered building of each kind is enough for the odd unit types as well. Only the
    // four types that wait for research are still refused.
    expect_all("every building", [&](int t) { return !need_research.contains(t); });

    // The buildings stay, so this stage shows the swap alone: 12, 13, 18 and 19 open while 6, 7, 8
    // and 9 close.
    w.players[p].alow_known_spells |= 1u << 20;
    w.players[p].upgrade_levels[7] = 1;
    expect_all("with the research", [&](int t) { return !lose_to_research.contains(t); });
}

TEST(Tech, UpgradesAndTraining) {
    World w = make_world(terrain::Terrain::blank(64, 64));
    const std::uint8_t p = 1;
    EXPECT_FALSE(can_upgrade_building(w, p, kTownHall, kKeep));  // needs barracks
    spawn(w, kBarracks, p, 0, 0);
    EXPECT_TRUE(can_upgrade_building(w, p, kTownHall, kKeep));
    // The player owns nothing but a barracks here. The same pair is accepted once the
    // prerequisites are off, which shows that the buildings and not the pair refuse it.
    EXPECT_FALSE(can_upgrade_building(w, p, kKeep, 90));      // needs stables, mill and smith
    EXPECT_FALSE(can_upgrade_building(w, p, kTownHall, 90));  // not a pair
    // The step from 74 to 89 would cross from the even halls to the odd ones.
    EXPECT_FALSE(can_upgrade_building(w, p, 74, 89));
    EXPECT_FALSE(can_upgrade_building(w, p, 64, 97));
    EXPECT_FALSE(can_upgrade_building(w, p, 64, 255));
    EXPECT_FALSE(can_upgrade_building(w, p, kTownHall, 255));
    EXPECT_FALSE(can_train(w, p, kBarracks, 4));
    EXPECT_FALSE(can_train(w, p, kStables, 0));  // stables train nothing

    // With the prerequisites off the pairs and the trainer table alone decide.
    w.tech_requirements = false;
    EXPECT_TRUE(can_upgrade_building(w, p, kKeep, 90));
    EXPECT_TRUE(can_upgrade_building(w, p, 64, 96));
    EXPECT_TRUE(can_upgrade_building(w, p, 64, 98));
    EXPECT_FALSE(can_upgrade_building(w, p, kTownHall, 90));
    // The bounds take in buildings and units with no constant here, so the comparison also covers
    // pairs that neither side allows. The player still has nothing but a barracks, which would
    // refuse some units if needs were read.
    for (std::uint8_t b = 0; b < 110; ++b) {
        for (std::uint8_t u = 0; u < 60; ++u) EXPECT_EQ(can_train(w, p, b, u), trains(b, u));
    }
}

// The suite name ends in DeathTest because googletest runs such suites before the others.
// EXPECT_DEATH runs the call in a child process and matches the text against its error output, so
// the stop does not end the whole test run.
TEST(TechDeathTest, APlayerSlotPastSixteenStops) {
    const World w = make_world(terrain::Terrain::blank(8, 8));
    // Slots are 0-15, so 16 is the first one past the end. Type 4 is a type that has needs.
    EXPECT_DEATH(unit_requirements_met(w, 16, 4), "broken invariant");
    EXPECT_DEATH(upgrade_level_ok(w, 16, 0), "broken invariant");
}

}  // namespace
}  // namespace kh::tech

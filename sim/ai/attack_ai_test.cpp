/*
 * Runs the attack AI on small hand-built worlds and checks the exact sums, boxes, goals and modes
 * it leaves behind. The shared world builder fixes the flags and target masks of a few unit types,
 * so the outcome follows from where a test puts its units. Tests of the periodic work write
 * requests straight into a computer player's params, make the next tick due, run it and read back
 * sector_map and the units' AI fields. Tests of target choice call the functions directly and set
 * areas, tile flags or block holders by hand where they need them. Ids outlast the adding of units
 * but table indexes move, so an index is looked up again after the last unit is added.
 */
#include "sim/ai/attack_ai.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "sim/ai/ai_start.h"
#include "sim/corpses.h"
#include "sim/world/queries.h"
#include "testkit/ai_bytes.h"
#include "testkit/script_bytes.h"
#include "testkit/sim_world.h"

namespace kh::attack_ai {
namespace {

using testkit::add_unit;
using testkit::kFarm;
using testkit::kFootman;
using testkit::kHall;
using testkit::kWorker;
using testkit::unit_of;
using world::SectorTerrain;
using world::ThreatBlock;
using world::UnitAiMode;
using world::World;

// These type numbers get their meaning in ai_world, which overwrites their flags; they must stay
// below the size of the unit type table.
constexpr std::uint8_t kArmedShip = 30;
constexpr std::uint8_t kTransport = 28;
constexpr std::uint8_t kSubmarine = 32;
constexpr std::uint8_t kArmedFlyer = 40;

// Mask bit 1 reaches land, 2 sea and 4 air, as can_attack reads them. The footman therefore hits
// land only, the ship sea only, and the flyer land and air but not ships. With the default side of
// 32 the threat grid is 4 × 4 blocks; a side of 64 gives 8 × 8, which the block numbers in the
// tests rely on.
World ai_world(std::uint16_t side = 32) {
    World w = testkit::sim_world(side, side);
    w.unit_types[kFootman].can_target = 1;
    w.unit_types[kArmedShip].flags = udta::kFlagSea | udta::kFlagCanAttack;
    w.unit_types[kArmedShip].can_target = 2;
    w.unit_types[kTransport].flags = udta::kFlagSea | udta::kFlagTransport;
    w.unit_types[kSubmarine].flags = udta::kFlagSea | udta::kFlagSeaAttacker | udta::kFlagCanAttack;
    w.unit_types[kSubmarine].can_target = 1 | 2;
    w.unit_types[kArmedFlyer].flags = udta::kFlagAir | udta::kFlagCanAttack;
    w.unit_types[kArmedFlyer].can_target = 1 | 4;
    return w;
}

// Takes a tile, not a block number: on a 32-wide map tile (8, 0) gives block 0 × 4 + 1 = 1, and
// tile (0, 8) gives block 4. The reference points into the grid of the world passed in, so that
// world must outlive it.
const ThreatBlock& block_at(const World& w, std::int32_t x, std::int32_t y) {
    const auto per_row = static_cast<std::size_t>(w.sector_map.blocks_per_row);
    return w.sector_map
        .grid[static_cast<std::size_t>(y / 8) * per_row + static_cast<std::size_t>(x / 8)];
}

// Runs the periodic pass now.
void pass(World& w) {
    // A countdown of 1 falls due in the very next run, so a test needs no idle ticks first. That
    // one run is a whole tick: scripts, grid, waves, boxes and unit pass all take their turn.
    w.sector_map.countdown = 1;
    run(w);
}

// ---- Threat grid set-up

TEST(ThreatGrid, BlocksAndTheirTerrain) {
    const auto blocks = [](std::uint16_t width, std::uint16_t height) {
        std::vector<ThreatBlock> grid;
        // The row width rounds down, so a 7-wide map has 0 blocks per row and the range asked for
        // is empty.
        const std::uint64_t per_row = width / 8u;
        threat_grid(terrain::Terrain::blank(width, height), per_row, 0, per_row * per_row, grid);
        return grid.size();
    };
    EXPECT_EQ(blocks(64, 64), 64u);
    EXPECT_EQ(blocks(96, 96), 144u);
    EXPECT_EQ(blocks(7, 40), 0u) << "a map narrower than a block";

    terrain::Terrain t = terrain::Terrain::blank(24, 16);
    for (std::int32_t y = 0; y < 16; ++y) {
        for (std::int32_t x = 0; x < 24; ++x) {
            std::uint16_t f = 0;
            if (x < 8) f = terrain::kLand;
            if (x >= 8 && x < 16) f = y < 4 ? terrain::kLand : terrain::kWater;  // half and half
            if (x >= 16) f = terrain::kWater | (x == 16 ? terrain::kLand : 0);   // both count
            t.flags[t.index(x, y)] = f;
        }
    }
    std::vector<ThreatBlock> grid;
    // The map holds two rows of three blocks, but nine are asked for. The third row has no tiles
    // on the map and still gets its entries, so the grid keeps the length the caller asked for.
    threat_grid(t, 3, 0, 9, grid);
    ASSERT_EQ(grid.size(), 9u);
    EXPECT_EQ(grid[0].terrain, SectorTerrain::Land);
    EXPECT_EQ(grid[1].terrain, SectorTerrain::Neither);
    // Block 2 has 64 water tiles, and the 8 of column 16 count as land too: 64 against 8 is sea.
    // Block 1 above splits 32 to 32, which is neither.
    EXPECT_EQ(grid[2].terrain, SectorTerrain::Sea);
    EXPECT_EQ(grid[3].terrain, SectorTerrain::Land);
    EXPECT_EQ(grid[4].terrain, SectorTerrain::Sea);
    EXPECT_EQ(grid[6].terrain, SectorTerrain::Neither) << "a block below the map";
    // A fresh block is land with no sums and no holder, so later tests can compare an untouched
    // land block with a default one.
    EXPECT_EQ(grid[3], ThreatBlock{});
}

// A script table in which types 0 and 1 strike every 10 ticks and type 5 every 5.
std::shared_ptr<const script::UnitScripts> striking_scripts() {
    testkit::ScriptBytes b;
    const std::uint16_t ten = b.add_ops({1, 5, 0, 1, 3, 0, 1, 9});
    const std::uint16_t five = b.add_ops({1, 2, 0, 1, 1, 0});
    b.set_animation(0, 4, ten);
    b.set_animation(1, 4, ten);
    b.set_animation(5, 4, five);
    return std::make_shared<const script::UnitScripts>(*script::UnitScripts::parse(b.bytes()));
}

// The expected weights come from piercing damage plus half the basic damage, rounded down, scaled
// by the strike rate relative to type 1. Type 5 has 3 + 9 / 2 = 7 and strikes twice as often as
// type 1, so 14. Type 0 has 2 + 1 / 2 = 2 at the same rate as type 1, so 2.
TEST(ThreatGrid, StrengthWeights) {
    World w = ai_world();
    EXPECT_EQ(strength_weights(w), std::vector<std::uint16_t>(58, 0)) << "without scripts";
    w.scripts = striking_scripts();
    w.unit_types[5].basic_damage = 9;
    w.unit_types[5].piercing_damage = 3;
    w.unit_types[0].basic_damage = 1;
    w.unit_types[0].piercing_damage = 2;
    const std::vector<std::uint16_t> weights = strength_weights(w);
    ASSERT_EQ(weights.size(), 58u);
    EXPECT_EQ(weights[5], 14) << "rate 20 × (3 + 4) / rate 10";
    EXPECT_EQ(weights[0], 2);
    EXPECT_EQ(weights[2], 0) << "a type that never strikes";
}

// ---- The periodic pass

TEST(ThreatGrid, SumsAndDominance) {
    // No scripts are loaded, so all strength weights are 0 and the sums come from the fixed values
    // of workers, buildings and unknown types alone.
    World w = ai_world();
    add_unit(w, kFarm, 0, 0, 0);  // a 2 × 2 building: -1 per tile
    add_unit(w, kWorker, 0, 3, 3);
    add_unit(w, kFarm, 3, 8, 0);  // equal strength: the lower slot holds the block
    add_unit(w, kFarm, 2, 12, 4);
    add_unit(w, kFootman, 4, 16, 0);  // no weights without scripts: counts 0
    add_unit(w, 120, 5, 24, 0);       // a type past the table: -1, like a building
    add_unit(w, kFarm, world::kNeutralSlot, 24, 4);
    unit_of(w, add_unit(w, kWorker, 6, 0, 8)).dying = true;
    w.ground_occupants[w.terrain.index(1, 9)] = 99999;  // an id without a unit
    pass(w);

    const ThreatBlock& b0 = block_at(w, 0, 0);
    // The farm covers four tiles at -1 each and the worker adds -2, which makes -6. Neither
    // depends on the terrain it could strike, so the land and the sea sum get the same value.
    EXPECT_EQ(b0.land[0], -6);
    EXPECT_EQ(b0.sea[0], -6);
    EXPECT_EQ(b0.dominant, 0);
    // Both farms in this block sum to -4. Slot 3's was placed first, so the result shows that the
    // slot number breaks the tie, not the order of placing.
    EXPECT_EQ(block_at(w, 8, 0).dominant, 2);
    EXPECT_EQ(block_at(w, 16, 0).dominant, std::nullopt) << "0 is no strength";
    EXPECT_EQ(block_at(w, 24, 0).land[5], -1);
    // The neutral farm stands in the same block as slot 5's unit and must leave its own sum at 0.
    EXPECT_EQ(block_at(w, 24, 0).land[15], 0);
    // A dying worker and an occupant id that finds no unit are the only entries in this block;
    // both are passed over and the block stays as new.
    EXPECT_EQ(block_at(w, 0, 8), ThreatBlock{});
}

TEST(ThreatGrid, ArmedUnitsByWeightAndHealthOnTheirTerrain) {
    World w = ai_world();
    w.scripts = striking_scripts();
    // Health is weighed against the 60 hit points of type 1. The footman at 30 points counts 7 ×
    // 30 / 60 = 3.5, rounded down to 3, next to the full 7 of the other.
    w.unit_types[1].hit_points = 60;
    w.unit_types[kFootman].basic_damage = 9;
    w.unit_types[kFootman].piercing_damage = 3;  // weight 10 × 7 / 10 = 7
    add_unit(w, kFootman, 1, 0, 0);
    unit_of(w, add_unit(w, kFootman, 1, 1, 0)).hit_points = 30;
    add_unit(w, kFarm, 2, 8, 0);  // a sea block: judged on the sea sums
    // One worker on each of the block's 64 tiles: 64 × -2 = -128.
    for (std::int32_t i = 0; i < 64; ++i) add_unit(w, kWorker, 3, 16 + i % 8, i / 8);
    // The terrain of a block is set before the pass and kept by it; the pass renews the sums and
    // the holder. That is why these two blocks can be changed by hand here.
    w.sector_map.grid[1].terrain = SectorTerrain::Sea;
    w.sector_map.grid[3].terrain = SectorTerrain::Neither;
    add_unit(w, kFarm, 4, 24, 0);
    pass(w);
    EXPECT_EQ(w.sector_map.grid[0].land[1], 7 + 3);
    EXPECT_EQ(w.sector_map.grid[0].sea[1], 0) << "a footman cannot hit ships";
    EXPECT_EQ(w.sector_map.grid[1].dominant, 2);
    EXPECT_EQ(w.sector_map.grid[2].land[3], -128) << "64 workers at -2";
    EXPECT_EQ(w.sector_map.grid[2].dominant, std::nullopt) << "below -99 counts for nobody";
    EXPECT_EQ(w.sector_map.grid[3].dominant, std::nullopt) << "neither land nor sea";
}

TEST(AttackPass, RunsOnTheFirstTickThenEvery50) {
    World w = ai_world();
    add_unit(w, kFootman, 1, 1, 1);  // a slot without units is passed over
    EXPECT_EQ(w.sector_map.countdown, 1u);
    // A pending land request serves as the marker of a pass: the pass clears it even when no wave
    // can start, and ordinary ticks leave it alone.
    w.ai_players[1].params[9] = 1;
    run(w);
    EXPECT_EQ(w.sector_map.countdown, 50u);
    EXPECT_EQ(w.ai_players[1].params[9], 0) << "served by the pass";
    w.ai_players[1].params[9] = 1;
    // 49 ticks bring the countdown from 50 to 1 with the request still waiting; the run after them
    // is the fiftieth and serves it.
    for (int t = 0; t < 49; ++t) run(w);
    EXPECT_EQ(w.sector_map.countdown, 1u);
    EXPECT_EQ(w.ai_players[1].params[9], 1);
    run(w);
    EXPECT_EQ(w.sector_map.countdown, 50u);
    EXPECT_EQ(w.ai_players[1].params[9], 0);
    w.sector_map.countdown = 0;  // a restored 0 runs the pass too
    run(w);
    EXPECT_EQ(w.sector_map.countdown, 50u);
}

// A person in slot 0 with a hall and a footman; slot 1 with `n` footmen and a land request.
World wave_world(std::uint8_t n, std::uint8_t size, std::uint8_t count) {
    // params[9] is the land request, params[13] the units per group and params[14] the number of
    // groups. The footmen stand side by side in row 1 from x = 1, so n must leave room on the
    // 32-wide map.
    World w = ai_world();
    add_unit(w, kHall, 0, 20, 20);
    add_unit(w, kFootman, 0, 24, 24);
    for (std::uint8_t i = 0; i < n; ++i) add_unit(w, kFootman, 1, 1 + i, 1);
    world::AiState& ai = w.ai_players[1];
    ai.params[9] = 1;
    ai.params[13] = size;
    ai.params[14] = count;
    return w;
}

// The pointers lead into the unit table, so they must be used before another unit is added.
std::vector<const world::Unit*> waves_of(const World& w, std::uint8_t slot) {
    std::vector<const world::Unit*> out;
    for (const world::Unit& u : w.units) {
        if (u.owner == slot && u.ai.ai_mode == UnitAiMode::Wave) out.push_back(&u);
    }
    return out;
}

TEST(AttackPass, WavesTakeUpToSizeUnitsPerGroup) {
    World w = wave_world(5, 4, 3);
    add_unit(w, kWorker, 1, 10, 1);                             // never in a wave
    unit_of(w, add_unit(w, kFootman, 1, 11, 1)).active = true;  // a map guard stays
    pass(w);
    // Groups are filled from the same five footmen: the first takes 4, the second the 1 left over,
    // and the third finds nobody and is not counted as launched. The three counters stand for
    // land, sea and air.
    EXPECT_EQ(w.sector_map.launched[1], (std::array<std::uint32_t, 3>{2, 0, 0}))
        << "4 units, then 1, then none";
    const auto sent = waves_of(w, 1);
    ASSERT_EQ(sent.size(), 5u);
    for (const world::Unit* u : sent) {
        EXPECT_EQ(u->unit_type, kFootman);
        // The goal is chosen once per request, not once per unit or group, so the second group
        // shares it.
        EXPECT_EQ(u->ai.ai_goal, sent.front()->ai.ai_goal) << "one target for the request";
    }
    EXPECT_EQ(w.ai_players[1].params[9], 0);

    // Twelve footmen are exactly three groups of four, so here the group count is the limit and
    // nobody is left over.
    World full = wave_world(12, 4, 3);
    pass(full);
    EXPECT_EQ(full.sector_map.launched[1][0], 3u);
    EXPECT_EQ(waves_of(full, 1).size(), 12u);
}

TEST(AttackPass, NoPersonNoWave) {
    World w = wave_world(5, 4, 3);
    // Slot 0 still has its hall and footman but is no longer a person, so there is nobody to send
    // a wave against. The requests must be cleared all the same, or they would stay pending for
    // later passes.
    w.players[0].owner_code = world::kComputer;
    w.ai_players[1].params[10] = 1;  // sea and air requests are consumed as well
    w.ai_players[1].params[11] = 1;
    pass(w);
    EXPECT_EQ(w.sector_map.launched[1], (std::array<std::uint32_t, 3>{}));
    EXPECT_TRUE(waves_of(w, 1).empty());
    EXPECT_EQ(w.ai_players[1].params[9], 0);
    EXPECT_EQ(w.ai_players[1].params[10], 0);
    EXPECT_EQ(w.ai_players[1].params[11], 0);

    World zero = wave_world(5, 0, 3);
    pass(zero);
    EXPECT_TRUE(waves_of(zero, 1).empty()) << "a group size of 0 sends nobody";
}

TEST(AttackPass, SeaAndAirWavesPickTheirTargets) {
    World w = ai_world(64);
    // Counted from the hall's own tile, the ships lie 30 and 20 tiles away and the mines 10 and 6.
    // Sea waves take the farthest and air waves the nearest, so a mix-up of the two rules would
    // show.
    w.unit_types[kHall].size_w = w.unit_types[kHall].size_h = 4;
    add_unit(w, kHall, 0, 40, 40);
    add_unit(w, kArmedShip, 0, 10, 50);
    add_unit(w, kArmedShip, 0, 60, 60);
    add_unit(w, testkit::kGoldMine, 0, 30, 30);
    add_unit(w, testkit::kGoldMine, 0, 44, 46);
    add_unit(w, kArmedShip, 1, 2, 2);
    add_unit(w, kArmedFlyer, 1, 4, 4);
    world::AiState& ai = w.ai_players[1];
    ai.params[10] = ai.params[11] = 1;
    // One group of one unit for each of the two requests.
    ai.params[15] = ai.params[16] = ai.params[17] = ai.params[18] = 1;
    pass(w);
    const auto sent = waves_of(w, 1);
    ASSERT_EQ(sent.size(), 2u);
    for (const world::Unit* u : sent) {
        if (u->unit_type == kArmedFlyer) {
            EXPECT_EQ(u->ai.ai_goal, (Point{44, 46})) << "the mine nearest the hall";
        } else {
            EXPECT_EQ(u->ai.ai_goal, (Point{10, 50})) << "the ship farthest from the hall";
        }
    }
    EXPECT_EQ(w.sector_map.launched[1], (std::array<std::uint32_t, 3>{0, 1, 1}));

    add_unit(w, testkit::kPlatform, 0, 50, 10);
    add_unit(w, kFootman, 1, 6, 6);
    // Units already in wave mode would hide the new result, so both are released first. The list
    // is built before the loop starts, so changing modes inside it does not disturb it.
    for (const world::Unit* u : waves_of(w, 1)) w.find_unit(u->id)->ai.ai_mode = UnitAiMode::None;
    // The earlier pass cleared the request, so it is set again, while the group size and count are
    // still in place. Only a sea wave is asked for, so the ship is the one unit expected in it.
    ai.params[10] = 1;
    pass(w);
    const world::Unit* ship = waves_of(w, 1).front();
    EXPECT_EQ(ship->ai.ai_goal, (Point{50, 10})) << "oil first";
}

// A box holds the least x and y, then the greatest x and y. Buildings widen it, then 5 is taken
// off the minima and 8 added to the maxima, kept on the map. Each coordinate that lowers a minimum
// is not tried as a maximum, so the order in which buildings are visited matters.
TEST(AttackPass, BaseBoxes) {
    World w = ai_world(64);
    add_unit(w, kHall, 1, 10, 12);
    add_unit(w, kHall, 2, 10, 12 + 20);
    add_unit(w, kFarm, 2, 20, 30);
    add_unit(w, kFarm, 2, 3, 40);
    add_unit(w, testkit::kPlatform, 2, 50, 50);  // oil buildings do not widen the base
    add_unit(w, kFarm, 3, 30, 30);               // no hall
    pass(w);
    using Box = std::array<std::int8_t, 4>;
    // The hall at (10, 12) lowers both minima, 10 - 5 = 5 and 12 - 5 = 7. The maxima stay at their
    // start of -1, and -1 + 8 = 7.
    EXPECT_EQ(w.sector_map.boxes[1], (Box{5, 7, 7, 7})) << "a lone hall leaves the maxima";
    // Newest first: (3, 40) lowers both minima; (20, 30) lowers y and raises the greatest x to 20;
    // the hall at (2, 32) lowers x and raises the greatest y to 32. From 2, 30, 20, 32 the margins
    // make -3, kept at 0, then 25, 28 and 40.
    EXPECT_EQ(w.sector_map.boxes[2], (Box{0, 25, 28, 40}))
        << "newest first: a lowered minimum is no maximum";
    EXPECT_EQ(w.sector_map.boxes[3], (Box{64, 64, -1, -1}));
    EXPECT_EQ(w.sector_map.boxes[4], (Box{64, 64, -1, -1}));
    EXPECT_EQ(w.sector_map.boxes[0], (Box{64, 64, -1, -1})) << "persons keep theirs";

    // The starting minimum is the map's side, and 128 becomes -128 in a signed byte, as slot 3's
    // box shows. No tile lies below that, so neither hall lowers it, and -128 - 5 wraps to 123.
    World wide = ai_world(128);
    add_unit(wide, kHall, 1, 100, 20);
    add_unit(wide, kHall, 2, 2, 2);
    add_unit(wide, kFarm, 3, 2, 2);
    pass(wide);
    EXPECT_EQ(wide.sector_map.boxes[1], (Box{123, 123, 127, 127}));
    EXPECT_EQ(wide.sector_map.boxes[2], (Box{123, 123, 127, 127}));
    EXPECT_EQ(wide.sector_map.boxes[3], (Box{-128, -128, -1, -1}));
}

TEST(AttackPass, CopiesStepAlike) {
    World w = ai_world(64);
    w.scripts = striking_scripts();
    // The script raises a land request with groups of 3, two of them, and then waits 60 ticks, so
    // requests come back during the 120 ticks of the test.
    std::vector<std::uint8_t> code;
    for (const auto& part : {testkit::ai_op::set(9, 1), testkit::ai_op::set(13, 3),
                             testkit::ai_op::set(14, 2), testkit::ai_op::wait(60)}) {
        code.insert(code.end(), part.begin(), part.end());
    }
    testkit::AiBytes bin;
    bin.entry(0, 0, 0, code);
    for (std::uint8_t p = 0; p < 8; ++p) {
        add_unit(w, kHall, p, 8 * p, 50);
        for (std::int32_t i = 0; i < 6; ++i) add_unit(w, kFootman, p, 8 * p + i % 4, 10 + i);
    }
    ai_start::start_computer_players(w, bin.tables());
    // The copy is taken after the start, so both worlds begin with the same script positions and
    // the same Rng state.
    World copy = w;
    for (int t = 0; t < 120; ++t) {
        run(w);
        run(copy);
    }
    EXPECT_TRUE(w == copy);
    // Equal next outputs show that both worlds drew equally often. The draw moves both generators
    // on, so it comes after the comparison of the worlds.
    EXPECT_EQ(w.rng.next(), copy.rng.next());
    // Guards against an empty success: without any launched wave the two worlds could agree while
    // the wave code stood idle.
    EXPECT_GT(w.sector_map.launched[1][0], 0u);
}

// ---- Target choice

TEST(WaveTarget, TheFarthestHeldLandBlockFromTheHall) {
    World w = ai_world(64);
    w.unit_types[kHall].size_w = w.unit_types[kHall].size_h = 4;
    add_unit(w, kHall, 0, 40, 8);
    pass(w);
    // Tile (40, 8) lies in block column 5, row 1: 1 × 8 + 5 = 13.
    ASSERT_EQ(w.sector_map.grid[13].dominant, 0);
    // Block 13 is chosen and its centre is (44, 12). The answer is not that centre but the tile of
    // the unit nearest to it, here the hall itself.
    EXPECT_EQ(pick_wave_target(w, 0), (Point{40, 8}));
    w.sector_map.grid[13].terrain = SectorTerrain::Neither;
    EXPECT_EQ(pick_wave_target(w, 0), (Point{40, 8})) << "the centre of the hall's block";
    EXPECT_EQ(pick_wave_target(w, 3), std::nullopt) << "a player without units";
}

TEST(WaveTarget, ABlockAtDistanceZeroIsNeverChosen) {
    World w = ai_world(64);
    add_unit(w, kHall, 0, 12, 44);        // on the swapped centre of block 13
    add_unit(w, kFarm, 0, 40, 8);         // in block 13
    add_unit(w, kArmedFlyer, 0, 13, 43);  // an armed flyer is no mark
    // No pass runs here; the holders are written by hand so that just the blocks under test belong
    // to the player.
    for (ThreatBlock& b : w.sector_map.grid) b.dominant.reset();
    w.sector_map.grid[13].dominant = 0;
    // Block 13 measures as 0 and a block must be farther than 0, so the centre of the hall's own
    // block, (12, 44), is used and the hall is nearest. Had block 13 been taken, its centre (44,
    // 12) would have led to the farm.
    EXPECT_EQ(pick_wave_target(w, 0), (Point{12, 44}));
    w.sector_map.grid[14].dominant = 0;  // distance 7: taken
    // Block 14 is column 6, row 1. Its distance is measured to the swapped centre (12, 52), but
    // the mark is sought around the true centre (52, 12), where the farm is nearest.
    EXPECT_EQ(pick_wave_target(w, 0), (Point{40, 8})) << "the farm nearest block 14's centre";
}

TEST(NearestEnemy, WhatTheTypeCanAttack) {
    World w = ai_world();
    const std::uint32_t ship = add_unit(w, kArmedShip, 1, 0, 0);
    add_unit(w, kFootman, 0, 2, 2);  // nearer, but on land
    const std::uint32_t transport = add_unit(w, kTransport, 0, 10, 10);
    const std::size_t s = *w.unit_index(ship);
    EXPECT_EQ(nearest_enemy(w, s), transport) << "in the sea layer";
    // The shore bit is added to the tile's other flags; it moves the transport to the rule that
    // lets land or sea masks hit it.
    w.terrain.flags[w.terrain.index(10, 10)] |= terrain::kShore;
    EXPECT_EQ(nearest_enemy(w, s), transport) << "at the coast";

    const std::uint32_t archer = add_unit(w, kFootman, 1, 16, 16);
    const std::size_t a = *w.unit_index(archer);
    // The transport is 6 tiles away and the footman of slot 0 is 14, so reach decides the answer:
    // once the shore bit is gone, the farther footman is all that is left.
    EXPECT_EQ(nearest_enemy(w, a), transport) << "a transport at the coast is in reach from land";
    w.terrain.flags[w.terrain.index(10, 10)] = terrain::kWater;
    const auto far_footman = nearest_enemy(w, a);
    ASSERT_TRUE(far_footman.has_value());
    EXPECT_EQ(w.find_unit(*far_footman)->unit_type, kFootman) << "a transport at sea is not";

    const std::uint32_t sub = add_unit(w, kSubmarine, 2, 3, 3);
    add_unit(w, kArmedFlyer, 0, 4, 4);         // the mask has no air
    const std::size_t b = *w.unit_index(sub);  // indexes move as units are added
    EXPECT_EQ(nearest_enemy(w, b), ship) << "land units are ignored";
    // A sea attacker's check against ships does not read the mask, so the ship stays a candidate
    // at distance 3. The flyer now counts as well and wins at distance 1.
    w.unit_types[kSubmarine].can_target = 4;
    EXPECT_EQ(w.find_unit(*nearest_enemy(w, b))->unit_type, kArmedFlyer);

    // Allies are a bit per slot: 0b11 rules out slots 0 and 1, which own all the other units. 0b01
    // below frees slot 1 again, and its ship is the nearest it can attack.
    w.players[2].allies = 0b11;
    w.unit_types[kSubmarine].can_target = 2;
    EXPECT_EQ(nearest_enemy(w, b), std::nullopt) << "allies are no enemies";
    w.owner_lists.rings[3].push_front(999);  // a key without a unit
    w.players[2].allies = 0b01;
    EXPECT_EQ(nearest_enemy(w, b), ship);
}

TEST(NearestHall, OnFootOnlyInTheSameArea) {
    World w = ai_world();
    const std::uint32_t worker = add_unit(w, kWorker, 1, 2, 2);
    const std::uint32_t flyer = add_unit(w, kArmedFlyer, 1, 2, 3);
    add_unit(w, kHall, 1, 20, 20);
    w.terrain.areas[w.terrain.index(2, 2)] = 7;  // an island
    w.terrain.areas[w.terrain.index(2, 3)] = 7;
    // The worker and the hall are both on the map but in different areas, so the walker finds
    // none. The flyer beside it, on the same island, skips the area check.
    EXPECT_EQ(nearest_hall(w, 1, *w.unit_index(worker)), std::nullopt);
    const auto hall = nearest_hall(w, 1, *w.unit_index(flyer));
    ASSERT_TRUE(hall.has_value());
    EXPECT_EQ(w.units[*hall].tile, (Point{20, 20}));
    const std::uint32_t near = add_unit(w, kHall, 1, 5, 5);
    w.terrain.areas[w.terrain.index(5, 5)] = 7;
    EXPECT_EQ(w.units[*nearest_hall(w, 1, *w.unit_index(worker))].id, near);
    EXPECT_EQ(nearest_hall(w, 2, *w.unit_index(worker)), std::nullopt);
}

// The hall search reads each unit's type beside its key in the unit table; it must answer as a
// walk over the owner list reading every unit would, through halls of several owners, halls
// upgraded and turned to rubble, keys taken over by new units, and ties at one distance.
TEST(NearestHall, AnswersAsAWalkOverTheOwnerListReadingEachUnit) {
    constexpr std::uint8_t kKeep = 76;  // the hall's upgrade
    World w = ai_world();
    w.unit_types[kKeep] = w.unit_types[kHall];
    // The reference answer, slow and plain: every key is resolved to its first unit and that
    // unit's own type is read. It leaves out the area rule, which holds because no tile's area is
    // changed in this world.
    const auto walk = [&](std::uint8_t player, std::size_t from) {
        const world::Unit& u = w.units[from];
        std::optional<std::size_t> best;
        std::uint32_t best_d = 0;
        const auto runs = w.owner_lists.slices(player);
        for (const auto run : {runs.first, runs.second}) {
            for (const std::uint16_t key : run) {
                const std::optional<std::size_t> i = w.units.first_of(key);
                if (!i || !(w.unit_type(w.units[*i].unit_type).flags & udta::kFlagHall)) continue;
                const world::Unit& h = w.units[*i];
                const std::uint32_t d =
                    u.is_building ? u.distance_to(h.tile.x, h.tile.y)
                                  : static_cast<std::uint32_t>(world::chebyshev(h.tile, u.tile));
                if (!best || d < best_d) {
                    best = *i;
                    best_d = d;
                }
            }
        }
        return best;
    };
    const std::uint32_t footman = add_unit(w, kFootman, 1, 10, 10);
    const std::uint32_t farm = add_unit(w, kFarm, 2, 14, 3);
    std::vector<std::uint32_t> halls;
    int found = 0;
    const auto check = [&](const char* when) {
        // The footman and the farm ask in turn because a building measures from its footprint and
        // a mobile unit from tile to tile. Player 0 has no hall at any stage, so the empty answer
        // is compared too.
        for (const std::uint32_t asker : {footman, farm}) {
            for (std::uint8_t p = 0; p < 4; ++p) {
                const std::size_t from = *w.unit_index(asker);
                const std::optional<std::size_t> got = nearest_hall(w, p, from);
                EXPECT_EQ(got, walk(p, from)) << when << ", player " << int(p);
                found += got.has_value();
            }
        }
    };
    const auto hall = [&](std::uint8_t owner, std::int32_t x, std::int32_t y) {
        halls.push_back(add_unit(w, kHall, owner, x, y));
    };

    check("without halls");
    hall(1, 20, 20);
    hall(1, 2, 25);
    hall(2, 25, 2);
    hall(3, 20, 10);  // the two of player 3 lie 10 tiles from the footman
    hall(3, 10, 20);
    check("halls of three owners");
    const auto tied = nearest_hall(w, 3, *w.unit_index(footman));
    ASSERT_TRUE(tied.has_value());
    const auto runs = w.owner_lists.slices(3);
    // The ring may come as two runs and the first can be empty, in which case the list starts with
    // the second.
    const std::uint16_t first_key = runs.first.empty() ? runs.second.front() : runs.first.front();
    EXPECT_EQ(w.units[*tied].key, first_key) << "a tie goes to the owner list's first";

    // The type is also kept beside the key, so it is changed through the table; writing the unit's
    // field alone would leave the hall search with the old type.
    w.units.set_type(unit_of(w, halls[0]), kKeep);
    check("a hall upgraded");
    w.units.set_type(unit_of(w, halls[1]), kFarm);
    check("a hall turned into a farm");
    unit_of(w, halls[2]).dying = true;
    corpses::begin_corpse(w, *w.unit_index(halls[2]));
    check("a hall turned to rubble");
    EXPECT_EQ(nearest_hall(w, 2, *w.unit_index(farm)), std::nullopt);

    for (const std::uint32_t id : {halls[0], halls[3]}) {
        world::Unit& u = unit_of(w, id);
        // The list entry goes first, while the unit still holds its key and owner; the marked
        // units are then dropped together.
        w.owner_lists.remove(u.key, u.owner);
        u.anim_stage = world::Unit::kRemoved;
    }
    w.remove_marked_units();
    check("halls removed");
    add_unit(w, kFootman, 3, 5, 5);  // on the key the removed hall of player 3 held
    // A dying hall gives up its key; the unit taking it goes before it in the table.
    const std::uint16_t given_up = unit_of(w, halls[4]).key;
    unit_of(w, halls[4]).dying = true;
    w.owner_lists.remove(given_up, 3);
    add_unit(w, kFootman, 3, 6, 6);
    // Confirms the case is really set up: the dying hall and the new footman share one key, and
    // the lookup must answer with the footman, which is no hall.
    ASSERT_EQ(w.units.upper_bound(given_up) - w.units.lower_bound(given_up), 2u);
    hall(2, 30, 30);
    hall(1, 11, 11);
    check("keys taken over");
    const world::World copy = w;
    w = copy;
    check("a copy");
    std::vector<world::Unit> stored(w.units.begin(), w.units.end());
    // Taking the units out and putting them back has to restore the types kept beside the keys, or
    // the search would visit the wrong units.
    w.units.assign(std::move(stored), w.units.unit_keys());
    check("put back");
    // Without this count all comparisons could pass by agreeing on no hall at all.
    EXPECT_GT(found, 10) << "most answers find a hall";
}

TEST(SetGoal, ModesGoalsAndReachability) {
    World w = ai_world();
    // The whole map becomes land of one kind, so that later goals are blocked by units or split by
    // areas, not by the terrain the world came with.
    for (std::uint16_t& f : w.terrain.flags) f = terrain::kLand;
    const std::uint32_t id = add_unit(w, kFootman, 1, 4, 4);
    // Indexes move as units are added.
    const auto at = [&](std::uint32_t unit) { return *w.unit_index(unit); };
    EXPECT_TRUE(acquire_target(w, at(id), UnitAiMode::Roam, std::nullopt));
    EXPECT_EQ(w.units[at(id)].ai.ai_goal, (Point{4, 4}));
    EXPECT_EQ(w.units[at(id)].ai.ai_mode, UnitAiMode::Roam);

    add_unit(w, kFootman, 2, 10, 10);  // stands on the goal
    EXPECT_TRUE(acquire_target(w, at(id), UnitAiMode::Wave, Point{10, 10}));
    EXPECT_EQ(w.units[at(id)].ai.ai_goal, (Point{9, 10})) << "the first free tile around it";

    w.terrain.areas[w.terrain.index(20, 20)] = 5;  // an island
    EXPECT_FALSE(acquire_target(w, at(id), UnitAiMode::Wave, Point{20, 20}));
    EXPECT_EQ(w.units[at(id)].ai.ai_goal, (Point{20, 20}));
    // Mode and goal are stored even though the answer is false: the unit keeps its order while it
    // waits, and the goal's area is noted for the transport.
    EXPECT_EQ(w.units[at(id)].ai.needs_transport, 1);
    EXPECT_EQ(w.units[at(id)].ai.ai_goal_area, 5);

    const std::uint32_t ship = add_unit(w, kArmedShip, 1, 0, 20);
    w.units[at(ship)].ai.ai_mode = UnitAiMode::SeaPatrol;
    w.units[at(ship)].ai.ai_goal = Point{0, 21};
    // The ship's tile gets an area of its own, so the inland goal cannot share it. A ship then
    // returns before anything is written, unlike the footman above.
    w.terrain.areas[w.terrain.index(0, 20)] = 1;
    w.terrain.flags[w.terrain.index(6, 6)] = terrain::kLand;
    EXPECT_FALSE(acquire_target(w, at(ship), UnitAiMode::Wave, Point{6, 6})) << "inland";
    EXPECT_EQ(w.units[at(ship)].ai.ai_mode, UnitAiMode::SeaPatrol);
    EXPECT_EQ(w.units[at(ship)].ai.ai_goal, (Point{0, 21}));

    const std::uint32_t flyer = add_unit(w, kArmedFlyer, 1, 1, 1);
    // The goal is the tile where the footman stands, yet it is kept as given: flyers skip both the
    // search for a free tile and the area check.
    EXPECT_TRUE(acquire_target(w, *w.unit_index(flyer), UnitAiMode::Roam, Point{10, 10}));
    EXPECT_EQ(w.find_unit(flyer)->ai.ai_goal, (Point{10, 10}));

    const std::uint32_t farm = add_unit(w, kFarm, 1, 26, 26);
    EXPECT_FALSE(acquire_target(w, *w.unit_index(farm), UnitAiMode::Guard, std::nullopt));
    // The farm is not mobile, so it is turned away before its AI fields are touched; the carrying
    // footman below is refused by the same test.
    EXPECT_EQ(w.find_unit(farm)->ai, world::UnitAi{});
    w.units[at(id)].carrying = true;
    const world::UnitAi before = w.units[at(id)].ai;
    EXPECT_FALSE(acquire_target(w, at(id), UnitAiMode::Guard, std::nullopt));
    EXPECT_EQ(w.units[at(id)].ai, before);
}

TEST(StrikeBack, OnlyUnitsThatMove) {
    World w = ai_world();
    const std::uint32_t attacker = add_unit(w, kFootman, 0, 1, 1);
    const std::uint32_t footman = add_unit(w, kFootman, 1, 2, 2);
    const std::uint32_t still = add_unit(w, testkit::kPeasantNoWalk, 1, 3, 3);
    const std::uint32_t farm = add_unit(w, kFarm, 1, 5, 5);
    for (const std::uint32_t id : {footman, still, farm})
        strike_back(w, *w.unit_index(id), attacker);
    EXPECT_EQ(w.find_unit(footman)->next_order,
              world::Order::of_unit(world::OrderKind::AttackUnit, attacker));
    EXPECT_FALSE(w.find_unit(still)->next_order.has_value());
    // The farm may hold some other next order, so just an attack order is ruled out.
    EXPECT_FALSE(w.find_unit(farm)->next_order &&
                 w.find_unit(farm)->next_order->is(world::OrderKind::AttackUnit));
}

TEST(AttackUtilities, JitterPointAndSlotUnits) {
    // The sum is x + r1 mod max(size / 2, 1) - size / 4, kept within 0 and size - 1, and likewise
    // for y. For size 64: 10 + 31 - 16 = 25, and 60 + 31 - 16 = 75 is cut to 63. The floor of 1
    // keeps a one-tile map from taking a remainder by 0.
    const struct {
        std::int32_t x, y, size;
        std::uint32_t r1, r2;
        Point want;
    } cases[] = {
        {10, 10, 64, 0, 0, {0, 0}},                                     // 10 - 16 clamped
        {10, 10, 64, 31, 20, {25, 14}}, {10, 10, 64, 32, 63, {0, 25}},  // mod 32
        {60, 2, 64, 31, 7, {63, 0}},    {5, 5, 1, 12345, 777, {0, 0}},  // a one-tile map
        {0, 0, 3, 9, 9, {0, 0}},                                        // spread max(1, 1), back 0
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jitter_point(c.x, c.y, c.size, c.r1, c.r2), c.want) << c.r1 << " " << c.r2;
    }
    const std::array<std::optional<std::uint32_t>, 6> slots{std::nullopt, std::nullopt, 7u,
                                                            std::nullopt, std::nullopt, 9u};
    EXPECT_EQ(slot_units(slots), (std::vector<std::uint32_t>{7, 9}));
    EXPECT_TRUE(slot_units({}).empty());
}

}  // namespace
}  // namespace kh::attack_ai

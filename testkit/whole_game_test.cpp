/*
 * Tests the synthetic game data, the command generator and whole games built from them. The data
 * tests compare what is read back with what was generated and check that the maps hold what the
 * computer players need. The game tests step a world with generated commands and look for broken
 * invariants, and the determinism tests play the same game in two or more ways and compare state
 * hashes at fixed intervals. Commands are drawn from a world before it is stepped, and where
 * several worlds run side by side, one of them supplies the commands for all.
 */
#include "testkit/whole_game.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "base/fnv.h"
#include "formats/install.h"
#include "replay/replay.h"
#include "sim/ai/worker_ai.h"
#include "sim/build.h"
#include "sim/save/state_hash.h"
#include "sim/setup.h"
#include "sim/step.h"
#include "sim/terrain.h"
#include "sim/world/world.h"
#include "testkit/game_data.h"
#include "testkit/golden_game.h"
#include "testkit/mpq_builder.h"
#include "testkit/table_bytes.h"
#include "testkit/temp_dir.h"

namespace kh::testkit {
namespace {

using world::World;

// What the game data read, as a plain vector to compare.
std::vector<std::uint8_t> read_bytes(install::GameData& data, std::string_view name) {
    const auto bytes = data.read(name);
    // A failed read is recorded and an empty vector returned, so the calling test goes on to its
    // remaining comparisons.
    EXPECT_TRUE(bytes.has_value()) << name;
    return bytes ? std::vector<std::uint8_t>(bytes->begin(), bytes->end())
                 : std::vector<std::uint8_t>{};
}

// ---- The data set

TEST(SyntheticData, ReadsBackThroughTheGameDataAndStormLib) {
    TempDir folder;
    write_game_folder(folder.path());
    auto data = install::GameData::open(std::make_unique<install::FolderSource>(folder.path()));
    ASSERT_TRUE(data.has_value()) << install::message(data.error());

    // StormLib reads the tables from the archive as our reader does.
    const StormArchive storm(folder / "War2Dat.mpq");
    // Two independent readers have to agree on the bytes of the same archive. The comparisons
    // after the loop then hold the unit data and the script against the generated originals, which
    // would catch an error that both readers share.
    for (const std::string_view name : {kUnitDataName, kUpgradesName, kScriptName, kAiName}) {
        EXPECT_EQ(read_bytes(*data, name), storm.read(name)) << name;
    }
    EXPECT_EQ(read_bytes(*data, kUnitDataName), unit_data_bytes(game_unit_types()));
    EXPECT_EQ(read_bytes(*data, kScriptName), game_script());

    auto files = read_game_files(*data, kSmallMapName);
    ASSERT_TRUE(files.has_value()) << files.error();
    EXPECT_EQ(files->unit_types, game_unit_types());
    EXPECT_EQ(files->upgrades, game_upgrades());
    EXPECT_EQ(files->tileset.groups.size(), 5u);
    ASSERT_TRUE(files->tileset.tree.has_value());
    EXPECT_EQ(files->tileset.tree->rows, 2);
}

TEST(SyntheticData, EveryTypeHasItsAnimationsAndBothRacesAPlan) {
    const GameFiles& g = synthetic_game(64);
    const auto bytes = g.scripts->bytes();
    for (std::uint8_t t = 0; t < udta::kUnitTypeCount; ++t)
        for (std::uint8_t a = 0; a < 7; ++a)
            EXPECT_TRUE(script::animation_entry(bytes, t, a).has_value())
                << int{t} << " " << int{a};
    // Entries 0 and 1 are the two races' plans; each has to start inside the script's bytes.
    for (const std::uint32_t entry : {0u, 1u}) {
        const auto e = g.ai->entry(entry);
        ASSERT_TRUE(e.has_value());
        EXPECT_LT(e->position, g.ai->bytes().size());
    }
    // Collected in a lambda called on the spot, so that the set can be const. Only types below the
    // first building are looked at.
    const std::set<std::uint8_t> attackers = [&] {
        std::set<std::uint8_t> s;
        for (std::uint8_t t = 0; t < udta::kTypeFirstBuilding; ++t)
            if (g.unit_types[t].flags & udta::kFlagCanAttack) s.insert(t);
        return s;
    }();
    EXPECT_GT(attackers.size(), 40u);
}

TEST(SyntheticData, MapsHoldEightStartsMinesForestsWaterAndOil) {
    for (const std::uint16_t side : {64, 128}) {
        const pud::Pud& map = synthetic_game(side).map;
        EXPECT_EQ(map.width, side);
        std::size_t starts = 0, mines = 0, oil = 0;
        for (const pud::PudUnit& u : map.units) {
            // Each comparison adds 0 or 1, so either race's start marker counts once.
            starts += u.unit_type == udta::kTypeHumanStart || u.unit_type == udta::kTypeOrcStart;
            mines += u.unit_type == udta::kTypeGoldMine;
            oil += u.unit_type == udta::kTypeOilPatch;
        }
        EXPECT_EQ(starts, 8u) << side;
        EXPECT_EQ(mines, 8u) << side;
        // The number of oil patches is the one count here that depends on the map's side.
        EXPECT_EQ(oil, side == 64 ? 2u : 8u) << side;
        const auto squares = *map.square_grid();
        EXPECT_GT(std::count(squares.begin(), squares.end(), 0x0081), 200) << side;  // forest
        EXPECT_GT(std::count(squares.begin(), squares.end(), 0x0040), 200) << side;  // water
    }
}

// The campaign missions read at their archive names: a person of the campaign's race in
// slot 0 and one computer player of the other race, each with its base, and on the missions
// whose objective counts the units rescued, a rescuable player in slot 2 with as many.
TEST(SyntheticData, TheCampaignMapsHoldAPersonAndOneComputerPlayer) {
    TempDir folder;
    write_game_folder(folder.path());
    auto data = install::GameData::open(std::make_unique<install::FolderSource>(folder.path()));
    ASSERT_TRUE(data.has_value()) << install::message(data.error());
    constexpr std::uint8_t kRescuable = 6;
    const struct {
        std::string_view name;
        std::uint8_t race;
        std::size_t rescuable;
    } maps[] = {{kHumanCampaignMapName, 0, 0},
                {kOrcCampaignMapName, 1, 0},
                {kHumanSecondMapName, 0, 1},
                {kExpansionHumanMapName, 0, 3}};
    // A campaign map added to kCampaignMapNames without a row in this table fails here.
    ASSERT_EQ(std::size(maps), kCampaignMapNames.size());
    for (const auto& m : maps) {
        auto files = read_game_files(*data, m.name);
        ASSERT_TRUE(files.has_value()) << m.name << ": " << files.error();
        const pud::Pud& map = files->map;
        // Owner value 5 is the person and 4 the computer player; slots without a player hold 3.
        EXPECT_EQ(map.owners()[0], 5) << m.name;
        EXPECT_EQ(map.owners()[1], 4) << m.name;
        EXPECT_EQ(map.owners()[2], m.rescuable > 0 ? kRescuable : 3) << m.name;
        // Counts slots 3 to 7, the end of the range being exclusive, and all five must be without
        // a player.
        EXPECT_EQ(std::count(map.owners().begin() + 3, map.owners().begin() + 8, 3), 5) << m.name;
        EXPECT_EQ(map.side()[0], m.race) << m.name;
        EXPECT_EQ(map.side()[1], 1 - m.race) << m.name;
        std::map<std::uint8_t, std::size_t> units;
        for (const pud::PudUnit& u : map.units)
            if (u.owner != 15) ++units[u.owner];
        // The size has to be checked before the lookups below, because operator[] adds an entry
        // for a slot that is missing.
        EXPECT_EQ(units.size(), m.rescuable > 0 ? 3u : 2u) << m.name;
        EXPECT_GT(units[0], 0u) << m.name;
        EXPECT_GT(units[1], 0u) << m.name;
        if (m.rescuable > 0) {
            EXPECT_EQ(units[2], m.rescuable) << m.name;
        }
    }
}

// Every computer player's plan holds a shipyard, which its workers site from their hall
// toward the oil: each base must find a site there, with the builder's goal tile next to
// open land so that the worker can walk up to it.
TEST(SyntheticData, EveryBaseFindsAShipyardSiteItsWorkerCanReach) {
    constexpr std::uint8_t kShipyard = 72;
    for (const std::uint16_t side : {64, 128}) {
        // With person off, slot 0 is a computer player too, so all eight slots are tested alike.
        const World w = start_game(synthetic_game(side), {.person = false});
        for (std::uint8_t slot = 0; slot < 8; ++slot) {
            const auto worker = std::ranges::find_if(w.units, [&](const world::Unit& u) {
                // Clearing the lowest bit lets two worker types that differ in that bit match one
                // constant.
                return u.owner == slot && (u.unit_type & ~1) == udta::kTypeHumanWorker;
            });
            ASSERT_NE(worker, w.units.end()) << side << " " << int{slot};
            const auto i = static_cast<std::size_t>(worker - w.units.begin());
            // Even slots look for a site for type 72, odd ones for 73.
            const auto yard = static_cast<std::uint8_t>(kShipyard + (slot & 1));
            const auto anchor = worker_ai::site_anchor(w, i, yard);
            // The anchor and then the site are asserted before they are dereferenced; a missing
            // one ends the test with the side and slot in its message.
            ASSERT_TRUE(anchor.has_value()) << side << " " << int{slot};
            const auto site = worker_ai::find_site(w, i, yard, *anchor, false);
            ASSERT_TRUE(site.has_value()) << side << " " << int{slot};
            const Point goal = build::goal_tile(w, i, yard, site->x, site->y);
            bool beside_land = false;
            // Looks at the goal tile and its eight neighbours. On_map is tested first, so the
            // flags are read for tiles on the map alone; one free tile is enough.
            for (std::int32_t dy = -1; dy <= 1; ++dy)
                for (std::int32_t dx = -1; dx <= 1; ++dx)
                    beside_land |=
                        w.terrain.on_map(goal.x + dx, goal.y + dy) &&
                        terrain::is_free_land(w.terrain.flags_at(goal.x + dx, goal.y + dy));
            EXPECT_TRUE(beside_land)
                << side << " " << int{slot} << ": site (" << site->x << ", " << site->y << ")";
        }
    }
}

// ---- The command generator

// A departure: Surrender, Leave or DropPlayer, also inside a queued command.
bool departs(const world::Command& c) {
    // The variant number of a queued command says nothing about its content, so the inner command
    // is judged instead.
    if (c.index() == world::kQueuedIndex)
        return departs(*std::get<world::commands::Queued>(c.v).inner);
    // The same three numbers that the generator reaches from kSurrender, and they move together
    // with the order of the command variants.
    return c.index() >= 30 && c.index() <= 32;
}

TEST(CommandGenerator, APersonThatStaysNeverLeavesWhileTheTestsPersonDoes) {
    // The world is never stepped, so both settings draw against the same units.
    const World w = start_game(synthetic_game(64), {});
    const auto departures = [&](CommandGenerator::Departures d) {
        CommandGenerator person(3, 0, d);
        std::size_t n = 0;
        // At 1.5 commands a cycle this makes about 30000 commands. One in 4000 departs, so some
        // seven are expected with Drawn, and the fixed seed makes the result the same on each run.
        for (int cycle = 0; cycle < 20000; ++cycle) {
            for (const world::Command& c : person.next(w)) n += departs(c);
        }
        return n;
    };
    EXPECT_GT(departures(CommandGenerator::Departures::Drawn), 0u);
    EXPECT_EQ(departures(CommandGenerator::Departures::Never), 0u);
}

// ---- Whole games

void expect_sound(const World& w) {
    const auto faults = world_faults(w);
    // A failed ASSERT returns from this helper and not from the test that called it. Callers that
    // loop have to ask HasFatalFailure themselves.
    ASSERT_TRUE(faults.empty()) << "tick " << w.tick << ": " << faults.front() << " ("
                                << faults.size() << " faults)";
}

TEST(WholeGame, StartsWithEveryPlayersBaseAndTheInvariantsHolding) {
    const World w = start_game(synthetic_game(64), {});
    std::array<int, 8> units{};
    // Owners of 8 and above would index past the eight counters.
    for (const world::Unit& u : w.units)
        if (u.owner < 8) ++units[u.owner];
    for (std::size_t s = 0; s < 8; ++s) EXPECT_EQ(units[s], 3) << s;  // a hall and two workers
    expect_sound(w);
}

// A worker inside a building names it in the order's second word; the first only says that
// it names one.
TEST(WholeGame, TheInvariantCheckFindsAWorkerInsideABuildingThatIsGone) {
    World w = start_game(synthetic_game(64), {});
    const auto own = [&](std::uint8_t t) {
        return std::ranges::find_if(
            w.units, [&](const world::Unit& u) { return u.owner == 0 && u.unit_type == t; });
    };
    // Found through the unit's type and owner; the result is dereferenced at once, so the test
    // relies on slot 0 starting with a town hall and a worker.
    const std::uint32_t hall = own(udta::kTypeTownHall)->id;
    world::Unit& worker = *own(udta::kTypeHumanWorker);
    // First the sound case: the hall exists, so no fault may be reported. Without it, a check that
    // complained about any worker inside a building would pass the test.
    worker.order = world::Order::of_optional_unit(world::OrderKind::InsideBuilding, hall);
    EXPECT_EQ(world_faults(w), std::vector<std::string>{});
    worker.order =
        world::Order::of_optional_unit(world::OrderKind::InsideBuilding, w.next_unit_id + 7);
    // Exactly one, since the changed order must not trip the other checks.
    EXPECT_EQ(world_faults(w).size(), 1u);
}

TEST(WholeGame, RunsWithGeneratedCommandsAndTheInvariantsHold) {
    World w = start_game(synthetic_game(64), {.seed = 7});
    CommandGenerator person(7, 0);
    for (int t = 0; t < 600; ++t) {
        w.step(person.next(w));
        expect_sound(w);
        // Stops at the first broken tick, which would otherwise be followed by a failure for each
        // later one.
        if (HasFatalFailure()) return;
    }
}

// Commands from a peer may name any point: far off the map, at the ends of the coordinates.
TEST(WholeGame, CommandsAtTheEndsOfTheCoordinatesAreSafe) {
    namespace c = world::commands;
    constexpr std::int32_t kLow = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kHigh = std::numeric_limits<std::int32_t>::max();
    for (const Point at : {Point{kLow, kLow}, Point{kHigh, kHigh}, Point{kLow, kHigh},
                           Point{kHigh, 3}, Point{-1, 70000}}) {
        // Each point gets a new world, so damage done by one cannot show up under another.
        World w = start_game(synthetic_game(64), {});
        std::vector<std::uint32_t> own;
        std::vector<std::uint16_t> keys;
        for (const world::Unit& u : w.units) {
            if (u.owner != 0) continue;
            own.push_back(u.id);
            keys.push_back(u.key);
        }
        // The last of slot 0's units is used as the worker and the first as the hall, so this
        // depends on the order of the unit list.
        const std::uint32_t worker = own.back();
        const std::uint32_t hall = own.front();
        // Select comes first because SmartOrder and OrderSelection carry no unit list and work on
        // the selection.
        const std::vector<world::Command> commands = {
            c::Select{0, keys},
            c::Move{0, own, at},
            c::Patrol{0, own, at},
            c::AttackMove{0, own, at},
            c::AttackGround{0, own, at},
            c::Attack{0, own, std::nullopt, at},
            c::Harvest{0, own, std::nullopt, at},
            c::Demolish{0, own, std::nullopt, at},
            c::Unload{0, own, std::nullopt, at},
            c::Build{0, worker, udta::kTypeFirstBuilding, at},
            c::Cast{0, worker, 3, std::nullopt, at},
            c::SetRallyPoint{0, hall, std::nullopt, at},
            c::SmartOrder{0, std::nullopt, at},
            c::OrderSelection{0, 8, std::nullopt, at},
        };
        // The commands go in one at a time, each followed by 40 steps without input in which its
        // order can be carried out. That makes 14 * 41 = 574 steps for a point, with the
        // invariants checked once at the end.
        for (const world::Command& command : commands) {
            w.step(std::span(&command, 1));
            for (int t = 0; t < 40; ++t) w.step({});
        }
        expect_sound(w);
    }
}

// ---- Determinism

// The golden game's length and hash interval, so that its sequence and these tests agree.
constexpr std::uint32_t kTicks = kGoldenTicks;
constexpr std::uint32_t kEvery = kGoldenEvery;

// A game of the person's generated commands on the small map: the commands of each cycle
// and the state hash every 100 ticks.
struct Played {
    // One entry per step, in order, with an empty list for a cycle without commands.
    std::vector<std::vector<world::Command>> commands;
    std::vector<std::uint64_t> hashes;
};

// Plays slot 0 from one seed for both world and generator. With check on, the invariants are
// tested after every step, and a failure returns the part played so far.
Played play(const GameOptions& options, bool check = false) {
    World w = start_game(synthetic_game(64), options);
    CommandGenerator person(options.seed, 0);
    Played out;
    while (w.tick < kTicks) {
        // The commands are drawn from the world as it stands before the step, then stored, and the
        // stored list is what the step gets.
        out.commands.push_back(person.next(w));
        w.step(out.commands.back());
        if (check) {
            expect_sound(w);
            if (::testing::Test::HasFatalFailure()) return out;
        }
        if (w.tick % kEvery == 0) out.hashes.push_back(save::state_hash(w));
    }
    return out;
}

TEST(Determinism, TheSameSeedGivesTheSameGameWithTheInvariantsHolding) {
    const Played first = play({.seed = 11}, true);
    // A failed check leaves a shortened game behind, so this has to come before the hashes are
    // counted or compared.
    ASSERT_FALSE(HasFatalFailure());
    // 3000 / 100 = 30 hashes; without the count, two empty sequences would compare as equal.
    ASSERT_EQ(first.hashes.size(), kTicks / kEvery);
    EXPECT_EQ(play({.seed = 11}).hashes, first.hashes);
    // Another seed has to give other hashes, which shows that they follow the game and are not
    // constant.
    EXPECT_NE(play({.seed = 12}).hashes, first.hashes);
}

TEST(Determinism, EveryViewerSeesTheSameGame) {
    const GameFiles& files = synthetic_game(64);
    std::vector<World> worlds;
    // Slot 0's own view, another player's and an observer's; apart from the viewer the three
    // worlds start alike.
    for (const std::uint8_t viewer : {0, 1, 8})
        worlds.push_back(start_game(files, {.seed = 5, .viewer = viewer}));
    CommandGenerator person(5, 0);
    while (worlds[0].tick < kTicks) {
        // Drawn once from the first world and given to all three, so a later difference cannot
        // come from the input. The hashes can agree only if the viewer leaves no trace in the
        // hashed state.
        const std::vector<world::Command> commands = person.next(worlds[0]);
        for (World& w : worlds) w.step(commands);
        if (worlds[0].tick % kEvery != 0) continue;
        const std::uint64_t h = save::state_hash(worlds[0]);
        ASSERT_EQ(save::state_hash(worlds[1]), h) << "viewer 1, tick " << worlds[0].tick;
        ASSERT_EQ(save::state_hash(worlds[2]), h) << "observer, tick " << worlds[0].tick;
    }
}

// A watched tick takes every step of every unit, where an unwatched one lets a unit that
// only counts down to its animation's next op skip the steps that would find so: both play
// the same game.
TEST(Determinism, AWatchedGameIsTheSameGame) {
    const GameFiles& files = synthetic_game(64);
    World watched = start_game(files, {.seed = 9});
    World unwatched = start_game(files, {.seed = 9});
    // Passing a trace is what makes a tick watched. The same object serves the whole game.
    step::Trace trace;
    CommandGenerator person(9, 0);
    while (unwatched.tick < kTicks) {
        // Both worlds get the commands drawn from the unwatched one. Two generators would start to
        // differ as soon as the worlds did and blur where the first difference arose.
        const std::vector<world::Command> commands = person.next(unwatched);
        unwatched.step(commands);
        step::run(watched, commands, &trace);
        if (unwatched.tick % kEvery != 0) continue;
        ASSERT_EQ(save::state_hash(watched), save::state_hash(unwatched))
            << "tick " << unwatched.tick;
    }
}

TEST(Determinism, ARecordedReplayPlaysBackToTheRecordedHashes) {
    const GameFiles& files = synthetic_game(64);
    const std::uint32_t seed = 21;
    World w = start_game(files, {.seed = seed});
    // Created before the first step, so that the rules and cheat flags stored are those the game
    // starts with. The hash of the map file ties the recording to its map.
    replay::Replay recording = replay::Replay::create(
        std::string(kSmallMapName), fnv::fnv1a64(files.map_file), seed,
        setup::GameSpec::custom_default(), std::nullopt, w.rules, w.cheat_flags, 0);
    CommandGenerator person(seed, 0);
    while (w.tick < kTicks) {
        const std::uint32_t cycle = w.tick;
        const std::vector<world::Command> commands = person.next(w);
        // Commands are filed under the tick before the step and hashes under the tick after it.
        // The playback below has to ask in the same order, or it would be off by one cycle.
        recording.record_commands(cycle, commands);
        w.step(commands);
        if (w.tick % kEvery == 0) recording.record_hash(w.tick, save::state_hash(w));
    }

    // The replay goes through its byte form, so the test covers writing and reading it as well as
    // playing it.
    const auto played = replay::Replay::from_bytes(replay::Replay::to_bytes(recording));
    ASSERT_TRUE(played.has_value()) << replay::message(played.error());
    ASSERT_TRUE(played->check_map(files.map_file).has_value());
    // The seed comes from the replay that was read back, so a seed lost on the way would show in
    // the hashes.
    World again = start_game(files, {.seed = played->seed});
    std::size_t checked = 0;
    while (again.tick < played->cycles) {
        again.step(played->commands_at(again.tick));
        // Ticks without a recorded hash are passed over.
        if (const auto want = played->hash_at(again.tick)) {
            ASSERT_EQ(save::state_hash(again), *want) << "tick " << again.tick;
            ++checked;
        }
    }
    // Guards against a replay that lost its hashes or ended early, which would otherwise pass with
    // nothing compared.
    EXPECT_EQ(checked, kTicks / kEvery);
}

// The golden game keeps its recorded hashes; when the rules change a game on purpose, the
// message gives the new sequence to record.
TEST(Determinism, TheGoldenGameKeepsItsRecordedHashes) {
    const std::vector<std::uint64_t> got = golden_game_hashes();
    std::string recorded;
    // Lays the values out three to a row, 16 hex digits each, so 30 hashes give ten rows that can
    // be pasted as they are.
    for (std::size_t i = 0; i < got.size(); ++i)
        recorded += fmt::format("{}0x{:016x},{}", i % 3 == 0 ? "    " : " ", got[i],
                                i % 3 == 2 ? "\n" : "");
    // Sequences of different length are unequal too, so a change of the golden game's length or
    // interval also needs a new recording.
    EXPECT_TRUE(std::ranges::equal(got, kGoldenGameHashes))
        << "the golden game now hashes as follows (testkit/golden_game.h):\n"
        << recorded;
}

}  // namespace
}  // namespace kh::testkit

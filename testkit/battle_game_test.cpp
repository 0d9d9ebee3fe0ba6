#include "testkit/battle_game.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>

#include "sim/orders.h"
#include "sim/save/state_hash.h"
#include "sim/step.h"
#include "sim/world/world.h"
#include "testkit/golden_game.h"

namespace kh::testkit {
namespace {

using world::World;

// The battle's first ticks, with the whole world's invariants checked every 100 ticks: the
// armies are placed, they meet and fight, and two runs give the recorded hashes.
TEST(BattleGame, TwoRunsFightAndGiveTheRecordedHashes) {
    World w = start_battle(synthetic_game(128), 1);
    const std::size_t placed = battle_units_of(w, 0) + battle_units_of(w, 1);
    EXPECT_GE(placed, 1500u);
    std::array<BattleCommander, 2> sides = {BattleCommander(0), BattleCommander(1)};
    std::vector<std::uint64_t> hashes;
    while (w.tick < kBattleTicks) {
        std::vector<world::Command> commands = sides[0].next(w);
        for (world::Command& c : sides[1].next(w)) commands.push_back(std::move(c));
        w.step(commands);
        if (w.tick % kBattleEvery != 0) continue;
        hashes.push_back(save::state_hash(w));
        const std::vector<std::string> faults = world_faults(w);
        ASSERT_TRUE(faults.empty()) << "tick " << w.tick << ": " << fmt::format("{}", faults[0]);
    }
    // Most of both armies fell.
    EXPECT_LT(battle_units_of(w, 0) + battle_units_of(w, 1), placed / 2);

    EXPECT_EQ(battle_game_hashes(), hashes);
    std::string printed;
    for (const std::uint64_t h : hashes) printed += fmt::format("0x{:016x}, ", h);
    EXPECT_TRUE(std::equal(hashes.begin(), hashes.end(), kBattleGameHashes.begin(),
                           kBattleGameHashes.end()))
        << "the battle changed; its hashes are now " << printed;
}

// A watched tick takes every step of every unit, where an unwatched one lets a unit that
// only counts down to its animation's next op (and its post's delay) skip the steps that
// would find so. Through the battle's charge and melee, where most units keep the post of
// their attack-move, both play the same battle.
TEST(BattleGame, AWatchedBattleIsTheSameBattle) {
    const GameFiles& files = synthetic_game(128);
    World watched = start_battle(files, 1);
    World unwatched = start_battle(files, 1);
    std::array<BattleCommander, 2> sides = {BattleCommander(0), BattleCommander(1)};
    step::Trace trace;
    std::size_t waiting_at_posts = 0;
    while (unwatched.tick < 400) {
        std::vector<world::Command> commands = sides[0].next(unwatched);
        for (world::Command& c : sides[1].next(unwatched)) commands.push_back(std::move(c));
        for (const world::Unit& u : unwatched.units)
            waiting_at_posts += u.resume && u.anim_wait > 1 && u.resume_countdown != 0;
        unwatched.step(commands);
        step::run(watched, commands, &trace);
        if (unwatched.tick % 50 != 0) continue;
        ASSERT_EQ(save::state_hash(watched), save::state_hash(unwatched))
            << "tick " << unwatched.tick;
    }
    // Units waited at their posts with the delay counting down.
    EXPECT_GT(waiting_at_posts, 1000u);
}

// The target search reads where units stand from an index of places the world keeps as
// units move, die, spawn and go, and the call for help reads the draw order's units from its
// index. Through a crowded battle with random commands besides (from every variant, valid or
// not), every tick: each entry's unit and place are what a lookup and the unit say, and
// the searches of a share of the units look at the same units in the same order as a scan
// of the units themselves.
TEST(BattleGame, TheIndexOfPlacesAgreesWithTheUnitsEveryTick) {
    World w = start_battle(synthetic_game(128), 3);
    std::array<BattleCommander, 2> sides = {BattleCommander(0), BattleCommander(1)};
    std::array<CommandGenerator, 2> random = {
        CommandGenerator(3, 0, CommandGenerator::Departures::Never),
        CommandGenerator(4, 1, CommandGenerator::Departures::Never)};
    std::size_t searches = 0;
    std::size_t met = 0;
    for (std::uint32_t t = 0; t < 400; ++t) {
        std::vector<world::Command> commands;
        for (std::size_t s = 0; s < 2; ++s) {
            for (world::Command& c : sides[s].next(w)) commands.push_back(std::move(c));
            if (t % 4 == s) {
                for (world::Command& c : random[s].next(w)) commands.push_back(std::move(c));
            }
        }
        w.step(commands);

        // The draw order's index names each entry's unit, as a lookup does.
        const std::span<const world::Unit* const> drawn = w.draw_units();
        ASSERT_EQ(drawn.size(), w.draw_order.size());
        for (std::size_t i = 0; i < drawn.size(); ++i)
            ASSERT_EQ(drawn[i], w.find_unit(w.draw_order[i]))
                << "tick " << w.tick << ", entry " << i;
        const World::TargetScan scan = w.target_scan();
        ASSERT_EQ(scan.places.size(), w.draw_order.size());
        for (std::size_t i = 0; i < scan.places.size(); ++i)
            ASSERT_EQ(scan.places[i], World::scan_place(scan.units[i]))
                << "tick " << w.tick << ", entry " << i;
        for (std::size_t i = t % 17; i < w.units.size(); i += 17) {
            for (const std::int32_t radius : {-1, 0, 1, 6, 12}) {
                const auto got = orders::target_candidates(w, w.units[i], radius);
                ASSERT_EQ(got, orders::scanned_target_candidates(w, w.units[i], radius))
                    << "tick " << w.tick << ", unit " << w.units[i].id << ", radius " << radius;
                ++searches;
                met += got.size();
            }
        }
    }
    // The searches found crowds, not empty rows.
    EXPECT_GT(searches, 10000u);
    EXPECT_GT(met, 5 * searches);
}

}  // namespace
}  // namespace kh::testkit

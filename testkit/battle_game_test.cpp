#include "testkit/battle_game.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>

#include "sim/save/state_hash.h"
#include "sim/world/world.h"
#include "testkit/battle_hashes.h"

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

}  // namespace
}  // namespace kh::testkit

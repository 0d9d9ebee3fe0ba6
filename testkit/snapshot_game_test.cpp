// Whole games saved and restored: a game played on the small map comes back sound, with
// the hash of the saved game, and plays on as the saved game does.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/cheats.h"
#include "sim/save/snapshot.h"
#include "sim/save/state_hash.h"
#include "sim/start.h"
#include "sim/world/world.h"
#include "testkit/whole_game.h"

namespace kh::testkit {
namespace {

using world::World;

constexpr std::uint32_t kPlayed = 1500;
constexpr std::uint32_t kAfter = 500;

TEST(SavedGame, ARestoredGamePlaysOnAsTheSavedOne) {
    const GameFiles& files = synthetic_game(64);
    const GameOptions options{.seed = 31};
    World w = start_game(files, options);
    CommandGenerator person(options.seed, 0);
    while (w.tick < kPlayed) w.step(person.next(w));
    ASSERT_GT(w.units.size(), 10u);

    // A game at its start of play with nothing selected and no cheat on: the restore's own
    // upkeep (which empties the selections and takes the fresh world's cheats) then changes
    // nothing hashed.
    start::begin_play(w);
    cheats::set_cheat_flags(w, 0);
    for (world::GroupBlock& g : w.groups) g.slots.fill(std::nullopt);
    for (auto& overflow : w.selection_overflow) overflow.clear();
    World restored = start_game(files, options);
    const auto result = save::restore_world(restored, save::save_world(w), w.rng.state());
    ASSERT_TRUE(result.has_value()) << save::message(result.error());
    EXPECT_EQ(world_faults(restored), std::vector<std::string>{});
    ASSERT_EQ(save::state_hash(restored), save::state_hash(w));

    while (w.tick < kAfter) {
        const std::vector<world::Command> commands = person.next(w);
        w.step(commands);
        restored.step(commands);
        ASSERT_EQ(save::state_hash(restored), save::state_hash(w)) << "tick " << w.tick;
    }
    EXPECT_EQ(world_faults(restored), std::vector<std::string>{});
}

TEST(SavedGame, ARefusedSnapshotLeavesTheGameAsItWas) {
    const GameFiles& files = synthetic_game(64);
    World w = start_game(files, {.seed = 4});
    CommandGenerator person(4, 0);
    while (w.tick < 100) w.step(person.next(w));
    save::Buffer bytes = save::save_world(w);
    bytes.pop_back();

    World target = start_game(files, {.seed = 4});
    const World before = target;
    ASSERT_FALSE(save::restore_world(target, bytes, 1).has_value());
    EXPECT_TRUE(target == before);

    // The large map is of another size.
    World large = start_game(synthetic_game(128), {.seed = 4});
    const auto other = save::restore_world(large, save::save_world(w), 1);
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error().kind, save::RestoreError::DifferentMap);
}

}  // namespace
}  // namespace kh::testkit

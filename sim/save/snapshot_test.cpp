// The world snapshot: save then restore gives the saved game back, the upkeep after a
// restore, the refusals with the world left as it was, and damaged bytes of every kind.
#include "sim/save/snapshot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "sim/cheats.h"
#include "sim/save/state_hash.h"
#include "sim/start.h"
#include "testkit/sim_world.h"

namespace kh::save {
namespace {

using world::World;

constexpr std::uint16_t kSide = 16;

// The default size is also that of game_world, so a restore of that game into fresh() passes the
// size check.
World fresh(std::uint16_t width = kSide, std::uint16_t height = kSide) {
    return testkit::sim_world(width, height, 5);
}

// A game under way on the small map: units of three players, a building, orders of every
// shape, missiles in flight, a rune, computer players with registers and counters,
// control groups, queues, order maps, notes, ruins, withdrawn vision and seen tiles.
World game_world(bool enhanced = true) {
    World w = fresh();
    // The flag and the table sizes change together, while no unit of the game has been added yet.
    // The missile count and key count are later checked against the stored limits.
    if (!enhanced) {
        w.rules.enhanced = false;
        w.set_table_sizes(false);
    }
    for (int i = 0; i < 6; ++i) {
        // Unit i stands at (2i, i) for owner i % 3, with the two kinds taking turns: unit 4 is a
        // footman of owner 1 at (8, 4).
        testkit::add_unit(w, i % 2 ? testkit::kWorker : testkit::kFootman,
                          static_cast<std::uint8_t>(i % 3), 2 * i, i);
    }
    // The id is kept because the rally point and the production queue below are filed under it.
    const std::uint32_t farm = testkit::add_unit(w, testkit::kFarm, 1, 10, 10);
    world::Unit& mover = w.units[2];
    mover.order = world::Order::of_kind(world::OrderKind::Move);
    mover.order.x = 7;
    mover.order.y = 3;
    mover.next_order = world::Order::of_kind(world::OrderKind::Patrol);
    w.units[3].hit_points = 11;
    w.units[3].fog_look = world::FogLook{4, 1, 2};
    w.missiles[3].state = world::MissileState::AtUnit;
    w.missiles[3].damage = 9;
    w.missiles[3].target = w.units[0].id;
    w.missiles[7].state = world::MissileState::AtPoint;
    w.missiles[7].motion = world::Orbiter{3, 5, w.units[1].id};
    // Active at (4, 5) with 30 left on its countdown. The source key is 0 because a snapshot does
    // not hold it.
    w.ground_markers[1] = {1, 4, 5, 30, 0};
    w.ai_players[1].params[34] = 255;
    // Both halves are non-zero, so losing or swapping one would show.
    w.ai_players[1].wanted = world::U128{5, 1u << 20};
    // Eleven different values, so two counters read in the wrong order would not compare equal.
    w.ai_totals[1] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    w.ai_counts[2] = {3, 2, 1};
    w.sector_map.launched[1] = {4, 5, 6};
    // Control groups hold unit ids, unlike the selection slots, which hold keys. That is why they
    // can outlive a restore while the slots are cleared.
    w.groups[0].control_groups[1] = {w.units[0].id, w.units[1].id};
    w.groups[2].control_groups[17] = {w.units[4].id};
    w.rules.extras.rally_points = true;
    w.rules.extras.production_queue = true;
    w.rally_points[farm] = world::RallyPoint{std::nullopt, 3, 3};
    w.production_queues[farm] = {world::QueuedJob{world::ProductionKind::Train, 2, 400, 0, 0}};
    w.order_queue[w.units[0].id] = {world::Order::of_kind(world::OrderKind::Stand)};
    w.order_memory[w.units[1].id] = {world::Order::of_kind(world::OrderKind::Attack),
                                     {2, 3},
                                     -4,
                                     std::array<std::uint32_t, 4>{1, 2, 3, 4}};
    w.interrupted_orders[w.units[5].id] = world::Order::of_kind(world::OrderKind::Follow);
    w.fog_marks[9] = world::FogMark{3, {2, 2}, 1};
    w.view.fog_mark_slots[4] = world::RememberedRuin{58, 1, {6, 6}, 2, 2, 58, {0, 1}};
    w.vision_bits = 0x04;
    // 0 marks a tile as seen here, as it does in the fog-mark test below.
    w.vision.explored[17] = 0;
    w.vision.unseen_by[17] = 0xfe;
    // The objective in force and the saved one are of different kinds, so a restore that mixed
    // them up would be noticed. The saved one is stored as a GenericRule with flag 1 and no goal.
    w.objective = victory::Objective{victory::Objective::Melee, 0, 0};
    w.saved_objective = victory::Objective{victory::Objective::Defeat, 0, 1};
    w.objective_area = 12;
    w.victory_countdown = 77;
    // Leaves a gap after the last id used, so the counter must really be restored and cannot just
    // be worked out from the units.
    w.next_unit_id += 3;
    w.players[0].gold = 1234;
    w.players[1].outcome = 1;
    w.world_switch_b = true;
    w.game_speed = 6;
    // A tick other than zero shows that play goes on from the saved tick after begin_play.
    w.tick = 250;
    w.terrain.wall_damage[5] = 2;
    w.terrain.graphics[6] = 0x1234;
    return w;
}

// What a restore of `saved` into a fresh world must give: the stored parts of `saved`,
// the unstored ones of the fresh world, then the upkeep.
World expected_after_restore(const World& saved, const World& before, std::uint32_t rng) {
    // Starts from the saved world and replaces what the bytes do not carry, so a new stored field
    // needs no change here, while a new unstored one does.
    World e = saved;
    e.rng = world::Rng(rng);
    // The mask is written out again instead of shared, so a change to the kept bits in the restore
    // makes these tests fail.
    e.cheat_flags = before.cheat_flags & 0xC0001;
    e.cheat_switches.fill(false);
    // The view belongs to the fresh world as a whole; its remembered ruins alone travel in the
    // snapshot.
    e.view = before.view;
    e.view.fog_mark_slots = saved.view.fog_mark_slots;
    e.game_events.clear();
    e.selection_overflow = before.selection_overflow;
    // These three are neither stored nor touched by a restore, so the fresh world's values are
    // expected.
    e.pause_allowance = before.pause_allowance;
    e.last_queued_unit = before.last_queued_unit;
    e.command_origin = before.command_origin;
    for (auto& g : e.groups) {
        g.slots.fill(std::nullopt);
        g.hidden.fill(false);
    }
    e.terrain.mark_all_changed();
    // The snapshot drops the source key, so it must come back as 0 whatever the saved game had.
    for (auto& m : e.ground_markers) m.source_key = 0;
    for (auto& u : e.units) u.frame = 0;
    // Repeats the end of upkeep in its order: start of play, the tick put back, then the tallies
    // under classic rules. It has to follow the edits above, as begin_play works on the finished
    // state.
    start::begin_play(e);
    e.tick = saved.tick;
    if (!e.rules.enhanced) clear_classic_tallies(e.players);
    return e;
}

void expect_restores(const World& saved, const char* name) {
    SCOPED_TRACE(name);
    const Buffer bytes = save_world(saved);
    // Built to the saved map's size, since any other would be refused as a different map.
    World w = fresh(saved.terrain.width, saved.terrain.height);
    // The restore overwrites w, and the expected result still needs the fresh world's view and
    // other unstored fields.
    const World before = w;
    ASSERT_TRUE(restore_world(w, bytes, 99).has_value());
    const World expected = expected_after_restore(saved, before, 99);
    // The worlds, their bytes and their hashes are all compared, so a difference that one of the
    // three passes over may still show in another.
    EXPECT_TRUE(w == expected);
    EXPECT_EQ(save_world(w), save_world(expected));
    EXPECT_EQ(state_hash(w), state_hash(expected));
    // The supplied generator state must still be there after begin_play has run.
    EXPECT_EQ(w.rng.state(), 99u);
    for (const auto& list : w.selection_overflow) EXPECT_TRUE(list.empty());
}

TEST(Snapshot, RestoreGivesTheSavedGameBack) {
    expect_restores(fresh(), "a fresh world");
    expect_restores(game_world(), "a game under way");
    expect_restores(game_world(false), "classic rules");
    // The selection limit is a stored rule and must come back as 20, while the slot, its hidden
    // mark and the overflow list set here must all be gone.
    World selecting = game_world();
    selecting.rules.extras.selection_limit = 20;
    selecting.groups[0].slots[0] = selecting.units[0].key;
    selecting.groups[0].hidden[0] = true;
    selecting.selection_overflow[0] = {selecting.units[1].id};
    expect_restores(selecting, "live selections");
    // A width of 3 gives 3 / 8 = 0 blocks per row, so the sector grid is empty and must pass the
    // check at that size.
    expect_restores(testkit::sim_world(3, 9, 8), "a map of no whole sector");
}

// A game at its start of play, saved and restored with its own generator state, hashes as
// it did: every hashed part survives a restore.
TEST(Snapshot, AGameJustBegunKeepsItsHash) {
    World w = game_world();
    // A restore runs begin_play itself, so the original has to run it too before its hash is
    // taken; otherwise the two would differ by what the start of play does.
    start::begin_play(w);
    const std::uint64_t before = state_hash(w);
    World restored = fresh();
    // The generator state is not in the bytes, so the game's own is handed over for the hash to
    // match.
    ASSERT_TRUE(restore_world(restored, save_world(w), w.rng.state()).has_value());
    EXPECT_EQ(state_hash(restored), before);
    ASSERT_EQ(restored.units.size(), w.units.size());
    for (std::size_t i = 0; i < w.units.size(); ++i) EXPECT_TRUE(restored.units[i] == w.units[i]);
    EXPECT_EQ(restored.owner_lists, w.owner_lists);
    EXPECT_EQ(restored.missiles, w.missiles);
    EXPECT_EQ(restored.groups[0].control_groups, w.groups[0].control_groups);
}

TEST(Snapshot, Refusals) {
    const Buffer good = save_world(game_world());
    Buffer longer = good;
    // Leaves two bytes after the seven sections, where exactly one is allowed.
    longer.push_back(0);
    // All seven sections still decode, but no byte is left for the withdrawn vision, so the text
    // is the same as for one byte too many.
    const Buffer shorter(good.begin(), good.end() - 1);
    // A map 24 wide and 16 high. Its bytes decode in full, and the refusal comes from the size
    // check after that.
    const Buffer other_map = save_world(fresh(kSide + 8));
    const struct {
        const char* name;
        Buffer bytes;
        std::string text;
    } cases[] = {
        {"one byte more", longer, "the stored world can't be read: the stored world ends wrongly"},
        {"one byte less", shorter, "the stored world can't be read: the stored world ends wrongly"},
        {"empty", {}, "the stored world can't be read: Hit the end of buffer, expected more data"},
        {"another map", other_map, "the stored world is for a different map"},
    };
    for (const auto& c : cases) {
        World w = fresh();
        // Some cheat bits are set, so the comparison below also shows that a refused restore never
        // got as far as the upkeep, which clears and resets them.
        w.cheat_flags = 0x40001;
        const World before = w;
        const auto result = restore_world(w, c.bytes, 3);
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(message(result.error()), c.text) << c.name;
        EXPECT_TRUE(w == before) << c.name;
        EXPECT_EQ(save_world(w), save_world(before)) << c.name;
    }
}

// The snapshot holds no map name or map hash: only the size is checked.
TEST(Snapshot, AnotherMapOfTheSameSizeRestores) {
    World other = game_world();
    // One value for the whole grid, so the restored graphics can only have come from the snapshot.
    for (auto& g : other.terrain.graphics) g = 0x77;
    World w = fresh();
    ASSERT_TRUE(restore_world(w, save_world(other), 1).has_value());
    EXPECT_EQ(w.terrain.graphics, other.terrain.graphics);
}

// Parts that decode but break what the rules rely on are refused, the world untouched.
TEST(Snapshot, BrokenInvariantsAreRefused) {
    // Each case damages the game before it is saved, so the bytes are well formed and the refusal
    // comes from the checks after decoding. The sector grid of a 16 by 16 map has 2 x 2 = 4
    // blocks, for example, and the pop leaves 3. The wrong vision width alone counts as a
    // different map; the others are decode errors.
    const struct {
        const char* name;
        std::function<void(World&)> damage;
        RestoreError::Kind kind;
    } cases[] = {
        {"a short vision grid", [](World& w) { w.vision.unseen_by.pop_back(); },
         RestoreError::Decode},
        {"a vision grid of another size", [](World& w) { w.vision.width = 5; },
         RestoreError::DifferentMap},
        {"a long occupant grid", [](World& w) { w.air_occupants.push_back(std::nullopt); },
         RestoreError::Decode},
        {"a sector map of another map", [](World& w) { w.sector_map.grid.pop_back(); },
         RestoreError::Decode},
        {"a unit key past the key count", [](World& w) { w.units[0].key = 1600; },
         RestoreError::Decode},
        {"units out of key order", [](World& w) { std::swap(w.units[0].key, w.units[1].key); },
         RestoreError::Decode},
        {"a unit of slot 16", [](World& w) { w.units[0].owner = 16; }, RestoreError::Decode},
        {"a key in two rings", [](World& w) { w.owner_lists.rings[3].push_front(5); },
         RestoreError::Decode},
        {"a missile table short of a slot", [](World& w) { w.missiles.pop_back(); },
         RestoreError::Decode},
        {"a unit id mapped to another key", [](World& w) { w.units[2].id = 999; },
         RestoreError::Decode},
    };
    for (const auto& c : cases) {
        // Built anew for each case, because the damage stays in the world it was done to.
        World saved = game_world();
        c.damage(saved);
        World w = fresh();
        const World before = w;
        const auto result = restore_world(w, save_world(saved), 3);
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().kind, c.kind) << c.name << ": " << message(result.error());
        EXPECT_TRUE(w == before) << c.name;
    }
}

TEST(Snapshot, CheatsOfTheFreshWorldSurviveOnlyInThreeBits) {
    World saved = game_world();
    // The saved game's own cheats must not come across: the flags and switches after the restore
    // depend on the fresh world alone.
    cheats::set_cheat_flags(saved, cheats::kRevealMap | cheats::kFastBuild | cheats::kDamage);
    saved.view.viewer_cheated = true;
    World w = fresh();
    // The three bits that are kept plus two that are not, so both sides of the mask are tried.
    cheats::set_cheat_flags(w, 0xC0001 | cheats::kSpells | cheats::kHarvest);
    ASSERT_TRUE(restore_world(w, save_world(saved), 1).has_value());
    EXPECT_EQ(w.cheat_flags, 0xC0001u);
    // The kept bits 0, 18 and 19 have no switch of their own, so every slot must be off, even
    // reveal map, which was on in the saved game.
    for (const bool s : w.cheat_switches) EXPECT_FALSE(s);
    EXPECT_FALSE(w.view.viewer_cheated) << "the cheats-used flag is the fresh world's";
    EXPECT_TRUE(w.world_switch_b) << "the world switches are stored";
}

TEST(Snapshot, ClassicRulesZeroTheTallies) {
    for (const bool enhanced : {true, false}) {
        World saved = game_world();
        // The rule flag alone is changed. The table limits stay as they were, so the missile table
        // still fits its stored limit and the restore is accepted.
        saved.rules.enhanced = enhanced;
        for (auto& p : saved.players) {
            p.units_killed = p.buildings_razed = p.kill_points = 3;
            p.units_passed = p.buildings_passed = 4;
            p.harvested = {5, 6, 7};
            // Gold is no tally, so it must come through as 8 under both rules.
            p.gold = 8;
        }
        World w = fresh();
        ASSERT_TRUE(restore_world(w, save_world(saved), 1).has_value());
        for (const auto& p : w.players) {
            EXPECT_EQ(p.kill_points, enhanced ? 3u : 0u);
            EXPECT_EQ(p.buildings_passed, enhanced ? 4u : 0u);
            EXPECT_EQ(p.harvested[2], enhanced ? 7u : 0u);
            EXPECT_EQ(p.gold, 8u);
        }
    }
}

TEST(Snapshot, SelectionSlotsAreCleared) {
    World saved = game_world();
    for (auto& g : saved.groups) {
        // Every slot and hidden mark is filled, so one that the upkeep missed would show. The
        // control groups are left as game_world set them and must survive.
        g.slots.fill(saved.units[0].key);
        g.hidden.fill(true);
    }
    World w = fresh();
    ASSERT_TRUE(restore_world(w, save_world(saved), 1).has_value());
    for (const auto& g : w.groups) {
        for (const auto& slot : g.slots) EXPECT_FALSE(slot.has_value());
        for (const bool h : g.hidden) EXPECT_FALSE(h);
    }
    EXPECT_EQ(w.groups[0].control_groups[1], saved.groups[0].control_groups[1]);
}

TEST(Snapshot, RefreshFogMarks) {
    // The two cases with a size of 0 have a seen tile next to the corner, but a footprint without
    // tiles cannot touch it, so the record goes. In the last case one column of the building is
    // off the map, and a seen tile in the other column is enough to keep the record.
    const struct {
        const char* name;
        bool reveal_map;
        std::int32_t x, y;
        std::uint8_t width, height;
        bool explored_under;  // one tile of the footprint has been seen
        bool keeps;
    } cases[] = {
        {"cheat off", false, 4, 4, 2, 2, false, true},
        {"never seen", true, 4, 4, 2, 2, false, false},
        {"one tile seen", true, 4, 4, 2, 2, true, true},
        {"height 0", true, 4, 4, 2, 0, true, false},
        {"width 0", true, 4, 4, 0, 2, true, false},
        {"off the map", true, -3, -3, 2, 2, false, false},
        {"half off the map, the seen half", true, -1, 4, 2, 2, true, true},
    };
    for (const auto& c : cases) {
        World w = fresh();
        const std::uint32_t id = testkit::add_unit(w, testkit::kFarm, 1, 8, 8);
        world::Unit& u = testkit::unit_of(w, id);
        // Position and size are written straight into the unit, without moving it on the occupant
        // grids. The refresh reads just the unit and the vision grid, so positions off the map can
        // be tried this way.
        u.tile = {c.x, c.y};
        u.width = c.width;
        u.height = c.height;
        u.fog_look = world::FogLook{58, 0, 0};
        // The far corner of a 2 by 2 footprint. For the building at (-1, 4) that is tile (0, 5),
        // which lies on the map.
        if (c.explored_under) w.vision.explored[w.vision.index(c.x + 1, c.y + 1)] = 0;
        if (c.reveal_map) cheats::set_cheat_flags(w, cheats::kRevealMap);
        // Taken after the cheat is set, to show that the refresh reads the switches without
        // changing them.
        const auto switches = w.cheat_switches;
        refresh_fog_marks(w);
        EXPECT_EQ(testkit::unit_of(w, id).fog_look.has_value(), c.keeps) << c.name;
        EXPECT_EQ(w.cheat_switches, switches) << c.name;
    }
}

TEST(Snapshot, ByteForms) {
    // A map 128 wide stores each u16 grid with the length 16384.
    World w = fresh(128, 128);
    Buffer terrain;
    encode_terrain(terrain, w.terrain);
    // Lengths and sizes go out seven bits at a time, lowest first, with the top bit set while more
    // follow. So 128 is 0x80 0x01, once for the width and once for the height, and 16384 is 0x80
    // 0x80 0x01.
    EXPECT_EQ(Buffer(terrain.begin(), terrain.begin() + 7),
              (Buffer{0x80, 0x01, 0x80, 0x01, 0x80, 0x80, 0x01}));
    // A world with no units stores part 4 as the single byte 0: tick, the rules block and
    // the players come before it.
    World empty = fresh();
    Buffer head;
    codec::write_u32(head, empty.tick);
    encode_rules_state(head, RulesState::of(empty));
    encode_players(head, empty.players);
    // The head was built from the encoders of the first three parts, so its size is the offset of
    // the unit count.
    const Buffer all = save_world(empty);
    ASSERT_GT(all.size(), head.size());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), all.begin()));
    EXPECT_EQ(all[head.size()], 0);
    // The rules block: a bool of 2 is refused.
    Buffer rules;
    encode_rules_state(rules, RulesState::of(empty));
    // Four bytes for the two limits, then 13 bools: enhanced, multiplayer, the ten switches and
    // cheats_disabled.
    EXPECT_EQ(rules.size(), 4u + 13u);
    // Bytes 0 to 3 are the limits, 4 and 5 the two rule flags, so byte 6 is the first switch.
    rules[6] = 2;
    ByteCursor in(rules);
    EXPECT_EQ(decode_rules_state(in).error(), CodecError::BadBool);
}

TEST(Snapshot, OwnerListsAreStoredFromTheirFront) {
    world::OwnerLists lists = world::OwnerLists::with_capacity(4);
    // Pushing 0, 1 and 2 to the front gives 2, 1, 0. The pop takes the 2 and the last push puts 9
    // in front, so the stored list must read 9, 1, 0.
    for (int i = 0; i < 3; ++i) lists.rings[2].push_front(static_cast<std::uint16_t>(i));
    lists.rings[2].pop_front();
    lists.rings[2].push_front(9);  // wraps past the ring's start
    Buffer out;
    encode_owner_lists(out, lists);
    ByteCursor in(out);
    const auto back = decode_owner_lists(in);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->rings[2], lists.rings[2].keys());
    EXPECT_EQ(back->unit_capacity, 4u);
    // The hand-written encoder and the record decoder must use up the same number of bytes.
    EXPECT_TRUE(in.at_end());
}

// Every cut of a realistic snapshot (a Classic game, whose tables are smaller) and 10,000 seeded
// bit flips end in an error or a restored world, never a crash (the sanitizers watch); a refused
// one leaves the world as it was.
TEST(Snapshot, EveryCut) {
    const Buffer good = save_world(game_world(false));
    const World base = fresh();
    World w = base;  // a refused restore leaves it as it is, so one copy serves every cut
    // Runs up to one byte short of the whole, where just the final raw byte is missing. The full
    // length is left out, as it would restore.
    for (std::size_t n = 0; n < good.size(); ++n) {
        const auto result = restore_world(w, std::span<const std::uint8_t>(good.data(), n), 1);
        ASSERT_FALSE(result.has_value()) << n;
        // Comparing whole worlds at each cut would be slow, so it is done at every 512th and once
        // more after the loop. A change made by any refused cut would still be there at the next
        // comparison.
        if (n % 512 == 0) {
            ASSERT_TRUE(w == base) << n;
        }
    }
    EXPECT_TRUE(w == base);
}

TEST(Snapshot, BitFlips) {
    const Buffer good = save_world(game_world(false));
    const World base = fresh();
    World w = base;
    // A fixed seed makes the same flips in each run, so a failure can be repeated from its run
    // number.
    std::uint64_t state = 0x1234567;
    std::size_t restored = 0;
    for (int run = 0; run < 10000; ++run) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        Buffer bytes = good;
        // The low bits of such a generator repeat after short cycles, so they are shifted out
        // before the remainder picks a bit.
        const std::size_t bit = static_cast<std::size_t>(state >> 20) % (bytes.size() * 8);
        // Bit 19, for example, is bit 3 of byte 2, so byte 2 is flipped with the mask 8.
        bytes[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        // Either outcome is allowed here. After a successful restore w holds the damaged game and
        // must be reset, or the later comparisons with base would fail.
        if (restore_world(w, bytes, 1)) {
            ++restored;
            w = base;
        } else if (run % 256 == 0) {
            ASSERT_TRUE(w == base) << run;
        }
    }
    // Some flips fall in plain values that no check limits, so at least one must restore. Without
    // this the loop would also pass if everything were refused.
    EXPECT_GT(restored, 0u);
}

}  // namespace
}  // namespace kh::save

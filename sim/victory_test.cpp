/*
 * Exercises the victory rules on small worlds in which each test spawns just the units its rule
 * looks at. The early tests call one function and compare its return value or the changed player
 * and unit fields. The later ones drive check_victory, whose work is gated by victory_countdown: a
 * test sets it to 0 to make the next call evaluate, and the evaluation puts it back to 200.
 * Single-player results pass through the world's objective before they become an outcome, while
 * multiplayer results land in the players' outcome at once.
 */
#include "sim/victory.h"

#include <gtest/gtest.h>

#include <functional>

#include "testkit/rules_world.h"

namespace kh::victory {
namespace {

TEST(MissionObjective, SpotRows) {
    struct Case {
        // An int rather than a byte, so that SCOPED_TRACE prints a number and not a character.
        int entry;
        Objective objective;
    };
    const Case cases[] = {
        {0, {2, 0, 0}},     {1, {2, 0, 0}},     {2, {1, 1, 0}},   {3, {1, 4097, 0}},
        {11, {1, 4097, 0}}, {16, {1, 4097, 0}}, {4, {2, 0, 1}},   {5, {2, 0, 1}},
        {17, {2, 0, 10}},   {18, {2, 4, 4}},    {28, {2, 3, 20}}, {32, {2, 1, 22}},
        {35, {2, 0, 13}},   {39, {2, 0, 13}},   {38, {2, 2, 25}}, {51, {2, 0, 19}},
        {6, {0, 0, 1}},     {13, {0, 0, 1}},    {27, {0, 0, 1}},  {43, {0, 0, 1}},
        {52, {0, 0, 1}},    {200, {0, 0, 1}},   {255, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(mission_objective(static_cast<std::uint8_t>(c.entry)), c.objective);
    }
}

// Counting the matches over 0-51 and then testing each listed entry proves both directions. The
// list has 14 distinct entries that match and the range holds exactly 14 matches, so no unlisted
// entry can be generic.
TEST(MissionObjective, TheGenericRowsAreExactlyTheListedEntries) {
    const int generic[] = {6, 7, 8, 9, 10, 13, 19, 21, 23, 25, 27, 33, 42, 43};
    int count = 0;
    for (int entry = 0; entry < 52; ++entry) {
        if (mission_objective(static_cast<std::uint8_t>(entry)) == Objective{0, 0, 1}) ++count;
    }
    EXPECT_EQ(count, std::size(generic));
    for (int entry : generic) {
        EXPECT_EQ(mission_objective(static_cast<std::uint8_t>(entry)), (Objective{0, 0, 1}));
    }
}

TEST(MissionObjective, NoneIsTheDefault) { EXPECT_EQ(Objective{}.kind, Objective::None); }

using testkit::RulesWorld;
using world::GameEvent;

constexpr std::uint8_t kFootman = 0;
constexpr std::uint8_t kTanker = 26;
constexpr std::uint8_t kBarracks = 60;
constexpr std::uint8_t kFarm = 58;
constexpr std::uint8_t kTownHall = 74;
// These three index world.cheat_switches. The first two override the normal outcome, the third
// stops the evaluation in single-player games.
constexpr std::size_t kForceWin = 5;
constexpr std::size_t kForceLoss = 6;
constexpr std::size_t kVictoryOff = 7;

// ---- The outcome test

TEST(IsBeaten, Cases) {
    // One row per outcome: build fills an otherwise empty world, and the question is always asked
    // for slot 0.
    struct Case {
        const char* name;
        std::function<void(RulesWorld&)> build;
        bool check_others;
        std::uint32_t mode, limit;
        std::uint8_t expected;
    };
    // Slot 0 gets one building and no army, so its survival hangs on the building type and the
    // gold. The enemy footman keeps the row from being a win because the others have nothing. With
    // barracks, 400 gold gives 255 and 399 gives 1.
    auto hall_only = [](std::uint32_t gold, std::uint8_t type) {
        return [=](RulesWorld& f) {
            f.spawn(type, 0, 4, 4);
            f.spawn(kFootman, 1, 20, 20);
            f.world.players[0].gold = gold;
        };
    };
    const Case cases[] = {
        {"no units at all", [](RulesWorld&) {}, true, 0, 0, 1},
        {"barracks and 400 gold", hall_only(400, kBarracks), true, 0, 0, 255},
        {"barracks and 399 gold", hall_only(399, kBarracks), true, 0, 0, 1},
        {"a farm is no key building", hall_only(1000, kFarm), true, 0, 0, 1},
        {"a key building under construction does not count",
         [](RulesWorld& f) {
             // A unit with a construction job is still a site. Even 900 gold does not save a
             // player whose one key building is unfinished.
             f.unit(f.spawn(kBarracks, 0, 4, 4)).construction = world::ConstructionJob{};
             f.spawn(kFootman, 1, 20, 20);
             f.world.players[0].gold = 900;
         },
         true, 0, 0, 1},
        {"the others own only tankers and flyers",
         [](RulesWorld& f) {
             f.spawn(kFootman, 0, 4, 4);
             // Neither type counts as a force, so slots 1 and 3 are as good as empty and slot 0
             // wins.
             f.spawn(kTanker, 1, 20, 20);
             f.spawn(40, 3, 22, 20);
         },
         true, 0, 0, 0},
        {"another slot's site",
         [](RulesWorld& f) {
             f.spawn(kFootman, 0, 4, 4);
             // Unlike the player's own unfinished barracks above, a site of another slot does
             // count: it is a building, and that is enough to keep slot 0 from winning.
             f.unit(f.spawn(kFarm, 1, 20, 20)).construction = world::ConstructionJob{};
         },
         true, 0, 0, 255},
        {"without checking the others", [](RulesWorld& f) { f.spawn(kFootman, 0, 4, 4); }, false, 0,
         0, 255},
        {"a dying enemy does not count",
         [](RulesWorld& f) {
             f.spawn(kFootman, 0, 4, 4);
             f.unit(f.spawn(kFootman, 1, 20, 20)).dying = true;
         },
         true, 0, 0, 0},
        {"in-construction skips the tests",
         [](RulesWorld& f) {
             // A non-zero unfinished count bypasses the win and loss tests. Slot 0 owns no unit
             // here and would otherwise have lost.
             f.world.players[0].unfinished = 1;
             f.spawn(kFootman, 1, 2, 2);
         },
         true, 0, 0, 255},
        {"force-win", [](RulesWorld& f) { f.world.cheat_switches[kForceWin] = true; }, true, 0, 0,
         0},
        {"force-loss", [](RulesWorld& f) { f.world.cheat_switches[kForceLoss] = true; }, true, 0, 0,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RulesWorld f;
        c.build(f);
        // Mode is 0 in every row, which leaves the count objective out. With it on, a counter of 0
        // would already have reached the limit of 0.
        EXPECT_EQ(is_beaten(f.world, 0, c.check_others, c.mode, c.limit), c.expected);
    }
}

TEST(IsBeaten, CountObjective) {
    // The counter alone decides a win. Otherwise the weight of the marked units still on the map
    // is added to see whether the limit can be reached: 3 + 2 = 5 leaves a limit of 5 open, 3 + 1
    // = 4 puts it out of reach. A heavy unit must weigh at least 2, as 3 plus one of them stays
    // open.
    struct Case {
        const char* name;
        // 0x1000 is 4096, so against a limit of 4097 one more marked unit is needed: with one left
        // the result is open, with none it is lost, and 0x1001 has reached it.
        std::uint16_t counter;
        int marked;
        bool heavy;
        std::uint32_t limit;
        std::uint8_t expected;
    };
    const Case cases[] = {
        {"reached", 5, 0, false, 5, 0},
        {"3 + 2 is not below 5", 3, 2, false, 5, 255},
        {"3 + 1 is out of reach", 3, 1, false, 5, 1},
        {"a heavy marked unit", 3, 1, true, 5, 255},
        {"the marker bit weighs 4096", 0x1000, 1, false, 4097, 255},
        {"the marker bit and nobody left to bring", 0x1000, 0, false, 4097, 1},
        {"the marker bit reached", 0x1001, 0, false, 4097, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto types = testkit::rules_types();
        // The flag is set on a copy of the type table before the world is built from it. Type 30
        // is spawned just for the first marked unit of the heavy row.
        types[30].flags |= udta::kFlagHeavyObjective;
        RulesWorld f(48, types);
        f.world.players[0].unfinished = 1;  // straight to the count
        f.world.players[0].objective_count = c.counter;
        for (int i = 0; i < c.marked; ++i) {
            const std::uint8_t type = c.heavy && i == 0 ? 30 : kFootman;
            // The marked units belong to slot 15, outside the contenders 0-7, so they count for
            // the objective without giving any player a force.
            f.unit(f.spawn(type, 15, 4 + 2 * i, 4)).rescuable = true;
        }
        EXPECT_EQ(is_beaten(f.world, 0, true, 1, c.limit), c.expected);
        // With the other tests bypassed, is_beaten in mode 1 must hand back exactly what
        // below_limit finds.
        EXPECT_EQ(below_limit(f.world, 0, c.limit), c.expected);
    }
}

// There are 16 player entries, so 16 is the first bad index and 255 the largest a byte can hold.
// Neither may be looked up.
TEST(IsBeaten, BadSlotIsUndecided) {
    RulesWorld f;
    EXPECT_EQ(is_beaten(f.world, 16, true, 0, 0), 255);
    EXPECT_EQ(is_beaten(f.world, 255, true, 0, 0), 255);
    EXPECT_FALSE(is_alive(f.world, 16));
}

TEST(MarkFirstOfType, OnceAndOnlyTheFirst) {
    auto types = testkit::rules_types();
    types[44].flags |= udta::kFlagHeavyObjective;
    RulesWorld f(48, types);
    // Called before any unit exists: with nothing to mark, the counter must not be lowered.
    mark_first_of_type(f.world, 0, 44);
    EXPECT_EQ(f.world.players[0].objective_count, 0) << "no unit of the type";
    f.world.players[0].objective_count = 7;
    f.spawn(44, 3, 4, 4);
    f.spawn(44, 0, 8, 4);
    // The ids are read from the unit list because the first of a type is decided by list position,
    // not by the order of the spawn calls. The two owners differ, so either slot's unit may be the
    // one marked.
    const std::uint32_t first = f.world.units[0].id;  // in unit order
    const std::uint32_t second = f.world.units[1].id;
    mark_first_of_type(f.world, 0, 44);
    // The repeated call must neither mark the second unit nor lower the counter again: 7 becomes
    // 6, not 5.
    mark_first_of_type(f.world, 0, 44);
    EXPECT_TRUE(f.unit(first).rescuable);
    EXPECT_FALSE(f.unit(second).rescuable);
    EXPECT_EQ(f.world.players[0].objective_count, 6);
}

// ---- Defeat and leaving

TEST(DefeatPlayer, SinglePlayerOnlyLoses) {
    // Outside multiplayer a defeat sets the outcome and nothing else: the slot keeps its owner
    // code, shared vision stays, and the units get no order.
    RulesWorld f;
    f.world.players[0].vision_mask = 0x03;
    const std::uint32_t id = f.spawn(kFootman, 1, 4, 4);
    defeat_player(f.world, 1);
    EXPECT_EQ(f.world.players[1].outcome, world::kLost);
    EXPECT_EQ(f.world.players[1].owner_code, world::kComputer);
    EXPECT_EQ(f.world.players[0].vision_mask, 0x03);
    EXPECT_FALSE(f.unit(id).next_order.has_value());
}

TEST(DefeatPlayer, MultiplayerLeavesTheVisionAndRealigns) {
    RulesWorld f;
    f.world.rules.multiplayer = true;
    // Slot 1 is bit 0x02. Taking it out turns 0x07 into 0x05 for slot 0 and 0x06 into 0x04 in
    // vision_bits, while slot 1 itself is left with its own bit alone.
    f.world.players[0].vision_mask = 0x07;
    f.world.players[1].vision_mask = 0x07;
    f.world.vision_bits = 0x06;
    const std::uint32_t walker = f.spawn(kFootman, 1, 4, 4);
    const std::uint32_t aboard = f.spawn(kFootman, 1, 6, 4);
    const std::uint32_t dying = f.spawn(kFootman, 1, 8, 4);
    f.unit(walker).rule_byte_5 = 1;
    // Units aboard and dying units are passed over when the defeated player's units are told to
    // realign. The walker gets the order and also has its rule_byte_5 cleared.
    f.unit(aboard).order = world::Order::of_kind(world::OrderKind::Aboard);
    f.unit(dying).dying = true;
    defeat_player(f.world, 1);
    EXPECT_EQ(f.world.players[1].owner_code, world::kNobody);
    EXPECT_EQ(f.world.players[0].vision_mask, 0x05);
    EXPECT_EQ(f.world.players[1].vision_mask, 0x02);
    EXPECT_EQ(f.world.vision_bits, 0x04);
    EXPECT_EQ(f.unit(walker).next_order, world::Order::of_kind(world::OrderKind::Realign));
    EXPECT_EQ(f.unit(walker).rule_byte_5, 0);
    EXPECT_FALSE(f.unit(aboard).next_order.has_value());
    EXPECT_FALSE(f.unit(dying).next_order.has_value());
}

TEST(DropPlayer, PersonsOnly) {
    // Slot 2 is bit 0x04, so leaving the shared vision takes slot 0's mask from 0x07 to 0x03. In
    // the Classic row the slot is vacated but the mask stays 0x07.
    struct Case {
        const char* name;
        std::uint8_t slot;
        std::uint8_t code;
        bool enhanced;
        std::uint8_t code_after;
        std::uint8_t mask_of_0;
    };
    const Case cases[] = {
        {"a person, Enhanced", 2, world::kPerson, true, world::kNobody, 0x03},
        {"a person, Classic", 2, world::kPerson, false, world::kNobody, 0x07},
        {"a computer", 2, world::kComputer, true, world::kComputer, 0x07},
        {"slot 16", 16, world::kPerson, true, 0, 0x07},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RulesWorld f;
        f.world.rules.enhanced = c.enhanced;
        f.world.players[0].vision_mask = 0x07;
        // Slot 16 has no player entry, so its owner code can be neither set nor read back, and
        // code_after means nothing in that row.
        if (c.slot < 16) f.world.players[c.slot].owner_code = c.code;
        const world::World before = f.world;
        drop_player(f.world, c.slot);
        if (c.slot < 16) {
            EXPECT_EQ(f.world.players[c.slot].owner_code, c.code_after);
        }
        EXPECT_EQ(f.world.players[0].vision_mask, c.mask_of_0);
        if (c.code != world::kPerson || c.slot >= 16) {
            // Comparing whole worlds catches a change to any field. For a person the owner code
            // has to change, so that case is left out.
            EXPECT_TRUE(f.world == before);
        }
    }
}

// ---- Mission set-up

struct MissionWorld : RulesWorld {
    // The mission number goes in the objective's third field, where mission_setup and the
    // evaluation find it. The middle field holds a limit that some missions carry over.
    explicit MissionWorld(std::uint8_t mission, std::uint32_t a = 0) {
        world.objective = {Objective::Mission, a, mission};
    }
    std::uint32_t spells(std::uint8_t p) const { return world.players[p].alow_known_spells; }
};

TEST(MissionSetup, SpellRows) {
    const std::pair<int, std::uint32_t> rows[] = {{12, 0xC00}, {19, 0xFEC00}, {20, 0xA},
                                                  {22, 0xB},   {25, 0xB},     {26, 0x1002FA},
                                                  {28, 0x3FB}, {29, 0x3FB},   {30, 0x3FF}};
    for (const auto& [m, bits] : rows) {
        SCOPED_TRACE(m);
        MissionWorld f(static_cast<std::uint8_t>(m));
        // Emptying slot 0 makes slot 2 the lowest slot with a person, which shows that the spells
        // follow the person slot rather than slot 0.
        f.world.players[0].owner_code = world::kNobody;
        f.world.players[2].owner_code = world::kPerson;  // the person slot, whoever views
        // A spell known beforehand shows that the rows add bits instead of replacing them: mission
        // 12 turns 0x1 into 0xC01.
        f.world.players[2].alow_known_spells = 0x1;
        mission_setup(f.world);
        EXPECT_EQ(f.spells(2), bits | 0x1);
        EXPECT_EQ(f.spells(0), 0u);
    }
}

TEST(MissionSetup, Rows) {
    {
        SCOPED_TRACE(3);
        MissionWorld f(3);
        // 0x11 is bits 0 and 4, an alliance between the two slots. Each must lose the other's bit
        // and keep its own, which leaves 0x01 and 0x10.
        f.world.players[0].allies = 0x11;
        f.world.players[4].allies = 0x11;
        const std::uint32_t worker = f.spawn(2, 4, 4, 4);
        // The same type and mark under another owner: the row clears marks for slot 4 only, so
        // this one stays.
        const std::uint32_t other = f.spawn(2, 5, 6, 4);
        f.unit(worker).rescuable = true;
        f.unit(other).rescuable = true;
        mission_setup(f.world);
        EXPECT_FALSE(f.unit(worker).rescuable);
        EXPECT_TRUE(f.unit(other).rescuable);
        EXPECT_EQ(f.world.players[0].allies, 0x01);
        EXPECT_EQ(f.world.players[4].allies, 0x10);
    }
    {
        SCOPED_TRACE(4);
        // Set-up turns the mission into a counting objective. The limit of 12 is kept, but the
        // mission number is gone, so a second run would no longer find the row.
        MissionWorld f(4, 12);
        mission_setup(f.world);
        EXPECT_EQ(f.world.objective, (Objective{Objective::CountingDefeat, 12, 0}));
    }
    {
        SCOPED_TRACE(7);
        // Here the limit of 12 is dropped: the objective becomes the plain defeat one. The type 50
        // mark is cleared for slot 3 and kept for slot 2.
        MissionWorld f(7, 12);
        const std::uint32_t marked = f.spawn(50, 3, 4, 4);
        const std::uint32_t elsewhere = f.spawn(50, 2, 6, 4);
        f.unit(marked).rescuable = true;
        f.unit(elsewhere).rescuable = true;
        mission_setup(f.world);
        EXPECT_FALSE(f.unit(marked).rescuable);
        EXPECT_TRUE(f.unit(elsewhere).rescuable);
        EXPECT_EQ(f.world.objective, (Objective{Objective::Defeat, 0, 1}));
    }
    {
        SCOPED_TRACE(16);
        MissionWorld f(16);
        mission_setup(f.world);
        // This row gives its spells to slot 1, the computer, and not to the person in slot 0.
        EXPECT_EQ(f.spells(1), 0x10000Au);
        EXPECT_EQ(f.spells(0), 0u);
    }
    {
        SCOPED_TRACE(19);
        MissionWorld f(19);
        // The mark goes to the type 101 unit of slot 15; the player's own unit of the same type
        // stays unmarked.
        const std::uint32_t neutral = f.spawn(101, 15, 4, 4);
        const std::uint32_t own = f.spawn(101, 0, 8, 4);
        mission_setup(f.world);
        EXPECT_TRUE(f.unit(neutral).rescuable);
        EXPECT_FALSE(f.unit(own).rescuable);
    }
    {
        SCOPED_TRACE(27);
        MissionWorld f(27);
        // The hit points are set for slot 7's unit alone. The one in slot 15 keeps the value the
        // fixture gave it.
        const std::uint32_t own = f.spawn(102, 7, 4, 4);
        const std::uint32_t neutral = f.spawn(102, 15, 8, 4);
        mission_setup(f.world);
        EXPECT_EQ(f.unit(own).hit_points, 400);
        EXPECT_EQ(f.unit(neutral).hit_points, testkit::kRulesUnitHp);
    }
}

TEST(MissionSetup, OtherMissionsAndObjectivesChangeNothing) {
    for (const int m : {0, 1, 2, 5, 31, 200}) {
        MissionWorld f(static_cast<std::uint8_t>(m));
        const world::World before = f.world;
        mission_setup(f.world);
        EXPECT_TRUE(f.world == before) << m;
    }
    for (const std::int32_t kind : {Objective::None, Objective::Defeat, Objective::Decided}) {
        RulesWorld f;
        // Mission 12 would grant spells, so the 12 in the third field proves that the objective's
        // kind is looked at before its number.
        f.world.objective = {kind, 0, 12};
        mission_setup(f.world);
        EXPECT_EQ(f.world.players[0].alow_known_spells, 0u) << kind;
    }
}

// ---- The evaluation

// Steps the victory evaluation alone until the game is over or `ticks` have passed; the
// tick of each outcome event.
std::vector<std::pair<std::uint32_t, GameEvent>> run_victory(world::World& world,
                                                             std::uint32_t ticks) {
    std::vector<std::pair<std::uint32_t, GameEvent>> out;
    for (std::uint32_t t = 1; t <= ticks && !world.game_over; ++t) {
        check_victory(world);
        // Events are drained after every step, so each is recorded with the tick that raised it.
        // The events of the tick that ends the game are taken before the loop condition stops it.
        for (const GameEvent& e : world.take_game_events()) out.emplace_back(t, e);
    }
    return out;
}

TEST(CheckVictory, ADefeatIsAnnouncedOneEvaluationLater) {
    RulesWorld f;
    f.spawn(kFootman, 1, 20, 20);
    f.world.victory_countdown = 0;
    check_victory(f.world);  // tick t: decided, not announced
    EXPECT_EQ(f.world.objective.kind, Objective::Decided);
    EXPECT_EQ(f.world.saved_objective, Objective{});
    EXPECT_TRUE(f.world.game_events.empty());
    const auto events = run_victory(f.world, 400);
    ASSERT_EQ(events.size(), 1u);
    // The first evaluation left the countdown at 200. The next 200 calls bring it to 0 and the
    // 201st evaluates again, which is when the stored result is announced.
    EXPECT_EQ(events[0].first, 201u);
    EXPECT_EQ(events[0].second, (GameEvent{.kind = GameEvent::Outcome, .player = 0, .value = 1}));
    EXPECT_TRUE(f.world.game_over);
    EXPECT_EQ(f.world.players[0].outcome, world::kLost);
}

TEST(CheckVictory, VictoryOffStopsSinglePlayerOnly) {
    for (const bool multiplayer : {false, true}) {
        RulesWorld f;
        f.world.rules.multiplayer = multiplayer;
        f.world.cheat_switches[kVictoryOff] = true;
        // An empty world would end either kind of game. Evaluations are 201 ticks apart, so 500
        // ticks hold at least two, enough for single player to decide and then announce.
        run_victory(f.world, 500);
        EXPECT_EQ(f.world.game_over, multiplayer) << multiplayer;
    }
}

// A multiplayer game with persons in slots 0 and 2 and a computer in slot 1. The countdown of 0
// makes the very first check_victory call evaluate.
struct MeleeWorld : RulesWorld {
    MeleeWorld() {
        world.rules.multiplayer = true;
        world.players[2].owner_code = world::kPerson;
        world.victory_countdown = 0;
    }
};

TEST(Melee, AlliedPersonsWinTogether) {
    MeleeWorld f;
    f.spawn(kFootman, 0, 4, 4);
    f.spawn(kFootman, 2, 8, 4);
    const std::uint32_t enemy = f.spawn(kFootman, 1, 20, 20);
    for (const std::uint8_t p : {0, 2}) {
        // 0x05 is bits 0 and 2. An allied victory needs the alliance and the diplomacy_byte on
        // both sides.
        f.world.players[p].allies = 0x05;
        f.world.players[p].diplomacy_byte = true;
    }
    check_victory(f.world);
    EXPECT_FALSE(f.world.players[0].outcome.has_value()) << "the computer player lives";
    f.unit(enemy).dying = true;
    // The previous call reset the countdown to 200, so without this line the next one would merely
    // count down.
    f.world.victory_countdown = 0;
    check_victory(f.world);
    EXPECT_EQ(f.world.players[0].outcome, world::kWon);
    EXPECT_EQ(f.world.players[2].outcome, world::kWon);
    EXPECT_EQ(f.world.players[1].outcome, world::kLost);
    EXPECT_EQ(f.world.players[1].owner_code, world::kNobody);
    EXPECT_TRUE(f.world.game_over);
    // Nothing drained the events in between, so this also shows that the first evaluation raised
    // none. The defeat comes before the victories, and those follow slot order.
    EXPECT_EQ(f.world.game_events,
              (std::vector<GameEvent>{{.kind = GameEvent::Outcome, .player = 1, .value = 1},
                                      {.kind = GameEvent::Outcome, .player = 0, .value = 0},
                                      {.kind = GameEvent::Outcome, .player = 2, .value = 0}}));
}

TEST(Melee, UnalliedPersonsFightOn) {
    MeleeWorld f;
    f.spawn(kFootman, 0, 4, 4);
    f.spawn(kFootman, 2, 8, 4);
    f.world.players[0].allies = 0x05;
    f.world.players[2].allies = 0x05;  // allied, but not for an allied victory
    // Slot 2 does not set its byte, and one side is not enough. Slot 1 has no units, so the
    // missing consent is all that keeps this game open.
    f.world.players[0].diplomacy_byte = true;
    check_victory(f.world);
    EXPECT_FALSE(f.world.game_over);
    EXPECT_FALSE(f.world.players[0].outcome.has_value());
}

TEST(Melee, ASlotZeroComputerWithOnlyShipsAndFlyersNoLongerBlocks) {
    for (const bool with_building : {false, true}) {
        SCOPED_TRACE(with_building);
        MeleeWorld f;
        f.world.players[0].owner_code = world::kComputer;
        // The x position follows from the type, which keeps the units apart: 26 lands at 2, 29 at
        // 8 and 41 at 32. None of these types counts as a force, but the farm added below does.
        for (const std::uint8_t type : {26, 27, 28, 29, 40, 41}) f.spawn(type, 0, 2 * type - 50, 4);
        if (with_building) f.spawn(kFarm, 0, 30, 30);
        f.spawn(kFootman, 2, 20, 20);
        check_victory(f.world);
        EXPECT_EQ(f.world.players[2].outcome,
                  with_building ? std::nullopt : std::optional<std::uint8_t>{world::kWon});
    }
}

TEST(Melee, OutcomeTwoOnlyWhenNobodyHadOne) {
    for (const bool someone_decided : {false, true}) {
        SCOPED_TRACE(someone_decided);
        MeleeWorld f;
        f.world.players[3].owner_code = world::kPerson;
        // Every slot has a living footman, so no ordinary rule could decide anything and the
        // outcomes must come from the switch.
        for (const std::uint8_t p : {0, 1, 2, 3}) f.spawn(kFootman, p, 4 + 2 * p, 4);
        // One earlier outcome is enough to withhold kLostToCheat from the rest: slots 1 and 2 stay
        // undecided and the game goes on.
        if (someone_decided) f.world.players[3].outcome = world::kLost;
        f.world.cheat_switches[kForceWin] = true;
        check_victory(f.world);
        EXPECT_EQ(f.world.players[0].outcome, world::kWon);
        const std::optional<std::uint8_t> others =
            someone_decided ? std::nullopt : std::optional<std::uint8_t>{world::kLostToCheat};
        EXPECT_EQ(f.world.players[1].outcome, others);
        EXPECT_EQ(f.world.players[2].outcome, others);
        EXPECT_EQ(f.world.game_over, !someone_decided);
    }
}

TEST(Melee, ForceLossDefeatsThePersonSlotAndPlayGoesOn) {
    MeleeWorld f;
    for (const std::uint8_t p : {0, 1, 2}) f.spawn(kFootman, p, 4 + 2 * p, 4);
    f.world.cheat_switches[kForceLoss] = true;
    check_victory(f.world);
    EXPECT_EQ(f.world.players[0].outcome, world::kLost);
    // The switch strikes the lowest person slot alone. The other person and the computer are still
    // undecided, so the game cannot be over.
    EXPECT_FALSE(f.world.players[2].outcome.has_value());
    EXPECT_FALSE(f.world.game_over);
}

TEST(MissionRule, Mission11IsLostWhenTheFirstKeyUnitDies) {
    MissionWorld f(11);
    f.spawn(kFootman, 0, 4, 4);
    const std::uint32_t a = f.spawn(25, 0, 6, 4);
    const std::uint32_t b = f.spawn(25, 0, 8, 4);
    // Spawn order need not be unit order, so the positions are compared. The rule watches the
    // first unit of type 25, and the survival of the second does not save the mission.
    const std::uint32_t first = f.index(a) < f.index(b) ? a : b;  // in unit order
    f.spawn(10, 6, 20, 20);  // a guard of slot 6 keeps the mission open
    f.world.victory_countdown = 0;
    check_victory(f.world);
    EXPECT_NE(f.world.objective.kind, Objective::Decided);
    f.unit(first).dying = true;
    check_victory(f.world);  // the countdown is 200 now
    f.world.victory_countdown = 0;
    check_victory(f.world);
    EXPECT_EQ(f.world.objective, (Objective{Objective::Decided, 1, 11}));
    // Deciding overwrites the objective with the result, here 1 for lost, so the mission as it
    // stood before is kept in saved_objective.
    EXPECT_EQ(f.world.saved_objective, (Objective{Objective::Mission, 0, 11}));
}

// One spot test per family of mission rules: buildings owned, enemies gone, key units alive,
// the count objective taking over, the escort party.
TEST(MissionRule, SpotRules) {
    struct Case {
        const char* name;
        std::uint8_t mission;
        std::function<void(MissionWorld&)> build;
        std::uint8_t result;  // what the objective's low byte holds after one evaluation
        std::int32_t kind_after;
    };
    // A footman keeps slot 0 from losing for want of forces, so the row tests the mission's own
    // rule.
    auto person_army = [](MissionWorld& f) { f.spawn(kFootman, 0, 2, 2); };
    const Case cases[] = {
        {"0: barracks and four farms", 0,
         [&](MissionWorld& f) {
             person_army(f);
             f.spawn(kBarracks, 0, 10, 10);
             for (int i = 0; i < 4; ++i) f.spawn(kFarm, 0, 14 + 3 * i, 10);
         },
         0, Objective::Decided},
        {"0: three farms", 0,
         [&](MissionWorld& f) {
             person_army(f);
             f.spawn(kBarracks, 0, 10, 10);
             // No enemy exists here either, yet the mission stays open: it is won by what the
             // player has built, and one farm is short.
             for (int i = 0; i < 3; ++i) f.spawn(kFarm, 0, 14 + 3 * i, 10);
         },
         255, Objective::Mission},
        {"2: no refinery left", 2, person_army, 0, Objective::Decided},
        {"2: an enemy refinery", 2,
         [&](MissionWorld& f) {
             person_army(f);
             f.spawn(84, 1, 20, 20);
         },
         255, Objective::Mission},
        {"base: nothing left", 7, [](MissionWorld&) {}, 1, Objective::Decided},
        {"base: a hall and 400 gold", 6,
         [](MissionWorld& f) {
             f.spawn(kTownHall, 0, 4, 4);
             f.spawn(28, 1, 20, 20);
             f.world.players[0].gold = 400;
         },
         255, Objective::Mission},
        {"13: the key unit lives", 13,
         [&](MissionWorld& f) {
             person_army(f);
             // Type 21 is the key unit. In the row without it the mission is lost although the
             // player has an army and no enemy is left.
             f.spawn(21, 0, 6, 6);
             f.spawn(kFootman, 1, 20, 20);
         },
         255, Objective::Mission},
        {"13: no key unit", 13, [&](MissionWorld& f) { person_army(f); }, 1, Objective::Decided},
        {"22: the count objective takes over", 22,
         [&](MissionWorld& f) {
             person_army(f);
             // The objective changes kind during this one evaluation. Since it is not Decided, the
             // row's result of 255 is not compared.
             f.spawn(44, 0, 6, 6);
             f.spawn(kFootman, 1, 20, 20);
         },
         255, Objective::CountingDefeat},
        {"29: the escort dies", 29,
         [&](MissionWorld& f) {
             person_army(f);
             f.spawn(24, 0, 6, 6);
             f.spawn(44, 0, 8, 6);
             // Types 24 and 44 still live, but the death of the type 20 unit alone loses the
             // mission.
             f.unit(f.spawn(20, 0, 10, 6)).dying = true;
         },
         1, Objective::Decided},
        {"29: the escort lives, the enemy too", 29,
         [&](MissionWorld& f) {
             person_army(f);
             f.spawn(24, 0, 6, 6);
             f.spawn(44, 0, 8, 6);
             f.spawn(20, 0, 10, 6);
             f.spawn(kFootman, 1, 20, 20);
         },
         255, Objective::Mission},
        {"31 and above: the base rule", 40, [](MissionWorld&) {}, 1, Objective::Decided},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MissionWorld f(c.mission);
        c.build(f);
        f.world.victory_countdown = 0;
        check_victory(f.world);
        EXPECT_EQ(f.world.objective.kind, c.kind_after);
        // The result sits in the objective's low byte only after a decision; before that the field
        // may hold a limit.
        if (c.kind_after == Objective::Decided) {
            EXPECT_EQ(f.world.objective.a & 0xff, c.result);
        }
    }
}

// The same game seen from different machines: the viewer never changes the world.
TEST(CheckVictory, EveryViewerReachesTheSameWorld) {
    auto game = [](std::uint8_t viewer) {
        MeleeWorld f;
        f.world.vision.viewer = viewer;
        f.world.players[3].owner_code = world::kComputer;
        f.spawn(kFootman, 0, 4, 4);
        const std::uint32_t two = f.spawn(kFootman, 2, 8, 4);
        const std::uint32_t one = f.spawn(kFootman, 1, 20, 20);
        const std::uint32_t farm = f.spawn(kFarm, 3, 30, 30);
        std::vector<world::World> evaluations;
        for (std::uint32_t t = 0; t < 1000; ++t) {
            // Evaluations fall on ticks 0, 201, 402, 603 and 804. The deaths at 250, 500 and 700
            // are therefore noticed one at a time, at 402, 603 and 804, and the last leaves slot 0
            // alone.
            if (t == 250) f.unit(one).dying = true;
            if (t == 500) f.unit(two).dying = true;
            if (t == 700) f.unit(farm).dying = true;
            check_victory(f.world);
            // A countdown of exactly 200 shows that the call has just evaluated, so worlds are not
            // copied on the ticks that merely count down.
            if (f.world.victory_countdown == 200) evaluations.push_back(f.world);
        }
        return evaluations;
    };
    const auto seen_by_0 = game(0);
    const auto seen_by_1 = game(1);
    // A viewer of 8 is none of the contending slots 0-7.
    const auto seen_by_observer = game(8);
    // Equal lengths are required before the loop below uses one index for all three lists.
    ASSERT_EQ(seen_by_0.size(), seen_by_1.size());
    ASSERT_EQ(seen_by_0.size(), seen_by_observer.size());
    for (std::size_t i = 0; i < seen_by_0.size(); ++i) {
        // Both worlds are taken by value, so the viewer can be evened out without touching the
        // snapshots. It is the one field allowed to differ.
        auto same = [&](world::World a, world::World b) {
            a.vision.viewer = b.vision.viewer;
            return a == b;
        };
        EXPECT_TRUE(same(seen_by_0[i], seen_by_1[i])) << i;
        EXPECT_TRUE(same(seen_by_0[i], seen_by_observer[i])) << i;
    }
    const world::World& last = seen_by_0.back();
    EXPECT_TRUE(last.game_over);
    EXPECT_EQ(last.players[0].outcome, world::kWon);
    EXPECT_EQ(last.players[1].outcome, world::kLost);
    EXPECT_EQ(last.players[2].outcome, world::kLost);
    EXPECT_EQ(last.players[3].outcome, world::kLost);
}

}  // namespace
}  // namespace kh::victory

/*
 * Checks the two halves of the cheats: turning typed text into a match, and applying a cheat word
 * to a world. The matcher tests run tables of phrases through match_phrase and parse_mission_jump
 * and compare the variant that comes back, with no world involved. The application tests build a
 * small world, apply a word and then read the players, switches, stored word and queued events.
 * Since take_game_events hands over the queue, the events of several calls are compared as one
 * list in the order they were raised.
 */
#include "sim/cheats.h"

#include <gtest/gtest.h>

#include <limits>

#include "sim/apply.h"
#include "testkit/sim_world.h"

namespace kh::cheats {
namespace {

using world::GameEvent;
using world::World;

// Leaves disabled and jump_blocked false; the cases that need them call match_phrase directly.
CheatMatch match(std::string_view text, std::uint32_t word = 0, bool restricted = false) {
    return match_phrase(text, MatchState{word, restricted, false, false});
}

TEST(CheatMatcher, PhrasesKeywordsAndFallThrough) {
    // A match carries the whole new word, not only the changed bit: fast build typed at 0xc0 gives
    // 0x80. The resources phrase sets its bit instead, so it stays on when typed twice. A keyword
    // that names itself hands the word back unchanged, here 5.
    const struct {
        const char* name;
        std::string_view text;
        std::uint32_t word;
        bool restricted;
        CheatMatch want;
    } cases[] = {
        {"a toggle", "hold on me", 0, false, Word{kFastBuild, {}}},
        {"in capitals", "HOLD ON ME", 0, false, Word{kFastBuild, {}}},
        {"toggled off", "hold on me", kFastBuild | kDamage, false, Word{kDamage, {}}},
        {"two blanks", "hold  on me", 0, false, NoCheat{}},
        {"a set entry", "copperbell rivets", kResources, false, Word{kResources, {}}},
        {"the number", "707", 0, false, Word{kNotice3, {}}},
        {"full table", "bring our ships", 0, false, Word{kForceWin, {}}},
        {"restricted falls through", "bring our ships", 0, true, NoCheat{}},
        {"restricted keeps the rest", "polka", 0, true, Word{kBit16, {}}},
        {"keyword 3 toggles bit 17", "ShowPath", 0, false, Word{kShowPath, {}}},
        {"keyword 0 names itself", "allowsync", 5, false, Word{5, 0}},
        {"keyword 8 is the client's", "nopalette", 0, false, ClientOption{8}},
        {"mission jumps need bit 0", "orc 3", 0, false, NoCheat{}},
        {"a mission jump", "orc 3", kMissionJumps, false, MissionJump{false, 5}},
        {"a bad mission jump", "orc 15", kMissionJumps, false, BadMissionJump{}},
        {"nothing", "hello", kMissionJumps, false, NoCheat{}},
        {"multibyte text", "h\xc3\xa9llo \xf0\x9f\x90\x89", 0, false, NoCheat{}},
        {"overlong sequences", "\xc0\xaf\xe0\x80\xaf", 0, false, NoCheat{}},
    };
    for (const auto& c : cases) EXPECT_EQ(match(c.text, c.word, c.restricted), c.want) << c.name;
    // The disabled flag wins even over a phrase that the restricted table would accept.
    EXPECT_EQ(match_phrase("hold on me", {0, true, true, false}), CheatMatch{NoCheat{}});
    // Blocked jumps only count with the restricted table.
    EXPECT_EQ(match_phrase("orc 3", {kMissionJumps, true, false, true}), CheatMatch{NoCheat{}});
    // Named first because the preprocessor would split MissionJump{false, 5} at its comma into two
    // macro arguments.
    const CheatMatch unblocked = MissionJump{false, 5};
    EXPECT_EQ(match_phrase("orc 3", {kMissionJumps, false, false, true}), unblocked);
}

TEST(CheatMatcher, EveryPhraseHasItsOwnHash) {
    std::vector<std::uint32_t> hashes;
    for (const std::string_view p :
         {"moonfrost", "copperbell rivets", "morkan", "quiet purple cloud now sang", "pull up far",
          "at harbor", "hold on me", "we go a warm sky in ten", "bramble", "qiv", "707", "vorn",
          "bring our ships", "her crooked twig", "seven may go past two", "often a keeper",
          "polka"}) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(p.data());
        hashes.push_back(phrase_hash({b, p.size()}));
        // The length sits in the top byte, so only phrases of equal length could collide. Blanks
        // count: "at harbor" gives 9.
        EXPECT_EQ(hashes.back() >> 24, p.size()) << p;
        EXPECT_LT(hashes.back() & 0xffffff, 1u << 20) << p;
    }
    // Sorting puts equal hashes side by side, which is the only place adjacent_find looks.
    std::sort(hashes.begin(), hashes.end());
    EXPECT_EQ(std::adjacent_find(hashes.begin(), hashes.end()), hashes.end());
}

// The phrases are numbered from 1; each one is matched as the cheat of its bit.
TEST(CheatMatcher, NthPhraseCountsFromOne) {
    EXPECT_EQ(nth_phrase(1), "moonfrost");
    EXPECT_EQ(nth_phrase(17), "polka");
    for (std::size_t n = 1; n <= 17; ++n) {
        // Starting from an empty word makes a toggled bit and a set bit look the same, so one
        // check serves all 17 phrases: phrase 7 must give 1 << 6, kFastBuild.
        const CheatMatch m = match_phrase(nth_phrase(n), {0, false, false, false});
        const auto* word = std::get_if<Word>(&m);
        ASSERT_NE(word, nullptr) << n;
        EXPECT_EQ(word->flags, 1u << (n - 1)) << n;
    }
}

TEST(CheatMatcher, MissionJumps) {
    // Human mission n is entry 2(n - 1) and orc mission n the one after it; the expansion starts
    // at 28. So "orc12" is 23, "xhuman 2" is 30 and "xorc 12" is 51. 4294967297 is 2^32 + 1, which
    // would pass for mission 1 if the number wrapped at 32 bits.
    const struct {
        std::string_view text;
        JumpParse want;
    } cases[] = {
        {"xorc 12", MissionJump{true, 51}},
        {"xorc 13", InvalidJump{}},
        {"orc", InvalidJump{}},
        {"orc12", MissionJump{false, 23}},
        {"orcs 3", InvalidJump{}},
        {"HUMAN 1", MissionJump{false, 0}},
        {"xhuman   2 and more", MissionJump{true, 30}},
        {"huma 3", std::monostate{}},
        {"human", InvalidJump{}},
        {"human ", InvalidJump{}},
        {"orc 0", InvalidJump{}},
        {"orc 99999999999999999999", InvalidJump{}},
        {"orc 4294967297", InvalidJump{}},
        {"elf 3", std::monostate{}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_mission_jump(c.text), c.want) << c.text;
}

// Slots 0 and 3 are persons, so a test can tell them from slots such as 1 that are not.
World cheat_world() {
    World w = testkit::sim_world();
    w.players[0].owner_code = world::kPerson;
    w.players[3].owner_code = world::kPerson;
    return w;
}

TEST(CheatApplication, TogglingTwiceReportsTheWordShrinking) {
    World w = cheat_world();
    // The event's value tells the direction: 0 when the bit goes on, 1 when the second call leaves
    // a smaller word.
    apply_cheat_flags(w, 0, kFastBuild);
    EXPECT_TRUE(w.cheat_switches[2]);
    apply_cheat_flags(w, 0, 0);
    EXPECT_FALSE(w.cheat_switches[2]);
    EXPECT_EQ(w.take_game_events(),
              (std::vector<GameEvent>{{GameEvent::CheatApplied, 0, 0, 0, 0},
                                      {GameEvent::CheatApplied, 0, 1, 0, 0}}));
}

TEST(CheatApplication, GrantsReachAllSixteenSlotsAndSaturate) {
    World w = cheat_world();
    // Three below the signed maximum, so a grant of 10000 has to stop at 0x7fffffff instead of
    // passing it.
    w.players[5].gold = std::numeric_limits<std::int32_t>::max() - 3;
    w.players[6].oil = 0xffffffffu;  // above the signed range already: left as it is
    apply_cheat_flags(w, 0, kResources);
    for (std::size_t p = 0; p < world::kPlayerSlots; ++p) {
        if (p != 5) {
            EXPECT_EQ(w.players[p].gold, 10000u) << p;
        }
        EXPECT_EQ(w.players[p].lumber, 5000u) << p;
    }
    EXPECT_EQ(w.players[5].gold, 0x7fffffffu);
    EXPECT_EQ(w.players[6].oil, 0xffffffffu);
    EXPECT_EQ(w.cheat_flags, 0u);  // one-shot: typing it again grants again
    // Oil adds up over both calls: 5000 from the first and 10000 from the second, which carries
    // both bits.
    apply_cheat_flags(w, 0, kResources | kOil);
    EXPECT_EQ(w.players[0].oil, 5000u + 10000u);
}

TEST(CheatApplication, SpellsAndUpgradesGoToPersonsOnly) {
    World w = cheat_world();
    apply_cheat_flags(w, 0, kSpells | kUpgrades);
    for (const std::size_t p : {0, 3}) {
        EXPECT_EQ(w.players[p].alow_spells, 0xffffffffu);
        EXPECT_EQ(w.players[p].upgrade_levels[6], 2);
        EXPECT_EQ(w.players[p].upgrade_levels[7], 1);
        EXPECT_TRUE(w.players[p].derived.regeneration);
    }
    // Slot 1 was not made a person, so the grant passes it by.
    EXPECT_EQ(w.players[1].alow_spells, 0u);
    EXPECT_EQ(w.cheat_flags, kSpells | kUpgrades);
}

TEST(CheatApplication, ShowPathClearsTheFogOutsideMultiplayer) {
    World w = cheat_world();
    // Every tile starts as unseen by all eight bits, so the zeros counted below can only come from
    // the cheat.
    w.vision.unseen_by.assign(w.vision.unseen_by.size(), 0xff);
    // Copied before either call, so the two worlds differ in the multiplayer rule alone.
    World mp = w;
    mp.rules.multiplayer = true;
    apply_cheat_flags(w, 0, kShowPath);
    EXPECT_FALSE(w.fog_of_war);
    EXPECT_EQ(std::count(w.vision.unseen_by.begin(), w.vision.unseen_by.end(), 0),
              static_cast<std::ptrdiff_t>(w.vision.unseen_by.size()));
    apply_cheat_flags(mp, 0, kShowPath);
    EXPECT_TRUE(mp.fog_of_war);
    // The bit is kept in the word even though its effect on the fog is held back.
    EXPECT_EQ(mp.cheat_flags, kShowPath);
}

TEST(CheatApplication, EventsByBit) {
    const struct {
        const char* name;
        std::uint32_t word;
        bool multiplayer;
        std::optional<std::uint8_t> campaign;
        std::vector<GameEvent> want;
    } cases[] = {
        {"notice 2 wins over the others",
         kNotice2 | kNotice4,
         false,
         {},
         {{GameEvent::CheatApplied, 3, 2, 0, 0}}},
        {"end of mission, late campaign",
         kEndMission,
         false,
         30,
         {{GameEvent::MissionJumpCheat, 1, 0, 0, 0}}},
        {"end of mission, early campaign",
         kEndMission,
         false,
         3,
         {{GameEvent::MissionJumpCheat, 0, 0, 0, 0}}},
        {"end of mission in multiplayer: masked off, a plain notice",
         kEndMission,
         true,
         {},
         {{GameEvent::CheatApplied, 3, 0, 0, 0}}},
        {"bit 16 reports its state",
         kBit16,
         false,
         {},
         {{GameEvent::CheatBit16, 1, 0, 0, 0}, {GameEvent::CheatApplied, 3, 0, 0, 0}}},
    };
    // Each case gets a fresh world, as events and the stored word would carry over. Player 3 types
    // the word, which is why CheatApplied carries a 3; MissionJumpCheat carries 1 for campaign
    // entry 30 and 0 for entry 3 in that place.
    for (const auto& c : cases) {
        World w = cheat_world();
        w.rules.multiplayer = c.multiplayer;
        w.campaign_entry = c.campaign;
        apply_cheat_flags(w, 3, c.word);
        EXPECT_EQ(w.take_game_events(), c.want) << c.name;
    }
    // While the map's units are being placed, a cheat raises no event at all.
    World placing = cheat_world();
    placing.placing_map_units = true;
    apply_cheat_flags(placing, 0, kDamage);
    EXPECT_TRUE(placing.game_events.empty());
}

TEST(CheatApplication, MultiplayerKeepsOnlyTheRestrictedBits) {
    World w = cheat_world();
    w.rules.multiplayer = true;
    // kForceWin and kVictoryOff lie outside kRestrictedBits and are dropped; the other two stay,
    // and kDamage still turns on switch 3.
    apply_cheat_flags(w, 0, kForceWin | kVictoryOff | kDamage | kKeyword2);
    EXPECT_EQ(w.cheat_flags, kDamage | kKeyword2);
    EXPECT_FALSE(w.cheat_switches[5]);
    EXPECT_TRUE(w.cheat_switches[3]);
}

TEST(CheatApplication, DisabledCheatsOnlyDrawOnce) {
    World w = cheat_world();
    w.rules.multiplayer = true;
    w.rules.cheats_disabled = true;
    // Copied after the rules are set, so whatever differs later is the command's doing.
    World before = w;
    apply::apply_command(w, world::Command::Cheat{0, kResources | kDamage});
    // The command draws one random number even when cheats are disabled, so the copy must draw one
    // too before the worlds can be equal.
    before.rng.next();
    before.view.viewer_cheated = true;  // the viewer typed it, which only its view records
    EXPECT_EQ(w, before);
}

TEST(CheatApplication, SetCheatFlagsOnlyAlignsTheSwitches) {
    World w = cheat_world();
    // Unlike apply_cheat_flags, this stores the one-shot kResources bit as given, grants nothing
    // and raises no event.
    set_cheat_flags(w, kRevealMap | kVictoryOff | kResources);
    EXPECT_EQ(w.cheat_flags, kRevealMap | kVictoryOff | kResources);
    EXPECT_TRUE(w.cheat_switches[1]);
    EXPECT_TRUE(w.cheat_switches[7]);
    EXPECT_EQ(w.players[0].gold, 0u);
    EXPECT_TRUE(w.game_events.empty());
}

}  // namespace
}  // namespace kh::cheats

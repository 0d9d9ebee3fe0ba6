/*
 * These tests check the bookkeeping of change_owner and the holding of selected units, mostly
 * through tables of cases that each run in a new RulesWorld. Units usually start with player 2 and
 * pass to player 0. State is written straight into the world before the call, and the results are
 * read back from units, players, events and sounds.
 */
#include "sim/rescue.h"

#include <gtest/gtest.h>

#include "sim/sound.h"
#include "testkit/rules_world.h"

namespace kh::rescue {
namespace {

using world::AnimState;

constexpr std::uint8_t kKnight = 6;
constexpr std::uint8_t kPaladin = 12;
constexpr std::uint8_t kArcher = 8;

// Sets the maxima that the hit point cases rely on. A paladin has 30 more than a knight, and the
// caster flag gives it the mana of a converted caster.
std::vector<world::UnitType> caster_types() {
    auto t = testkit::rules_types();
    t[kKnight].hit_points = 90;
    t[kPaladin].hit_points = 120;
    t[kPaladin].flags |= udta::kFlagCaster;
    t[udta::kTypeRanger].hit_points = 50;
    return t;
}

// A kind changes only when the Enhanced rules and the new owner's research come together; the
// second and third cases each lack one of the two.
TEST(ChangeOwner, UpgradedKinds) {
    struct Case {
        const char* name;
        std::uint8_t type;
        std::uint16_t hit_points;
        bool enhanced;
        bool researched;
        std::uint8_t type_after;
        std::uint16_t hp_after;
        std::uint8_t mana_after;
    };
    // The knight's 60 + 120 - 90 gives 90, with 85 mana. The archer has lost more than a ranger's
    // maximum of 50 allows, so the lower limit leaves it 1.
    const Case cases[] = {
        {"knight to paladin", kKnight, 60, true, true, kPaladin, 90, 85},
        {"classic keeps the knight", kKnight, 60, false, true, kKnight, 60, 0},
        {"no research", kKnight, 60, true, false, kKnight, 60, 0},
        {"archer to ranger, at least one hit point", kArcher, 20, true, true, udta::kTypeRanger, 1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::RulesWorld f(48, caster_types());
        f.world.rules.enhanced = c.enhanced;
        // Both researches are given at once, so the unit's kind alone decides which of them
        // applies.
        if (c.researched) {
            f.world.players[0].alow_known_spells = 1u << 20;
            f.world.players[0].upgrade_levels[7] = 1;
        }
        const std::uint32_t id = f.spawn(c.type, 2, 5, 5);
        // Hit points and mana are set after the spawn, so the expected numbers do not depend on
        // what a new unit starts with.
        f.unit(id).hit_points = c.hit_points;
        f.unit(id).mana = 0;
        change_owner(f.world, f.index(id), 0, false);
        EXPECT_EQ(f.unit(id).unit_type, c.type_after);
        EXPECT_EQ(f.unit(id).hit_points, c.hp_after);
        EXPECT_EQ(f.unit(id).mana, c.mana_after);
        EXPECT_EQ(f.unit(id).owner, 0);
    }
}

// One table covers all the side effects of a change of hands, so each case lists the loss counts,
// the moved site, the sound and the hall flag together.
TEST(ChangeOwner, CountsEventsSoundAndHighlight) {
    struct Case {
        const char* name;
        std::uint8_t type;
        bool under_construction;
        bool rescuable;
        bool with_sound;
        std::uint32_t units_lost, buildings_lost;
        std::uint16_t unfinished_moved;
        // Empty when no sound may be pushed.
        std::optional<std::uint8_t> sound;
        bool hall;
    };
    const Case cases[] = {
        {"a footman rescued", 0, false, true, true, 1, 0, 0, sound::kRescued, false},
        {"a footman captured", 0, false, false, true, 1, 0, 0, sound::kOwnerChanged, false},
        {"silent", 0, false, false, false, 1, 0, 0, std::nullopt, false},
        {"a gold mine is no loss", udta::kTypeGoldMine, false, false, false, 0, 0, 0, std::nullopt,
         false},
        {"a wall is no loss", udta::kTypeHumanWall, false, false, false, 0, 0, 0, std::nullopt,
         false},
        {"a finished hall", udta::kTypeTownHall, false, false, false, 0, 1, 0, std::nullopt, true},
        {"a hall site", udta::kTypeTownHall, true, false, false, 0, 0, 1, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::RulesWorld f;
        const std::uint32_t id = f.spawn(c.type, 2, 5, 5);
        f.unit(id).rescuable = c.rescuable;
        if (c.under_construction) {
            // An empty job is enough, since only its presence marks a site. The old owner's count
            // starts at 1, so it must drop to 0 as the new owner's rises to 1.
            f.unit(id).construction = world::ConstructionJob{};
            f.world.players[2].unfinished = 1;
        }
        change_owner(f.world, f.index(id), 0, c.with_sound);
        const world::Player& from = f.world.players[2];
        const world::Player& to = f.world.players[0];
        EXPECT_EQ(from.units_passed, c.units_lost);
        EXPECT_EQ(from.buildings_passed, c.buildings_lost);
        EXPECT_EQ(to.unfinished, c.unfinished_moved);
        EXPECT_EQ(from.unfinished, 0);
        // The gain is 1 in every case, even for the mine and the wall, which count as no loss to
        // the old owner.
        EXPECT_EQ(to.units_gained, 1);
        EXPECT_EQ(to.has_hall, c.hall);
        EXPECT_EQ(f.unit(id).flash_timer, 100);
        // Comparing the whole list also proves that there is exactly one event.
        EXPECT_EQ(f.world.game_events,
                  (std::vector<world::GameEvent>{{.kind = world::GameEvent::OwnerChanged,
                                                  .player = 2,
                                                  .value = 0,
                                                  .x = static_cast<std::int32_t>(id)}}));
        const auto& sounds = f.world.view.sound_events;
        // An ASSERT, because the line that reads sounds[0] needs the element to exist.
        ASSERT_EQ(sounds.size(), c.sound ? 1u : 0u);
        if (c.sound) {
            EXPECT_EQ(sounds[0].sound, *c.sound);
        }
    }
}

// Two worlds spawn the same unit for the same player, and only one of them hands it over. Any
// difference between their owner lists then comes from the transfer.
TEST(ChangeOwner, TheOwnerListsFollow) {
    testkit::RulesWorld f;
    const std::uint32_t id = f.spawn(0, 2, 5, 5);
    const std::uint16_t key = f.unit(id).key;
    change_owner(f.world, f.index(id), 0, false);
    testkit::RulesWorld fresh;
    const std::uint32_t other = fresh.spawn(0, 2, 5, 5);
    // If the keys differed, the lists would differ for that reason alone and the last check would
    // prove nothing.
    EXPECT_EQ(fresh.unit(other).key, key) << "the fixture keys agree";
    EXPECT_NE(f.world.owner_lists, fresh.world.owner_lists);
}

// Each case starts all units in one state, then checks the state after flagging and, from the same
// start, after unflagging.
TEST(Selection, HoldAndRelease) {
    struct Case {
        AnimState before;
        AnimState held;
        AnimState released;
    };
    const Case cases[] = {
        {AnimState::Free, AnimState::Holding, AnimState::Free},
        {AnimState::Holding, AnimState::Holding, AnimState::Free},
        {AnimState::Held, AnimState::Held, AnimState::Releasing},
        {AnimState::Releasing, AnimState::Held, AnimState::Releasing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.before));
        testkit::RulesWorld f;
        const std::uint32_t a = f.spawn(0, 0, 5, 5);
        const std::uint32_t b = f.spawn(0, 0, 7, 5);
        const std::uint32_t foreign = f.spawn(0, 1, 9, 5);
        // The slots hold keys and the overflow holds ids. A foreign unit sits in a slot and 9999
        // names no unit, so both must be left out.
        f.world.groups[0].slots[0] = f.unit(a).key;
        f.world.groups[0].slots[1] = f.unit(foreign).key;
        f.world.selection_overflow[0] = {b, 9999};
        for (const std::uint32_t id : {a, b, foreign}) f.unit(id).anim_state = c.before;

        // The unit from the slots comes before the one from the overflow.
        EXPECT_EQ(selected_unit_indices(f.world, 0),
                  (std::vector<std::size_t>{f.index(a), f.index(b)}));
        auto expect = [&](std::uint32_t id, AnimState s) { EXPECT_EQ(f.unit(id).anim_state, s); };
        flag_selection(f.world, 0);
        expect(a, c.held);
        expect(b, c.held);
        expect(foreign, c.before);
        // Put back to the starting state, so that the release is tested on its own and not on the
        // result of the flagging.
        f.unit(a).anim_state = c.before;
        unflag_selection(f.world, 0);
        expect(a, c.released);
    }
}

TEST(Selection, NoneBeyondTheSlots) {
    testkit::RulesWorld f;
    // Slot 16 is the first one past the end, and 255 is the largest value the parameter can hold.
    EXPECT_TRUE(selected_unit_indices(f.world, 16).empty());
    EXPECT_TRUE(selected_unit_indices(f.world, 255).empty());
}

}  // namespace
}  // namespace kh::rescue

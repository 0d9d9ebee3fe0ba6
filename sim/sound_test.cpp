/*
 * Checks the sound events by calling the functions on a small rules world and reading back
 * view.sound_events, the payload bytes and the click memory. No tick runs between the calls, so a
 * cool-down keeps its value until a test sets it to 0 by hand. Most expected numbers follow from
 * the limits in the sound code, such as three calm clicks and a burst on the tenth.
 */
#include "sim/sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "testkit/rules_world.h"

namespace kh::sound {
namespace {

using world::SoundEvent;

// Repeated here because the constant in the sound code has internal linkage; the two must stay
// equal.
constexpr std::size_t kClickCooldown = 2;

// The cast keeps only byte 2; the extra byte and the building flag above it are cut off.
std::uint8_t answer_of(const SoundEvent& e) { return static_cast<std::uint8_t>(e.sound >> 16); }

// The cases cover both sides of each test in emit_at. Pixel 3 * 32 + 31 is 127, the last one of
// tile 3, and shows that the whole tile shares one fog bit.
TEST(EmitAt, TileAndUnseenFlag) {
    struct Case {
        const char* name;
        std::int32_t x, y;
        std::int32_t tile_x, tile_y;
        bool unseen;
    };
    // The viewer (slot 0) does not see tile (3, 3); the vision grid covers 16 × 16 of the
    // 48 × 48 map.
    const Case cases[] = {
        {"negative pixel", -1, 40, -1, 1, false},
        {"negative pixel, far", -32, -33, -1, -2, false},
        {"off the map", 48 * 32, 0, 48, 0, false},
        {"outside the vision grid", 20 * 32, 5, 20, 0, true},
        {"the viewer's fog", 3 * 32 + 31, 3 * 32, 3, 3, true},
        {"seen", 4 * 32, 3 * 32, 4, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case, so that exactly one event is expected every time.
        testkit::RulesWorld f;
        f.world.vision = vision::VisionGrid::create(16, 16);
        std::ranges::fill(f.world.vision.unseen_by, 0xfe);  // every player but the viewer
        // Sets bit 0 as well, the viewer's own, on this one tile.
        f.world.vision.unseen_by[f.world.vision.index(3, 3)] = 0xff;
        // The payload 13 has no meaning to emit_at, which must hand it on unchanged.
        emit_at(f.world, c.x, c.y, 13);
        ASSERT_EQ(f.world.view.sound_events.size(), 1u);
        EXPECT_EQ(f.world.view.sound_events[0], (SoundEvent{.kind = SoundEvent::Positional,
                                                            .unseen = c.unseen,
                                                            .x = c.tile_x,
                                                            .y = c.tile_y,
                                                            .sound = 13}));
    }
}

// All eight bits are set on every tile, so a player in any slot below 8 would get an unseen sound.
// Viewer 8 has no bit to look up, and tile (2, 2) counts as seen.
TEST(EmitAt, AnObserverHearsEveryTileOfTheGrid) {
    testkit::RulesWorld f;
    f.world.vision.viewer = 8;
    std::fill(f.world.vision.unseen_by.begin(), f.world.vision.unseen_by.end(), 0xff);
    emit_at(f.world, 64, 64, 13);
    EXPECT_FALSE(f.world.view.sound_events.at(0).unseen);
}

TEST(EmitUnit, ConsumesTheArmedEntry) {
    testkit::RulesWorld f;
    const std::uint32_t id = f.spawn(0, 0, 5, 5);
    emit_unit(f.world, f.index(id));
    EXPECT_TRUE(f.world.view.sound_events.empty()) << "nothing armed";

    // State 0 is a weapon and 7 the type that must come back in byte 1. Of the two calls that
    // follow, the second finds the entry gone and adds nothing.
    f.world.view.live_refs[id] = {0, 7};
    emit_unit(f.world, f.index(id));
    emit_unit(f.world, f.index(id));
    ASSERT_EQ(f.world.view.sound_events.size(), 1u);
    EXPECT_EQ(f.world.view.sound_events[0].sound, kWeaponSound | 7u << 8 | std::uint64_t{id} << 32);

    f.world.view.sound_events.clear();
    // Arming pushes a voice at once and emit_unit pushes the unit sound, which makes two events in
    // this order.
    start_work_sound(f.world, f.index(id));
    emit_unit(f.world, f.index(id));
    ASSERT_EQ(f.world.view.sound_events.size(), 2u);
    EXPECT_EQ(
        f.world.view.sound_events[0],
        (SoundEvent{.kind = SoundEvent::Voice, .sound = kWorkArmed | std::uint64_t{id} << 32}));
    EXPECT_EQ(f.world.view.sound_events[1].sound, kWorkSound | std::uint64_t{id} << 32);
    EXPECT_TRUE(f.world.view.live_refs.empty());
}

// The first click sets the cool-down to 10. Only the remembered unit is held back by it, so b
// answers while it still runs.
TEST(UnitClicked, SameUnitWithinTheCoolDownSpeaksOnce) {
    testkit::RulesWorld f;
    const std::uint32_t a = f.spawn(0, 0, 5, 5);
    const std::uint32_t b = f.spawn(0, 0, 7, 5);
    unit_clicked(f.world, a);
    unit_clicked(f.world, a);
    EXPECT_EQ(f.world.view.sound_events.size(), 1u);
    unit_clicked(f.world, b);
    EXPECT_EQ(f.world.view.sound_events.size(), 2u) << "another unit at once";
    f.world.view.alert_timers[kClickCooldown] = 0;
    unit_clicked(f.world, b);
    EXPECT_EQ(f.world.view.sound_events.size(), 3u) << "the same unit after the cool-down";
}

TEST(UnitClicked, AnEnemyClickClearsTheMemory) {
    testkit::RulesWorld f;
    const std::uint32_t own = f.spawn(0, 0, 5, 5);
    // The same type in slot 1, which is neither the viewer's nor the neutral slot.
    const std::uint32_t enemy = f.spawn(0, 1, 7, 5);
    unit_clicked(f.world, own);
    unit_clicked(f.world, enemy);
    EXPECT_EQ(f.world.view.sound_events.size(), 1u);
    EXPECT_FALSE(f.world.view.last_clicked.has_value());
    // The timer still holds 10 from the first click; the unit speaks because last_clicked is empty
    // and the click counts as one on a new unit.
    unit_clicked(f.world, own);
    EXPECT_EQ(f.world.view.sound_events.size(), 2u) << "the memory is gone, the cool-down too";
}

// Twelve clicks run through one whole round: three calm, seven annoyed numbered 1 to 7, the
// eleventh that clears the count, and the twelfth as the first of the next round.
TEST(UnitClicked, AnswersOfRepeatedClicks) {
    testkit::RulesWorld f;
    const std::uint32_t footman = f.spawn(0, 0, 5, 5);  // seven annoyed answers
    std::vector<std::uint8_t> answers;
    std::vector<std::uint8_t> numbers;
    for (int i = 0; i < 12; ++i) {
        // Without this every click after the first would be swallowed by the cool-down.
        f.world.view.alert_timers[kClickCooldown] = 0;
        unit_clicked(f.world, footman);
    }
    for (const SoundEvent& e : f.world.view.sound_events) {
        answers.push_back(answer_of(e));
        numbers.push_back(static_cast<std::uint8_t>(e.sound >> 24));
    }
    EXPECT_EQ(answers, (std::vector<std::uint8_t>{3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 3, 3}));
    EXPECT_EQ(numbers, (std::vector<std::uint8_t>{0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 0, 0}));
    // Code 0 in the low byte and type 0 in the next, so both bytes must be zero.
    EXPECT_EQ(f.world.view.sound_events[0].sound & 0xffff, kClickVoice);
}

TEST(UnitClicked, BusyDamagedAndBuildingAnswers) {
    testkit::RulesWorld f;
    const std::uint32_t site = f.spawn(74, 0, 10, 10);
    // An empty job is enough, as the answer depends only on whether one is present.
    f.unit(site).construction = world::ConstructionJob{};
    unit_clicked(f.world, site);
    EXPECT_EQ(answer_of(f.world.view.sound_events.at(0)), 1);
    // The long pause has replaced the 10 written just before the answer was chosen.
    EXPECT_EQ(f.world.view.alert_timers[kClickCooldown], 30);
    EXPECT_EQ(f.world.view.sound_events[0].sound >> 32, 1u) << "the building flag";

    const std::uint32_t hall = f.spawn(74, 0, 20, 10);
    // 49 and 50 stand on either side of half the type's hit points, so a change to that figure in
    // the test rules moves this limit.
    f.unit(hall).hit_points = 49;
    unit_clicked(f.world, hall);
    EXPECT_EQ(answer_of(f.world.view.sound_events.at(1)), 0);
    f.unit(hall).hit_points = 50;
    // Needed here but not for the click before, which was the first on this unit.
    f.world.view.alert_timers[kClickCooldown] = 0;
    unit_clicked(f.world, hall);
    // Type 74 lies above 57, so an undamaged hall answers with its own voice.
    EXPECT_EQ(answer_of(f.world.view.sound_events.at(2)), 2);
}

// Both kinds of game run the same ten clicks and must differ only at the last one.
TEST(UnitClicked, TheTenthCritterClickExplodesItInASinglePersonGame) {
    for (const bool multiplayer : {false, true}) {
        SCOPED_TRACE(multiplayer);
        testkit::RulesWorld f;
        f.world.rules.multiplayer = multiplayer;
        const std::uint32_t critter = f.spawn(udta::kTypeCritter, world::kNeutralSlot, 5, 5);
        for (int i = 0; i < 10; ++i) {
            f.world.view.alert_timers[kClickCooldown] = 0;
            unit_clicked(f.world, critter);
        }
        // The voices; the death itself sounds too.
        std::vector<SoundEvent> events;
        // Keeping only the voices makes the count independent of how many sounds the kill adds.
        std::ranges::copy_if(f.world.view.sound_events, std::back_inserter(events),
                             [](const SoundEvent& e) { return e.kind == SoundEvent::Voice; });
        EXPECT_EQ(f.world.view.critter_clicks, 0);
        if (multiplayer) {
            ASSERT_EQ(events.size(), 10u);
            // The tenth click takes the early return with the plain critter answer, although
            // click_repeats stands at the annoyed value from click 9.
            EXPECT_EQ(answer_of(events.back()), 5);
            EXPECT_FALSE(f.unit(critter).dying);
        } else {
            ASSERT_EQ(events.size(), 10u);  // nine answers, then the burst
            EXPECT_EQ(events.back(),
                      (SoundEvent{.kind = SoundEvent::Voice, .sound = kCritterExploded}));
            EXPECT_TRUE(f.unit(critter).dying);
        }
        EXPECT_EQ(answer_of(events[3]), 6) << "the fourth click annoys it";
    }
}

TEST(SinglePersonGame, ExactlyOnePersonOutsideMultiplayer) {
    testkit::RulesWorld f;
    // The rules world starts with exactly one person, which the other tests rely on too.
    EXPECT_TRUE(single_person_game(f.world));
    // Slot 9 shows that the count goes past the first eight slots.
    f.world.players[9].owner_code = world::kPerson;
    EXPECT_FALSE(single_person_game(f.world));
    // Back to one person, so that only the multiplayer flag can turn the result false.
    f.world.players[9].owner_code = world::kNobody;
    f.world.rules.multiplayer = true;
    EXPECT_FALSE(single_person_game(f.world));
}

// 8, 33 and 53 are edges of the ranges that give 3, and 34 lies just past one. Type 57 still
// counts as voiced when an answer is chosen, yet it has no annoyed lines.
TEST(AnnoyedVoices, SpotTypes) {
    const std::pair<int, int> cases[] = {{0, 7},  {17, 7}, {6, 3},  {7, 5},  {40, 5}, {39, 4},
                                         {41, 2}, {8, 3},  {33, 3}, {34, 0}, {53, 3}, {57, 0}};
    // The pairs hold int so that a failure prints the type as a number and not as a character.
    for (const auto& [type, n] : cases) {
        EXPECT_EQ(annoyed_voices(static_cast<std::uint8_t>(type)), n) << type;
    }
}

}  // namespace
}  // namespace kh::sound

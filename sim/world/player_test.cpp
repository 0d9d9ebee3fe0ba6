/*
 * Checks a slot's starting values and the exact bytes of a fully filled record. The fields get
 * mostly different values, so that two swapped fields would show in the byte list.
 */
#include "sim/world/player.h"

#include <gtest/gtest.h>

namespace kh::world {
namespace {

TEST(Player, StartValues) {
    for (std::uint8_t slot = 0; slot < kPlayerSlots; ++slot) {
        const Player p = Player::initial(slot);
        EXPECT_EQ(p.index, slot);
        EXPECT_EQ(p.vision_mask, slot < 8 ? 1u << slot : 0u) << int(slot);
        EXPECT_EQ(p.outcome, std::nullopt);
        EXPECT_EQ(p.allies, 0);
    }
}

TEST(Player, EncodesItsFieldsInStoredOrder) {
    Player p = Player::initial(3);
    p.gold = 1;
    p.lumber = 2;
    // Above 127, so it takes two bytes: 300 = 2 × 128 + 44 gives 44 + 128 = 0xac, then 2.
    p.oil = 300;
    p.race = 1;
    // A set optional is a 1 followed by its value; the signed coordinates -1 and 1 are stored as 1
    // and 2.
    p.marker = Point{-1, 1};
    p.derived = {{1, 2, 3, 4, 5, 6}, true, false, true, false, true};
    p.units_killed = 7;
    p.buildings_razed = 8;
    p.kill_points = 9;
    p.units_passed = 10;
    p.buildings_passed = 11;
    p.has_hall = true;
    p.unfinished = 12;
    p.job_counter = 13;
    p.owner_code = kPerson;
    p.harvested = {14, 15, 16};
    p.ai_script = 17;
    p.upgrade_levels = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    p.alow_units = 18;
    p.alow_known_spells = 19;
    p.alow_spells = 20;
    p.alow_spells_researching = 21;
    p.alow_upgrades = 22;
    p.alow_upgrades_researching = 23;
    // Bits 0 and 15 need three groups of seven bits, low group first: 0x81, 0x80, 0x02.
    p.allies = 0x8001;
    p.diplomacy_byte = true;
    p.extra_byte = false;
    p.objective_count = 24;
    p.units_gained = 25;
    p.outcome = kLost;
    const codec::Buffer bytes = {
        1,    2,    0xac, 0x02, 1,                        // stock, race
        1,    1,    2,                                    // marker
        1,    2,    3,    4,    5,  6,  1,  0,  1, 0, 1,  // derived levels and flags
        7,    8,    9,    10,   11, 1,  12, 13,           // score, hall, counters
        5,    14,   15,   16,   17, 8,  // owner code, harvested, AI script, vision mask
        1,    0,    0,    0,    0,  0,  0,  0,  0, 0, 2,  // upgrade levels
        18,   19,   20,   21,   22, 23,                   // allowances
        0x81, 0x80, 0x02, 3,    1,  0,                    // allies, index, diplomacy, extra
        24,   25,   1,    1,                              // objective count, units gained, outcome
    };
    EXPECT_EQ(codec::encode(p), bytes);
    // Decoding must also bring back index 3 and vision mask 8, which come from initial.
    EXPECT_EQ(codec::decode<Player>(bytes), p);
}

}  // namespace
}  // namespace kh::world

// One of the world's 16 player slots: 0-7 are playable, 14 never owns units (its key ring
// is the pool of free keys), 15 is neutral.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/codec.h"
#include "base/point.h"

namespace kh::world {

inline constexpr std::size_t kPlayerSlots = 16;
inline constexpr std::size_t kPlayableSlots = 8;
inline constexpr std::uint8_t kNeutralSlot = 15;

// Who controls a slot. The rescuable kinds of the set-up become 2 and 4 once the map's
// units are placed.
enum OwnerCode : std::uint8_t {
    kRescuedPassive = 2,
    kNobody = 3,
    kComputer = 4,
    kPerson = 5,
    kRescuablePassive = 6,
    kRescuableActive = 7,
};

// A player's result once decided.
enum Outcome : std::uint8_t {
    kWon = 0,
    kLost = 1,
    kLostToCheat = 2,  // lost because another player won by a cheat
};

// The upgrade levels as combat and vision read them, derived from upgrade_levels.
struct PlayerDerived {
    // Weapon and armour levels; combat_level[2] counts twice towards the armour of an
    // armour-upgradable land unit, combat_level[4] five times towards that of a ship.
    std::array<std::uint8_t, 6> combat_level{};
    bool regeneration = false;        // units of type 19 regenerate
    bool range_flag_18 = false;       // units of type 18 get attack range + 1
    std::uint8_t range_bonus_19 = 0;  // added to the attack range of units of type 19
    bool sight_flag_18 = false;       // units of type 18 see 9 tiles
    bool sight_flag_19 = false;       // units of type 19 see 9 tiles

    friend bool operator==(const PlayerDerived&, const PlayerDerived&) = default;
    KH_RECORD(combat_level, regeneration, range_flag_18, range_bonus_19, sight_flag_18,
              sight_flag_19)
};

// Fields in their stored order.
struct Player {
    std::uint32_t gold = 0;
    std::uint32_t lumber = 0;
    std::uint32_t oil = 0;
    std::uint8_t race = 0;        // 0 human, 1 orc, 2 neutral
    std::optional<Point> marker;  // no rule sets it
    PlayerDerived derived;
    // Score counters.
    std::uint32_t units_killed = 0;
    std::uint32_t buildings_razed = 0;
    std::uint32_t kill_points = 0;
    std::uint32_t units_passed = 0;      // also called units lost
    std::uint32_t buildings_passed = 0;  // also counts completed building upgrades
    bool has_hall = false;  // has had a town hall, great hall, keep, stronghold, castle or fortress
    std::uint16_t unfinished = 0;              // buildings under construction
    std::uint16_t job_counter = 0;             // units in training
    std::uint8_t owner_code = 0;               // an OwnerCode, set from the set-up
    std::array<std::uint32_t, 3> harvested{};  // gold, lumber and oil delivered so far
    std::uint8_t ai_script = 0;
    std::uint8_t vision_mask = 0;  // the players whose vision this player shares
    std::array<std::uint8_t, 11> upgrade_levels{};
    // The allowance words.
    std::uint32_t alow_units = 0;
    std::uint32_t alow_known_spells = 0;
    std::uint32_t alow_spells = 0;
    std::uint32_t alow_spells_researching = 0;
    std::uint32_t alow_upgrades = 0;
    std::uint32_t alow_upgrades_researching = 0;
    std::uint16_t allies = 0;     // bit q set: this player's units do not target player q's
    std::uint8_t index = 0;       // the slot's own number
    bool diplomacy_byte = false;  // the allied-victory switch
    bool extra_byte = false;
    std::uint16_t objective_count = 0;  // bits 0-11 count, bit 12 a marker
    std::uint16_t units_gained = 0;     // units that came to this player by a change of owner
    std::optional<std::uint8_t> outcome;

    // The record of slot `slot` as a world starts: only the slot number and its own
    // vision bit (slots 0-7) are set.
    static Player initial(std::uint8_t slot);

    friend bool operator==(const Player&, const Player&) = default;
    KH_RECORD(gold, lumber, oil, race, marker, derived, units_killed, buildings_razed, kill_points,
              units_passed, buildings_passed, has_hall, unfinished, job_counter, owner_code,
              harvested, ai_script, vision_mask, upgrade_levels, alow_units, alow_known_spells,
              alow_spells, alow_spells_researching, alow_upgrades, alow_upgrades_researching,
              allies, index, diplomacy_byte, extra_byte, objective_count, units_gained, outcome)
};

}  // namespace kh::world

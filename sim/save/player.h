// The stored player record: the 32 fields of a player in declared order, and the 16
// records of the world back to back with no count.
#pragma once

#include <array>

#include "sim/save/stored.h"
#include "sim/world/player.h"

namespace kh::save {

using Players = std::array<world::Player, world::kPlayerSlots>;

// The six combat levels are fed bare, then the five flags: eleven bytes, no length.
template <>
struct Layout<world::PlayerDerived> {
    static auto fields(world::PlayerDerived& d) {
        return std::tuple_cat(std::make_tuple(Uncounted<decltype(d.combat_level)>{d.combat_level}),
                              std::tie(d.regeneration, d.range_flag_18, d.range_bonus_19,
                                       d.sight_flag_18, d.sight_flag_19));
    }
};

// The outcome is stored as an optional enumeration of three (absent while in the game).
template <>
struct Layout<world::Player> {
    static auto fields(world::Player& p) {
        return std::tuple_cat(
            std::tie(p.gold, p.lumber, p.oil, p.race, p.marker, p.derived, p.units_killed,
                     p.buildings_razed, p.kill_points, p.units_passed, p.buildings_passed,
                     p.has_hall, p.unfinished, p.job_counter, p.owner_code, p.harvested,
                     p.ai_script, p.vision_mask, p.upgrade_levels, p.alow_units,
                     p.alow_known_spells, p.alow_spells, p.alow_spells_researching, p.alow_upgrades,
                     p.alow_upgrades_researching, p.allies, p.index, p.diplomacy_byte, p.extra_byte,
                     p.objective_count, p.units_gained),
            std::make_tuple(OptIndexed<3>{p.outcome}));
    }
};

void encode_player(Buffer& out, const world::Player& player);
Result<world::Player> decode_player(ByteCursor& in);
// Slot 0 first; nothing is reserved beforehand.
void encode_players(Buffer& out, const Players& players);
Result<Players> decode_players(ByteCursor& in);
// The number 16, then each player's fields.
void feed_players(Hasher& h, const Players& players);

// After a restore under Classic rules: the kill tallies, counters 4 and 5 and the mined
// totals of every player start again from 0.
void clear_classic_tallies(Players& players);

}  // namespace kh::save

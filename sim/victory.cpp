/*
 * Decides when a game is won or lost. mission_objective gives a campaign entry its starting
 * objective, mission_setup adapts the world to that objective's rule, and check_victory then
 * evaluates the result at intervals. Melee games compare all contenders, while other games judge
 * the first person slot through is_beaten or mission_rule. Several rules rewrite world.objective
 * as they go, so one evaluation can change how the next one judges. Results end up in
 * Player::outcome, and world.game_over stops further evaluation.
 */
#include "sim/victory.h"

#include <algorithm>
#include <array>

#include "sim/economy.h"
#include "sim/world/queries.h"
#include "sim/world/world.h"

namespace kh::victory {

namespace {

using K = Objective::Kind;

// The final 1 sets the low bit that judge_person passes to is_beaten as check_others, so this
// objective can be won by outlasting every other playable slot with forces. The CountingDefeat
// entries below carry 0 there and win by reaching their count instead.
constexpr Objective kGeneric{K::Defeat, 0, 1};

// The rule number goes into b, which mission_setup and mission_rule switch on. The value a is the
// limit that some rules pass to below_limit or keep when they turn into CountingDefeat.
constexpr Objective mission(std::uint32_t a, std::uint8_t rule) { return {K::Mission, a, rule}; }

// Objective of each campaign entry 0-51 (two entries per mission: race 0, then race 1).
constexpr std::array<Objective, 52> kMissionObjectives = {{
    mission(0, 0),                 // 0
    mission(0, 0),                 // 1
    {K::CountingDefeat, 1, 0},     // 2
    {K::CountingDefeat, 4097, 0},  // 3
    mission(0, 1),                 // 4
    mission(0, 1),                 // 5
    kGeneric,
    kGeneric,
    kGeneric,
    kGeneric,
    kGeneric,                      // 6-10
    {K::CountingDefeat, 4097, 0},  // 11
    mission(0, 2),                 // 12
    kGeneric,                      // 13
    mission(0, 3),                 // 14
    mission(0, 9),                 // 15
    {K::CountingDefeat, 4097, 0},  // 16
    mission(0, 10),                // 17
    mission(4, 4),                 // 18
    kGeneric,                      // 19
    mission(0, 5),                 // 20
    kGeneric,                      // 21
    mission(0, 6),                 // 22
    kGeneric,                      // 23
    mission(0, 7),                 // 24
    kGeneric,                      // 25
    mission(0, 8),                 // 26
    kGeneric,                      // 27
    mission(3, 20),                // 28
    mission(0, 11),                // 29
    mission(0, 21),                // 30
    mission(0, 12),                // 31
    mission(1, 22),                // 32
    kGeneric,                      // 33
    mission(0, 23),                // 34
    mission(0, 13),                // 35
    mission(0, 24),                // 36
    mission(0, 14),                // 37
    mission(2, 25),                // 38
    mission(0, 13),                // 39
    mission(0, 26),                // 40
    mission(0, 15),                // 41
    kGeneric,
    kGeneric,        // 42, 43
    mission(0, 27),  // 44
    mission(0, 16),  // 45
    mission(0, 28),  // 46
    mission(0, 17),  // 47
    mission(0, 29),  // 48
    mission(0, 18),  // 49
    mission(0, 30),  // 50
    mission(0, 19),  // 51
}};

}  // namespace

Objective mission_objective(std::uint8_t entry) {
    // Entries from 52 upwards have no row in the table and play by the generic objective.
    if (entry >= kMissionObjectives.size()) return kGeneric;
    return kMissionObjectives[entry];
}

// ---- Unit and player tests

namespace {

using world::Player;
using world::Unit;
using world::World;
using Types = std::span<const std::uint8_t>;

// Unit types that do not keep a player in the game by themselves. is_force consults the list for
// non-buildings only, so a player left with just these units counts as having no forces.
constexpr std::uint8_t kNotForces[] = {26, 27, 28, 29, 40, 41};
constexpr std::uint8_t kHallList[] = {60, 61, 72, 73, 74, 75, 88, 89, 90, 91, 96, 97, 98, 99};
constexpr std::uint8_t kKeepsAndCastles[] = {88, 89, 90, 91};
constexpr std::uint8_t kBarracks[] = {60, 61};
constexpr std::uint8_t kFarms[] = {58, 59};
constexpr std::uint8_t kOilPlatforms[] = {86, 87};
constexpr std::uint8_t kRefineries[] = {84, 85};
constexpr std::uint8_t kShipyards[] = {72, 73};
constexpr std::uint8_t kCastles[] = {90, 91};
// Rule 6 is won when no other playable slot has a living unit of these types.
constexpr std::uint8_t kNavalList[] = {28, 29, 86, 87, 72, 73};
// Rule 15 uses this longer list once the player has five finished kShipyards units.
constexpr std::uint8_t kFleetList[] = {72, 73, 26, 27, 30, 31, 32, 33, 38, 39};

constexpr std::uint32_t kKeepGold = 400;  // gold that keeps a player with buildings only alive
constexpr std::uint16_t kObjectiveMarker = 0x1000;
// Equals kObjectiveMarker (0x1000 is 4096), so a limit such as 4097 reads as the marker plus one
// ordinary unit.
constexpr std::uint32_t kHeavyWeight = 4096;
constexpr std::uint32_t kCountdown = 200;
// Means that play goes on. It is a return value of the rules only: judge_person returns before
// storing it.
constexpr std::uint8_t kUndecided = 255;
constexpr std::uint8_t kWon = world::kWon;
constexpr std::uint8_t kLost = world::kLost;

// The cheat switches of the victory rules (World::cheat_switches).
constexpr std::size_t kForceWin = 5;
constexpr std::size_t kForceLoss = 6;
constexpr std::size_t kVictoryOff = 7;

// A unit can remain in world.units while it is dying or has become remains, so finding it in the
// list does not prove that it lives.
bool alive(const Unit& u) { return !u.dying && !u.remains_stage; }
bool finished(const Unit& u) { return !u.construction; }
bool listed(Types types, std::uint8_t type) {
    return std::ranges::find(types, type) != types.end();
}
// Buildings count whatever their type, even when the type is in kNotForces.
bool is_force(const Unit& u) { return u.is_building || !listed(kNotForces, u.unit_type); }

// The player's complete living units of the listed types.
std::uint32_t count_kind(const World& world, std::uint8_t player, Types types) {
    return static_cast<std::uint32_t>(std::ranges::count_if(world.units, [&](const Unit& u) {
        return u.owner == player && alive(u) && finished(u) && listed(types, u.unit_type);
    }));
}

bool any_unit(const World& world, auto&& test) { return std::ranges::any_of(world.units, test); }

std::uint8_t type_of(const Unit& u) { return u.unit_type; }

// Returns the first unit in list order whether it lives or not. Callers rely on this to tell a
// dead key unit from one that is absent.
const Unit* first_of_type(const World& world, std::uint8_t type) {
    const auto it = std::ranges::find(world.units, type, type_of);
    return it == world.units.end() ? nullptr : &*it;
}

// Tests only the first unit of the type: if that one is dead the result is false, even when a
// later unit of the same type lives.
bool first_alive(const World& world, std::uint8_t type) {
    const Unit* u = first_of_type(world, type);
    return u && alive(*u);
}

bool forced_win(const World& world) { return world.cheat_switches[kForceWin]; }
bool forced_loss(const World& world) { return world.cheat_switches[kForceLoss]; }

bool valid_slot(std::uint8_t player) { return player < world::kPlayerSlots; }

// Slots beyond the playable ones have no vision bit. The 0 returned for them makes the masks in
// leave_vision clear nothing, and it avoids a shift past the width of the mask.
std::uint8_t own_vision(std::uint8_t player) {
    return player < world::kPlayableSlots ? static_cast<std::uint8_t>(1u << player) : 0;
}

// Player p leaves every shared vision and keeps only its own.
void leave_vision(World& world, std::uint8_t player) {
    // The loop also clears the player's bit in its own mask, so the assignment after it must come
    // second to give the player its own sight back. For player 2 the bit is 0x04.
    for (Player& q : world.players) q.vision_mask &= static_cast<std::uint8_t>(~own_vision(player));
    world.players[player].vision_mask = own_vision(player);
    world.vision_bits &= static_cast<std::uint8_t>(~own_vision(player));
}

}  // namespace

// Buildings still under construction count as forces here, unlike in count_kind, which wants
// finished units.
bool has_forces(const World& world, std::uint8_t player) {
    return any_unit(world,
                    [&](const Unit& u) { return u.owner == player && alive(u) && is_force(u); });
}

bool is_alive(const World& world, std::uint8_t player) {
    if (!valid_slot(player) || !has_forces(world, player)) return false;
    const Player& p = world.players[player];
    // A person with forces is still not alive once extra_byte is set. For other owner codes the
    // byte is ignored.
    return p.owner_code != world::kPerson || !p.extra_byte;
}

bool owns_kind(const World& world, std::uint8_t player, Types types) {
    return count_kind(world, player, types) != 0;
}

// Unlike owns_kind, this also counts units under construction. In a rule such as 2, a rival's
// half-built refinery therefore still holds back the win, while the player's own buildings help
// only when finished. Neutral units are left out by the slot limit.
bool others_own_kind(const World& world, std::uint8_t player, Types types) {
    return any_unit(world, [&](const Unit& u) {
        return u.owner < world::kPlayableSlots && u.owner != player && alive(u) &&
               listed(types, u.unit_type);
    });
}

std::uint32_t slot6_buildings(const World& world) {
    return static_cast<std::uint32_t>(std::ranges::count_if(
        world.units, [](const Unit& u) { return u.owner == 6 && u.is_building && alive(u); }));
}

// Judges a count of units against limit: won when objective_count has reached it, lost when even
// saving every marked unit still alive could not reach it, undecided otherwise. With limit 3, a
// count of 1 and two marked units reach 3 and play goes on; if one dies, the reach is 2 and the
// game is lost, provided no heavy unit is involved.
std::uint8_t below_limit(const World& world, std::uint8_t player, std::uint32_t limit) {
    KH_VERIFY(valid_slot(player));
    const std::uint16_t counter = world.players[player].objective_count;
    if (counter >= limit) return kWon;
    std::uint32_t marked = 0;
    // The heavy part counts once, whether it is already in the counter or still to come from a
    // living marked unit. That is why the marker bit is stripped from the counter below before the
    // weight is added. For limit 4097, one marked heavy unit and a count of 0 give 1 + 0 + 4096 =
    // 4097, which is still reachable.
    bool heavy = (counter & kObjectiveMarker) != 0;
    for (const Unit& u : world.units) {
        if (!u.rescuable || !alive(u)) continue;
        ++marked;
        heavy = heavy || (world.unit_type(u.unit_type).flags & udta::kFlagHeavyObjective) != 0;
    }
    const std::uint32_t reach = marked + (counter & ~kObjectiveMarker) + (heavy ? kHeavyWeight : 0);
    return reach < limit ? kLost : kUndecided;
}

void mark_first_of_type(World& world, std::uint8_t player, std::uint8_t type) {
    KH_VERIFY(valid_slot(player));
    const auto it = std::ranges::find(world.units, type, type_of);
    // Leaving when the flag is already set keeps the counter from being lowered twice for one
    // unit. The search takes the first unit of the type, alive or not.
    if (it == world.units.end() || it->rescuable) return;
    it->rescuable = true;
    if (world.unit_type(type).flags & udta::kFlagHeavyObjective)
        --world.players[player].objective_count;
}

bool pair_in_area(const World& world, std::uint8_t player) {
    // Zero means that no area is set. Without this return, tiles whose area number is 0 would
    // match it.
    if (!world.objective_area) return false;
    auto in_area = [&](const Unit& u) {
        // Every tile of the footprint is tried, so one overlapping tile is enough for a building
        // at the edge of the area.
        for (std::int32_t dy = 0; dy < u.height; ++dy) {
            for (std::int32_t dx = 0; dx < u.width; ++dx) {
                if (world.terrain.area_at(u.tile.x + dx, u.tile.y + dy) == world.objective_area)
                    return true;
            }
        }
        return false;
    };
    auto first_in_area = [&](std::uint8_t type) {
        return any_unit(world, [&](const Unit& u) {
            return u.owner == player && u.unit_type == type && alive(u) && finished(u) &&
                   in_area(u);
        });
    };
    // The two types may be met by different places in the area, but both units must be finished
    // and owned by the player.
    return first_in_area(73) && first_in_area(91);
}

bool key_unit_alive(const World& world) { return first_alive(world, 25); }

namespace {

// The cursor in range moves past a slot before the slot is tested, so calling again with the same
// range resumes after the last match. If slot 2 is returned, the next call starts at slot 3. An
// exhausted range keeps returning nothing.
template <class Test>
std::optional<std::uint8_t> next_slot(SlotRange& range, std::uint8_t skipped, Test&& test) {
    while (range.next < range.end) {
        const std::uint8_t p = range.next++;
        if (p != skipped && test(p)) return p;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint8_t> next_unbeaten_player(const World& world, SlotRange& range,
                                                 std::uint8_t skipped) {
    return next_slot(range, skipped, [&](std::uint8_t p) {
        // Here a player counts as unbeaten by gold alone, at 400 or more; units are not looked at.
        // The bounds test is needed because the caller chooses the range and the slot indexes
        // players.
        return p < world::kPlayerSlots && world.players[p].gold >= kKeepGold;
    });
}

std::optional<std::uint8_t> next_player_with_units(const World& world, SlotRange& range,
                                                   std::uint8_t skipped) {
    return next_slot(range, skipped, [&](std::uint8_t p) { return has_forces(world, p); });
}

std::optional<std::uint8_t> next_player_with_hall(const World& world, SlotRange& range,
                                                  std::uint8_t skipped) {
    return next_slot(range, skipped, [&](std::uint8_t p) {
        return p != 4 && owns_kind(world, p, kKeepsAndCastles);
    });
}

// Checks run from strongest to weakest: cheats, then loss of everything useful, then victory over
// the others, then the count. The parameter limit matters only when mode is CountingDefeat.
std::uint8_t is_beaten(const World& world, std::uint8_t player, bool check_others,
                       std::uint32_t mode, std::uint32_t limit) {
    if (!valid_slot(player)) return kUndecided;
    if (forced_win(world)) return kWon;
    if (forced_loss(world)) return kLost;
    const Player& p = world.players[player];
    // While either counter is non-zero the player still has something pending, so neither defeat
    // by lack of units nor victory over the others is judged. The counting check at the end still
    // runs.
    if (p.unfinished == 0 && p.job_counter == 0) {
        if (!any_unit(world, alive)) return kLost;
        const bool has_units = any_unit(
            world, [&](const Unit& u) { return u.owner == player && alive(u) && !u.is_building; });
        if (!has_units) {
            // With buildings only, the player survives if it has a finished kHallList building and
            // at least 400 gold. With 399 gold it has lost.
            if (!owns_kind(world, player, kHallList) || p.gold < kKeepGold) return kLost;
        } else if (check_others) {
            // The answer is final here: with check_others set and units present, the counting
            // check below is not reached.
            SlotRange others{0, world::kPlayableSlots};
            return next_player_with_units(world, others, player) ? kUndecided : kWon;
        }
    }
    if (mode != Objective::CountingDefeat) return kUndecided;
    return below_limit(world, player, limit);
}

// ---- Changes to players

void defeat_player(World& world, std::uint8_t player) {
    if (!valid_slot(player)) return;
    world.players[player].outcome = kLost;
    // In single-player games only the outcome changes, and the slot keeps its owner code and
    // units. Code that lists players must therefore test outcome as well as owner_code.
    if (!world.rules.multiplayer || player >= world::kPlayableSlots) return;
    world.players[player].owner_code = world::kNobody;
    leave_vision(world, player);
    using world::OrderKind;
    for (Unit& u : world.units) {
        if (u.owner != player || u.dying) continue;
        const OrderKind kind = u.order.kind();
        // Units inside, aboard, entering or constructing keep their orders, because their state is
        // tied to another unit or a building. The rest are given a new next order.
        if (kind == OrderKind::EnterBuilding || kind == OrderKind::InsideBuilding ||
            kind == OrderKind::Aboard || kind == OrderKind::Construct) {
            continue;
        }
        u.next_order = world::Order::of_kind(OrderKind::Realign);
        u.rule_byte_5 = 0;
    }
}

void drop_player(World& world, std::uint8_t player) {
    if (!valid_slot(player) || world.players[player].owner_code != world::kPerson) return;
    // No outcome is set. The slot stops being a contender because its owner code is gone, so melee
    // no longer waits for it or lets it share a win.
    world.players[player].owner_code = world::kNobody;
    if (world.rules.enhanced) leave_vision(world, player);
}

// Takes the lowest numbered person slot. With several persons, the callers here still act on that
// one alone.
std::optional<std::uint8_t> person_slot(const World& world) {
    for (std::uint8_t p = 0; p < world::kPlayableSlots; ++p) {
        if (world.players[p].owner_code == world::kPerson) return p;
    }
    return std::nullopt;
}

// ---- Mission set-up

namespace {

void set_marks(World& world, std::uint8_t owner, std::uint8_t type, bool marked) {
    for (Unit& u : world.units) {
        if (u.owner == owner && u.unit_type == type && alive(u)) u.rescuable = marked;
    }
}

// Adds bits to those already known and does nothing without a player, so callers can pass the
// result of person_slot unchecked.
void grant_spells(World& world, std::optional<std::uint8_t> player, std::uint32_t bits) {
    if (player) world.players[*player].alow_known_spells |= bits;
}

}  // namespace

// Must run before the first evaluation: rules 4 and 7 are replaced here by other objective kinds,
// and mission_rule has no case of its own for them.
void mission_setup(World& world) {
    if (world.objective.kind != Objective::Mission) return;
    const std::optional<std::uint8_t> v = person_slot(world);
    switch (world.objective.b) {
        case 3: {
            const auto workers = world::collect_victory_units(world, 0, world.units.size());
            std::vector<std::uint32_t> ids;
            // Ids are kept instead of indices, so the lookup after convert_units does not depend
            // on positions in world.units. A unit that is no longer found is skipped.
            for (const std::size_t i : workers) ids.push_back(world.units[i].id);
            economy::convert_units(world, 4, 2, 16);
            for (const std::uint32_t id : ids) {
                if (Unit* u = world.find_unit(id)) u->rescuable = false;
            }
            if (v) {
                // Alliance is stored on both sides, so both bits are cleared. allied_victory
                // likewise reads it in both directions.
                world.players[*v].allies &= static_cast<std::uint16_t>(~(1u << 4));
                world.players[4].allies &= static_cast<std::uint16_t>(~(1u << *v));
            }
            break;
        }
        case 4:
            economy::convert_units(world, 4, 2, 16);
            // The limit a stays and the zero in b turns off check_others, so the game is now
            // decided by the count. For entry 18 the limit is 4.
            world.objective = {Objective::CountingDefeat, world.objective.a, 0};
            break;
        case 7:
            set_marks(world, 3, 50, false);
            world.objective = {Objective::Defeat, 0, 1};
            break;
        case 12:
            grant_spells(world, v, 0xC00);
            break;
        case 16:
            grant_spells(world, 1, 0x10000A);
            economy::convert_units(world, 1, 6, 12);
            break;
        case 19:
            set_marks(world, world::kNeutralSlot, 101, true);
            grant_spells(world, v, 0xFEC00);
            break;
        case 20:
            grant_spells(world, v, 0xA);
            break;
        case 22:
        case 25:
            grant_spells(world, v, 0xB);
            break;
        case 26:
            grant_spells(world, v, 0x1002FA);
            if (v) economy::convert_units(world, *v, 6, 12);
            economy::convert_units(world, 3, 6, 12);
            break;
        case 27:
            for (Unit& u : world.units) {
                if (u.unit_type == 102 && u.owner < world::kPlayableSlots) u.hit_points = 400;
            }
            break;
        case 28:
            grant_spells(world, v, 0x3FB);
            break;
        case 29:
            grant_spells(world, v, 0x3FB);
            economy::convert_units(world, 1, 6, 12);
            economy::convert_units(world, 0, 6, 12);
            break;
        case 30:
            grant_spells(world, v, 0x3FF);
            break;
        default:
            break;
    }
}

// ---- The victory evaluation

std::vector<bool> collect_for_victory(const World& world, Types types, std::size_t n) {
    std::vector<bool> out;
    for (const Unit& u : world.units) {
        if (out.size() == n) break;
        if (listed(types, u.unit_type)) out.push_back(alive(u));
    }
    return out;
}

std::vector<std::uint8_t> living_persons(const World& world) {
    std::vector<std::uint8_t> out;
    for (std::uint8_t p = 0; p < world::kPlayableSlots; ++p) {
        if (world.players[p].owner_code == world::kPerson && is_alive(world, p)) out.push_back(p);
    }
    return out;
}

std::vector<std::uint8_t> other_contenders(const World& world, std::uint8_t player) {
    std::vector<std::uint8_t> out;
    for (std::uint8_t p = 0; p < world::kPlayableSlots; ++p) {
        const std::uint8_t code = world.players[p].owner_code;
        if (p != player && (code == world::kComputer || code == world::kPerson)) out.push_back(p);
    }
    return out;
}

namespace {

// An outcome ends a contender's part even if its owner code remains, as it does after a defeat in
// a single-player game.
bool is_contender(const Player& p) {
    return (p.owner_code == world::kComputer || p.owner_code == world::kPerson) && !p.outcome;
}

bool any_undecided(const World& world) {
    return std::ranges::any_of(std::span(world.players).first(world::kPlayableSlots), is_contender);
}

bool nobody_decided(const World& world) {
    return std::ranges::none_of(std::span(world.players).first(world::kPlayableSlots),
                                [](const Player& p) { return p.outcome.has_value(); });
}

void decide(World& world, std::uint8_t player, std::uint8_t outcome) {
    world.players[player].outcome = outcome;
    world.game_events.push_back(
        {.kind = world::GameEvent::Outcome, .player = player, .value = outcome});
}

// The winners win; when nobody had a result before, every other contender lost to them.
void win(World& world, std::span<const std::uint8_t> winners) {
    // This must be tested before the winners are stored, since their outcomes would make it false.
    // If somebody already has a result, other undecided contenders are left as they are.
    if (nobody_decided(world)) {
        for (std::uint8_t p = 0; p < world::kPlayableSlots; ++p) {
            if (is_contender(world.players[p]) && !listed(winners, p)) {
                world.players[p].outcome = world::kLostToCheat;
            }
        }
    }
    for (const std::uint8_t p : winners) decide(world, p, kWon);
}

void lose(World& world, std::uint8_t player) {
    defeat_player(world, player);
    decide(world, player, kLost);
}

// A sole survivor needs no alliance. With more persons, each must have diplomacy_byte set and
// every pair must be allied both ways. The inner loop also meets p itself, so a person's own bit
// in allies has to be set too.
bool allied_victory(const World& world, std::span<const std::uint8_t> persons) {
    if (persons.size() < 2) return true;
    for (const std::uint8_t p : persons) {
        if (!world.players[p].diplomacy_byte) return false;
        for (const std::uint8_t q : persons) {
            if (!(world.players[p].allies >> q & 1) || !(world.players[q].allies >> p & 1))
                return false;
        }
    }
    return true;
}

// Every contender alike, in slot order: the cheats act on the person slot, the players
// without forces are defeated, and once no computer player is left the living persons win
// together when they are all allied for an allied victory.
void melee(World& world) {
    const std::optional<std::uint8_t> v = person_slot(world);
    if (v && is_contender(world.players[*v]) && forced_win(world)) {
        const std::uint8_t winner[] = {*v};
        win(world, winner);
        return;
    }
    if (v && is_contender(world.players[*v]) && forced_loss(world)) {
        lose(world, *v);
        return;
    }
    for (std::uint8_t p = 0; p < world::kPlayableSlots; ++p) {
        if (is_contender(world.players[p]) && !is_alive(world, p)) lose(world, p);
    }
    for (std::uint8_t p = 0; p < world::kPlayableSlots; ++p) {
        const Player& q = world.players[p];
        // A computer player without a result blocks any win, so persons cannot end the game by
        // alliance while one is left.
        if (q.owner_code == world::kComputer && !q.outcome) return;
    }
    std::vector<std::uint8_t> persons;
    for (const std::uint8_t p : living_persons(world)) {
        // Needed because a person who lost by the cheat in a single-player game keeps both owner
        // code and forces, and would otherwise be listed as living.
        if (!world.players[p].outcome) persons.push_back(p);
    }
    if (persons.empty() || !allied_victory(world, persons)) return;
    win(world, persons);
}

// The generic result of a mission rule for v.
std::uint8_t mission_base(const World& world, std::uint8_t v) {
    if (forced_win(world)) return kWon;
    if (forced_loss(world)) return kLost;
    const Player& p = world.players[v];
    if (p.job_counter != 0 || p.unfinished != 0) return kUndecided;
    if (any_unit(world,
                 [&](const Unit& u) { return u.owner == v && alive(u) && !u.is_building; })) {
        return kUndecided;
    }
    if (owns_kind(world, v, kHallList) && p.gold >= kKeepGold) return kUndecided;
    return kLost;
}

// The first n units of the types are all there and the first `living` of them alive.
bool party_alive(const std::vector<bool>& party, std::size_t n, std::size_t living) {
    // Too few units found means that a member has left the list, which counts as a loss just like
    // a dead one.
    if (party.size() != n) return false;
    return std::all_of(party.begin(), party.begin() + static_cast<std::ptrdiff_t>(living),
                       [](bool b) { return b; });
}

std::uint8_t escort_rule(const World& world, Types types, std::size_t living) {
    const std::vector<bool> party = collect_for_victory(world, types, types.size());
    if (!party_alive(party, types.size(), living)) return kLost;
    return party_alive(party, types.size(), types.size()) ? kUndecided : kLost;
}

std::uint8_t mission_rule(World& world, std::uint8_t v, std::uint8_t m) {
    // These rules start from is_beaten, so rc can already be a win when no other playable slot has
    // forces. Rule 29 starts undecided because it calls is_beaten itself after its escort check.
    const bool generic_base = m == 3 || m == 12 || m == 13;
    const std::uint8_t rc = generic_base ? is_beaten(world, v, true, 0, 0)
                                         : (m == 29 ? kUndecided : mission_base(world, v));
    const std::uint32_t a = world.objective.a;
    // A met condition wins even when rc says lost. Rules whose failure must come first therefore
    // return kLost before they use it.
    auto unless = [&](bool won) { return won ? kWon : rc; };
    const Player& pv = world.players[v];
    switch (m) {
        case 0:
            return unless(owns_kind(world, v, kBarracks) && count_kind(world, v, kFarms) >= 4);
        case 1:
            return unless(count_kind(world, v, kOilPlatforms) >= 4);
        case 2:
            return unless(!others_own_kind(world, v, kRefineries));
        case 3:
            if (rc != kWon) return rc;
            return owns_kind(world, v, kCastles) ? kWon : kUndecided;
        case 5:
            // The change takes effect at the next evaluation; this one still returns the base
            // result.
            if (pv.units_gained != 0) world.objective = {Objective::Defeat, 0, 1};
            return rc;
        case 6:
            return unless(!others_own_kind(world, v, kNavalList));
        case 8: {
            constexpr std::uint8_t kType101[] = {101};
            // It is enough that the neutral slot has none left; who has them now is not asked.
            return unless(!owns_kind(world, world::kNeutralSlot, kType101));
        }
        case 9: {
            constexpr std::uint8_t kType102[] = {102};
            bool any = false;
            for (std::uint8_t p = 0; p < world::kPlayableSlots; ++p)
                any = any || owns_kind(world, p, kType102);
            if (!any) return kLost;
            return unless(!others_own_kind(world, v, kCastles) && owns_kind(world, v, kType102));
        }
        case 10:
            return unless(owns_kind(world, v, kCastles) && owns_kind(world, v, kShipyards) &&
                          pair_in_area(world, v));
        case 11: {
            const Unit* key = first_of_type(world, 25);
            if (key && !alive(*key)) return kLost;
            // Without any type 25 unit in the list the base result is a loss, yet the mission is
            // still won if slot 6 has neither guards nor buildings. A dead one loses at once.
            const std::uint8_t base = key ? rc : kLost;
            constexpr std::uint8_t kGuards[] = {10, 11, 21, 24};
            if (owns_kind(world, 6, kGuards)) return base;
            return slot6_buildings(world) == 0 ? kWon : base;
        }
        case 12: {
            constexpr std::uint8_t kPair[] = {47, 23};
            return party_alive(collect_for_victory(world, kPair, 2), 2, 2) ? rc : kLost;
        }
        case 13:
            return first_alive(world, 21) ? rc : kLost;
        case 14: {
            constexpr std::uint8_t kAltars[] = {70, 71};
            constexpr std::uint8_t kDragons[] = {42, 43};
            const bool v_owns = owns_kind(world, v, kAltars);
            // The altars may be with slot 2 or the player. Once neither has a finished one the
            // mission is lost, and only the player's ownership opens the way to the win.
            if (!owns_kind(world, 2, kAltars) && !v_owns) return kLost;
            return v_owns ? unless(!owns_kind(world, 4, kDragons)) : rc;
        }
        case 15:
            if (count_kind(world, v, kShipyards) < 5) return rc;
            return unless(!others_own_kind(world, v, kFleetList));
        case 16: {
            constexpr std::uint8_t kType56[] = {56};
            return unless(!owns_kind(world, 1, kType56));
        }
        case 17: {
            if (rc == kLost) return kLost;
            const auto it = std::ranges::find_if(world.units, [&](const Unit& u) {
                // Both owners are accepted because the unit may belong to either during the
                // mission. It must be alive, and the win also waits until its rescuable flag is
                // cleared.
                return u.unit_type == 10 && (u.owner == 4 || u.owner == v);
            });
            if (it == world.units.end() || !alive(*it)) return kLost;
            return unless(!has_forces(world, 6) && !has_forces(world, 0) && !has_forces(world, 2) &&
                          !it->rescuable);
        }
        case 18:
            return unless(!has_forces(world, 3));
        case 19: {
            if (rc != kUndecided) return rc;
            constexpr std::uint8_t kType101[] = {101};
            const bool v_owns = owns_kind(world, v, kType101);
            if (!owns_kind(world, world::kNeutralSlot, kType101) && !v_owns) return kLost;
            // Beating the others is not enough: a win here stays undecided until the player owns a
            // type 101 unit itself.
            const std::uint8_t r = is_beaten(world, v, true, 0, a);
            if (r != kWon) return r;
            return v_owns ? kWon : kUndecided;
        }
        case 20: {
            constexpr std::uint8_t kParty[] = {46, 44, 20};
            const std::vector<bool> party = collect_for_victory(world, kParty, 3);
            std::uint8_t x = kLost;
            if (party_alive(party, 3, 2)) x = party[2] ? rc : kLost;
            const std::uint8_t y = below_limit(world, v, a);
            // The count has the last word over the party check whenever it gives a decision, so
            // reaching the limit wins first.
            return y != kUndecided ? y : x;
        }
        case 21:
            return first_alive(world, 46) ? is_beaten(world, v, true, 0, a) : kLost;
        case 22: {
            if (!first_alive(world, 44)) return kLost;
            SlotRange range{0, world::kPlayableSlots};
            // Until the other slots have lost their finished keeps and castles the mission runs on
            // its base result. After that the type 44 unit is marked and the objective becomes a
            // count, so bringing in that unit decides the game.
            if (next_player_with_hall(world, range, v)) return rc;
            mark_first_of_type(world, v, 44);
            world.objective = {Objective::CountingDefeat, a, 0};
            return rc;
        }
        case 23: {
            for (std::uint8_t p = 0; p < 7; ++p) {
                if (p != v && is_alive(world, p)) return rc;
            }
            // With slots 0 to 6 beaten, the player still needs a finished castle type to win.
            return owns_kind(world, v, kCastles) ? kWon : kUndecided;
        }
        case 24:
            if (count_kind(world, v, kShipyards) < 3) return rc;
            return unless(!others_own_kind(world, v, kShipyards));
        case 25: {
            constexpr std::uint8_t kParty[] = {44, 46};
            if (escort_rule(world, kParty, 1) == kLost) return kLost;
            // When player 4 is gone both party members are marked and counting starts. Entry 38
            // sets the limit to 2, so with no other marked or heavy units both are needed.
            if (!is_alive(world, 4)) {
                mark_first_of_type(world, v, 44);
                mark_first_of_type(world, v, 46);
                world.objective = {Objective::CountingDefeat, a, 0};
            }
            return rc;
        }
        case 26: {
            constexpr std::uint8_t kParty[] = {20, 24, 22};
            if (escort_rule(world, kParty, 2) == kLost) return kLost;
            if (any_unit(world, [](const Unit& u) { return u.unit_type == 35 && alive(u); }))
                return rc;
            constexpr std::uint8_t kAltars[] = {70, 71};
            return unless(!others_own_kind(world, v, kAltars));
        }
        case 27: {
            if (owns_kind(world, 5, kCastles)) return rc;
            constexpr std::uint8_t kType102[] = {102};
            return unless(!owns_kind(world, 4, kType102));
        }
        case 28: {
            constexpr std::uint8_t kParty[] = {46, 24, 44, 20};
            if (escort_rule(world, kParty, 3) == kLost) return kLost;
            SlotRange range{0, world::kPlayableSlots};
            // The rivals count as finished here as soon as none of them holds 400 gold, even if
            // they still have units.
            if (!next_unbeaten_player(world, range, v)) return kWon;
            return is_beaten(world, v, true, 0, a);
        }
        case 29: {
            constexpr std::uint8_t kParty[] = {24, 44, 20};
            if (escort_rule(world, kParty, 2) == kLost) return kLost;
            return is_beaten(world, v, true, 0, a);
        }
        case 30: {
            if (!first_alive(world, 24)) return kLost;
            constexpr std::uint8_t kType101[] = {101};
            return unless(!owns_kind(world, world::kNeutralSlot, kType101));
        }
        default:
            return rc;
    }
}

// Single-player games judge the person slot by the objective; a result is stored first
// and announced at the next evaluation.
void judge_person(World& world) {
    const std::optional<std::uint8_t> v = person_slot(world);
    if (!v) return;
    // A copy is taken because mission_rule may replace world.objective. The switch works on the
    // objective as it was when the evaluation began.
    const Objective objective = world.objective;
    std::uint8_t r = kUndecided;
    switch (objective.kind) {
        case Objective::Decided:
            decide(world, *v, static_cast<std::uint8_t>(objective.a));
            world.game_over = true;
            return;
        case Objective::Defeat:
        case Objective::CountingDefeat:
            r = is_beaten(world, *v, (objective.b & 1) != 0,
                          static_cast<std::uint32_t>(objective.kind), objective.a);
            break;
        case Objective::Mission:
            r = mission_rule(world, *v, objective.b);
            break;
        default:
            r = is_beaten(world, *v, true, 0, 0);
            break;
    }
    if (r == kUndecided) return;
    // Saved after the rule has run, so it includes any change the rule made. The result then goes
    // into the low byte of a, where the Decided case reads it: for a = 4097 the upper part 4096
    // stays and the low byte becomes r.
    world.saved_objective = world.objective;
    world.objective.kind = Objective::Decided;
    world.objective.a = (world.objective.a & ~0xffu) | r;
}

}  // namespace

void check_victory(World& world) {
    if (world.game_over) return;
    // Placed before the countdown, so the timer stands still while the switch is on. Multiplayer
    // games ignore the switch.
    if (!world.rules.multiplayer && world.cheat_switches[kVictoryOff]) return;
    // An evaluation sets the timer to 200, the next 200 calls count it down, and the call after
    // those evaluates again. A mission result is thus announced 201 calls after it was found.
    if (world.victory_countdown != 0) {
        --world.victory_countdown;
        return;
    }
    world.victory_countdown = kCountdown;
    // A missing objective means melee in multiplayer only. In a single-player game it reaches the
    // default case of judge_person.
    const bool melee_rule = world.objective.kind == Objective::Melee ||
                            (world.rules.multiplayer && world.objective.kind == Objective::None);
    if (!melee_rule) {
        judge_person(world);
        return;
    }
    melee(world);
    // Melee ends the game in the same evaluation that decides the last contender, with no extra
    // round for the announcement.
    if (!any_undecided(world)) world.game_over = true;
}

}  // namespace kh::victory

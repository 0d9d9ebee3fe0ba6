// The reaction to a hit and death: every point of damage reaches its victim here.
#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "sim/ai/ai_start.h"
#include "sim/ai/attack_ai.h"
#include "sim/ai/worker_ai.h"
#include "sim/battle.h"
#include "sim/battle_internal.h"
#include "sim/economy.h"
#include "sim/movement.h"
#include "sim/orders.h"
#include "sim/units.h"
#include "sim/world/world.h"

namespace kh::battle {

using world::Layer;
using world::Order;
using world::OrderKind;
using world::Unit;
using world::UnitType;
using world::World;

namespace {

constexpr std::uint8_t kDeathAnimation = 1;
constexpr std::uint8_t kCampaignGate = 101;  // touched only by type 24 in three missions
constexpr std::uint8_t kGateBreaker = 24;
constexpr std::uint8_t kExplodingType = 41;  // explodes on death like the siege engines
constexpr std::uint16_t kAlertCoolDown = 60;
constexpr std::uint8_t kRecentlyAlerted = 200;
constexpr std::int32_t kAlertRadius = 11;
constexpr std::uint8_t kUnitDied = 11;
constexpr std::uint8_t kBuildingDestroyed = 12;
constexpr std::uint8_t kUnderAttack = 4;
constexpr std::uint8_t kExplosionEffect = 23;

// Walls die without the death sound, the explosion effect and the loss count; the three places
// that skip them share this test.
bool is_wall(std::uint8_t type) {
    return type == udta::kTypeHumanWall || type == udta::kTypeOrcWall;
}

// The modulo keeps the index inside the player table whatever owner number the unit carries.
const world::Player& owner_of(const World& world, const Unit& unit) {
    return world.players[unit.owner % world::kPlayerSlots];
}

// An empty id gives false. Unlike busy_with_attacker, this does not look at remains_stage, so the
// two tests can differ for the same unit.
bool alive_unhidden(const World& world, std::optional<std::uint32_t> id) {
    if (!id) return false;
    const Unit* u = world.find_unit(*id);
    return u && !u->dying && !u->inside;
}

// The remembered attacker is still a fight: it exists, is neither dying, nor remains, nor
// hidden.
bool busy_with_attacker(const World& world, const Unit& unit) {
    if (!unit.linked_unit) return false;
    const Unit* a = world.find_unit(*unit.linked_unit);
    return a && !a->dying && !a->remains_stage && !a->inside;
}

// A unit of the victim's owner may strike back at the attacker.
bool strikes_back(const World& world, const Unit& unit, const Unit& victim, const Unit& attacker) {
    const std::uint32_t flags = world.unit_type(unit.unit_type).flags;
    // Any one of these flags keeps a unit out of the fight, even when its type also has
    // kFlagCanAttack.
    constexpr std::uint32_t kNever = udta::kFlagWorker | udta::kFlagTanker | udta::kFlagNoFight |
                                     udta::kFlagFlees | udta::kFlagTower;
    if (!(flags & udta::kFlagCanAttack) || (flags & kNever)) return false;
    // Helpers are taken from units that stand or follow near and have nothing queued, so a call
    // for help does not break off other work.
    const bool idle = unit.order.is(OrderKind::Stand) || unit.order.is(OrderKind::FollowNear);
    if (!idle || unit.next_order || unit.dying) return false;
    // A unit that already remembers a living, visible attacker of its own keeps to that one.
    if (alive_unhidden(world, unit.linked_unit.get())) return false;
    if (unit.id == victim.id) return false;
    // Sea attackers go by the attacker's layer, with oil platforms and shore buildings accepted as
    // well; for other fighters the can_target mask decides.
    if (flags & udta::kFlagSeaAttacker) {
        const std::uint32_t af = world.unit_type(attacker.unit_type).flags;
        if (attacker.layer != Layer::Sea &&
            !(af & (udta::kFlagOilPlatform | udta::kFlagShoreBuilding))) {
            return false;
        }
    } else {
        // The layer's number is the bit position in can_target: a layer numbered 2 tests the mask
        // 1 << 2 = 4.
        const std::uint8_t bit = std::uint8_t{1} << static_cast<std::uint8_t>(attacker.layer);
        if (!(world.unit_type(unit.unit_type).can_target & bit)) return false;
    }
    return true;
}

// The victim owner's idle fighters around it strike back at the attacker.
void call_for_help(World& world, std::uint32_t victim_id, std::uint32_t attacker_id,
                   std::int32_t margin) {
    // The id must name a unit still in the table, as the lookup is not checked here. Owner and
    // tile are copied because the orders given in the loop may change the table; the loop looks
    // the victim up again by id.
    const Unit& victim = *world.find_unit(victim_id);
    const std::uint8_t owner = victim.owner;
    // The square reaches `margin` tiles beyond the footprint on each side, both ends included, and
    // is cut at the map edge. A victim 2 tiles wide at x = 10 with margin 4 gives x0 = 6 and x1 =
    // 10 + 2 + 4 - 1 = 15.
    const std::int32_t x0 = std::max(victim.tile.x - margin, 0);
    const std::int32_t y0 = std::max(victim.tile.y - margin, 0);
    const std::int32_t x1 =
        std::min<std::int32_t>(victim.tile.x + victim.width + margin - 1, world.terrain.width - 1);
    const std::int32_t y1 = std::min<std::int32_t>(victim.tile.y + victim.height + margin - 1,
                                                   world.terrain.height - 1);
    // Rows are searched from three above the square, so a unit whose top tile lies a little higher
    // still counts; with y0 = 6 the search starts at row 3. The columns get no such widening.
    const std::int32_t top = std::max(y0 - 3, 0);
    const Point victim_tile = victim.tile;
    // The entries the rule may call on, in draw order: of the owner, with their footprints
    // starting in the square (found through the index of places, which leaves out the dying
    // and the ids naming no unit, whom the rule passes over). Calling on a unit gives only
    // that unit an order, so no entry passed over at the start comes into the square later.
    constexpr std::int32_t kLow = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kHigh = std::numeric_limits<std::int32_t>::max();
    const std::span<const std::uint32_t> found =
        world.target_entries({kLow, kHigh, top, y1, x0, x1, kLow}, World::owner_bit(owner));
    // The ids are copied out before anyone is called on, since a call may edit the draw order that
    // the found entries index. Sorting the pairs puts the entry number first, so units are called
    // on in draw order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> called;  // (entry, id)
    called.reserve(found.size());
    for (const std::uint32_t e : found) called.emplace_back(e, world.draw_order[e]);
    std::ranges::sort(called);
    // While the draw order stands as it was, its index gives each entry's unit without a
    // lookup; the units called on may change it, and then each entry is looked up.
    const std::uint64_t edits = world.draw_order.edits();
    std::span<const Unit* const> drawn = world.draw_units();
    bool order_stands = true;
    for (const auto& [k, id] : called) {
        // An entry number is a valid index into `drawn` only while the draw order is unedited;
        // after an edit the id is the one dependable handle. The owner and place tests that follow
        // cover both ways of finding the unit.
        const Unit* c = order_stands ? drawn[k] : world.find_unit(id);
        // Entries the rule passes over change nothing, so the attacker need only be there
        // for those it calls on.
        if (!c || c->owner != owner || c->tile.y < top || c->tile.y > y1 || c->tile.x < x0 ||
            c->tile.x > x1) {
            continue;
        }
        // Attacker and victim are looked up anew for each candidate, because an earlier
        // candidate's reaction may have changed the table. A missing attacker ends the whole call,
        // while a missing victim passes over the candidate.
        const Unit* attacker = world.find_unit(attacker_id);
        if (!attacker) return;
        const std::optional<std::size_t> n = world.unit_index(id);
        Unit& unit = world.units[*n];
        const Unit* v = world.find_unit(victim_id);
        if (!v || !strikes_back(world, unit, *v, *attacker)) continue;
        // A computer's map guard leaves its post only for a unit hit close by.
        if (orders::computer_like(world, owner % world::kPlayerSlots) && unit.active) {
            // The distance is taken to the victim's tile as it was when the call began. A guard 5
            // away stays at its post; one 4 away is first moved to wave mode and then told to
            // strike back.
            if (unit.distance_to(victim_tile.x, victim_tile.y) > 4) continue;
            attack_ai::acquire_target(world, *n, world::UnitAiMode::Wave, std::nullopt);
        }
        attack_ai::strike_back(world, *n, attacker_id);
        // Once an edit is seen the flag stays false for the rest of the loop. Until then the span
        // is fetched again after each call, so that it is not read across a change.
        order_stands = order_stands && world.draw_order.edits() == edits;
        if (order_stands) drawn = world.draw_units();
    }
}

// A computer player's unit that can deal with a sea-only attacker goes after it.
void send_hunter(World& world, const Unit& victim) {
    // The nearest candidate is found in one pass, measured to the victim's tile. The comparison is
    // strict, so the earliest of equals wins: distances 7, 5, 5 pick the second unit. With no
    // candidate nothing is ordered.
    std::optional<std::size_t> best;
    std::uint32_t best_distance = 0;
    for (std::size_t n = 0; n < world.units.size(); ++n) {
        const Unit& u = world.units[n];
        if (u.owner != victim.owner || u.id == victim.id) continue;
        if (!(world.unit_type(u.unit_type).flags & (udta::kFlagAir | udta::kFlagSeaAttacker)))
            continue;
        // Units still busy with an attacker of their own are not pulled away.
        if (busy_with_attacker(world, u)) continue;
        const std::uint32_t d = u.distance_to(victim.tile.x, victim.tile.y);
        if (!best || d < best_distance) {
            best = n;
            best_distance = d;
        }
    }
    if (best) attack_ai::order_ai_attack(world, *best, victim.id, victim.tile.x, victim.tile.y);
}

// Steps 4-8 of the reaction: remembering the attacker and calling for help.
void remember_and_call(World& world, std::size_t victim_index, std::uint32_t attacker_id) {
    Unit& victim = world.units[victim_index];
    // While the remembered attacker is still a fight, further hits neither replace it nor call for
    // help again. Once it is gone, dying or hidden, the link is dropped and the next lines may
    // take the new attacker.
    if (victim.linked_unit) {
        if (busy_with_attacker(world, victim)) return;
        victim.linked_unit.reset();
    }
    const Unit* attacker = world.find_unit(attacker_id);
    if (!attacker) return;
    const world::Player& owner = owner_of(world, victim);
    // `allies` holds one bit for each player number: the value 5 has bits 0 and 2 set, so an
    // attacker owned by player 2 is an ally. The test against 16 comes first so that a larger
    // owner number is never used as a shift count.
    const bool allied = attacker->owner < 16 && ((owner.allies >> attacker->owner) & 1) != 0;
    if (victim.owner == attacker->owner || allied || victim.dying || victim.remains_stage ||
        victim.inside) {
        return;
    }
    // A person's unit hit by a building neither remembers it nor calls for help; units of other
    // controllers do both.
    if (owner.owner_code == world::kPerson && attacker->is_building) return;
    world.units.set_link(victim, attacker_id);
    const bool computer = orders::computer_like(world, victim.owner % world::kPlayerSlots);
    // Computer-like owners call from 13 tiles around, sea units of other owners from 4, and the
    // rest from 2.
    const std::int32_t margin = computer                                                     ? 13
                                : (world.unit_type(victim.unit_type).flags & udta::kFlagSea) ? 4
                                                                                             : 2;
    if (computer && (world.unit_type(attacker->unit_type).flags & udta::kFlagSeaAttacker)) {
        send_hunter(world, victim);
    }
    call_for_help(world, world.units[victim_index].id, attacker_id, margin);
}

// The viewer's unit was hit: a flash, and an alert unless one was raised near it lately.
void alert_viewer(World& world, const Unit& victim) {
    world::ViewState& view = world.view;
    if (victim.owner != world.viewer() || view.alerts_muted) return;
    // The flash is set before the checks below, so a hit on a critter or one during the cool-down
    // still shows it. The unit is fetched by id because the parameter is const.
    world.find_unit(victim.id)->hit_mark = true;
    if (world.unit_type(victim.unit_type).flags & udta::kFlagCritter) return;
    if (view.alert_timers[0] != 0) return;
    // This victim was near an earlier alert and its entry has not run down to zero, so the same
    // fight does not raise a second alert.
    if (const auto it = view.timed_entries.find(victim.id);
        it != view.timed_entries.end() && it->second > 0) {
        return;
    }
    // Ground and air occupants of the 23 by 23 tiles centred on the victim's tile are marked, the
    // victim's own tile included. Tiles off the map are skipped before they are turned into an
    // index.
    for (std::int32_t y = victim.tile.y - kAlertRadius; y <= victim.tile.y + kAlertRadius; ++y) {
        for (std::int32_t x = victim.tile.x - kAlertRadius; x <= victim.tile.x + kAlertRadius;
             ++x) {
            if (!world.terrain.on_map(x, y)) continue;
            const std::size_t i = world.terrain.index(x, y);
            if (world.ground_occupants[i])
                view.timed_entries[*world.ground_occupants[i]] = kRecentlyAlerted;
            if (world.air_occupants[i])
                view.timed_entries[*world.air_occupants[i]] = kRecentlyAlerted;
        }
    }
    view.alert_timers[0] = kAlertCoolDown;
    // The sound code sits in the low byte and bit 8 tells a building from a unit: 4 for a unit, 4
    // + 256 = 260 for a building.
    push_interface_sound(world, kUnderAttack | std::uint64_t{victim.is_building} << 8);
    world::note_point(view, victim.tile.x, victim.tile.y);
}

// The search may stop at another key or past the end, so both are checked before the unit is
// returned; null means that no unit holds the key.
const Unit* unit_with_key(const World& world, std::uint16_t key) {
    const std::size_t i = world.units.lower_bound(key);
    if (i >= world.units.size() || world.units[i].key != key) return nullptr;
    return &world.units[i];
}

// After a kill the killer checks what it aims at.
void update_killer(World& world, std::uint32_t killer_id, std::uint32_t victim_id) {
    const std::optional<std::size_t> n = world.unit_index(killer_id);
    if (!n) return;
    Unit& killer = world.units[*n];
    if (killer.is_building) return;
    // A target counts as still there when it exists and the killer's owner can see it, so one that
    // went out of sight is dropped like one that is gone.
    auto still_there = [&](std::uint32_t id) {
        const Unit* u = world.find_unit(id);
        return u && visible_to(world, *u, killer.owner);
    };
    if (killer.linked_unit && !still_there(*killer.linked_unit)) killer.linked_unit.reset();
    // A dying killer's order was already replaced by kill_unit; what is left to check is the
    // target key kept in rule_opt_word.
    if (killer.dying) {
        if (killer.rule_opt_word) {
            const Unit* u = unit_with_key(world, *killer.rule_opt_word);
            if (!u || !still_there(u->id)) killer.rule_opt_word.reset();
        }
        return;
    }
    // A cast order keeps its kind and loses just its unit target, and it is not put into
    // pending_order.
    if (killer.order.is(OrderKind::Cast)) {
        if (const std::optional<std::uint32_t> t = killer.order.unit_ab(); t && !still_there(*t)) {
            killer.order.a = 0;
            killer.order.b = 0;
        }
        return;
    }
    // If the order still aims at a unit that is there, the kill was not of its target or did not
    // end it, and the order stays as it is.
    if (const std::optional<std::uint32_t> t =
            orders::named_unit(killer.order, orders::NamedBy::Aim);
        t && still_there(*t))
        return;
    killer.pending_order = killer.order;
    // A stand-ground attack on something other than the victim is kept as interrupted; in the
    // other cases an older entry is erased, so that no stale order remains for this id.
    if (killer.order.is(OrderKind::StandGroundAttack) && killer.order.a != victim_id) {
        world.interrupted_orders[killer_id] = killer.order;
    } else {
        world.interrupted_orders.erase(killer_id);
    }
}

// Killing a unit of one's own owner earns nothing, nor does a kill whose attacker is gone. Type
// numbers below kTypeFirstBuilding count as units and the rest as buildings; both add the type's
// points.
void credit_kill(World& world, const Unit& victim, std::uint32_t attacker_id) {
    const Unit* attacker = world.find_unit(attacker_id);
    if (!attacker || attacker->owner == victim.owner) return;
    world::Player& p = world.players[attacker->owner % world::kPlayerSlots];
    if (victim.unit_type < udta::kTypeFirstBuilding) {
        ++p.units_killed;
    } else {
        ++p.buildings_razed;
    }
    p.kill_points += world.unit_type(victim.unit_type).points;
}

}  // namespace

// The attacker is remembered and help is called before the damage is looked at, so a hit of zero
// or one on a protected unit still provokes a reaction. Then the hit points drop, or the victim is
// credited, killed and the killer updated, in that order.
void react_to_attack(World& world, std::size_t victim_index, std::uint8_t damage,
                     std::uint32_t attacker_id) {
    const Unit& victim = world.units[victim_index];
    if (victim.dying) return;
    // In these missions a blow from any other type is dropped here, before the call for help, so
    // the gate's owner does not react to it.
    if (victim.unit_type == kCampaignGate && !world.rules.multiplayer && world.campaign_entry &&
        (*world.campaign_entry == 32 || *world.campaign_entry == 34 ||
         *world.campaign_entry == 50)) {
        const Unit* a = world.find_unit(attacker_id);
        if (!a || a->unit_type != kGateBreaker) return;
    }
    if (victim.quiet_removal || victim.inside) return;
    const std::uint32_t victim_id = victim.id;
    remember_and_call(world, victim_index, attacker_id);
    // The reactions above may have changed the unit table, so the victim is found again by id and
    // the earlier reference is not used any more.
    const std::optional<std::size_t> n = world.unit_index(victim_id);
    if (!n) return;
    Unit& v = world.units[*n];
    if (damage == 0 || v.protection_timer != 0) return;
    // Damage equal to the hit points kills: 10 against 10 falls through, while 9 against 10 leaves
    // 1. The strict test also keeps the unsigned subtraction from wrapping.
    if (v.hit_points > damage) {
        v.hit_points = static_cast<std::uint16_t>(v.hit_points - damage);
        alert_viewer(world, v);
        return;
    }
    // Credit is given while `v` is still good to read; kill_unit may change the table, which is
    // why update_killer takes ids.
    credit_kill(world, v, attacker_id);
    kill_unit(world, *n, true);
    update_killer(world, attacker_id, victim_id);
}

namespace {

void death_sound(World& world, const Unit& unit) {
    if (unit.is_building && (unit.quiet_removal || is_wall(unit.unit_type))) return;
    world.view.live_refs.erase(unit.id);
    if (!unit.is_building) {
        const std::uint64_t flags = world.unit_type(unit.unit_type).flags;
        // The low byte holds the sound code, the type starts at bit 8 and the flags at bit 32.
        // Type 24 gives 24 * 256 + 11 = 6155 in the lower half. The flags were widened to 64 bits
        // first, or the shift by 32 would not be defined.
        push_unit_sound(world, unit, kUnitDied | std::uint64_t{unit.unit_type} << 8 | flags << 32);
    } else {
        push_unit_sound(world, unit, kBuildingDestroyed);
    }
}

void count_loss(World& world, Unit& unit) {
    world::Player& p = world.players[unit.owner % world::kPlayerSlots];
    // A unit still being built or appearing was not yet finished, so its loss lowers `unfinished`,
    // which stops at zero, and leaves the passed counters alone.
    const bool busy = unit.construction || unit.appearance;
    if (busy) {
        if (p.unfinished > 0) --p.unfinished;
    } else if (!world.placing_map_units) {
        const std::uint8_t t = unit.unit_type;
        const bool uncounted = t == udta::kTypeGoldMine || t == udta::kTypeOilPatch ||
                               t == udta::kTypeCircleOfPower || t == 102 || is_wall(t);
        // The conditional picks one of the two counters and the increment applies to that one.
        if (!uncounted) ++(unit.is_building ? p.buildings_passed : p.units_passed);
    }
    unit.construction.reset();
    unit.appearance.reset();
}

// The hidden units whose orders keep them inside a destroyed building die with it.
void kill_occupants(World& world, std::uint32_t building_id) {
    // The ids are collected first because kill_unit changes the units this loop walks over. Each
    // is looked up again before its turn, as an earlier death may already have taken it along.
    std::vector<std::uint32_t> doomed;
    for (const Unit& u : world.units) {
        if (u.inside && !u.dying &&
            orders::named_unit(u.order, orders::NamedBy::Reference) == building_id)
            doomed.push_back(u.id);
    }
    for (const std::uint32_t id : doomed) {
        const std::optional<std::size_t> n = world.unit_index(id);
        if (n && !world.units[*n].dying) kill_unit(world, *n, true);
    }
}

// Enhanced rules: dead, foreign and (in a group of several) ungroupable units leave every
// control group.
void clean_groups(World& world) {
    for (std::uint8_t p = 0; p < world::kPlayerSlots; ++p) {
        for (std::vector<std::uint32_t>& group : world.groups[p].control_groups) {
            std::size_t k = 0;
            while (k < group.size()) {
                const Unit* u = world.find_unit(group[k]);
                // The group's size is read at each test, so once removals leave a single member
                // its rect_selectable flag no longer matters.
                const bool keep =
                    u && !u->dying && u->owner == p &&
                    (group.size() == 1 || world.unit_type(u->unit_type).rect_selectable);
                if (keep) {
                    ++k;
                } else {
                    // The last member fills the gap and k stays put, so the moved one is tested
                    // next. This can change the order within the group.
                    group[k] = group.back();
                    group.pop_back();
                }
            }
        }
    }
}

// A finished oil platform does not count as standing, but one under construction does.
std::size_t standing_buildings(const World& world, std::uint8_t owner) {
    return static_cast<std::size_t>(
        std::count_if(world.units.begin(), world.units.end(), [&](const Unit& u) {
            return u.owner == owner && u.is_building && !u.remains_stage && !u.dying &&
                   (u.construction ||
                    !(world.unit_type(u.unit_type).flags & udta::kFlagOilPlatform));
        }));
}

// A computer player down to its last buildings sends everything at the strongest person.
void counter_attack(World& world, std::uint8_t owner) {
    if (owner >= world::kPlayableSlots || world.players[owner].owner_code != world::kComputer)
        return;
    // The building just lost is already dying and so not counted; the 1 puts it back. With one
    // other left, 1 + 1 = 2 goes on to attack; with two left, 3 returns.
    if (standing_buildings(world, owner) + 1 > 2) return;
    std::optional<std::uint8_t> best;
    std::size_t best_count = 0;
    // Strength is the number of living units that are not buildings. A person with none is never
    // chosen, and on a tie the lower slot wins.
    for (std::uint8_t p = 0; p < world::kPlayableSlots; ++p) {
        if (world.players[p].owner_code != world::kPerson) continue;
        const auto count = static_cast<std::size_t>(std::count_if(
            world.units.begin(), world.units.end(),
            [&](const Unit& u) { return u.owner == p && !u.dying && !u.is_building; }));
        if (count > best_count) {
            best = p;
            best_count = count;
        }
    }
    if (!best) return;
    const std::optional<Point> point = attack_ai::pick_wave_target(world, *best);
    if (!point) return;
    for (std::size_t n = 0; n < world.units.size(); ++n) {
        const Unit& u = world.units[n];
        const std::uint32_t flags = world.unit_type(u.unit_type).flags;
        if (u.owner != owner || !(flags & udta::kFlagMobile) || u.dying || u.remains_stage ||
            u.inside) {
            continue;
        }
        attack_ai::acquire_target(world, n, world::UnitAiMode::Wave, *point);
        // Workers and tankers also get a direct command to the point, after the wave mode has been
        // set.
        if (flags & (udta::kFlagWorker | udta::kFlagTanker))
            attack_ai::order_by_command(world, n, std::nullopt, point->x, point->y);
    }
}

}  // namespace

// The caller passes a unit that is not yet dying. Its id, type and owner are copied first, because
// the steps below kill other units, through this same function, and may shift the table; the index
// is therefore looked up again by id.
void kill_unit(World& world, std::size_t unit_index, bool with_explosion) {
    Unit& unit = world.units[unit_index];
    const std::uint32_t id = unit.id;
    const std::uint8_t type = unit.unit_type;
    const std::uint8_t owner = unit.owner;
    const bool building = unit.is_building;
    const UnitType& row = world.unit_type(type);
    if (!world.placing_map_units) death_sound(world, unit);
    if (with_explosion && building && !unit.quiet_removal && !is_wall(type)) {
        // The effect sits at the footprint's centre, raised by 8 pixels. A 3 by 3 building at tile
        // (10, 5) gives x = 320 + 48 = 368 and y = 160 + 48 - 8 = 200.
        place_effect(world, kExplosionEffect, 32 * unit.tile.x + 16 * unit.width,
                     32 * unit.tile.y + 16 * unit.height - 8);
    }
    if (building) economy::abort_production(world, unit_index);
    count_loss(world, world.units[unit_index]);
    {
        Unit& u = world.units[unit_index];
        // A unit gives up its tiles at once, while a building's are not released here. Hidden
        // units hold no tiles to release.
        if (!u.inside && !u.is_building) world.set_occupant(u, u.tile.x, u.tile.y, false, u.id);
        if (!u.inside && u.is_building) kill_occupants(world, id);
    }
    // A computer player's plan wants the lost unit again.
    if (owner < world::kPlayableSlots) ai_start::mark_plan_entry(world, owner, type, false);
    worker_ai::count_job(world, *world.unit_index(id));
    std::size_t n = *world.unit_index(id);
    {
        Unit& u = world.units[n];
        // A harvester sent to a tile instead of a unit may have reserved its tree. The mark is
        // undone while the order still names the tile; after the order becomes Stand the tree
        // would stay reserved with nobody coming for it.
        if (u.order.is(OrderKind::Harvest) && !u.order.unit_ab() && u.order.flag == 1) {
            const Point t = u.order.point_xy();
            if (world.terrain.area_at(t.x, t.y) == terrain::kReservedTree) {
                world.terrain.areas[world.terrain.index(t.x, t.y)] = terrain::kTreeArea;
            }
            u.task_link.reset();
        }
        u.rule_opt_word.reset();
        // The target is read before the order is wiped and kept by key, which is what
        // update_killer looks up for a killer that is itself dying.
        if (const std::optional<std::uint32_t> t = orders::targeted_unit(world, u)) {
            if (const Unit* target = world.find_unit(*t)) u.rule_opt_word = target->key;
        }
        world.order_memory.erase(id);
        world.interrupted_orders.erase(id);
        // From here on react_to_attack and the loops over occupants and passengers pass this unit
        // over, so it is not killed twice.
        world.units.set_dying(u);
        u.order = Order::stand();
        u.next_order.reset();
        u.resume.reset();
        u.path_points.clear();
        movement::show_animation(world, u, kDeathAnimation, 1);
    }
    // This must follow set_dying, because the dying mark is what takes the unit out of its groups.
    if (world.rules.enhanced) clean_groups(world);
    if (type == kExplodingType || (row.flags & udta::kFlagExplodes)) {
        const Unit& u = world.units[n];
        place_effect(world, kExplosionEffect, u.pixel.x() + 16 * u.width,
                     u.pixel.y() + 16 * u.height - 8);
    } else {
        // The list is moved out before the passengers die, so the recursive calls cannot disturb
        // the walk and the dead carrier keeps none. They die last slot first, and empty slots are
        // skipped.
        const auto passengers = std::exchange(world.units[n].passengers, {});
        for (auto p = passengers.rbegin(); p != passengers.rend(); ++p) {
            if (!*p) continue;
            const std::optional<std::size_t> k = world.unit_index(**p);
            if (k && !world.units[*k].dying) kill_unit(world, *k, true);
        }
    }
    // The passengers' deaths may have shifted the table, so the index is taken again.
    n = *world.unit_index(id);
    // A platform with oil left turns into a patch holding the same amount; an exhausted one leaves
    // no patch.
    if ((type == udta::kTypeHumanOilPlatform || type == udta::kTypeOrcOilPlatform) &&
        world.units[n].amount != 0) {
        Unit& u = world.units[n];
        u.quiet_removal = true;
        // The patch takes the platform's place: the platform leaves the grid first.
        world.set_occupant(u, u.tile.x, u.tile.y, false, u.id);
        const Point tile = u.tile;
        units::spawn_unit(world, udta::kTypeOilPatch, world::kNeutralSlot, tile.x, tile.y,
                          u.amount);
    }
    // This comes last, when the building is already marked dying and drops out of the count of
    // standing buildings.
    if (building) counter_attack(world, owner);
}

// Counting stops at the first living unit, so later stale ids are not included: gone, dying,
// alive, gone gives 2. An empty list gives 0, and a list with no living unit gives its full
// length.
std::size_t count_stale_targets(const World& world, std::span<const std::uint32_t> ids) {
    std::size_t n = 0;
    for (const std::uint32_t id : ids) {
        const Unit* u = world.find_unit(id);
        if (u && !u->dying) break;
        ++n;
    }
    return n;
}

}  // namespace kh::battle

/*
 * Stores players' selections and turns clicks and actions into orders for units. A selection is a
 * row of slots holding unit keys, each with a hidden mark, plus an overflow list holding unit ids;
 * set_selection fills both, selection_keys joins them again, and upkeep drops units that leave.
 * For a click, selection_targets gives the selected units their target tiles and order_for_unit
 * picks a default action from the unit's type and the target. issue_to_unit carries an action out,
 * giving an order directly, building a command for the order rules, or passing a spell on.
 */
#include "sim/select.h"

#include <algorithm>
#include <array>

#include "base/result.h"
#include "formats/udta.h"
#include "sim/orders.h"
#include "sim/spells.h"
#include "sim/world/queries.h"
#include "sim/world/world.h"

namespace kh::select {

using world::Command;
using world::Order;
using world::OrderKind;
using world::Unit;
using world::World;

namespace {

// Either bit is enough to make a tile a wall, since is_wall only asks whether the masked flags are
// nonzero.
constexpr std::uint16_t kWallFlags = 0x0004 | 0x0008;
constexpr std::uint16_t kTreeArea = 0xfffe;
constexpr std::uint16_t kReservedTreeArea = 0xfffc;

// Orders whose holders are left out of a selection: entering a building hides a selected
// unit; a unit inside a building or a site is not recalled either.
constexpr std::uint32_t kHidingTag = Order::tag_of(OrderKind::EnterBuilding);
constexpr std::uint32_t kAboardTag = Order::tag_of(OrderKind::InsideBuilding);
constexpr std::uint32_t kInSiteTag = Order::tag_of(OrderKind::Construct);
// The tags are compared with the numbers held in unit orders, so renumbering the order kinds stops
// the build here.
static_assert(kHidingTag == 18 && kAboardTag == 19 && kInSiteTag == 32);

bool has(std::uint32_t flags, std::uint32_t bit) { return (flags & bit) != 0; }

std::uint32_t flags_of(const World& world, const Unit& unit) {
    return world.unit_type(unit.unit_type).flags;
}

bool in_type_table(const World& world, std::uint8_t type) { return type < world.unit_types.size(); }

bool mobile_type(const World& world, const Unit& unit) {
    // The range test must come first: flags_of looks the type up without checking it.
    return in_type_table(world, unit.unit_type) && has(flags_of(world, unit), udta::kFlagMobile);
}

// A type past the end of the table gets step 0, which issue_to_unit treats as a unit that takes no
// orders.
std::uint8_t move_step_of(const World& world, std::uint8_t type) {
    return type < world.move_steps.size() ? world.move_steps[type] : 0;
}

template <std::size_t N>
bool one_of(std::uint8_t v, const std::array<std::uint8_t, N>& set) {
    return std::find(set.begin(), set.end(), v) != set.end();
}

const Unit* unit_of_key(const World& world, std::uint16_t key) {
    const auto i = index_of_key(world, key);
    return i ? &world.units[*i] : nullptr;
}

}  // namespace

// Shared by set_selection and upkeep, so both agree on what hides a unit. The tag test also
// catches a unit ordered into a building whose inside flag is not set.
bool leaves_selection(const Unit& unit) {
    return unit.dying || unit.inside || unit.order.tag == kHidingTag;
}

// Relies on the units being ordered by key: the only candidate is the one just before the first
// greater key. With keys 3, 5, 8, looking up 5 gives after = 2 and index 1; looking up 6 also
// gives after = 2, but units[1] has key 5, so nothing is found.
std::optional<std::size_t> index_of_key(const World& world, std::uint16_t key) {
    const std::size_t after = world.units.upper_bound(key);
    // The zero test guards the subtraction when no unit has a key this low.
    if (after == 0 || world.units[after - 1].key != key) return std::nullopt;
    return after - 1;
}

// A tile off the map is never a wall; on_map is asked first so that the flags are not read outside
// the terrain.
bool is_wall(const World& world, std::int32_t x, std::int32_t y) {
    return world.terrain.on_map(x, y) && (world.terrain.flags_at(x, y) & kWallFlags) != 0;
}

// ---- Storing a selection

void set_selection(World& world, std::uint8_t player, std::span<const std::uint16_t> keys) {
    if (player >= world::kPlayerSlots) return;
    world::GroupBlock& block = world.groups[player];
    // The loop runs over every slot, not every key, so slots beyond a shorter new selection are
    // emptied.
    for (std::size_t i = 0; i < world::kSelectionSlots; ++i) {
        block.slots[i].reset();
        block.hidden[i] = false;
        if (i >= keys.size()) continue;
        block.slots[i] = keys[i];
        const Unit* unit = unit_of_key(world, keys[i]);
        // A unit that is already leaving when selected is marked hidden, which keeps upkeep from
        // dropping it at once. A key without a unit is stored unmarked.
        block.hidden[i] = unit && leaves_selection(*unit);
    }
    std::vector<std::uint32_t> overflow;
    const std::uint64_t limit = world::Extras::selection_limit_of(world.rules.extras);
    // Below a limit of 10 the overflow stays empty, and the assignment at the end still clears the
    // old list.
    if (limit >= 10) {
        const std::size_t end =
            static_cast<std::size_t>(std::min<std::uint64_t>(keys.size(), limit));
        // The limit counts the slots too, so the overflow takes keys only from the first slot
        // after them up to the limit. Keys without a unit are skipped, as there is no id to store.
        for (std::size_t i = world::kSelectionSlots; i < end; ++i) {
            if (const Unit* unit = unit_of_key(world, keys[i])) overflow.push_back(unit->id);
        }
    }
    world.selection_overflow[player] = std::move(overflow);
}

// Slots come first, then the overflow, with empty slots left out, so a position in the result is
// not a slot number. Slot keys are returned even if no unit has them; overflow ids are looked up
// and give the unit's current key.
std::vector<std::uint16_t> selection_keys(const World& world, std::uint8_t player) {
    std::vector<std::uint16_t> keys;
    if (player >= world::kPlayerSlots) return keys;
    for (const auto& slot : world.groups[player].slots) {
        if (slot) keys.push_back(*slot);
    }
    for (const std::uint32_t id : world.selection_overflow[player]) {
        if (const Unit* unit = world.find_unit(id)) keys.push_back(unit->key);
    }
    return keys;
}

// Turns stored ids back into keys in the given order, skipping ids without a unit and units that
// are inside, entering or constructing.
std::vector<std::uint16_t> recall_keys(const World& world, std::span<const std::uint32_t> ids) {
    std::vector<std::uint16_t> keys;
    for (const std::uint32_t id : ids) {
        const Unit* unit = world.find_unit(id);
        if (!unit || unit->inside) continue;
        const std::uint32_t tag = unit->order.tag;
        if (tag == kHidingTag || tag == kAboardTag || tag == kInSiteTag) continue;
        keys.push_back(unit->key);
    }
    return keys;
}

// Unlike recall_keys, this filters nothing but ids that no longer find a unit.
std::vector<std::uint16_t> units_of_ids(const World& world, std::span<const std::uint32_t> ids) {
    std::vector<std::uint16_t> keys;
    for (const std::uint32_t id : ids) {
        if (const Unit* unit = world.find_unit(id)) keys.push_back(unit->key);
    }
    return keys;
}

// ---- Target tiles

std::vector<Target> selection_targets(const World& world, std::uint8_t player, std::int32_t x,
                                      std::int32_t y) {
    std::vector<std::size_t> indexes;
    std::vector<Point> tiles;
    for (const std::uint16_t key : selection_keys(world, player)) {
        const auto i = index_of_key(world, key);
        // A key without a unit must be skipped in both lists, because entry i of indexes and entry
        // i of tiles have to mean the same unit when targets are paired up below.
        if (!i) continue;
        indexes.push_back(*i);
        tiles.push_back(world.units[*i].tile);
    }
    const std::vector<Point> targets = formation_targets(tiles, x, y, is_wall(world, x, y),
                                                         world.terrain.width, world.terrain.height);
    std::vector<Target> out;
    out.reserve(indexes.size());
    for (std::size_t i = 0; i < indexes.size() && i < targets.size(); ++i)
        out.push_back({indexes[i], targets[i].x, targets[i].y});
    return out;
}

std::vector<Point> formation_targets(std::span<const Point> tiles, std::int32_t x, std::int32_t y,
                                     bool wall, std::int32_t width, std::int32_t height) {
    // The spread below reads tiles[0] and divides by the count, so an empty list has to return
    // here.
    if (tiles.empty()) return {};
    const auto spread = [&](auto coordinate) {
        AxisSpread s{coordinate(tiles[0]), coordinate(tiles[0]), 0};
        std::int32_t sum = 0;
        for (const Point& p : tiles) {
            s.least = std::min(s.least, coordinate(p));
            s.greatest = std::max(s.greatest, coordinate(p));
            // Summing as unsigned makes very large coordinates wrap instead of overflowing a
            // signed integer, which would be undefined.
            sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(sum) +
                                            static_cast<std::uint32_t>(coordinate(p)));
        }
        // Integer division drops the fraction: x values 4, 5 and 7 sum to 16 and give a mean of 5.
        s.mean = sum / static_cast<std::int32_t>(tiles.size());
        return s;
    };
    const AxisSpread xs = spread([](const Point& p) { return p.x; });
    const AxisSpread ys = spread([](const Point& p) { return p.y; });
    const bool inside_box = x >= xs.least && x <= xs.greatest && y >= ys.least && y <= ys.greatest;
    // Everyone gets the clicked tile itself when it is a wall, since shifted tiles could miss the
    // wall that issue_to_unit tests for, or when the click falls within the group's own box, edges
    // included. With units at x 4 to 7 and y 2 to 3, a click on (5, 3) gathers them there.
    if (wall || inside_box) return std::vector<Point>(tiles.size(), Point{x, y});
    return formation_offsets(tiles, x, y, width, height, xs, ys);
}

std::vector<Point> formation_offsets(std::span<const Point> tiles, std::int32_t x, std::int32_t y,
                                     std::int32_t width, std::int32_t height, AxisSpread xs,
                                     AxisSpread ys) {
    // Differences in 64 bits: coordinates come from commands and may be anything.
    const auto axis = [](std::int32_t target, std::int32_t own, const AxisSpread& s,
                         std::int32_t size) -> std::int32_t {
        // The axes are judged separately: a group spread over more than 3 tiles in x but not in y
        // lines up on the target x and keeps its y offsets.
        if (std::int64_t{s.greatest} - s.least > 3) return target;
        // Never below 0, even for a map size of 0, because clamp needs its lower bound not to
        // exceed the upper one.
        const std::int64_t last = std::max<std::int64_t>(std::int64_t{size} - 1, 0);
        // Keeps the unit's distance from the mean. For own x 4, 5 and 7 with mean 5 and target 20
        // the results are 19, 20 and 22; on a map 21 wide the last is held at 20.
        return static_cast<std::int32_t>(
            std::clamp<std::int64_t>(std::int64_t{target} + own - s.mean, 0, last));
    };
    std::vector<Point> out;
    out.reserve(tiles.size());
    for (const Point& p : tiles) out.push_back({axis(x, p.x, xs, width), axis(y, p.y, ys, height)});
    return out;
}

// ---- The default action

namespace {

// Class 1 without a target, and on a friendly target: the ground under the click.
std::uint8_t ground_action(const World& world, bool can_attack, std::int32_t x, std::int32_t y) {
    // Units that cannot attack get a move even on a wall.
    if (x < 0 || y < 0 || !can_attack || !world.terrain.on_map(x, y)) return kActMove;
    return is_wall(world, x, y) ? kActAttackWall : kActMove;
}

// A class-3 worker at one of its own units: goods back, harvest, or repair.
std::uint8_t worker_at_own(const World& world, const Unit& worker, const Unit& target) {
    const std::uint32_t tf = flags_of(world, target);
    const auto repair = [&]() -> std::uint8_t {
        // Full hit points mean nothing to repair: a building at 399 of 400 is repaired, at 400 the
        // worker just moves there.
        const bool damaged = in_type_table(world, target.unit_type) && target.is_building &&
                             target.hit_points < world.unit_type(target.unit_type).hit_points;
        return damaged ? kActRepair : kActMove;
    };
    // A laden worker is settled in this block and never reaches the gold mine test, so it is not
    // sent to harvest again. A hall takes whatever load it carries, but a target flagged as lumber
    // depot takes lumber only; otherwise the worker repairs or moves.
    if (worker.carrying) {
        if (has(tf, udta::kFlagHall) && !has(tf, udta::kFlagLumberDepot)) return kActReturnGoods;
        if (worker.load_kind == world::LoadKind::Lumber && has(tf, udta::kFlagLumberDepot))
            return kActReturnGoods;
        return repair();
    }
    if (has(tf, udta::kFlagGoldMine)) return kActHarvest;
    return repair();
}

std::uint8_t worker_at_ground(const World& world, const Unit& worker, std::int32_t x,
                              std::int32_t y) {
    const auto area = world.terrain.area_at(x, y);
    // Area lookup may give nothing, which counts as plain ground.
    if (!area || (*area != kTreeArea && *area != kReservedTreeArea)) return kActMove;
    return worker.carrying ? kActMove : kActHarvest;
}

}  // namespace

// The type's right_action, 1 to 6, chooses the rule set; any other value gives no action at all.
// The result is only an action number, which issue_to_unit can carry out.
std::optional<std::uint8_t> order_for_unit(const World& world, std::size_t unit_index,
                                           std::uint8_t player, std::optional<std::uint32_t> target,
                                           std::int32_t x, std::int32_t y) {
    KH_VERIFY(unit_index < world.units.size());
    const Unit& unit = world.units[unit_index];
    const udta::UnitType& type = world.unit_type(unit.unit_type);
    const std::uint8_t c = type.right_action;
    const bool can_attack = has(type.flags, udta::kFlagCanAttack);
    if (c < 1 || c > 6) return std::nullopt;
    const Unit* t = target ? world.find_unit(*target) : nullptr;
    // A target id that finds no unit is handled like a click on the ground.
    if (!t) {
        if (c == 1) return ground_action(world, can_attack, x, y);
        if (c == 3) return worker_at_ground(world, unit, x, y);
        return kActMove;
    }
    const std::uint8_t o = t->owner;
    const bool own = o == player;
    const bool neutral = o == world::kNeutralSlot;
    const bool friendly = own || neutral || world::allied(world, player, o);
    switch (c) {
        case 1:
            // Attackers clicking a friendly unit are judged by the tile under it, so a wall there
            // is still attacked.
            if (friendly && can_attack) return ground_action(world, can_attack, x, y);
            return can_attack ? kActAttack : kActMove;
        case 3:
            // Goods, harvesting and repair are considered only for the player's own targets, so
            // this test comes before those for neutral and allied owners.
            if (own) return worker_at_own(world, unit, *t);
            if (neutral) return kActMove;
            if (o >= world::kPlayerSlots || player >= world::kPlayerSlots) return kActAttack;
            return world::allied(world, player, o) ? kActMove : kActAttack;
        case 4: {
            if (!own) return kActMove;
            const std::uint32_t tf = flags_of(world, *t);
            // The load decides which building matters: a full unit looks for an oil depot, an
            // empty one for an oil platform, and anything else is a move.
            if (unit.carrying) return has(tf, udta::kFlagOilDepot) ? kActReturnGoods : kActMove;
            return has(tf, udta::kFlagOilPlatform) ? kActHarvest : kActMove;
        }
        case 5:
            return friendly ? kActMove : kActDemolish;
        default:  // 2 and 6
            return kActMove;
    }
}

// ---- What a type may do

bool can_perform(const World& world, const Unit& unit, std::uint8_t a) {
    const std::uint32_t f = flags_of(world, unit);
    const std::uint8_t t = unit.unit_type;
    const bool casts = has(f, udta::kFlagCaster);
    const bool attacks = has(f, udta::kFlagCanAttack);
    const bool alt_caster = has(f, udta::kFlagCasterAlt);
    const bool works = has(f, udta::kFlagWorker) || has(f, udta::kFlagTanker);
    // The casters of each spell group, by type.
    constexpr std::array<std::uint8_t, 5> kPatrolEnhanced{14, 15, 40, 41, 45};
    constexpr std::array<std::uint8_t, 5> kMages{6, 12, 44, 50, 52};
    constexpr std::array<std::uint8_t, 2> kKnights{10, 24};
    constexpr std::array<std::uint8_t, 4> kDeathKnights{7, 13, 23, 49};
    constexpr std::array<std::uint8_t, 3> kOgres{11, 21, 51};
    if (a == kActStop) return true;
    if (a == kActMove || a == kActFollow) return mobile_type(world, unit);
    if (a == kActFollowAttack || (a >= kActAttack && a <= kActHoldAttack)) return attacks;
    if (a == kActPatrol) {
        // Under the enhanced rules these types may patrol if they can move, without the attack
        // flag being asked.
        if (world.rules.enhanced && one_of(t, kPatrolEnhanced)) return mobile_type(world, unit);
        return attacks;
    }
    if (a == kActAttackGround) return attacks && has(f, udta::kFlagAttacksGround);
    if (a == kActDemolish) return attacks && has(f, udta::kFlagDemolishes);
    // Harvesting and returning goods are opposites: a working type can always do exactly one of
    // them, depending on its load.
    if (a == kActHarvest) return works && !unit.carrying;
    if (a == kActReturnGoods) return works && unit.carrying;
    if (a == kActRepair) return has(f, udta::kFlagWorker);
    if (a == kActUnload) return has(f, udta::kFlagTransport);
    if (a >= 38 && a <= 41) return casts && one_of(t, kMages);
    if (a >= 42 && a <= 47) return (casts || alt_caster) && one_of(t, kKnights);
    // Action 55 belongs to this group although it lies between 54 and 56 of the next one, so the
    // next test cannot be a single range from 50 to 56.
    if (a == 48 || a == 49 || a == 55) return casts && one_of(t, kDeathKnights);
    if ((a >= 50 && a <= 54) || a == 56) return (casts || alt_caster) && one_of(t, kOgres);
    return false;
}

// ---- Carrying out an action

namespace {

// A one-unit command of the unit's owner, turned into an order by the order rules.
template <class Variant>
void command_unit(World& world, std::size_t index, Variant variant) {
    const Unit& unit = world.units[index];
    variant.player = unit.owner;
    variant.units = {unit.id};
    const Command command{std::move(variant)};
    if (auto order = orders::order_from_command(world, index, command))
        orders::give_order(world, index, *order);
}

}  // namespace

void issue_to_unit(World& world, std::size_t index, std::uint8_t a,
                   std::optional<std::uint32_t> target, std::int32_t x, std::int32_t y) {
    KH_VERIFY(index < world.units.size());
    Unit& unit = world.units[index];
    // Dying units, buildings and types with a move step of 0 ignore every action, including stop
    // and spells.
    if (unit.dying || unit.is_building || move_step_of(world, unit.unit_type) == 0) return;
    // Cleared before the action is looked at, so it is reset even when no order follows, as with
    // kActAttackUnit without a target.
    unit.landing = false;
    const Point at{x, y};
    const auto give = [&](const Order& order) { orders::give_order(world, index, order); };
    switch (a) {
        case kActStop:
            return command_unit(world, index, Command::Stop{});
        case kActMove:
            return command_unit(world, index, Command::Attack{0, {}, target, at});
        case kActFollowAttack: {
            const Unit* t = target ? world.find_unit(*target) : nullptr;
            // A living target is followed from its current tile; if it is gone, the order keeps
            // the clicked tile and names no unit.
            return give(Order::attack_follow(t ? t->tile : at, t ? target : std::nullopt));
        }
        case kActPatrol:
            return command_unit(world, index, Command::Patrol{0, {}, at});
        case kActFollow:
            if (target) return give(Order::of_unit(OrderKind::Follow, *target));
            return give(Order::move(at, std::nullopt));
        case kActAttack:
        case kActAttackMove:
        case kActAttackHere:
        case kActAttackWall:
            // These four actions share one order of preference: a target unit first, then a wall
            // on the tile. With neither, the first two become an attack-move to the tile and the
            // other two a stop.
            if (target) return command_unit(world, index, Command::Follow{0, {}, *target});
            if (is_wall(world, x, y)) return give(Order::of_tile(OrderKind::AttackWall, at));
            if (a == kActAttack || a == kActAttackMove)
                return command_unit(world, index, Command::AttackMove{0, {}, at});
            return command_unit(world, index, Command::Stop{});
        case kActAttackUnit:
            if (target) give(Order::of_unit(OrderKind::AttackUnit, *target));
            return;
        case kActHoldAttack:
            if (target) give(Order::of_unit(OrderKind::HoldAttack, *target));
            return;
        case kActStandGround:
        case kActHoldPosition:
            return command_unit(world, index, Command::StandGround{});
        case kActGuard:
            return give(Order::of_optional_unit(OrderKind::Guard, std::nullopt));
        case kActAttackGround:
            return command_unit(world, index, Command::AttackGround{0, {}, at});
        case kActDemolish:
            return command_unit(world, index, Command::Demolish{0, {}, target, at});
        case kActHarvest:
            return command_unit(world, index, Command::Harvest{0, {}, target, at});
        case kActReturnGoods:
            if (target) return give(Order::of_optional_unit(OrderKind::ReturnGoods, target));
            return command_unit(world, index, Command::ReturnGoods{});
        case kActRepair:
            if (target) command_unit(world, index, Command::Board{0, {}, *target});
            return;
        case kActUnload:
            return command_unit(world, index, Command::Unload{0, {}, target, at});
        default:
            // Numbers outside the spell range end here without effect.
            if (a >= kActFirstSpell && a <= kActLastSpell)
                spells::cast_command(world, unit.owner, unit.id, a, target, x, y);
            return;
    }
}

// Clears a unit's link when it is ordered, except once for the unit just queued. With
// last_queued_unit 7, the first call for 7 keeps its link and a second call clears it.
void note_ordered(World& world, std::uint32_t unit_id) {
    const bool just_queued = world.last_queued_unit == unit_id;
    // Reset whichever unit was ordered, so an order to another unit also uses up the exception.
    world.last_queued_unit.reset();
    if (just_queued) return;
    if (Unit* unit = world.find_unit(unit_id)) unit->linked_unit.reset();
}

// ---- Upkeep

void upkeep(World& world, std::uint8_t player) {
    const auto healthy = [&](std::uint32_t id) {
        const Unit* unit = world.find_unit(id);
        return unit && !leaves_selection(*unit);
    };
    auto& overflow = world.selection_overflow[player];
    std::erase_if(overflow, [&](std::uint32_t id) { return !healthy(id); });

    world::GroupBlock& block = world.groups[player];
    std::array<bool, world::kSelectionSlots> drop{};
    bool any_dropped = false;
    for (std::size_t i = 0; i < world::kSelectionSlots; ++i) {
        if (!block.slots[i]) continue;
        const Unit* unit = unit_of_key(world, *block.slots[i]);
        // A slot whose key finds no unit is left as it is, neither dropped nor unmarked.
        if (!unit) continue;
        if (!leaves_selection(*unit)) {
            // Once the unit is back in view its mark is cleared, so the next time it leaves it is
            // dropped. A unit selected while inside thus stays until it has come out and gone in
            // again.
            block.hidden[i] = false;
        } else if (!block.hidden[i]) {
            drop[i] = any_dropped = true;
        }
    }
    if (!any_dropped) return;
    if (!world.rules.enhanced) {
        for (std::size_t i = 0; i < world::kSelectionSlots; ++i) {
            // Only the dropped slots are emptied; the others keep their positions and gaps remain.
            if (drop[i]) block.slots[i].reset(), block.hidden[i] = false;
        }
        return;
    }
    // Enhanced rules close the gaps and move overflow units up into the shown slots.
    struct Slot {
        std::uint16_t key;
        bool hidden;
    };
    // Key and hidden mark travel together, so that a unit moved to another slot keeps its own
    // mark. The list is built before any slot is rewritten.
    std::vector<Slot> kept;
    for (std::size_t i = 0; i < world::kSelectionSlots; ++i) {
        if (block.slots[i] && !drop[i]) kept.push_back({*block.slots[i], block.hidden[i]});
    }
    const std::uint64_t limit = world::Extras::selection_limit_of(world.rules.extras);
    std::vector<std::uint32_t> new_overflow;
    for (const std::uint32_t id : overflow) {
        const Unit* unit = world.find_unit(id);
        if (!unit) continue;
        if (kept.size() < world::kSelectionSlots) {
            // Overflow units move up in their stored order. They enter unmarked because those
            // leaving were removed from the overflow above.
            kept.push_back({unit->key, false});
        } else if (kept.size() + new_overflow.size() < limit) {
            // The total of shown and overflow units stays within the limit; ids beyond it are let
            // go.
            new_overflow.push_back(id);
        }
    }
    for (std::size_t i = 0; i < world::kSelectionSlots; ++i) {
        // Slots past the kept units are emptied and unmarked, so no old key stays behind at the
        // end.
        block.slots[i] = i < kept.size() ? std::optional(kept[i].key) : std::nullopt;
        block.hidden[i] = i < kept.size() && kept[i].hidden;
    }
    overflow = std::move(new_overflow);
}

}  // namespace kh::select

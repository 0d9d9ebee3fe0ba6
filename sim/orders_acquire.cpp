// Target acquisition: the reach and range tests, the target search and its score, the kind
// of attack a find becomes, fleeing, the friendly-fire guard and the acquisition step of the
// order update.
#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <span>

#include "formats/udta.h"
#include "sim/battle.h"
#include "sim/ground.h"
#include "sim/movement.h"
#include "sim/orders.h"
#include "sim/world/queries.h"
#include "sim/world/world.h"

namespace kh::orders {

using world::chebyshev;

using world::Layer;
using world::Order;
using world::OrderKind;
using world::Unit;
using world::World;

namespace {

constexpr std::uint8_t kWalkAnimation = 3;
constexpr std::uint8_t kAttackAnimation = 4;
constexpr std::uint8_t kNoOwner = 15;
constexpr std::uint32_t kFleeingKinds =
    udta::kFlagWorker | udta::kFlagTanker | udta::kFlagTransport;
constexpr std::uint32_t kWorkerKinds = udta::kFlagWorker | udta::kFlagTanker;
constexpr std::int32_t kTile = 32;

// The direction vectors of facings 0-7, clockwise from north.
constexpr std::int32_t kDx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr std::int32_t kDy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

std::uint32_t flags_of(const World& world, const Unit& unit) {
    return world.unit_type(unit.unit_type).flags;
}

bool is_demolition(const Unit& unit) {
    return unit.unit_type == udta::kTypeHumanDemolition ||
           unit.unit_type == udta::kTypeOrcDemolition;
}

std::uint8_t owner_code(const World& world, std::uint8_t owner) {
    return owner < world::kPlayerSlots ? world.players[owner].owner_code : 0;
}

bool standing(const Unit* unit) { return unit && !unit->dying && !unit->inside; }

// The tile of the target's footprint the distance is measured to, per axis: its near edge,
// its middle while the unit stands over its even part, its far edge beyond.
std::int32_t footprint_axis(std::int32_t from, std::int32_t start, std::int32_t side) {
    if (start >= from) return start;
    return start + (from < start + (side & ~1) ? side / 2 : side - 1);
}

[[gnu::always_inline]] inline std::int32_t distance(const Unit& unit, const Unit& target) {
    const Point p{footprint_axis(unit.tile.x, target.tile.x, target.width),
                  footprint_axis(unit.tile.y, target.tile.y, target.height)};
    return chebyshev(unit.tile, p);
}

// The weapon of a unit whose type targets `layers` can hit a target of that layer and of a
// type with the flags `tflags`; `sea_attacker` for a type that attacks from the sea.
[[gnu::always_inline]] inline bool weapon_reaches(const World& world, std::uint8_t layers,
                                                  bool sea_attacker, const Unit& target,
                                                  std::uint32_t tflags) {
    if (target.layer == Layer::Air) return (layers & 4) != 0;
    if (sea_attacker)
        return (tflags & (udta::kFlagShoreBuilding | udta::kFlagOilPlatform | udta::kFlagSea)) != 0;
    const terrain::Terrain& t = world.terrain;
    if ((tflags & udta::kFlagTransport) && t.on_map(target.tile.x, target.tile.y) &&
        (t.flags_at(target.tile.x, target.tile.y) & 0x2) != 0)
        return (layers & 3) != 0;
    if ((tflags & udta::kFlagOilPlatform) || target.layer == Layer::Sea) return (layers & 2) != 0;
    return (layers & 1) != 0;
}

// The weapon of the unit's type can hit a target of that layer and type.
bool reaches(const World& world, const Unit& unit, const Unit& target) {
    const udta::UnitType& type = world.unit_type(unit.unit_type);
    return weapon_reaches(world, type.can_target, (type.flags & udta::kFlagSeaAttacker) != 0,
                          target, flags_of(world, target));
}

// Can the unit strike back at an attacker of that layer (and type, when it still exists).
bool reaches_layer(const World& world, const Unit& unit, const Unit* attacker, Layer layer) {
    if (flags_of(world, unit) & udta::kFlagSeaAttacker) {
        const std::uint32_t aflags = attacker ? flags_of(world, *attacker) : 0;
        return (aflags & (udta::kFlagOilPlatform | udta::kFlagShoreBuilding)) != 0 ||
               layer == Layer::Sea;
    }
    const std::uint8_t layers = world.unit_type(unit.unit_type).can_target;
    return ((layers >> static_cast<std::uint8_t>(layer)) & 1) != 0;
}

// The attack range with the archers' range upgrades.
std::int32_t attack_range(const World& world, const Unit& unit) {
    std::int32_t r = world.unit_type(unit.unit_type).range;
    if (unit.owner < world::kPlayerSlots) {
        const world::PlayerDerived& d = world.players[unit.owner].derived;
        if (unit.unit_type == udta::kTypeRanger && d.range_flag_18) r += 1;
        if (unit.unit_type == udta::kTypeBerserker) r += d.range_bonus_19;
    }
    return r;
}

// Ready to strike: a building or a flyer always; others once the wait has run down.
bool ready(const Unit& unit) {
    return unit.is_building || unit.layer == Layer::Air || unit.anim_wait >= unit.attack_delay;
}

void forget_gone_attacker(const World& world, Unit& unit) {
    if (!unit.linked_unit) return;
    const Unit* a = world.find_unit(*unit.linked_unit);
    if (!a || a->dying) unit.linked_unit.reset();
}

bool is_kind(const Order& o, std::initializer_list<OrderKind> kinds) {
    return std::ranges::find(kinds, o.kind()) != kinds.end();
}

// The order kinds as bits, for the tests that run on every search.
constexpr std::uint64_t kind_bits(std::initializer_list<OrderKind> kinds) {
    std::uint64_t bits = 0;
    for (const OrderKind k : kinds) bits |= std::uint64_t{1} << static_cast<unsigned>(k);
    return bits;
}

// The orders under which a person's unit reacts from its reaction range.
constexpr std::uint64_t kReactingKinds =
    kind_bits({OrderKind::AttackFollow, OrderKind::Patrol, OrderKind::Follow, OrderKind::AttackMove,
               OrderKind::AttackUnit, OrderKind::Board});

// The distance below which the missile of a unit of the type cannot strike, 0 for none.
std::int32_t closest_target(const udta::UnitType& type) {
    switch (type.missile) {
        case 7:
        case 24:
            return 1;
        case 13:
        case 14:
            return 2;
        default:
            return 0;
    }
}

// The farthest distance the unit's attack reaches: its range with the range upgrades, at
// least 1 but for the upgraded ranger's.
std::int32_t reach_of(const World& world, const Unit& unit, const udta::UnitType& type) {
    std::int32_t r = type.range;
    if (unit.owner < world::kPlayerSlots) {
        const world::PlayerDerived& up = world.players[unit.owner].derived;
        if (unit.unit_type == udta::kTypeRanger && up.range_flag_18) return r + 1;
        if (unit.unit_type == udta::kTypeBerserker) r += up.range_bonus_19;
    }
    return std::max(r, 1);
}

// The target lies within the reach of the unit, measured `d` away from it; to a shore
// building's approach point instead for a unit that measures so (`to_shore_approach`).
[[gnu::always_inline]] inline bool within_reach(const World& world, const Unit& unit,
                                                const Unit& target, std::uint32_t tflags,
                                                bool to_shore_approach, std::int32_t reach,
                                                std::int32_t d) {
    if (target.is_building && (tflags & udta::kFlagShoreBuilding) && to_shore_approach)
        d = chebyshev(unit.tile, movement::approach_point(world, unit, target));
    return reach >= d;
}

// What a target search reads of the searching unit, read once for all its candidates.
struct Searcher {
    const World& world;
    const Unit& unit;
    std::uint8_t layers;  // the layers its weapon targets
    bool sea_attacker;
    bool to_shore_approach;  // measures to a shore building's approach point
    std::int32_t reach;      // reach_of
    std::int32_t closest;    // closest_target
    bool ships_and_shore;    // takes only ships, shore buildings and oil platforms
    // Of the owner's sight: the bit of an owner below 8, else whether anything seen counts.
    bool playable;
    bool seen_counts;
    bool ignore_hidden;

    Searcher(const World& w, const Unit& u) : Searcher(w, u, w.unit_type(u.unit_type)) {}
    Searcher(const World& w, const Unit& u, const udta::UnitType& type)
        : world(w),
          unit(u),
          layers(type.can_target),
          sea_attacker((type.flags & udta::kFlagSeaAttacker) != 0),
          to_shore_approach((type.flags & (udta::kFlagAir | udta::kFlagSea)) == 0),
          reach(reach_of(w, u, type)),
          closest(closest_target(type)),
          ships_and_shore(w.rules.enhanced && u.layer == Layer::Sea &&
                          u.order.is(OrderKind::AttackMove)),
          playable(u.owner < world::kPlayableSlots),
          seen_counts(w.rules.enhanced),
          ignore_hidden(w.placing_map_units) {}

    // Seen by the owner beyond the seen-by bit: outside set-up, an owner below 8 must not
    // have the unit marked unseen.
    bool sees(const Unit& c) const {
        if (!playable) return seen_counts && c.seen_by != 0;
        const std::uint8_t o = unit.owner;
        return ((c.seen_by >> o) & 1) != 0 && (ignore_hidden || ((c.hidden_from >> o) & 1) == 0);
    }

    // The candidate, of the type `ct`, may be taken as a target.
    bool takes(const Unit& c, const udta::UnitType& ct) const {
        if (c.owner == kNoOwner || c.owner == unit.owner ||
            world::allied(world, unit.owner, c.owner))
            return false;
        if (c.dying || c.inside || !sees(c) ||
            !weapon_reaches(world, layers, sea_attacker, c, ct.flags))
            return false;
        if (c.layer == Layer::Air && (ct.flags & udta::kFlagCanAttack) == 0 &&
            unit.layer == Layer::Air)
            return false;
        if (closest > 0 && distance(unit, c) < closest) return false;
        return !(ships_and_shore && c.layer != Layer::Sea &&
                 (ct.flags & (udta::kFlagShoreBuilding | udta::kFlagOilPlatform)) == 0);
    }

    // target_score.
    std::int32_t score(const Unit& target, const udta::UnitType& type) const {
        const std::int32_t d = distance(unit, target);
        std::int32_t k = 0;
        if (type.flags & udta::kFlagCanAttack) {
            k = 1;
            if (within_reach(world, unit, target, type.flags, to_shore_approach, reach, d))
                k = (type.flags & udta::kFlagSeaAttacker) || target.layer == Layer::Air ? 3 : 2;
        }
        const std::int32_t score = type.priority + k * 65536 - d * d / 4;
        return score < 2 ? 1 : score;
    }
};

// The owners whose units may be candidates of the unit's (bit o for owner o, bit 16 for
// every owner from 16 on, left to the candidate test).
std::uint32_t candidate_owners(const World& world, const Unit& unit) {
    // Every owner below 16 but the candidate test's first part's: no owner, the unit's own
    // and its allies (an owner from 16 on has none).
    std::uint32_t owners = 0xffffu & ~(1u << kNoOwner);
    if (unit.owner < world::kPlayerSlots)
        owners &= ~(1u << unit.owner) & ~std::uint32_t{world.players[unit.owner].allies};
    return owners | 1u << world::kPlayerSlots;
}

// Units that flee rather than pick a fight with an armed target.
bool refuses_target(const World& world, const Unit& unit, const Unit& best) {
    if ((flags_of(world, unit) & udta::kFlagFlees) == 0) return false;
    const std::uint32_t f = flags_of(world, best);
    return (f & udta::kFlagCanAttack) != 0 && (f & kFleeingKinds) == 0 && !is_demolition(best) &&
           (f & udta::kFlagFlees) == 0;
}

// The depth the draw order is sorted by: a unit's pixel row.
std::int32_t row_of(const Unit* u) {
    return u && !u->dying ? u->pixel.y() : std::numeric_limits<std::int32_t>::min();
}

// The window of rows the search reads, widened by a tile each way since the pixel row of a
// moving unit trails its tile.
struct SearchWindow {
    std::int32_t y0, y1;     // the tile rows of the candidates
    std::int32_t low, high;  // the pixel rows the scan starts at and stops past
    std::int32_t x, y, r;

    SearchWindow(const Unit& unit, std::int32_t radius)
        : y0(unit.tile.y - radius - 3),
          y1(unit.tile.y + radius),
          low((y0 - 1) * kTile),
          high((y1 + 2) * kTile),
          x(unit.tile.x),
          y(unit.tile.y),
          r(radius) {}

    bool meets(std::int32_t x0, std::int32_t ty0, std::int32_t x1, std::int32_t ty1) const {
        return ty0 >= y0 && ty0 <= y1 && x0 <= x + r && x1 >= x - r && ty0 <= y + r && ty1 >= y - r;
    }
};

// The draw-order entries of the units in the window's rows whose footprints meet the square
// of the radius, in no set order (good until the next search): the world finds them through
// its index of places by owner and row. Their units are the world's target_units().
std::span<const std::uint32_t> candidate_entries(const World& world, const Unit& unit,
                                                 std::int32_t radius,
                                                 std::uint32_t owners = World::kEveryOwner) {
    const SearchWindow w(unit, radius);
    if (w.y1 < w.y0) return {};  // no footprint meets the square
    const World::PlaceWindow window{.low = w.low,
                                    .high = w.high,
                                    .y0 = w.y0,
                                    .y1 = w.y1,
                                    .left = w.x - w.r,
                                    .right = w.x + w.r,
                                    .top = w.y - w.r};
    return world.target_entries(window, owners);
}

}  // namespace

std::vector<const Unit*> target_candidates(const World& world, const Unit& unit,
                                           std::int32_t radius) {
    std::vector<std::pair<std::uint32_t, const Unit*>> found;
    const std::span<const std::uint32_t> entries = candidate_entries(world, unit, radius);
    const std::span<const Unit* const> units = world.target_units();
    for (const std::uint32_t entry : entries) found.emplace_back(entry, units[entry]);
    std::ranges::sort(found);
    std::vector<const Unit*> out;
    for (const auto& [entry, c] : found) out.push_back(c);
    return out;
}

std::vector<const Unit*> scanned_target_candidates(const World& world, const Unit& unit,
                                                   std::int32_t radius) {
    // The draw order's units read one by one, each lookup of its row from the unit.
    const SearchWindow w(unit, radius);
    const std::span<const Unit* const> drawn = world.draw_units();
    std::vector<const Unit*> out;
    auto it = std::ranges::lower_bound(drawn, w.low, {}, row_of);
    for (; it != drawn.end(); ++it) {
        const Unit* c = *it;
        if (!c || c->dying) continue;
        if (c->pixel.y() > w.high) break;
        if (w.meets(c->tile.x, c->tile.y, c->tile.x + c->width - 1, c->tile.y + c->height - 1))
            out.push_back(c);
    }
    return out;
}

std::optional<std::uint32_t> targeted_unit(const World& world, const Unit& unit) {
    const auto target_of = [](const Order& o) { return named_unit(o, NamedBy::Reference); };
    if (unit.next_order) {
        const auto next = target_of(*unit.next_order);
        if (unit.rule_byte_5 != 0 || next) return next;  // follow_up_given
    } else {
        // An order the unit rules remember or hold back aims at nothing new.
        const auto memory = world.order_memory.find(unit.id);
        if (memory != world.order_memory.end() && Order::eq(memory->second.order, unit.order))
            return std::nullopt;
        if (unit.pending_order && Order::eq(*unit.pending_order, unit.order)) return std::nullopt;
    }
    return target_of(unit.order);
}

bool target_in_range(const World& world, const Unit& unit, const Unit& target) {
    const bool to_shore_approach = (flags_of(world, unit) & (udta::kFlagAir | udta::kFlagSea)) == 0;
    return within_reach(world, unit, target, flags_of(world, target), to_shore_approach,
                        reach_of(world, unit, world.unit_type(unit.unit_type)),
                        distance(unit, target));
}

bool too_close(const World& world, const Unit& unit, const Unit& target) {
    const std::int32_t minimum = closest_target(world.unit_type(unit.unit_type));
    return minimum > 0 && distance(unit, target) < minimum;
}

std::int32_t target_score(const World& world, const Unit& unit, const Unit& target) {
    return Searcher(world, unit).score(target, world.unit_type(target.unit_type));
}

std::optional<std::uint32_t> search_targets(World& world, std::size_t unit_index,
                                            std::optional<std::uint32_t> known, std::int32_t radius,
                                            bool) {
    const Unit& unit = world.units[unit_index];
    // Only the units of the owners that pass the candidate test's first part are read.
    const std::span<const std::uint32_t> entries =
        candidate_entries(world, unit, radius, candidate_owners(world, unit));
    const Unit* const k = known ? world.find_unit(*known) : nullptr;
#ifdef NDEBUG
    // Most searches meet no unit and know none: nothing to weigh. (A checked build goes on,
    // to check the index against the units.)
    if (entries.empty() && !k) return std::nullopt;
#endif
    const Searcher searcher(world, unit);
    const Unit* best = nullptr;
    std::int32_t best_score = 0;
    if (k && searcher.sees(*k)) {
        const udta::UnitType& kt = world.unit_type(k->unit_type);
        if (weapon_reaches(world, searcher.layers, searcher.sea_attacker, *k, kt.flags) &&
            !(searcher.closest > 0 && distance(unit, *k) < searcher.closest)) {
            best = k;
            best_score = searcher.score(*k, kt);
        }
    }
#ifndef NDEBUG
    const Unit* const known_best = best;
    const std::int32_t known_score = best_score;
#endif
    // Read in draw order, a strictly higher score would replace the best and the first of
    // equal scores stay: the best is the highest score, of equal ones the earliest entry,
    // and a known target keeps its place against an equal score.
    std::optional<std::uint32_t> best_entry;
    const auto consider = [&](const Unit& c, std::uint32_t entry) {
        const udta::UnitType& ct = world.unit_type(c.unit_type);
        if (!searcher.takes(c, ct)) return;
        const std::int32_t score = searcher.score(c, ct);
        if (!best || score > best_score ||
            (score == best_score && best_entry && entry < *best_entry)) {
            best = &c;
            best_score = score;
            best_entry = entry;
        }
    };
    const std::span<const Unit* const> units = world.target_units();
    for (const std::uint32_t entry : entries) consider(*units[entry], entry);
#ifndef NDEBUG
    // The index of places must give what the scan of the units gives, and the owners it
    // files the units under must be theirs.
    const std::vector<const Unit*> candidates = target_candidates(world, unit, radius);
    KH_VERIFY_THAT(candidates == scanned_target_candidates(world, unit, radius),
                   "the target search's index of places agrees with the units");
    const Unit* every_best = known_best;
    std::int32_t every_score = known_score;
    for (const Unit* c : candidates) {
        const udta::UnitType& ct = world.unit_type(c->unit_type);
        if (!searcher.takes(*c, ct)) continue;
        const std::int32_t score = searcher.score(*c, ct);
        if (!every_best || score > every_score) {
            every_best = c;
            every_score = score;
        }
    }
    KH_VERIFY_THAT(every_best == best, "the target search's owners agree with the units'");
#endif
    if (!best || refuses_target(world, unit, *best)) return std::nullopt;
    return best->id;
}

namespace {

// find_target_in_range, unforced, for a unit whose owner is or is not computer_like.
std::optional<std::uint32_t> find_reacting(World& world, std::size_t unit_index,
                                           std::optional<std::uint32_t> known, bool computer) {
    const Unit& unit = world.units[unit_index];
    const udta::UnitType& type = world.unit_type(unit.unit_type);
    std::int32_t radius = type.react_computer;
    if (!computer) {
        radius = (kReactingKinds >> static_cast<unsigned>(unit.order.kind())) & 1
                     ? type.react_person
                     : std::max(attack_range(world, unit), 1);
    }
    return search_targets(world, unit_index, known, radius, false);
}

}  // namespace

std::optional<std::uint32_t> find_target_in_range(World& world, std::size_t unit_index,
                                                  std::optional<std::uint32_t> known, bool forced) {
    if (!forced)
        return find_reacting(world, unit_index, known,
                             computer_like(world, world.units[unit_index].owner));
    const std::int32_t radius = std::max(attack_range(world, world.units[unit_index]), 1);
    return search_targets(world, unit_index, known, radius, true);
}

std::optional<std::uint32_t> known_attacker(World& world, std::size_t unit_index) {
    Unit& unit = world.units[unit_index];
    if (!unit.linked_unit) return std::nullopt;
    const Unit* a = world.find_unit(*unit.linked_unit);
    if (!a || a->dying) return std::nullopt;
    if (a->inside) {
        unit.linked_unit.reset();
        return std::nullopt;
    }
    return seen_by(world, *a, unit.owner) ? std::optional(a->id) : std::nullopt;
}

bool auto_acquire(World& world, std::size_t unit_index) {
    const auto k = known_attacker(world, unit_index);
    Unit& unit = world.units[unit_index];
    const Unit* a = unit.linked_unit ? world.find_unit(*unit.linked_unit) : nullptr;
    if (!k && !standing(a)) {
        forget_gone_attacker(world, unit);
        return false;
    }
    const std::uint32_t flags = flags_of(world, unit);
    const std::uint8_t code = owner_code(world, unit.owner);
    if (unit.owner >= kNoOwner || code == world::kNobody || unit.is_building ||
        (flags & udta::kFlagCanAttack) == 0) {
        unit.linked_unit.reset();
        return false;
    }
    if ((flags & (kFleeingKinds | udta::kFlagFlees)) != 0 || is_demolition(unit))
        return flee(world, unit_index);
    const auto t = find_target_in_range(world, unit_index, k, false);
    if (!t || named_unit(world.units[unit_index].order, NamedBy::Aim) == t) return false;
    set_order(world, unit_index, Order::of_unit(OrderKind::AttackUnit, *t));
    return true;
}

bool check_attack_target(const World& world, std::size_t unit_index) {
    const Unit& unit = world.units[unit_index];
    if (!unit.order.is(OrderKind::AttackUnit)) return false;
    const Unit* t = world.find_unit(unit.order.a);
    if (!t || target_in_range(world, unit, *t) || !seen_by(world, *t, unit.owner)) return false;
    return standing(t) || unit.strike_guard;
}

Order attack_order(World& world, std::size_t unit_index, std::uint8_t mode, std::uint32_t target_id,
                   bool acquired) {
    const auto of = [&](OrderKind kind) { return Order::of_unit(kind, target_id); };
    if (mode == 1 || (mode == 0 && acquired)) return of(OrderKind::AttackUnit);
    if (mode == 2) return of(OrderKind::StandGroundAttack);
    if (!computer_like(world, world.units[unit_index].owner)) return of(OrderKind::HoldAttack);
    const Unit* t = world.find_unit(target_id);
    const bool worth = t && (t->is_building || (flags_of(world, *t) & udta::kFlagCanAttack) != 0);
    return of(worth ? OrderKind::AttackUnit : OrderKind::HoldAttack);
}

bool flee(World& world, std::size_t unit_index) {
    Unit& unit = world.units[unit_index];
    const Unit* a = unit.linked_unit ? world.find_unit(*unit.linked_unit) : nullptr;
    if (!standing(a)) {
        unit.linked_unit.reset();
        return false;
    }
    if ((flags_of(world, unit) & flags_of(world, *a) & udta::kFlagWorker) != 0) {
        movement::defer_order(world, unit_index, Order::of_unit(OrderKind::Attack, a->id));
        return true;
    }
    const Order& o = unit.order;
    const bool may_flee =
        computer_like(world, unit.owner)
            ? o.is(OrderKind::Stand)
            : is_kind(o, {OrderKind::Stand, OrderKind::FollowNear, OrderKind::Repair}) ||
                  (o.is(OrderKind::Harvest) && !o.unit_ab());
    if (!may_flee) return false;
    const std::int32_t r1 = static_cast<std::int32_t>(world.rng.next() & 7);
    const std::int32_t r2 = static_cast<std::int32_t>(world.rng.next() & 7);
    const std::int32_t s = unit.layer == Layer::Ground ? 4 : 8;
    const std::uint8_t facing = a->facing & 7;
    std::int32_t x = std::clamp(unit.tile.x + kDx[facing] * s + r1 - 2, 0,
                                std::int32_t{world.terrain.width} - 1);
    std::int32_t y = std::clamp(unit.tile.y + kDy[facing] * s + r2 - 2, 0,
                                std::int32_t{world.terrain.height} - 1);
    if (unit.layer != Layer::Ground) {
        x &= ~1;
        y &= ~1;
    }
    give_order(world, unit_index, default_tile_order(world, unit_index, x, y));
    if (world.units[unit_index].anim_stage != kWalkAnimation) install_follow_up(world, unit_index);
    world.units[unit_index].linked_unit.reset();
    return true;
}

bool friendly_fire_guard(World& world, std::size_t unit_index, std::int32_t x, std::int32_t y) {
    const Unit& unit = world.units[unit_index];
    if (!is_kind(unit.order,
                 {OrderKind::AttackUnit, OrderKind::StandGroundAttack, OrderKind::HoldAttack}) ||
        (flags_of(world, unit) & udta::kFlagAttacksGround) == 0)
        return false;
    const bool about_to_fire =
        unit.is_building || unit.layer == Layer::Air || unit.attack_delay <= unit.anim_wait;
    if (!about_to_fire) return false;
    const std::int32_t threshold = owner_code(world, unit.owner) == world::kPerson ? 1 : 3;
    std::int32_t count = 0;
    for (std::int32_t ty = y - 1; ty <= y + 1; ++ty) {
        for (std::int32_t tx = x - 1; tx <= x + 1; ++tx) {
            if (!world.terrain.on_map(tx, ty)) continue;
            const auto id = world.ground_occupants[world.terrain.index(tx, ty)];
            const Unit* own = id ? world.find_unit(*id) : nullptr;
            if (standing(own) && own->owner == unit.owner) ++count;
        }
    }
    if (count < threshold) return false;
    end_order(world, unit_index);
    return true;
}

bool aim_at(World& world, std::size_t unit_index, OrderKind kind, std::uint32_t target_id) {
    const Unit* t = world.find_unit(target_id);
    if (!t) return false;
    Unit& unit = world.units[unit_index];
    const bool in_range = kind == OrderKind::AttackUnit ? battle::in_attack_range(world, unit, *t)
                                                        : target_in_range(world, unit, *t);
    if (!in_range) return false;
    const std::int32_t step = t->is_building ? 1 : 0;
    const Point aim{t->tile.x + step, t->tile.y + step};
    if (unit.is_building) battle::face_target(world, unit_index, aim.x, aim.y, false);
    if (unit.layer != Layer::Air && unit.anim_wait < unit.attack_delay) {
        movement::set_animation(world, unit_index, kAttackAnimation);
        Unit& u = world.units[unit_index];
        u.anim_wait = static_cast<std::uint8_t>(std::min<std::uint16_t>(u.attack_delay, 255));
        return true;
    }
    battle::face_target(world, unit_index, aim.x, aim.y, false);
    return false;
}

namespace {

// Step 13 of the acquisition: what the unit does with a find `t` and its attack order.
bool engage(World& world, std::size_t i, Order attack, std::uint32_t t, bool same) {
    Unit& unit = world.units[i];
    const Unit& find = *world.find_unit(t);
    const Order cur = unit.order;
    const OrderKind ak = attack.kind();
    const bool in_attack = battle::in_attack_range(world, unit, find);
    if (cur.is(OrderKind::AttackUnit) && ak == OrderKind::AttackUnit && !same && !in_attack) {
        const Unit* current = world.find_unit(cur.a);
        if (current && !target_in_range(world, unit, *current)) {
            unit.order = attack;
            give_order(world, i, attack);
            battle::attack_unit_step(world, i, t);
            return true;
        }
    } else if (ak == OrderKind::AttackUnit &&
               is_kind(cur, {OrderKind::AttackFollow, OrderKind::Patrol, OrderKind::AttackMove})) {
        give_order(world, i, attack);
        battle::approach_unit_step(world, i, t);
        return true;
    }
    const bool attacking =
        is_kind(cur, {OrderKind::AttackUnit, OrderKind::StandGroundAttack, OrderKind::HoldAttack});
    if (attacking && friendly_fire_guard(world, i, find.tile.x, find.tile.y)) return true;
    const bool switches =
        (cur.is(OrderKind::AttackUnit) && ak != OrderKind::AttackUnit) ||
        (cur.is(OrderKind::StandGroundAttack) && ak != OrderKind::StandGroundAttack) ||
        (cur.is(OrderKind::HoldAttack) && ak != OrderKind::AttackUnit &&
         ak != OrderKind::HoldAttack);
    if (switches ||
        (cur.is(OrderKind::HoldAttack) && ak == OrderKind::AttackUnit && ready(world.units[i]))) {
        aim_at(world, i, ak, t);
        movement::order_then_resume(world, i, attack);
        return true;
    }
    if (cur.is(OrderKind::HoldAttack) && ak == OrderKind::AttackUnit) {
        attack = Order::of_unit(OrderKind::HoldAttack, t);
    } else if (!attacking) {
        movement::order_then_resume(world, i, attack);
        return true;
    }
    const bool aimed = ready(world.units[i]) ? aim_at(world, i, attack.kind(), t)
                                             : battle::restart_attack_wait(world, i);
    if (aimed) {
        world.units[i].order = attack;
        movement::clear_path(world, i);
    } else {
        movement::order_then_resume(world, i, attack);
    }
    return true;
}

// A demolition unit under the Enhanced rules that keeps a post heads for a find at once.
bool demolish_find(World& world, std::size_t i, std::optional<std::uint32_t> known) {
    if (flags_of(world, world.units[i]) & udta::kFlagMobile)
        forget_gone_attacker(world, world.units[i]);
    const auto t = find_target_in_range(world, i, known, false);
    if (!t || t == named_unit(world.units[i].order, NamedBy::Aim)) return false;
    const Point at = world.find_unit(*t)->tile;
    give_order(world, i, ground::demolish_order(world, i, t, at.x, at.y));
    if (!is_kind(world.units[i].order,
                 {OrderKind::AttackFollow, OrderKind::Patrol, OrderKind::AttackMove}))
        return false;
    const Unit* find = world.find_unit(*t);
    if (!find) return false;
    movement::MoveGoal goal;
    goal.kind = 1;
    goal.rect = {find->tile.x - 1, find->tile.y - 1, find->tile.x + find->width,
                 find->tile.y + find->height};
    goal.goal = movement::approach_point(world, world.units[i], *find);
    goal.range = 1;
    movement::move_or_stop(world, i, goal);
    return true;
}

}  // namespace

bool acquire(World& world, std::size_t unit_index, std::uint8_t mode, bool same) {
    const std::size_t i = unit_index;
    const std::uint32_t flags = flags_of(world, world.units[i]);
    const bool worker = (flags & kWorkerKinds) != 0;
    const bool computer = computer_like(world, world.units[i].owner);
    if (worker && computer && !world.units[i].linked_unit) return false;
    const bool computer_worker = worker && computer;
    const auto k = known_attacker(world, i);
    Unit& unit = world.units[i];
    const Unit* a = unit.linked_unit ? world.find_unit(*unit.linked_unit) : nullptr;
    if (!k && unit.linked_unit && (!a || a->dying)) {
        const Layer layer = a ? a->layer : Layer::Ground;
        if (!reaches_layer(world, unit, a, layer)) {
            unit.linked_unit.reset();
            return false;
        }
    }
    if (standing(a) && !reaches(world, unit, *a)) {
        const bool fled = flee(world, i);
        return computer_worker || fled;
    }
    if (unit.invisibility_timer != 0 && !worker) return false;
    if (world.rules.enhanced && is_demolition(unit) && Post::of(unit).kind != Post::None)
        return demolish_find(world, i, k);
    const bool live = standing(a) || k.has_value();
    const bool goes =
        worker ? live && !computer_worker : !world.rules.enhanced || !is_demolition(unit) || live;
    if (!goes) return false;
    if (live && ((flags & kFleeingKinds) != 0 || is_demolition(unit)))
        return auto_acquire(world, i);
    if ((flags & udta::kFlagCanAttack) == 0) return false;
    if (flags & udta::kFlagMobile) forget_gone_attacker(world, unit);
    const auto t = find_reacting(world, i, k, computer);
    if (!t || t == named_unit(world.units[i].order, NamedBy::Aim))
        return k && (flags & udta::kFlagFlees) != 0 ? auto_acquire(world, i) : false;
    const Order attack = attack_order(world, i, mode, *t, world.units[i].linked_unit.has_value());
    const Unit& find = *world.find_unit(*t);
    Unit& u = world.units[i];
    if (is_kind(u.order, {OrderKind::StandGroundAttack, OrderKind::HoldAttack}) &&
        !target_in_range(world, u, find) && ready(u)) {
        if (u.order.is(OrderKind::StandGroundAttack)) {
            movement::defer_order(world, i, Order::of_kind(OrderKind::StandGround));
            install_follow_up(world, i);
        } else {
            end_order(world, i);
        }
        return true;
    }
    return engage(world, i, attack, *t, same);
}

}  // namespace kh::orders

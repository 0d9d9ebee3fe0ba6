/*
 * Moves a unit one step per call along a stored path and decides what happens when the next tile
 * is taken. move_step checks arrival, plans a path if none is stored, tests the next tile again
 * because the world may have changed since planning, and then either steps or goes through the
 * blocked rules. Between calls the state lives in the unit: path_points holds the steps left,
 * rule_word counts blocked tries, and linked_unit, the attacker, affects both planning and giving
 * up. The remaining functions supply masks, goal points, animation starts and order hand-over
 * around that step.
 */
#include "sim/movement.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "formats/script.h"
#include "formats/udta.h"
#include "sim/animation.h"
#include "sim/build.h"
#include "sim/orders.h"
#include "sim/path.h"
#include "sim/sound.h"
#include "sim/terrain.h"
#include "sim/vision.h"
#include "sim/world/world.h"

namespace kh::movement {

using world::Layer;
using world::Order;
using world::OrderKind;
using world::Unit;
using world::World;

namespace {

// Also serves as the mark of a walking unit: step_to and occupant_gives_way compare anim_stage
// with it.
constexpr std::uint8_t kWalkAnimation = 3;
constexpr std::uint8_t kSailAnimation = 6;
constexpr std::uint8_t kBlockedCounterLimit = 16;

// Bits of the flag word that stay where an air unit is recorded, for the step's own test.
constexpr std::uint16_t kUnderAirUnit = 0x09cf;

// The range test comes first so that an owner number beyond the player slots is never used as an
// index.
bool is_person(const World& world, std::uint8_t owner) {
    return owner < world::kPlayerSlots && world.players[owner].owner_code == world::kPerson;
}

// In place: the lists are short and fixed, so each call becomes a few comparisons.
[[gnu::always_inline]] inline bool order_is(const Unit& unit,
                                            std::initializer_list<OrderKind> kinds) {
    const OrderKind k = unit.order.kind();
    return std::find(kinds.begin(), kinds.end(), k) != kinds.end();
}

// Tiles per step. A type beyond the table, or one with class 0, gets 1, so the step is never zero.
std::uint8_t movement_step(const World& world, const Unit& unit) {
    if (unit.rule_byte_3) return 1;  // the single-step flag of the transport code
    const std::uint8_t cls = unit.unit_type < world.move_steps.size()
                                 ? world.move_steps[unit.unit_type]
                                 : std::uint8_t{0};
    return cls == 0 ? 1 : cls;
}

// Saturates at the limit, since going past it would be signed overflow, which is undefined.
std::int32_t minus_one(std::int32_t v) { return v == INT32_MIN ? v : v - 1; }
std::int32_t plus_one(std::int32_t v) { return v == INT32_MAX ? v : v + 1; }

// The direction code of a step by the signs of its components; a step of (0, 0) faces south.
std::uint8_t facing_of(Point from, Point to) {
    // Rows go by the sign of y, columns by the sign of x. From (5, 5) to (6, 4) the signs are +1
    // and -1, which picks row 0, column 2: direction 1.
    constexpr std::uint8_t kBySigns[3][3] = {{7, 0, 1}, {6, 4, 2}, {5, 4, 3}};
    const int sx = (to.x > from.x) - (to.x < from.x);
    const int sy = (to.y > from.y) - (to.y < from.y);
    return kBySigns[sy + 1][sx + 1];
}

void set_wait(Unit& unit, std::uint8_t ticks) { unit.anim_wait = ticks; }

// An attacker the unit's owner no longer sees is forgotten before the unit moves.
void forget_unseen_attacker(const World& world, Unit& unit) {
    if (!unit.linked_unit) return;
    const Unit* attacker = world.find_unit(*unit.linked_unit);
    // Only an attacker that is alive and on the map is tested for sight. In the other cases the
    // link stays as it is; clear_path is the one that drops a missing or dying attacker.
    if (!attacker || attacker->dying || attacker->inside || attacker->remains_stage) return;
    if (!orders::seen_by(world, *attacker, unit.owner)) unit.linked_unit.reset();
}

// The larger of the two axis distances, so a diagonal step counts as one. Widened to 64 bits
// because the difference of two 32-bit coordinates may not fit in 32.
std::int64_t chebyshev(Point a, Point b) {
    return std::max(std::abs(std::int64_t{a.x} - b.x), std::abs(std::int64_t{a.y} - b.y));
}

// Sea and air units may stop one tile further out than the range, unless the goal or the order
// demands exactness. With range 0 a ship one tile away has arrived, while a ground unit there has
// not.
bool arrived(const Unit& unit, const MoveGoal& goal) {
    const bool exact = goal.exact || order_is(unit, {OrderKind::Build, OrderKind::SailToUnload,
                                                     OrderKind::FindLanding});
    const std::int64_t extra = exact || unit.layer == Layer::Ground ? 0 : 1;
    return chebyshev(unit.tile, goal.goal) <= std::int64_t{goal.range} + extra;
}

// Plans the stored path; false when there is none.
bool plan(World& world, Unit& unit, const MoveGoal& goal) {
    const std::int32_t step = movement_step(world, unit);
    // A unit that moves two tiles at a time aims at even coordinates: goal (7, 4) becomes (6, 4).
    // The query's reference keeps the unrounded goal.
    const Point aim = step == 2 ? Point{goal.goal.x & ~1, goal.goal.y & ~1} : goal.goal;
    // Without a rectangle of its own, the goal is the aim with one tile around it: for (6, 4) the
    // box values are 5, 3, 7 and 5.
    const path::PathQuery query{
        .width = world.terrain.width,
        .height = world.terrain.height,
        .start = unit.tile,
        .goal = aim,
        .reference = goal.goal,
        .step = step,
        .goal_rect = goal.kind == 1 ? goal.rect
                                    : world::TileBox{minus_one(aim.x), minus_one(aim.y),
                                                     plus_one(aim.x), plus_one(aim.y)},
    };
    const path::FoundCodes found = path::find_codes(query, {world, unit, plan_mask(world, unit)});
    // Turns the search's direction codes into tiles, starting from the unit's current one, and
    // stores them in the unit for the following calls.
    world::collect_step_points(unit.tile, step, found.span(), unit.path_points);
    return !unit.path_points.empty();
}

// The step's own test of the ground: the unit bits count only where no unit is recorded,
// and under an air unit only the bits of the ground remain.
bool ground_blocks(const World& world, const Unit& unit, Point p) {
    // Reads the flag word after removing what recorded units put there; move_step has already
    // asked about those through holder_at. A tile off the map blocks.
    const terrain::Terrain& t = world.terrain;
    if (!t.on_map(p.x, p.y)) return true;
    const std::size_t i = t.index(p.x, p.y);
    std::uint16_t f = t.flags[i];
    if (world.ground_occupants[i]) f &= static_cast<std::uint16_t>(~terrain::kGroundUnit);
    if (world.air_occupants[i]) f &= kUnderAirUnit;
    return (f & step_mask(unit)) != 0;
}

// Each blocked try raises a counter, and the reaction depends on it: up to 7 the unit waits,
// replans or gives up near the goal; from 8 to 14 it drops its path and pauses; at 15 the order
// ends. A wall in the way of a computer's unit is handled before any of this. The result is
// kWaiting on each way out.
std::uint8_t blocked(World& world, std::size_t n, const MoveGoal& goal, Point next,
                     std::optional<std::uint32_t> holder) {
    Unit& unit = world.units[n];
    const bool sailing = order_is(unit, {OrderKind::SailToUnload, OrderKind::FindLanding});
    unit.anim_stage = sailing ? kSailAnimation : kWalkAnimation;
    unit.anim_pos = world.scripts ? script::animation_entry(world.scripts->bytes(), unit.unit_type,
                                                            unit.anim_stage)
                                        .value_or(0)
                                  : 0;
    set_wait(unit, 1);
    unit.rule_word = static_cast<std::uint16_t>((unit.rule_word + 1) % kBlockedCounterLimit);

    // A computer's unit breaks through the walls it plans through, unless it is busy with an
    // attacker or hiding.
    if (orders::computer_like(world, unit.owner) &&
        (world.terrain.flags_at(next.x, next.y) & terrain::kPersonWall) != 0) {
        if (unit.invisibility_timer == 0 && !unit.linked_unit) {
            unit.next_order = Order::of_tile(OrderKind::AttackWall, next);
        }
        // The path goes even when no wall attack was set, so the next move plans again with the
        // mask that holds then.
        unit.path_points.clear();
        return kWaiting;
    }

    const std::uint16_t c = unit.rule_word;
    // The fifteenth count ends the order and starts the counter over. The unit is looked up again
    // afterwards because finish_order works on the world.
    if (c == kBlockedCounterLimit - 1) {
        unit.rule_word = 0;
        const bool to_post = orders::finish_order(world, n);
        set_wait(world.units[n], to_post ? 1 : 15);
        return kWaiting;
    }
    if (c >= 8) {
        unit.path_points.clear();
        set_wait(unit, 15);
        return kWaiting;
    }
    // A holder that is dying, is remains or is moving on should clear the tile by itself, so the
    // path is kept and the unit waits longer.
    if (const Unit* h = holder ? world.find_unit(*holder) : nullptr) {
        if (h->dying || h->remains_stage || orders::holder_moves_on(world, unit, *h)) {
            set_wait(unit, 15);
            return kWaiting;
        }
    }
    // With no attacker linked, replanning on the next move is enough; the wait of 1 set above
    // stands.
    if (!unit.linked_unit) {
        unit.path_points.clear();
        return kWaiting;
    }
    // How close counts as near enough to abandon the approach: one tile on each axis for ground
    // units, two for the others.
    const std::int32_t near = unit.layer == Layer::Ground ? 1 : 2;
    if (std::abs(std::int64_t{unit.tile.x} - goal.goal.x) > near ||
        std::abs(std::int64_t{unit.tile.y} - goal.goal.y) > near) {
        unit.path_points.clear();
        return kWaiting;
    }
    // Close to the goal with an attacker about: give up the approach.
    if (!unit.order.uninterruptible() && !unit.dying) orders::finish_order(world, n);
    Unit& now = world.units[n];
    // Checked after finish_order, on the order the unit has now. A pending follow-up is installed
    // at once instead of waiting another tick.
    if (now.order.kind() == OrderKind::SailToUnload && now.next_order) {
        orders::install_follow_up(world, n);
        return kWaiting;
    }
    set_wait(now, 1);
    return kWaiting;
}

// Order matters: the old tile is released before the unit's position changes and the new one is
// claimed after, so the occupant record follows the unit. Vision is updated once the new position
// is in place.
std::uint8_t step_to(World& world, std::size_t n, Point next, bool restart_walk) {
    Unit& unit = world.units[n];
    const Point old = unit.tile;
    world.set_occupant(unit, old.x, old.y, false, unit.id);
    unit.facing = facing_of(old, next);
    world.units.set_tile(unit, next);
    // Safe for next, which is a copy and not a reference into the path.
    unit.path_points.erase(unit.path_points.begin());
    world.set_occupant(unit, next.x, next.y, true, unit.id);
    vision::update_vision(world, n);
    // A unit already walking keeps its animation unless a restart is asked for; otherwise the walk
    // would jump back to its beginning on each tile.
    if (!unit.rule_byte_3 && !(unit.anim_stage == kWalkAnimation && !restart_walk)) {
        set_animation(world, n, kWalkAnimation);
    }
    const Unit& moved = world.units[n];
    // While looking for a landing, the tile just left decides about the coast sound; for other
    // orders it is the tile entered.
    const Point heard = moved.order.kind() == OrderKind::FindLanding ? old : next;
    if ((world.unit_type(moved.unit_type).flags & udta::kFlagTransport) != 0 &&
        (world.terrain.flags_at(heard.x, heard.y) & terrain::kShore) != 0) {
        sound::push_unit_sound(world, moved, sound::kCoastStep);
    }
    return kMoved;
}

}  // namespace

// Landing overrides the layer. The final 0 is for a value outside the named layers and blocks
// nothing.
std::uint16_t step_mask(const Unit& unit) {
    if (unit.landing) return kLandingMask;
    switch (unit.layer) {
        case Layer::Ground:
            return kGroundMask;
        case Layer::Sea:
            return kSeaMask;
        case Layer::Air:
            return kAirMask;
    }
    return 0;
}

// For an owner that is no person, walls are taken out of the mask, so paths lead through them and
// blocked can order an attack on the wall. An attacker or running invisibility puts them back,
// matching the cases in which blocked refuses that attack.
std::uint16_t plan_mask(const World& world, const Unit& unit) {
    const std::uint16_t mask = step_mask(unit);
    if (unit.landing || is_person(world, unit.owner) || unit.linked_unit ||
        unit.invisibility_timer != 0) {
        return mask;
    }
    return mask & static_cast<std::uint16_t>(~kPlanThroughWalls);
}

bool is_blocked(const World& world, std::uint16_t mask, std::int32_t x, std::int32_t y) {
    return probe_tile(world, false, mask, x, y).blocked;
}

std::optional<std::uint32_t> holder_at(const World& world, const Unit& mover, std::int32_t x,
                                       std::int32_t y) {
    // A mask of 0 leaves the ground out of the question; only the recorded unit is wanted.
    return probe_tile(world, mover.layer == Layer::Air, 0, x, y).holder;
}

namespace {

// Whether the mover pushes through the enemies and neutrals it meets: only fighters standing,
// guarding or chasing do. The mover's alone, and rarely asked, so out of the friends' way.
[[gnu::noinline]] bool pushes_through(const World& world, const Unit& mover) {
    const bool fighting =
        order_is(mover, {OrderKind::Stand, OrderKind::AttackFollow, OrderKind::Patrol,
                         OrderKind::FollowNear, OrderKind::AttackUnit, OrderKind::StandGround,
                         OrderKind::Guard, OrderKind::StandGroundAttack, OrderKind::HoldAttack,
                         OrderKind::Realign}) ||
        (world.rules.enhanced && mover.order.kind() == OrderKind::AttackMove);
    if (!fighting) return false;
    constexpr std::uint32_t kNoPushing = udta::kFlagWorker | udta::kFlagTanker | udta::kFlagFlees;
    const bool worker_like = (world.unit_type(mover.unit_type).flags & kNoPushing) != 0 ||
                             mover.unit_type == udta::kTypeHumanDemolition ||
                             mover.unit_type == udta::kTypeOrcDemolition;
    if (worker_like) return false;
    // A live attacker on the map stops the pushing. A link to one that is gone, dying, remains or
    // inside something does not.
    if (mover.linked_unit) {
        const Unit* a = world.find_unit(*mover.linked_unit);
        if (a && !a->dying && !a->remains_stage && !a->inside) return false;
    }
    return true;
}

}  // namespace

// Tells a path search whether it may plan through a unit. An enemy or neutral depends on the mover
// alone; a friend must be on its way out and not itself blocked, which a rule_word of 0 shows.
bool occupant_gives_way(const World& world, const Unit& mover, std::uint32_t occupant) {
    // Asked for every unit a path search meets: the table's lookup in place.
    const Unit* o = world.units.find(occupant);
    // An id with no unit behind it holds nothing back.
    if (!o) return true;
    if (o->layer == Layer::Air) return false;
    // Reads the mover's alliance bits only, so the relation need not be mutual. With allies = 4,
    // owner 2 is an ally because 4 >> 2 & 1 is 1. The slot tests keep both the index and the shift
    // in range.
    const bool friendly = o->owner == mover.owner ||
                          (mover.owner < world::kPlayerSlots && o->owner < world::kPlayerSlots &&
                           (world.players[mover.owner].allies >> o->owner & 1) != 0);
    if (!friendly) return pushes_through(world, mover);
    const bool leaving = o->anim_stage == kWalkAnimation || (o->next_order && o->rule_byte_5 != 0);
    return leaving && o->rule_word == 0 && o->anim_state <= world::AnimState::Holding;
}

namespace {

// The walk of the two line walks, with the test of a passing tile (which only tiles on the
// map pass). Runs of tiles off the map are stepped over at once: a code moves each
// coordinate by at most one, so a far end anywhere in the coordinates costs no more than
// one on the map.
template <class Passes>
Point edge_before(Point from, Point to, const terrain::Terrain& terrain, bool keep_last,
                  Passes&& passes) {
    const path::Line line(from.x, from.y, to.x, to.y, 1);
    const Point far = to;
    // Tile k lies between the two ends, so it fits in 32 bits.
    auto tile = [&](std::int64_t k) {
        // Offsets are subtracted from the far end, so the walk starts at `to` and heads for
        // `from`.
        const auto [dx, dy] = line.offset_after(k);
        return Point{static_cast<std::int32_t>(to.x - dx), static_cast<std::int32_t>(to.y - dy)};
    };
    // How many tiles a point lies off the map on its worse axis, 0 if on it. With width 64, x = 70
    // gives 7 and x = -3 gives 3.
    auto outside = [&](Point p) {
        auto by = [](std::int64_t v, std::int64_t size) {
            return v < 0 ? -v : v >= size ? v - size + 1 : std::int64_t{0};
        };
        return std::max(by(p.x, terrain.width), by(p.y, terrain.height));
    };
    for (std::int64_t k = 0; k < line.count();) {
        const Point at = tile(k);
        if (const std::int64_t off = outside(at); off > 0) {
            // No tile on the map is skipped: a coordinate that is 7 off needs at least 7 steps to
            // get back.
            k += off;
            continue;
        }
        // The answer is the tile just before the first one that passes, or `to` itself when the
        // very first passes.
        if (passes(at)) return k == 0 ? far : tile(k - 1);
        ++k;
    }
    // Nothing passed: the caller chooses between the last tile of the walk and the unchanged `to`.
    return keep_last && line.count() > 0 ? tile(line.count() - 1) : far;
}

}  // namespace

Point edge_before_area(const World& world, Point from, Point to, std::optional<std::uint16_t> area,
                       bool keep_last) {
    constexpr std::uint16_t kNotLandable = 0x0803;
    const terrain::Terrain& t = world.terrain;
    return edge_before(from, to, t, keep_last, [&](Point p) {
        // Without an area no tile passes, and the result is then decided by keep_last.
        return area && t.area_at(p.x, p.y) == area && (t.flags_at(p.x, p.y) & kNotLandable) == 0;
    });
}

Point edge_before_open(const World& world, Point from, Point to, const OpenFilter& filter,
                       bool keep_last) {
    const terrain::Terrain& t = world.terrain;
    return edge_before(from, to, t, keep_last, [&](Point p) {
        if (!t.on_map(p.x, p.y) || (t.flags_at(p.x, p.y) & filter.mask) != 0) return false;
        // A flyer needs only a tile clear of the mask; for others it must also lie in the wanted
        // area, and no area means no match.
        return filter.flying || (filter.area && t.area_at(p.x, p.y) == filter.area);
    });
}

// The attacker check runs first because both planning and the blocked rules read linked_unit.
// kNoPath is returned only when no path was stored and planning found none; the unit's order is
// left for the caller to settle.
std::uint8_t move_step(World& world, std::size_t n, const MoveGoal& goal, bool restart_walk) {
    Unit& unit = world.units[n];
    forget_unseen_attacker(world, unit);
    if (arrived(unit, goal)) {
        unit.path_points.clear();
        return kArrived;
    }
    if (unit.path_points.empty() && !plan(world, unit, goal)) return kNoPath;

    // Copied, since both ways on may erase the stored path.
    const Point next = unit.path_points.front();
    std::optional<std::uint32_t> holder = holder_at(world, unit, next.x, next.y);
    // The unit's own record on the next tile must not block it.
    if (holder == unit.id) holder.reset();
    if (holder || ground_blocks(world, unit, next)) {
        return blocked(world, n, goal, next, holder);
    }
    return step_to(world, n, next, restart_walk);
}

std::uint8_t move_or_stop(World& world, std::size_t n, const MoveGoal& goal) {
    const std::uint8_t result = move_step(world, n, goal, false);
    if (result == kNoPath) {
        orders::stop(world, n);
        // If stopping left the unit standing, its new order is acted on within this same tick.
        if (world.units[n].order.kind() == OrderKind::Stand) orders::update_order(world, n);
    }
    return result;
}

Point approach_point(const World& world, const Unit& mover, const Unit& target) {
    if (!target.is_building) return target.tile;
    const std::uint32_t target_flags = world.unit_type(target.unit_type).flags;
    const std::uint32_t mover_flags = world.unit_type(mover.unit_type).flags;
    // A mover that is neither air nor sea cannot simply take the nearest edge of a shore building,
    // so a corner chosen by area is used, with the building's own tile as the fallback.
    if ((target_flags & udta::kFlagShoreBuilding) != 0 &&
        (mover_flags & (udta::kFlagAir | udta::kFlagSea)) == 0) {
        return build::corner_in_area(world, mover.tile.x, mover.tile.y, target.tile.x,
                                     target.tile.y, target.width, target.height)
            .value_or(target.tile);
    }
    return footprint_point(mover.tile.x, mover.tile.y, target);
}

Point footprint_point(std::int32_t x, std::int32_t y, const Unit& unit) {
    // Outside the side the nearest end is chosen, strictly inside it the middle. For start 10 and
    // side 4, 5 gives 10, 20 gives 13 and 11 gives 12.
    auto axis = [](std::int32_t v, std::int32_t start, std::int32_t side) {
        const std::int32_t last = start + side - 1;
        if (v <= start) return start;
        if (v >= last) return last;
        return start + side / 2;
    };
    return {axis(x, unit.tile.x, unit.width), axis(y, unit.tile.y, unit.height)};
}

// Only points the unit at the animation's start. Unlike set_animation it runs no script step, so
// frame and pixel stay unchanged until the animation is next run.
void show_animation(const World& world, Unit& unit, std::uint8_t animation, std::uint8_t wait) {
    unit.anim_stage = animation;
    unit.anim_pos =
        world.scripts
            ? script::animation_entry(world.scripts->bytes(), unit.unit_type, animation).value_or(0)
            : 0;
    unit.anim_wait = wait;
}

void set_animation(World& world, std::size_t n, std::uint8_t animation) {
    Unit& unit = world.units[n];
    unit.anim_stage = animation;
    const std::span<const std::uint8_t> bytes =
        world.scripts ? world.scripts->bytes() : std::span<const std::uint8_t>{};
    unit.anim_pos = script::animation_entry(bytes, unit.unit_type, animation).value_or(0);
    unit.anim_wait = 1;
    // The script runs on a copy of three fields, which are written back below; its first step
    // takes effect at once, including the pixel shift and sound.
    animation::AnimationState state{unit.anim_pos, unit.anim_wait, unit.frame};
    const animation::AnimationStep step =
        animation::run_animation(state, bytes, unit.facing, unit.jitter, unit.carrying ? 1 : 0);
    unit.anim_pos = state.anim_pos;
    unit.anim_wait = state.anim_wait;
    unit.frame = state.frame;
    world.units.set_pixel(unit, {unit.pixel.x() + step.dx, unit.pixel.y() + step.dy});
    if (step.sound) sound::emit_unit(world, n);
}

void clear_path(World& world, std::size_t n) {
    Unit& unit = world.units[n];
    unit.rule_word = 0;
    unit.path_points.clear();
    // Buildings keep their attacker link here.
    if (unit.is_building || !unit.linked_unit) return;
    const Unit* attacker = world.find_unit(*unit.linked_unit);
    if (!attacker || attacker->dying || !orders::seen_by(world, *attacker, unit.owner)) {
        unit.linked_unit.reset();
    }
}

void order_then_resume(World& world, std::size_t n, const Order& order) {
    orders::give_order(world, n, order);
    orders::install_follow_up(world, n);
}

// Leaves the order waiting in next_order while the current one goes on, in contrast to
// order_then_resume, which installs it immediately. Units that are dying or under an
// uninterruptible order ignore it.
void defer_order(World& world, std::size_t n, const Order& order) {
    Unit& unit = world.units[n];
    if (unit.order.uninterruptible() || unit.dying) return;
    // An order to stand is not queued: it ends the current order instead.
    if (Order::eq(order, Order::stand())) {
        orders::finish_order(world, n);
        return;
    }
    unit.next_order = order;
    unit.rule_byte_5 = 0;  // follow_up_given
}

}  // namespace kh::movement

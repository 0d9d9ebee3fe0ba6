/*
 * Turns player commands and clicks into unit orders and carries those orders out tick by tick.
 * order_from_command and default_order build an Order, give_order puts it on the shift queue or
 * into next_order, and install_follow_up later makes it current through continue_with. unit_tick
 * first lets update_order check targets, look for new ones and step the movement and attack kinds,
 * then dispatches the remaining kinds itself. When an order ends, finish_order chooses what
 * follows: a plain stand or, under the enhanced rules, the way back to the post kept in
 * unit.resume. Steps often read world.units[i] again after a call, because that call may have
 * changed the unit's order.
 */
#include "sim/orders.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <variant>

#include "formats/script.h"
#include "formats/udta.h"
#include "sim/ai/attack_ai.h"
#include "sim/ai/worker_ai.h"
#include "sim/battle.h"
#include "sim/build.h"
#include "sim/ground.h"
#include "sim/harvest.h"
#include "sim/idle.h"
#include "sim/movement.h"
#include "sim/placement.h"
#include "sim/repair.h"
#include "sim/select.h"
#include "sim/spells.h"
#include "sim/transport.h"
#include "sim/vision.h"
#include "sim/world/queries.h"
#include "sim/world/world.h"

namespace kh::orders {

using world::chebyshev;

using world::Order;
using world::OrderKind;
using world::Unit;
using world::World;

namespace {

// A terrain flag bit a transport may not rest on.
constexpr std::uint16_t kCoastBit = 0x2;
// Terrain flag bits that keep a unit off a tile it heads for: while landing, and on land,
// at sea and in the air.
constexpr std::uint16_t kLandingBlocks = 0x801;
constexpr std::uint16_t kLandBlocks = 0x8ce;
constexpr std::uint16_t kSeaBlocks = 0x803;
constexpr std::uint16_t kAirBlocks = 0x200;

// An order beyond this many on one unit's queue is dropped, yet the command still counts as
// handled.
constexpr std::size_t kQueueLimit = 8;
constexpr std::uint8_t kStandAnimation = 2;
constexpr std::uint8_t kWalkAnimation = 3;

std::uint32_t flags_of(const World& world, const Unit& unit) {
    return world.unit_type(unit.unit_type).flags;
}

// Keeps only the low 16 bits, so 65541 becomes 5 and -1 becomes 65535.
std::uint16_t low16(std::int32_t v) { return static_cast<std::uint16_t>(v); }

// The unit exists, is neither dying nor inside anything, and its owner-to-be sees it.
bool is_visible_to(const World& world, std::optional<std::uint32_t> id, std::uint8_t owner) {
    // An empty id and an id that no longer resolves both count as unseen, so a true result also
    // promises that find_unit succeeds for the id.
    const Unit* unit = id ? world.find_unit(*id) : nullptr;
    return unit && !unit->dying && !unit->inside && seen_by(world, *unit, owner);
}

// The remembered attacker is kept only while it exists, lives and is seen (rule V).
void forget_unseen_attacker(const World& world, Unit& unit) {
    // Buildings keep linked_unit whatever has become of the attacker.
    if (unit.is_building || !unit.linked_unit) return;
    const Unit* attacker = world.find_unit(*unit.linked_unit);
    if (!attacker || attacker->dying || !seen_by(world, *attacker, unit.owner))
        unit.linked_unit.reset();
}

// A worker leaving a tree it reserved gives the tree back.
void release_tree(World& world, Unit& unit) {
    // The reserved tile is read from the current order, so callers must run this before they
    // overwrite unit.order. A Harvest that names a unit, or whose flag is not 1, holds no tree and
    // is left alone.
    const Order& o = unit.order;
    if (!o.is(OrderKind::Harvest) || o.unit_ab() || o.flag != 1) return;
    world.terrain.release_tree(o.x, o.y);
    unit.task_link.reset();
}

// A transport must not rest on an odd tile or on the coast: such a stand becomes Realign.
void realign_if_improper(const World& world, const Unit& unit, Order& order) {
    const Point t = unit.tile;
    // Tile (4, 6) passes these tests and (5, 6) fails on its odd column. The negative tests catch
    // cases such as (-2, 4), which is even, and they stand before flags_at so that such a tile is
    // settled without a terrain lookup.
    const bool improper = (t.x & 1) != 0 || (t.y & 1) != 0 || t.x < 0 || t.y < 0 ||
                          (world.terrain.flags_at(t.x, t.y) & kCoastBit) != 0;
    if (improper) order.tag = Order::tag_of(OrderKind::Realign);
}

// Changes order in place, and order may be unit.order itself, as it is when stop calls this. A
// transport that does come to rest also ends its landing state here.
void stand_or_realign(const World& world, Unit& unit, Order& order) {
    if (!order.is(OrderKind::Stand) || (flags_of(world, unit) & udta::kFlagTransport) == 0) return;
    realign_if_improper(world, unit, order);
    if (order.is(OrderKind::Stand)) {
        unit.landing = false;
        unit.rule_byte_3 = false;  // the single-step flag
    }
}

// Goals are snapped to a tile the unit can stand on when the order is given.
void snap_goal(const World& world, std::size_t i, Order& o) {
    // An order has two places for a tile: x and y, and the words a and b read through point_ab.
    // The kind decides which of them holds the goal, so the switch below must agree with the step
    // functions that read it.
    const auto snap_xy = [&] {
        const Point p = approach_tile(world, i, o.x, o.y);
        o.x = p.x;
        o.y = p.y;
    };
    // Words a and b are unsigned, so the coordinates are cast on the way in. The new point is
    // worked out in full before either word is overwritten.
    const auto snap_ab = [&] {
        const Point p = approach_tile(world, i, o.point_ab().x, o.point_ab().y);
        o.a = static_cast<std::uint32_t>(p.x);
        o.b = static_cast<std::uint32_t>(p.y);
    };
    switch (o.kind()) {
        case OrderKind::Move:
            // A Move that names a unit keeps its x and y, because move_order_step heads for that
            // unit's surroundings instead.
            if (!o.unit_ab()) snap_xy();
            return;
        case OrderKind::AttackFollow:
        // Only the tile to move to is snapped here; the a and b words, which kind_step also hands
        // to ground_order_move, stay as given.
        case OrderKind::AttackGroundApproach:
            snap_xy();
            return;
        // For a Patrol this is the far end. The near end in x and y is not touched.
        case OrderKind::Patrol:
        case OrderKind::AttackMove:
        case OrderKind::AttackWall:
            snap_ab();
            return;
        default:
            return;
    }
}

// Shift-queue handling; true when the order went onto (or was refused by) the queue.
bool queued(World& world, const Unit& unit, const Order& o) {
    using world::CommandOrigin;
    // Orders given without a command origin neither join the shift queue nor clear it.
    if (world.command_origin == CommandOrigin::None) return false;
    if (world.command_origin == CommandOrigin::Queued && o.queueable()) {
        // A unit that stands with nothing pending and no queue takes even a queued command at
        // once; the first of three shifted moves starts right away and the next two wait in the
        // list.
        const bool idle = Order::eq(unit.order, Order::stand()) && !unit.next_order &&
                          !world.order_queue.contains(unit.id);
        if (idle) return false;
        auto& list = world.order_queue[unit.id];
        if (list.size() < kQueueLimit) list.push_back(o);
        // Recorded even when the list was full. The true result also keeps give_order from
        // carrying out the refused order immediately.
        world.last_queued_unit = unit.id;
        return true;
    }
    // Reached by a plain command and by a shifted one whose order is not queueable; both throw
    // away the queue built so far.
    world.order_queue.erase(unit.id);
    return false;
}

// A unit carrying goods right-clicking a depot of its own that takes them.
bool takes_goods_to(const World& world, const Unit& unit, const Unit& depot) {
    const std::uint32_t flags = flags_of(world, unit);
    if ((flags & (udta::kFlagWorker | udta::kFlagTanker)) == 0 || depot.dying || depot.inside ||
        depot.owner != unit.owner || !unit.carrying)
        return false;
    const std::uint32_t depot_flags = flags_of(world, depot);
    // The tanker test comes first, so a type with both flags is treated as a tanker. A worker may
    // take any load to a hall, but only lumber to a lumber depot.
    if (flags & udta::kFlagTanker) return (depot_flags & udta::kFlagOilDepot) != 0;
    return (depot_flags & udta::kFlagHall) != 0 || ((depot_flags & udta::kFlagLumberDepot) != 0 &&
                                                    unit.load_kind == world::LoadKind::Lumber);
}

// An empty-handed harvester right-clicking a source it may gather from.
bool harvests_from(const World& world, const Unit& unit, const Unit& source) {
    const std::uint32_t flags = flags_of(world, unit);
    const std::uint32_t source_flags = flags_of(world, source);
    if (unit.carrying) return false;
    // Here the worker test comes first. A gold mine may have any owner, while an oil platform must
    // belong to the tanker's owner.
    if (flags & udta::kFlagWorker) return (source_flags & udta::kFlagGoldMine) != 0;
    return (flags & udta::kFlagTanker) != 0 && (source_flags & udta::kFlagOilPlatform) != 0 &&
           source.owner == unit.owner;
}

// A right-click answers faster than the animation would otherwise allow.
void hurry_animation(World& world, Unit& unit) {
    // Taking the minimum means the wait is shortened but never lengthened. A wait of 25 drops to
    // 10 for a person and stays 25 for a computer player; a wait of 4 stays 4 for both.
    unit.anim_wait =
        std::min<std::uint8_t>(unit.anim_wait, computer_like(world, unit.owner) ? 40 : 10);
}

// The goal of a command for a unit that may have to land first.
Point landing_goal(World& world, std::size_t i, Point at) {
    if ((flags_of(world, world.units[i]) & udta::kFlagTransport) == 0) return at;
    return transport::landing_spot(world, i, std::nullopt, at.x, at.y).tile;
}

// The parts of a command-to-order that depend on the variant.
struct FromCommand {
    // Visitor over the command variant. An empty result means the command gives this unit no
    // order, and order_from_command then leaves its counter and post alone. The unit is kept as an
    // index and looked up on each use.
    World& world;
    std::size_t i;

    Unit& unit() const { return world.units[i]; }
    std::uint32_t flags() const { return flags_of(world, unit()); }
    std::optional<std::uint32_t> visible(std::optional<std::uint32_t> id) const {
        return vision::visible_target(world, id, unit().owner);
    }

    std::optional<Order> operator()(const world::commands::Move& c) const {
        const Point goal = landing_goal(world, i, c.at);
        if (flags() & udta::kFlagTransport) {
            Unit& u = unit();
            // find_landing_step searches for a landing from this same point, so it is snapped
            // along with the new goal.
            u.rule_points[0] = approach_tile(world, i, u.rule_points[0].x, u.rule_points[0].y);
            u.training_count = low16(u.rule_points[0].x);  // the order counter
        }
        return Order::move(goal, std::nullopt);
    }
    std::optional<Order> operator()(const world::commands::Stop&) const { return Order::stand(); }
    std::optional<Order> operator()(const world::commands::Follow& c) const {
        // This command ends in an Attack order, not in one of the Follow kinds. A unit told to go
        // for itself, or one that cannot attack, gets no order.
        if (c.target == unit().id || (flags() & udta::kFlagCanAttack) == 0) return std::nullopt;
        return Order::of_unit(OrderKind::Attack, c.target);
    }
    std::optional<Order> operator()(const world::commands::Board& c) const {
        if ((flags() & udta::kFlagWorker) == 0) return std::nullopt;
        const Unit* target = world.find_unit(c.target);
        // A target that no longer exists still yields a Repair order. If it is not queued,
        // give_order turns it into a stand, since Repair has its unit checked when it is given.
        if (!target || target->is_building ||
            (flags_of(world, *target) & udta::kFlagTransport) != 0)
            return Order::of_unit(OrderKind::Repair, c.target);
        return Order::move(target->tile, c.target);
    }
    std::optional<Order> operator()(const world::commands::Harvest& c) const {
        return harvest::harvest_order(world, i, visible(c.target), c.at.x, c.at.y);
    }
    std::optional<Order> operator()(const world::commands::ReturnGoods&) const {
        return harvest::return_order(world, i);
    }
    std::optional<Order> operator()(const world::commands::Attack& c) const {
        // Resolved the same way as a right-click, so the target can lead to boarding, delivering,
        // harvesting, following or a plain move.
        return default_order(world, i, visible(c.target), c.at.x, c.at.y);
    }
    std::optional<Order> operator()(const world::commands::AttackMove& c) const {
        return Order::of_tile(OrderKind::AttackMove, landing_goal(world, i, c.at));
    }
    std::optional<Order> operator()(const world::commands::Patrol& c) const {
        // The first point is the far end, stored in a and b; the second is where the unit stands
        // now, stored in x and y as the end to come back to.
        return Order::patrol(landing_goal(world, i, c.at), unit().tile);
    }
    std::optional<Order> operator()(const world::commands::StandGround&) const {
        return Order::of_kind(OrderKind::StandGround);
    }
    std::optional<Order> operator()(const world::commands::AttackGround& c) const {
        return ground::attack_ground_order(world, i, c.at.x, c.at.y);
    }
    std::optional<Order> operator()(const world::commands::Demolish& c) const {
        return ground::demolish_order(world, i, visible(c.target), c.at.x, c.at.y);
    }
    std::optional<Order> operator()(const world::commands::Unload& c) const {
        if ((flags() & udta::kFlagTransport) == 0) return std::nullopt;
        return transport::order_after_landing(world, i, visible(c.target), c.at.x, c.at.y, true);
    }
    // Production, Build (handled by the build rules) and the commands that are no unit
    // orders.
    template <class Other>
    std::optional<Order> operator()(const Other&) const {
        // Overload resolution prefers the functions above for the commands they name. A newly
        // added command type lands here without a compile error and gives no order until it gets
        // its own overload.
        return std::nullopt;
    }
};

// The order counter follows the goal's column of a moving order.
void count_goal(Unit& unit, const Order& o) {
    // A building's training_count must not be overwritten by a goal column.
    if (unit.is_building) return;
    switch (o.kind()) {
        case OrderKind::Move:
        case OrderKind::AttackFollow:
            unit.training_count = low16(o.x);
            return;
        case OrderKind::Patrol:
        case OrderKind::AttackMove:
            // These two kinds keep their destination in a and b, so reading x would record the
            // near end of a patrol.
            unit.training_count = low16(o.point_ab().x);
            return;
        default:
            return;
    }
}

// The post a command leaves: the patrol or attack-move it gave, or none.
void post_of_command(World& world, Unit& unit, const world::Command& command, const Order& o) {
    // Posts exist only under the enhanced rules; without them each command that gives an order
    // clears whatever was stored.
    if (!world.rules.enhanced) {
        unit.resume.reset();
        return;
    }
    if (std::holds_alternative<world::commands::AttackMove>(command.v)) {
        unit.resume = world::Resume(o.point_ab());
        // A countdown of zero lets finish_order use the new post at once; a value left over from
        // the old post would hold the unit back.
        unit.resume_countdown = 0;
    } else if (std::holds_alternative<world::commands::Patrol>(command.v)) {
        const Point far = o.point_ab();
        // One axis within one tile is enough. A unit at (10, 40) sent to patrol to (11, 5) counts
        // as near, because the columns differ by only 1.
        const bool near_far_end =
            std::abs(unit.tile.x - far.x) < 2 || std::abs(unit.tile.y - far.y) < 2;
        // For ships and flyers this near, the earlier post and its countdown stay exactly as they
        // were.
        if (near_far_end && (flags_of(world, unit) & (udta::kFlagAir | udta::kFlagSea)) != 0)
            return;
        unit.resume = world::Resume(std::pair(far, o.point_xy()));
        unit.resume_countdown = 0;
    } else {
        // Any other command that gives an order ends the post, so the unit will not wander back to
        // it afterwards.
        unit.resume.reset();
    }
}

}  // namespace

bool computer_like(const World& world, std::uint8_t owner) {
    // Owners beyond the player slots are turned away before they can index the players array.
    if (owner >= world::kPlayerSlots) return false;
    const std::uint8_t code = world.players[owner].owner_code;
    return code == world::kComputer || code == world::kRescuableActive;
}

namespace {

// Bits of the rules that read an order's named unit.
constexpr std::uint8_t kAim = 1 << static_cast<int>(NamedBy::Aim);
constexpr std::uint8_t kGiving = 1 << static_cast<int>(NamedBy::Giving);
constexpr std::uint8_t kLeaving = 1 << static_cast<int>(NamedBy::Leaving);
constexpr std::uint8_t kReference = 1 << static_cast<int>(NamedBy::Reference);

// Where a kind names its unit (word a, or its optional unit) and the rules that read it.
struct NamedField {
    // The defaults stand for a kind that names no unit: with no rule bits set, named_unit returns
    // nothing for it.
    bool word_a = false;
    std::uint8_t rules = 0;
};

// A new order kind that carries a unit id needs an entry here. Without one it falls to the
// default, and its target is not checked when the order is given or while it runs.
constexpr NamedField named_field(OrderKind kind) {
    constexpr std::uint8_t kAll = kAim | kGiving | kLeaving | kReference;
    switch (kind) {
        case OrderKind::Follow:
        case OrderKind::FollowNear:
        case OrderKind::Attack:
        case OrderKind::AttackUnit:
        case OrderKind::StandGroundAttack:
        case OrderKind::HoldAttack:
            return {true, kAll};
        case OrderKind::Repair:
            // Aim is left out, so a Repair whose target goes out of sight is not treated as lost
            // by update_order; repair_step still receives the id.
            return {true, kGiving | kLeaving | kReference};
        case OrderKind::EnterBuilding:
        case OrderKind::Board:
        case OrderKind::Aboard:
            // These are read only as plain references, so the generic target checks pass them by.
            // board_step tests the visibility of its transport itself.
            return {true, kReference};
        case OrderKind::Guard:
            return {false, kAll};
        case OrderKind::Demolish:
            // Leaving is left out for this kind, while Aim stays in, so update_order does end a
            // Demolish whose named unit is lost.
            return {false, kAim | kGiving | kReference};
        case OrderKind::AttackFollow:
        case OrderKind::Harvest:
        case OrderKind::ReturnGoods:
        case OrderKind::Cast:
            return {false, kGiving | kLeaving | kReference};
        case OrderKind::InsideBuilding:
            return {false, kLeaving | kReference};
        case OrderKind::Move:
        case OrderKind::Construct:
            // A Move towards an unseen unit is therefore not refused by give_order. update_order
            // tests the unit named by a Move separately on each pass.
            return {false, kReference};
        default:
            return {};
    }
}

}  // namespace

std::optional<std::uint32_t> named_unit(const Order& order, NamedBy rule) {
    const NamedField f = named_field(order.kind());
    // The rule's number is used as a bit position, in the same way as the constants above are
    // built.
    if ((f.rules & (1 << static_cast<int>(rule))) == 0) return std::nullopt;
    // For word a kinds the id comes back without a test that the unit exists. For the others the
    // result can be empty even though the rule applies, as for a Harvest aimed at a tree.
    return f.word_a ? std::optional(order.a) : order.unit_ab();
}

Post Post::of(const Unit& unit) {
    if (!unit.resume) return {};
    if (const auto* patrol = std::get_if<std::pair<Point, Point>>(&*unit.resume))
        return {Patrol, patrol->first, patrol->second};
    // std::get throws when the variant holds another alternative, so a new kind of Resume needs
    // its own branch above.
    return {AttackMove, std::get<Point>(*unit.resume), {}};
}

// Each playable owner has one bit: a value of 5 means that owners 0 and 2 see the unit. An owner
// beyond those slots sees nothing under the plain rules; under the enhanced ones it sees whatever
// at least one bit covers.
bool seen_by(const World& world, const Unit& unit, std::uint8_t owner) {
    if (owner < world::kPlayableSlots) return ((unit.seen_by >> owner) & 1) != 0;
    return world.rules.enhanced && unit.seen_by != 0;
}

std::optional<Order> order_from_command(World& world, std::size_t unit_index,
                                        const world::Command& command) {
    std::optional<Order> o = std::visit(FromCommand{world, unit_index}, command.v);
    // A refused command leaves the order counter and the post untouched, although building the
    // order may already have shortened the animation wait.
    if (!o) return o;
    Unit& unit = world.units[unit_index];
    count_goal(unit, *o);
    // The post is recorded before give_order snaps the goal. That is enough, because finish_order
    // runs the post through approach_tile again when it sends the unit back.
    post_of_command(world, unit, command, *o);
    return o;
}

// Does not switch the unit over at once: the order waits in next_order until install_follow_up
// makes it current. It is taken by value because snapping and a lost target both rewrite it.
void give_order(World& world, std::size_t unit_index, Order order) {
    Unit& unit = world.units[unit_index];
    // Queueing comes before snapping, so a queued order keeps its raw goal and is snapped only
    // when run_shift_queues hands it back here, from wherever the unit then stands.
    if (queued(world, unit, order)) return;
    snap_goal(world, unit_index, order);
    // These resets stand ahead of the uninterruptible test below, so an order that is turned down
    // there still drops the unit's current path and blocked counter.
    unit.rule_word = 0;  // the blocked counter
    unit.path_points.clear();
    forget_unseen_attacker(world, unit);
    bool target_lost = false;
    if (const auto target = named_unit(order, NamedBy::Giving);
        target && !is_visible_to(world, target, unit.owner)) {
        order = Order::stand();
        target_lost = true;
    }
    // From here on the order is dropped: next_order and the follow-up flag keep their old values.
    if (unit.order.uninterruptible() || unit.dying) return;
    // A stand goes through finish_order so that the unit can return to its post. A Stop command
    // has had its post cleared by post_of_command already, so it ends in a plain stand.
    if (order.is(OrderKind::Stand)) {
        finish_order(world, unit_index);
    } else {
        unit.next_order = order;
    }
    // Overrides the flag that finish_order set. A requested Stand that became a way back to the
    // post no longer equals order, so it yields 0; after a lost target any pending order is enough
    // for 1.
    const bool given = target_lost ? unit.next_order.has_value()
                                   : unit.next_order && Order::eq(*unit.next_order, order);
    unit.rule_byte_5 = given ? 1 : 0;  // follow_up_given
}

// Makes the order current right now, without touching next_order or the path. Callers that want
// the old path gone must clear it themselves, as follow_step does.
void continue_with(World& world, std::size_t unit_index, Order order) {
    Unit& unit = world.units[unit_index];
    release_tree(world, unit);
    // A ReturnGoods without a depot gets the nearest one at the moment it starts rather than when
    // it was given. With no depot to be found the unit stands.
    if (order.is(OrderKind::ReturnGoods) && !order.unit_ab()) {
        const auto depot = harvest::nearest_depot(world, unit);
        order = depot ? Order::of_optional_unit(OrderKind::ReturnGoods, depot) : Order::stand();
    }
    stand_or_realign(world, unit, order);
    unit.order = order;
    unit.rule_byte_5 = 0;
    movement::show_animation(world, unit, Order::animation(order.tag), 3);
}

// A harder switch than continue_with: the pending order and the path go too, while the order is
// taken as it is, with no depot search and no realigning of a transport.
void set_order(World& world, std::size_t unit_index, const Order& order) {
    Unit& unit = world.units[unit_index];
    release_tree(world, unit);
    unit.order = order;
    unit.next_order.reset();
    unit.rule_byte_5 = 0;
    unit.path_points.clear();
    movement::show_animation(world, unit, Order::animation(order.tag), 1);
}

void stop(World& world, std::size_t unit_index) {
    Unit& unit = world.units[unit_index];
    // Must come before the tag changes, because a Harvest tag is what marks the tree as held.
    release_tree(world, unit);
    // Only the kind is replaced; the remaining words of the old order keep their values.
    unit.order.tag = Order::tag_of(OrderKind::Stand);
    unit.next_order.reset();
    unit.rule_byte_5 = 0;
    unit.path_points.clear();
    movement::show_animation(world, unit, kStandAnimation, 1);
    // Works on the current order itself, so a transport on an odd or coastal tile leaves here with
    // Realign instead of Stand. stop_and_update tests for that.
    stand_or_realign(world, unit, unit.order);
}

std::optional<Order> default_order(World& world, std::size_t unit_index,
                                   std::optional<std::uint32_t> target, std::int32_t x,
                                   std::int32_t y) {
    Unit& unit = world.units[unit_index];
    hurry_animation(world, unit);
    // A click with no target, or on the unit itself, can still mean the mine or platform on that
    // tile.
    if (!target || *target == unit.id) target = harvest_site_at(world, unit_index, x, y);
    // Transports leave before the target is looked at any further, so the boarding and harvesting
    // rules below are for other units.
    if (flags_of(world, unit) & udta::kFlagTransport)
        return transport::order_after_landing(world, unit_index, target, x, y, false);
    const Unit* t = target ? world.find_unit(*target) : nullptr;
    if (!t) return Order::move({x, y}, std::nullopt);
    const bool own_living = t->owner == unit.owner && !t->dying && !t->inside;
    // Only ground units board, and only a transport of their own side. Ships and flyers fall
    // through and follow it like any other friendly unit.
    if (unit.layer == world::Layer::Ground && !unit.is_building && own_living &&
        (flags_of(world, *t) & udta::kFlagTransport) != 0)
        return transport::boarding_order(world, unit_index, *target);
    if (takes_goods_to(world, unit, *t))
        return Order::of_optional_unit(OrderKind::ReturnGoods, target);
    // By now a delivery has been ruled out, and harvests_from accepts only units that carry
    // nothing.
    if (harvests_from(world, unit, *t))
        return harvest::harvest_order(world, unit_index, target, x, y);
    if (own_living && !t->is_building) return Order::of_unit(OrderKind::Follow, *target);
    // Buildings and units of other owners end here. The order names the target, so move_order_step
    // keeps heading for the unit even if it leaves the tile recorded now.
    return Order::move(t->tile, target);
}

// The counterpart of default_order for a bare tile. It always has an answer: a harvest that is
// refused falls back to a move to the clicked tile.
Order default_tile_order(World& world, std::size_t unit_index, std::int32_t x, std::int32_t y) {
    hurry_animation(world, world.units[unit_index]);
    const auto site = harvest_site_at(world, unit_index, x, y);
    if (flags_of(world, world.units[unit_index]) & udta::kFlagTransport)
        return transport::order_after_landing(world, unit_index, std::nullopt, x, y, false);
    if (site) {
        if (auto o = harvest::harvest_order(world, unit_index, site, x, y)) return *o;
    }
    return Order::move({x, y}, std::nullopt);
}

std::optional<std::uint32_t> harvest_site_at(const World& world, std::size_t unit_index,
                                             std::int32_t x, std::int32_t y) {
    // The occupant table is indexed by tile, so a position off the map must be turned away first.
    if (!world.terrain.on_map(x, y)) return std::nullopt;
    const auto id = world.ground_occupants[world.terrain.index(x, y)];
    const Unit* site = id ? world.find_unit(*id) : nullptr;
    const Unit& unit = world.units[unit_index];
    // A unit that already carries goods is offered no source, so its click on a mine is left to
    // the other rules.
    if (!site || !site->is_building || unit.carrying) return std::nullopt;
    const std::uint32_t flags = flags_of(world, unit);
    const std::uint32_t site_flags = flags_of(world, *site);
    if (flags & udta::kFlagWorker) return (site_flags & udta::kFlagGoldMine) ? id : std::nullopt;
    if (flags & udta::kFlagTanker)
        return (site_flags & udta::kFlagOilPlatform) && site->owner == unit.owner ? id
                                                                                  : std::nullopt;
    return std::nullopt;
}

void set_post(World& world, std::size_t unit_index, const Post& post) {
    if (!world.rules.enhanced) return;
    Unit& unit = world.units[unit_index];
    // The same test as in post_of_command: being within one tile on a single axis is enough.
    const bool near =
        std::abs(unit.tile.x - post.tile.x) < 2 || std::abs(unit.tile.y - post.tile.y) < 2;
    // A ship or flyer already this near keeps its old post and countdown. Attack-move posts are
    // exempt and are stored regardless of the distance.
    if (post.kind != Post::AttackMove && near &&
        (flags_of(world, unit) & (udta::kFlagAir | udta::kFlagSea)) != 0)
        return;
    switch (post.kind) {
        case Post::Patrol:
            unit.resume = world::Resume(std::pair(post.tile, post.near_end));
            break;
        case Post::AttackMove:
            unit.resume = world::Resume(post.tile);
            break;
        case Post::None:
            unit.resume.reset();
            break;
    }
    // The new post may be taken up by the next finish_order without delay.
    unit.resume_countdown = 0;
}

Point approach_tile(const World& world, std::size_t unit_index, std::int32_t x, std::int32_t y) {
    const Unit& unit = world.units[unit_index];
    // A landing unit keeps this mask whatever its layer. The sea mask is the same value plus the
    // coast bit, 0x801 + 0x2 = 0x803, so a landing transport may head for coast tiles that a
    // sailing one may not.
    std::uint16_t mask = kLandingBlocks;
    if (!unit.landing) {
        switch (unit.layer) {
            case world::Layer::Ground:
                mask = kLandBlocks;
                break;
            case world::Layer::Sea:
                mask = kSeaBlocks;
                break;
            case world::Layer::Air:
                mask = kAirBlocks;
                break;
        }
    }
    // The area is taken at the unit's own tile, so the outcome depends on where the unit stands
    // when it asks, not only on the goal.
    const movement::OpenFilter filter{mask, unit.layer == world::Layer::Air,
                                      world.terrain.area_at(unit.tile.x, unit.tile.y)};
    return movement::edge_before_open(world, unit.tile, {x, y}, filter, false);
}

// Tells whether a unit in the way can be expected to clear its tile by itself: it must be walking,
// unblocked and on a path that does not lead onto the mover's tile. Two units heading for each
// other's tiles would otherwise both wait.
bool holder_moves_on(const World& world, const Unit& mover, const Unit& holder) {
    // Only the mover's alliance bits are read, so the answer can differ when the two units change
    // roles. Both owners are range-checked before the players array is indexed.
    const bool friendly =
        holder.owner == mover.owner ||
        (mover.owner < world::kPlayerSlots && holder.owner < world::kPlayerSlots &&
         ((world.players[mover.owner].allies >> holder.owner) & 1) != 0);
    return mover.anim_stage == kWalkAnimation && friendly && holder.anim_stage == kWalkAnimation &&
           holder.rule_word == 0 && !holder.inside &&
           (holder.anim_state == world::AnimState::Free ||
            holder.anim_state == world::AnimState::Holding) &&
           !holder.path_points.empty() && holder.path_points.front() != mover.tile;
}

void run_shift_queues(World& world) {
    for (auto it = world.order_queue.begin(); it != world.order_queue.end();) {
        const std::uint32_t id = it->first;
        const auto index = world.unit_index(id);
        // A unit that has vanished or is dying takes its whole queue with it.
        if (!index || world.units[*index].dying) {
            it = world.order_queue.erase(it);
            continue;
        }
        Unit& unit = world.units[*index];
        // The queue waits until the unit stands with nothing pending. After the first of two
        // orders is given, next_order is set, so the second stays in the list until the unit has
        // come to rest again.
        if (!Order::eq(unit.order, Order::stand()) || unit.next_order) {
            ++it;
            continue;
        }
        // The front exists because an entry is created together with its first order and erased as
        // soon as its list becomes empty.
        std::optional<Order> next = it->second.front();
        it->second.erase(it->second.begin());
        if (it->second.empty()) world.order_queue.erase(it);
        // A queued order replaces the post, much as a direct command would; otherwise the unit
        // could turn back to it between queued orders.
        if (world.rules.enhanced) unit.resume.reset();
        // A Build is worked out afresh when its turn comes. An empty result drops it, and the unit
        // goes on to its next queued order in a later pass.
        if (next->is(OrderKind::Build))
            next = build::build_command(world, *index, next->flag, next->x, next->y);
        if (next) {
            give_order(world, *index, *next);
            select::note_ordered(world, id);
        }
        // The iterator may be gone, since the entry can be erased above or inside give_order.
        // Starting again from the id works in either case and does not visit this unit twice in
        // one pass.
        it = world.order_queue.upper_bound(id);
    }
}

namespace {

// Values for resume_countdown. As long as that counter is not zero, finish_order gives a plain
// stand instead of sending the unit back to its post.
constexpr std::uint8_t kPatrolPostDelay = 40;
constexpr std::uint8_t kAttackMovePostDelay = 20;

bool kind_in(const Order& o, std::initializer_list<OrderKind> kinds) {
    return std::ranges::find(kinds, o.kind()) != kinds.end();
}

// The leader keeps to orders a follower may tag along with.
bool leader_free(const Unit& leader) {
    return kind_in(leader.order,
                   {OrderKind::Stand, OrderKind::Move, OrderKind::AttackFollow, OrderKind::Patrol,
                    OrderKind::Follow, OrderKind::FollowNear, OrderKind::AttackMove});
}

// The rectangle goal around a unit's footprint, widened by one tile.
movement::MoveGoal goal_around(const World& world, const Unit& mover, const Unit& target,
                               std::int32_t range) {
    movement::MoveGoal g;
    g.kind = 1;
    // A building of 2 by 2 tiles at (10, 10) covers 10 to 11 on each axis and gives a rectangle
    // from 9 to 12, which is its footprint with a ring of one tile around it.
    g.rect = {target.tile.x - 1, target.tile.y - 1, target.tile.x + target.width,
              target.tile.y + target.height};
    g.goal = movement::approach_point(world, mover, target);
    g.range = range;
    return g;
}

movement::MoveGoal goal_at(Point p) {
    movement::MoveGoal g;
    g.goal = p;
    return g;
}

std::int32_t near_distance(const Unit& unit) { return unit.layer == world::Layer::Ground ? 1 : 2; }

void start_stand_animation(World& world, std::size_t i) {
    // Without this test a unit at rest would have its stand animation set anew on every step.
    if (world.units[i].anim_stage != kStandAnimation)
        movement::set_animation(world, i, kStandAnimation);
}

// One step of Move, AttackFollow and AttackMove.
void move_order_step(World& world, std::size_t i, const Order& o, bool acquired) {
    // Under the plain rules acquisition_mode gives AttackMove no mode, so this call is where such
    // a unit looks for targets. When it finds one, the movement step is skipped.
    if (o.is(OrderKind::AttackMove) && !acquired && !world.rules.enhanced && auto_acquire(world, i))
        return;
    movement::MoveGoal goal = goal_at(o.is(OrderKind::AttackMove) ? o.point_ab() : o.point_xy());
    if (const auto t = o.is(OrderKind::AttackMove) ? std::nullopt : o.unit_ab()) {
        const Unit* target = world.find_unit(*t);
        if (!target) return;
        goal = goal_around(world, world.units[i], *target, 0);
        goal.range = 0;
        if (o.is(OrderKind::AttackFollow)) {
            // has_arrived compares the unit with these coordinates, so they must follow a target
            // that moves.
            world.units[i].order.x = goal.goal.x;
            world.units[i].order.y = goal.goal.y;
        }
    }
    switch (movement::move_step(world, i, goal, false)) {
        case movement::kArrived:
            // Arrival forgets the remembered attacker before the follow-up order is installed.
            world.units[i].linked_unit.reset();
            end_order(world, i);
            return;
        case movement::kNoPath:
            stop_and_update(world, i);
            return;
        default:
            return;
    }
}

// A patrol that arrives turns back and records the turn as its post.
void patrol_step(World& world, std::size_t i, const Order& o) {
    if (movement::move_or_stop(world, i, goal_at(o.point_ab())) != movement::kArrived) return;
    // The ends swap. A patrol from (3, 3) that reaches (9, 3) next heads for (3, 3) with (9, 3) as
    // its near end. The near end is the tile actually reached, which may differ from the one
    // ordered.
    const Point old_near = o.point_xy();
    const Point here = world.units[i].tile;
    set_post(world, i, {Post::Patrol, old_near, here});
    movement::order_then_resume(world, i, Order::patrol(old_near, here));
}

// Returns true only when a FollowNear unit stands close to its leader and was given nothing to do,
// which lets kind_step go on to idling and target search.
bool follow_step(World& world, std::size_t i, std::uint32_t leader_id) {
    const Unit* leader = world.find_unit(leader_id);
    if (!leader) return false;
    Unit& unit = world.units[i];
    const bool near_follow = unit.order.is(OrderKind::FollowNear);
    const bool follows_on = unit.next_order && unit.next_order->is(OrderKind::Follow);
    // The leader has taken up something that cannot be tagged along with, so the follower is given
    // the default order for its own tile and lets the leader go.
    if ((near_follow || follows_on) && !leader_free(*leader)) {
        give_order(world, i, default_tile_order(world, i, unit.tile.x, unit.tile.y));
        return false;
    }
    const Unit& u = world.units[i];
    if (chebyshev(u.tile, leader->tile) > near_distance(u)) {
        // Out of reach, a Follow is issued and installed again at once, which also clears the old
        // path. A FollowNear walks the gap itself.
        if (!u.order.is(OrderKind::FollowNear)) {
            give_order(world, i, Order::of_unit(OrderKind::Follow, leader_id));
            install_follow_up(world, i);
        } else if (movement::move_step(world, i, goal_around(world, u, *leader, 1), false) ==
                   movement::kNoPath) {
            stop_and_update(world, i);
        }
        return false;
    }
    // Close enough for the first time: the unit settles into FollowNear, or ends the order if the
    // leader is busy by now.
    if (!u.order.is(OrderKind::FollowNear)) {
        if (leader_free(*leader)) {
            world.units[i].path_points.clear();
            continue_with(world, i, Order::of_unit(OrderKind::FollowNear, leader_id));
        } else {
            end_order(world, i);
        }
        return false;
    }
    start_stand_animation(world, i);
    return true;
}

// A follower next to its leader strikes at what it finds and follows the find instead.
std::uint32_t follow_near_react(World& world, std::size_t i, std::uint32_t leader_id) {
    if (world.units[i].anim_stage == kWalkAnimation)
        movement::set_animation(world, i, Order::animation(world.units[i].order.tag));
    if (!auto_acquire(world, i)) return leader_id;
    Unit& unit = world.units[i];
    const auto aimed = [](const Order& o) {
        return o.is(OrderKind::Attack) || o.is(OrderKind::AttackUnit);
    };
    std::uint32_t target = leader_id;
    // auto_acquire may have put its attack into the current order or left it pending, so both
    // places are read. If neither is an attack, the follower stays with its leader.
    if (aimed(unit.order)) {
        target = unit.order.a;
    } else if (unit.next_order && aimed(*unit.next_order)) {
        target = unit.next_order->a;
    }
    // The attack itself is replaced by a Follow of the same target, and what was pending is
    // dropped so that it cannot take over later.
    unit.order = Order::of_unit(OrderKind::Follow, target);
    unit.next_order.reset();
    unit.rule_byte_5 = 0;
    return target;
}

bool follow_check(World& world, std::size_t i, std::uint32_t leader_id) {
    const Unit* leader = world.find_unit(leader_id);
    if (!leader) return false;
    const Unit& unit = world.units[i];
    const bool follows_busy =
        unit.next_order && unit.next_order->is(OrderKind::Follow) && !leader_free(*leader);
    if (unit.order.is(OrderKind::FollowNear) || follows_busy)
        return follow_step(world, i, leader_id);
    // The same distances as near_distance: 1 tile on the ground and 2 for ships and flyers.
    const std::int32_t reach = 1 + (unit.layer == world::Layer::Ground ? 0 : 1);
    if (chebyshev(unit.tile, leader->tile) <= reach)
        return follow_step(world, i, follow_near_react(world, i, leader_id));
    movement::MoveGoal goal = goal_around(world, unit, *leader, 1);
    // The rectangle around the leader still counts for arrival, while the path aims at the
    // leader's own tile.
    goal.goal = leader->tile;
    if (movement::move_step(world, i, goal, false) == movement::kNoPath) stop_and_update(world, i);
    return false;
}

bool hold_attack_step(World& world, std::size_t i, std::uint32_t target_id) {
    const Unit* t = world.find_unit(target_id);
    if (!t) return false;
    // A strike held back by the guard counts as a step done, so the unit keeps its order and its
    // target.
    if (friendly_fire_guard(world, i, t->tile.x, t->tile.y)) return true;
    if (target_in_range(world, world.units[i], *t)) {
        world.units[i].path_points.clear();
        // Buildings are struck one tile in from their corner: one at (20, 20) is aimed at on (21,
        // 21), a plain unit on its own tile.
        const std::int32_t step = t->is_building ? 1 : 0;
        battle::attack_step(world, i, t->tile.x + step, t->tile.y + step);
    } else if (world.units[i].order.is(OrderKind::StandGroundAttack)) {
        // The unit does not give chase: it returns to holding its ground, while a HoldAttack ends
        // as a normal order does.
        continue_with(world, i, Order::of_kind(OrderKind::StandGround));
    } else {
        end_order(world, i);
    }
    return true;
}

// The acquisition mode of an order kind; none for kinds that do not look for targets.
std::optional<std::uint8_t> acquisition_mode(const World& world, const Order& o) {
    switch (o.kind()) {
        case OrderKind::Stand:
        case OrderKind::HoldAttack:
            return 0;
        case OrderKind::AttackFollow:
        case OrderKind::Patrol:
        case OrderKind::AttackUnit:
            return 1;
        case OrderKind::AttackMove:
            return world.rules.enhanced ? std::optional<std::uint8_t>(1) : std::nullopt;
        case OrderKind::StandGround:
        case OrderKind::Guard:
        case OrderKind::StandGroundAttack:
            return 2;
        // Attack lands here as well, so a unit told to attack one target does not look for others,
        // while AttackUnit may change to a different one.
        default:
            return std::nullopt;
    }
}

// AttackMove, AttackFollow and Patrol stop looking for targets at their goal.
bool has_arrived(const Unit& unit, const Order& o) {
    // A ship or flyer at (10, 10) has arrived at a goal of (11, 10); a ground unit has not.
    const std::int32_t tolerance = unit.layer == world::Layer::Ground ? 0 : 1;
    switch (o.kind()) {
        case OrderKind::AttackMove:
        case OrderKind::Patrol:
            return chebyshev(unit.tile, o.point_ab()) <= tolerance;
        case OrderKind::AttackFollow:
            return chebyshev(unit.tile, o.point_xy()) <= tolerance;
        default:
            return false;
    }
}

// While a strike is under way, an attack whose target still counts is not interrupted.
bool holds_fire(const World& world, std::size_t i, const Order& cur) {
    // Moving kinds such as Patrol and AttackMove are not in the list, so they go on looking for
    // targets even with the strike guard set.
    if (!world.units[i].strike_guard ||
        !kind_in(cur, {OrderKind::Stand, OrderKind::Attack, OrderKind::AttackUnit,
                       OrderKind::StandGround, OrderKind::StandGroundAttack, OrderKind::HoldAttack,
                       OrderKind::AttackWall, OrderKind::AttackGround}))
        return false;
    return !check_attack_target(world, i);
}

// Done ends the unit's update for this tick, while Step lets kind_step carry on with the order as
// it was.
enum class Next { Done, Step };

// The computer players' decision after an acquisition that did not act.
Next ask_worker_ai(World& world, std::size_t i, const Order& cur, bool lost) {
    const bool asks = kind_in(cur, {OrderKind::AttackFollow, OrderKind::Patrol,
                                    OrderKind::AttackUnit, OrderKind::StandGround, OrderKind::Guard,
                                    OrderKind::StandGroundAttack, OrderKind::HoldAttack}) ||
                      (cur.is(OrderKind::AttackMove) && world.rules.enhanced);
    // When the worker AI has taken no action the order goes on as usual, even if its target was
    // lost.
    if (!asks || !worker_ai::try_assign(world, i)) return Next::Step;
    if (lost) {
        lose_target(world, i);
        return Next::Done;
    }
    // Kinds with a journey keep moving in the same tick. So does an AttackUnit whose target exists
    // but is out of range, since it still has ground to cover.
    if (kind_in(cur, {OrderKind::AttackFollow, OrderKind::Patrol, OrderKind::AttackMove}))
        return Next::Step;
    if (cur.is(OrderKind::AttackUnit)) {
        const Unit* t = world.find_unit(cur.a);
        if (t && !target_in_range(world, world.units[i], *t)) return Next::Step;
    }
    return Next::Done;
}

// The step of the order kinds this module runs; false for the kinds of the unit tick.
bool kind_step(World& world, std::size_t i, const Order& cur, bool acquired, bool same) {
    switch (cur.kind()) {
        case OrderKind::Stand:
        case OrderKind::StandGround:
            start_stand_animation(world, i);
            // StandGround shares the animation but does not offer the unit for work.
            if (cur.is(OrderKind::Stand)) worker_ai::assign_idle(world, i);
            return true;
        case OrderKind::Move:
        case OrderKind::AttackFollow:
        case OrderKind::AttackMove:
            move_order_step(world, i, cur, acquired);
            return true;
        case OrderKind::Patrol:
            patrol_step(world, i, cur);
            return true;
        case OrderKind::Follow:
        case OrderKind::FollowNear:
            // Each part runs only if the ones before it did nothing: following, then the idle
            // behaviour, then a search for targets, and last the worker AI.
            if (follow_check(world, i, cur.a) && !idle::step(world, i) &&
                !acquire(world, i, 0, same))
                worker_ai::try_assign(world, i);
            return true;
        case OrderKind::Attack:
        case OrderKind::AttackUnit:
            battle::attack_unit_step(world, i, cur.a);
            return true;
        case OrderKind::StandGroundAttack:
        case OrderKind::HoldAttack:
            hold_attack_step(world, i, cur.a);
            return true;
        case OrderKind::AttackWall:
            battle::attack_wall_step(world, i, cur.point_ab().x, cur.point_ab().y);
            return true;
        case OrderKind::AttackGround:
            ground::ground_order_step(world, i, cur.point_ab().x, cur.point_ab().y);
            return true;
        case OrderKind::AttackGroundApproach:
            ground::ground_order_move(world, i, cur.point_ab().x, cur.point_ab().y, cur.x, cur.y);
            return true;
        case OrderKind::Demolish:
        case OrderKind::DemolishAt:
            ground::ground_order_update(world, i, cur);
            return true;
        default:
            // Tells update_order, and through it unit_tick, that the kind still needs its own
            // step.
            return false;
    }
}

}  // namespace

// Decides what comes after the current order but only stores it in next_order; install_follow_up
// has to make it current. Returns true when the unit is sent back to its post and false for a
// plain stand.
bool finish_order(World& world, std::size_t unit_index) {
    Unit& unit = world.units[unit_index];
    const Post post = Post::of(unit);
    const auto plain = [&] {
        unit.next_order = Order::stand();
        unit.rule_byte_5 = 0;
        return false;
    };
    if (!world.rules.enhanced || unit.resume_countdown != 0 || post.kind == Post::None)
        return plain();
    // An attack-move post is used up once the unit is within one tile of it. A patrol post has no
    // such end and is taken up again.
    if (post.kind == Post::AttackMove && chebyshev(unit.tile, post.tile) <= 1) {
        unit.resume.reset();
        return plain();
    }
    // Set before the unit leaves, so a return trip that fails at once ends in a stand rather than
    // in another try.
    unit.resume_countdown = post.kind == Post::Patrol ? kPatrolPostDelay : kAttackMovePostDelay;
    const Point far = approach_tile(world, unit_index, post.tile.x, post.tile.y);
    // The same clearing that give_order does, needed here because the new order goes straight into
    // next_order.
    unit.rule_word = 0;
    unit.path_points.clear();
    forget_unseen_attacker(world, unit);
    movement::show_animation(world, unit, kStandAnimation, 1);
    unit.next_order = post.kind == Post::Patrol ? Order::patrol(far, post.near_end)
                                                : Order::of_tile(OrderKind::AttackMove, far);
    unit.rule_byte_5 = 1;
    return true;
}

void install_follow_up(World& world, std::size_t unit_index) {
    Unit& unit = world.units[unit_index];
    if (!unit.next_order) return;
    // next_order is emptied before the switch, so the unit does not carry the same order as both
    // current and pending.
    const Order next = *std::exchange(unit.next_order, std::nullopt);
    continue_with(world, unit_index, next);
}

// finish_order overwrites whatever was pending, so an order waiting in next_order does not survive
// this call. lose_target is the one that respects it.
void end_order(World& world, std::size_t unit_index) {
    finish_order(world, unit_index);
    install_follow_up(world, unit_index);
}

void lose_target(World& world, std::size_t unit_index) {
    Unit& unit = world.units[unit_index];
    // A pending order takes precedence over the post and over a return to StandGround.
    if (!unit.next_order) {
        const auto it = world.interrupted_orders.find(unit.id);
        const bool interrupted =
            it != world.interrupted_orders.end() && Order::eq(it->second, unit.order);
        // A unit that struck while holding its ground goes back to doing so, unless this attack is
        // recorded as the interrupted order or the unit is dying.
        if (!interrupted && unit.order.is(OrderKind::StandGroundAttack) && !unit.dying) {
            unit.next_order = Order::of_kind(OrderKind::StandGround);
            unit.rule_byte_5 = 0;
        } else {
            finish_order(world, unit_index);
        }
    }
    install_follow_up(world, unit_index);
}

bool update_order(World& world, std::size_t unit_index) {
    const std::size_t i = unit_index;
    // A copy, because the calls below can replace unit.order while the decisions must still refer
    // to the order the tick began with.
    const Order cur = world.units[i].order;
    if (kind_in(cur, {OrderKind::Attack, OrderKind::AttackWall, OrderKind::AttackGround})) {
        Unit& u = world.units[i];
        const Unit* a = u.linked_unit ? world.find_unit(*u.linked_unit) : nullptr;
        if (u.linked_unit && (!a || a->dying)) u.linked_unit.reset();
    }
    // Catches a transport that came to stand on an odd or coastal tile without passing through
    // continue_with or stop. The change to Realign uses up this tick.
    if (cur.is(OrderKind::Stand) && (flags_of(world, world.units[i]) & udta::kFlagTransport)) {
        Order o = cur;
        realign_if_improper(world, world.units[i], o);
        if (o.is(OrderKind::Realign)) {
            world.units[i].order = o;
            return true;
        }
    }
    if (kind_in(cur, {OrderKind::Stand, OrderKind::StandGround}) && idle::step(world, i))
        return true;
    Unit& unit = world.units[i];
    // The pending order is consumed here, so it can count only once. If it equals the current
    // order, the named target is treated as lost even while it is visible.
    const bool same = unit.pending_order && Order::eq(*unit.pending_order, cur);
    unit.pending_order.reset();
    const auto target = named_unit(unit.order, NamedBy::Aim);
    const bool lost = target && (same || !is_visible_to(world, target, unit.owner));
    // These two kinds have no Aim entry in named_field, so the lost flag does not cover them and
    // their unit is tested here.
    if (kind_in(cur, {OrderKind::Move, OrderKind::AttackFollow}) && cur.unit_ab() &&
        !is_visible_to(world, cur.unit_ab(), unit.owner)) {
        unit.linked_unit.reset();
        lose_target(world, i);
        return true;
    }
    // Losing the leader does not end a Follow at this point: the unit looks for a target first and
    // follows what it finds.
    if (cur.is(OrderKind::Follow) && lost) {
        const std::uint32_t next = follow_near_react(world, i, cur.a);
        if (next != cur.a) follow_step(world, i, next);
        return true;
    }
    // The three attack kinds left out go on to the acquisition below, so they get a chance to pick
    // a new target before the old one is given up.
    if (lost && !kind_in(cur, {OrderKind::AttackUnit, OrderKind::StandGroundAttack,
                               OrderKind::HoldAttack})) {
        lose_target(world, i);
        return true;
    }
    const auto mode = acquisition_mode(world, cur);
    const bool acquiring = mode && !holds_fire(world, i, cur) && !has_arrived(world.units[i], cur);
    if (acquiring) {
        if (acquire(world, i, *mode, same)) return true;
        // A standing unit is skipped because kind_step offers it to the worker AI through
        // assign_idle.
        if (!cur.is(OrderKind::Stand) && ask_worker_ai(world, i, cur, lost) == Next::Done)
            return true;
    }
    return kind_step(world, i, cur, acquiring, same);
}

bool stop_and_update(World& world, std::size_t unit_index) {
    stop(world, unit_index);
    // On a transport stop can leave Realign, which waits for the next tick. Otherwise the update
    // runs with a Stand, so the move that just failed is not stepped again.
    if (!world.units[unit_index].order.is(OrderKind::Stand)) return false;
    return update_order(world, unit_index);
}

// Makes the same choice as the worker's Board command, but without testing that the unit is a
// worker.
Order reach_unit_order(const World& world, std::uint32_t target_id) {
    const Unit* target = world.find_unit(target_id);
    if (!target || target->is_building ||
        (world.unit_type(target->unit_type).flags & udta::kFlagTransport)) {
        return Order::of_unit(OrderKind::Repair, target_id);
    }
    return Order::move(target->tile, target_id);
}

void resume_approach(World& world, std::size_t unit_index) {
    const std::size_t i = unit_index;
    const Unit& unit = world.units[i];
    if (unit.next_order) {
        // Copied because the movement step below may change the unit and its pending order.
        const Order next = *unit.next_order;
        std::optional<movement::MoveGoal> goal;
        const Unit* t = nullptr;
        if (const auto id = named_unit(next, NamedBy::Giving)) t = world.find_unit(*id);
        if (t) {
            goal = goal_around(world, unit, *t, 0);
        } else if (next.is(OrderKind::Harvest) && !next.unit_ab()) {
            goal = goal_at(next.point_xy());
        } else if (next.tag == 0) {  // a Build without its approach tile
            goal = goal_at(build::goal_tile(world, i, next.flag, next.x, next.y));
        }
        if (goal) {
            const std::uint8_t r = movement::move_step(world, i, *goal, false);
            // Reaching the goal turns the pending order into the current one. Without a path stop
            // drops it along with the current order.
            if (r == movement::kArrived) install_follow_up(world, i);
            if (r == movement::kNoPath) stop(world, i);
            return;
        }
    }
    const Order cur = unit.order;
    switch (cur.kind()) {
        case OrderKind::Move:
        case OrderKind::AttackFollow:
            move_order_step(world, i, cur, false);
            return;
        case OrderKind::Patrol:
            // The arrival is not acted on here, so the turn back is left to patrol_step.
            movement::move_or_stop(world, i, goal_at(cur.point_ab()));
            return;
        case OrderKind::Attack:
        case OrderKind::AttackUnit:
            battle::attack_unit_step(world, i, cur.a);
            return;
        default:
            return;
    }
}

namespace {

constexpr std::uint8_t kSailAnimation = 6;
constexpr std::int32_t kLandingRadius = 10;
constexpr std::int32_t kBoardReach = 2;
constexpr std::uint16_t kOpenWaterBit = 0x40;
constexpr std::uint8_t kSpellInPlace = 38;
constexpr std::uint8_t kSpellFacingKept = 48;

bool on_map_with(const World& world, Point p, std::uint16_t bit) {
    return world.terrain.on_map(p.x, p.y) && (world.terrain.flags_at(p.x, p.y) & bit) != 0;
}

// The lowest bit of x | y is set if either coordinate is odd: 4 | 6 = 6 passes, 4 | 7 = 7 does
// not.
bool even(Point p) { return ((p.x | p.y) & 1) == 0; }

std::int32_t search_bound(const World& world) {
    return std::max<std::int32_t>(world.terrain.width, world.terrain.height);
}

// Same area when both tiles lie on the map; true when neither does.
bool same_area(const World& world, Point p, Point q) {
    const auto a = world.terrain.area_at(p.x, p.y);
    const auto b = world.terrain.area_at(q.x, q.y);
    return a == b;
}

void unload_all_step(World& world, std::size_t i) {
    if (on_map_with(world, world.units[i].tile, kCoastBit)) {
        // The decrement in the condition visits slots 5 down to 0 and lets an unsigned counter end
        // the loop properly.
        for (std::uint8_t k = 6; k-- > 0;) transport::unload_slot(world, i, k);
    }
    // Reached whether or not the tile was on the coast, so a transport that could not unload gives
    // up the attempt.
    continue_with(world, i, Order::of_kind(OrderKind::Realign));
}

void sail_to_unload_step(World& world, std::size_t i) {
    Unit& unit = world.units[i];
    const Point to = unit.order.point_ab();
    transport::SailMode mode{false, false, false, false, 2, 1};
    // The last three tiles are sailed in a different mode. With the goal at (14, 10) a transport
    // at (10, 10) is 4 away and still cruising; at (11, 10) it is close, but its odd column keeps
    // the first flag false.
    if (chebyshev(unit.tile, to) <= 3) {
        if (!unit.landing && unit.anim_stage == kWalkAnimation) {
            movement::set_animation(world, i, kSailAnimation);
            world.units[i].path_points.clear();
        }
        mode = {even(world.units[i].tile) && even(to), true, true, true, 1, 0};
    }
    if (transport::sail_step(world, i, to.x, to.y, mode) != movement::kArrived) return;
    Unit& u = world.units[i];
    // rule_byte_4 tells whether the passengers get off on arrival. It is read once and then
    // cleared, so it does not carry over to the next trip.
    u.order = Order::of_kind(u.rule_byte_4 ? OrderKind::UnloadAll : OrderKind::Realign);
    u.rule_byte_4 = false;
    movement::show_animation(world, u, kStandAnimation, 1);
}

void find_landing_step(World& world, std::size_t i) {
    Unit& unit = world.units[i];
    const bool started_even = even(unit.tile);
    // The search is over once the transport rests on an even tile of open water. The click it was
    // meant for, kept in rule_ref and rule_points[1], is then turned into a real order.
    if (started_even && on_map_with(world, unit.tile, kOpenWaterBit)) {
        unit.landing = false;
        unit.rule_byte_3 = false;
        unit.order = Order::stand();
        // A target that is no longer seen is dropped, and the stored tile alone decides the order.
        const auto target =
            is_visible_to(world, unit.rule_ref, unit.owner) ? unit.rule_ref : std::nullopt;
        const Point at = unit.rule_points[1];
        const Order o = transport::order_after_landing(world, i, target, at.x, at.y, false);
        movement::clear_path(world, i);
        continue_with(world, i, o);
        return;
    }
    const placement::Rect r{unit.tile.x, unit.tile.y, 1, 1};
    const auto spot =
        placement::search_ring(world, r, unit.rule_points[0], kLandingRadius, search_bound(world),
                               placement::kClearKind, std::nullopt);
    if (!spot) {
        continue_with(world, i, Order::of_kind(OrderKind::Realign));
        return;
    }
    const Point goal = approach_tile(world, i, spot->x, spot->y);
    Unit& u = world.units[i];
    // Stored so that the search on the next tick starts from this goal.
    u.rule_points[0] = goal;
    u.training_count = low16(goal.x);
    u.path_points.clear();
    u.rule_word = 0;
    if (u.rule_ref && !is_visible_to(world, u.rule_ref, u.owner)) {
        u.rule_ref.reset();
        // These kinds are not ended by the lost target; for others a follow-up is placed in
        // next_order.
        const bool keeps = kind_in(u.order, {OrderKind::EnterBuilding, OrderKind::InsideBuilding,
                                             OrderKind::Aboard, OrderKind::Construct});
        if (!keeps && !u.dying) finish_order(world, i);
    }
    forget_unseen_attacker(world, world.units[i]);
    transport::sail_step(world, i, goal.x, goal.y, {started_even, true, false, false, 2, 2});
}

// The passenger gets in: off the map, into the transport's first free slot.
void get_in(World& world, std::size_t i, std::size_t ti, std::size_t slot) {
    Unit& unit = world.units[i];
    // Has to come before set_tile, because the occupant entry is cleared at the tile the unit is
    // leaving.
    world.set_occupant(unit, unit.tile.x, unit.tile.y, false, unit.id);
    Unit& transport = world.units[ti];
    world.units.set_tile(unit, transport.tile);
    world.units.set_pixel(unit, transport.pixel);
    unit.inside = true;
    unit.linked_unit.reset();
    unit.order = Order::of_unit(OrderKind::Aboard, transport.id);
    unit.next_order.reset();
    unit.path_points.clear();
    // The link is kept on both sides: the slot names the passenger and the Aboard order names the
    // transport. The caller has already made sure that the slot is free.
    transport.passengers[slot] = unit.id;
    movement::show_animation(world, unit, kStandAnimation, 1);
    unit.ai.waiting_for_transport.reset();
    unit.hit_flag = 0;
}

// shares says that the passenger stands in the same area as the transport's rule_points[1].
// Without that the meeting point cannot be walked to, and boarding is given up.
void board_no_path(World& world, std::size_t i, std::uint32_t t, bool shares) {
    if (!shares) {
        stop_and_update(world, i);
        return;
    }
    const std::uint8_t owner = world.units[i].owner;
    const bool person =
        owner < world::kPlayerSlots && world.players[owner].owner_code == world::kPerson;
    continue_with(
        world, i,
        person ? transport::boarding_order(world, i, t) : Order::of_unit(OrderKind::Board, t));
    if (computer_like(world, owner)) {
        const Point at = world.units[i].tile;
        attack_ai::order_ai_attack(world, i, t, at.x, at.y);
        // Installed immediately, so the attack AI's order replaces the boarding order that was
        // renewed a moment ago.
        install_follow_up(world, i);
        return;
    }
    transport::boarding_order(world, i, t);
    movement::clear_path(world, i);
    Unit& u = world.units[i];
    u.anim_wait = std::min<std::uint8_t>(u.anim_wait, 10);
}

void board_waits(World& world, std::size_t i, const Unit& transport, bool shares) {
    Unit& unit = world.units[i];
    if (transport.order.is(OrderKind::SailToUnload) &&
        same_area(world, unit.tile, transport.tile) && computer_like(world, unit.owner)) {
        // Each draw lies between 0 and 11, which makes an offset of -6 to 5, and the clamp keeps
        // the result on the map: column 3 with a draw of 0 gives -3 and becomes 0. Separate
        // statements fix the order of the two draws.
        const std::int32_t r1 = static_cast<std::int32_t>(world.rng.next() % 12);
        const std::int32_t r2 = static_cast<std::int32_t>(world.rng.next() % 12);
        const std::int32_t x = std::clamp(unit.tile.x + r1 - 6, 0, world.terrain.width - 1);
        const std::int32_t y = std::clamp(unit.tile.y + r2 - 6, 0, world.terrain.height - 1);
        attack_ai::order_by_command(world, i, std::nullopt, x, y);
        install_follow_up(world, i);
        return;
    }
    if (!shares) {
        end_order(world, i);
        return;
    }
    unit.path_points.clear();
    if (unit.anim_stage == kWalkAnimation)
        movement::set_animation(world, i, Order::animation(unit.order.tag));
    // While waiting for the transport the unit may still take on a target it finds.
    if (auto_acquire(world, i)) {
        if (world.units[i].order.is(OrderKind::AttackUnit)) world.units[i].anim_wait = 3;
    } else if (world.units[i].anim_stage != kStandAnimation) {
        movement::set_animation(world, i, kStandAnimation);
    }
}

void board_step(World& world, std::size_t i) {
    const std::uint32_t t = world.units[i].order.a;
    // The later dereference of find_unit relies on this test, which also covers a transport that
    // no longer exists.
    if (!is_visible_to(world, t, world.units[i].owner)) {
        forget_unseen_attacker(world, world.units[i]);
        end_order(world, i);
        return;
    }
    const Unit& transport = *world.find_unit(t);
    const Unit& unit = world.units[i];
    const bool on_map = world.terrain.on_map(unit.tile.x, unit.tile.y) &&
                        world.terrain.on_map(transport.tile.x, transport.tile.y);
    movement::MoveGoal goal = goal_around(world, unit, transport, 1);
    // In the same area the passenger walks to the transport itself; across water it heads for the
    // point where the transport is to meet it.
    goal.goal = on_map && same_area(world, unit.tile, transport.tile) ? transport.tile
                                                                      : transport.rule_points[1];
    const bool shares = same_area(world, unit.tile, transport.rule_points[1]);
    const std::uint8_t r = movement::move_step(world, i, goal, false);
    if (r == movement::kMoved || r == movement::kWaiting) return;
    if (r == movement::kNoPath) {
        board_no_path(world, i, t, shares);
        return;
    }
    const auto ti = world.unit_index(t);
    const Unit& tr = world.units[*ti];
    const Point here = world.units[i].tile;
    const auto free_slot = std::ranges::find_if(tr.passengers, [](const auto& p) { return !p; });
    // Boarding needs a transport resting on Realign, which is what a stand on the coast turns
    // into. From (12, 9) a unit can board one at (10, 10), as it is 2 and 1 tiles off; from (13,
    // 10) it has to wait.
    if (std::abs(here.x - tr.tile.x) <= kBoardReach &&
        std::abs(here.y - tr.tile.y) <= kBoardReach && tr.order.is(OrderKind::Realign) &&
        free_slot != tr.passengers.end()) {
        get_in(world, i, *ti, static_cast<std::size_t>(free_slot - tr.passengers.begin()));
        return;
    }
    board_waits(world, i, tr, shares);
}

void cast_step(World& world, std::size_t i) {
    const Order o = world.units[i].order;
    const std::uint8_t spell = o.flag;
    const bool at_unit = spells::targets_unit(spell);
    // Looks the target up anew on each call, since the movement step in between can change the
    // world.
    const auto target_alive = [&]() -> const Unit* {
        const Unit* t = o.unit_ab() ? world.find_unit(*o.unit_ab()) : nullptr;
        return t && !t->dying && !t->inside ? t : nullptr;
    };
    if (at_unit && !target_alive()) {
        end_order(world, i);
        return;
    }
    // These two spells are cast from where the unit stands, without an approach or a range test.
    if (spell != kSpellInPlace && spell != kSpellFacingKept) {
        const Unit& caster = world.units[i];
        movement::MoveGoal goal = goal_at(o.point_xy());
        if (at_unit) goal = goal_around(world, caster, *target_alive(), 0);
        goal.range = cast_range(spell);
        const std::int32_t reach = goal.range + (caster.layer == world::Layer::Ground ? 0 : 1);
        // An unseen target ends the spell only while it is out of reach; within reach the cast
        // goes ahead. With a range of 6 a flyer reaches 7 tiles in this test.
        if (at_unit && chebyshev(caster.tile, goal.goal) > reach &&
            !seen_by(world, *target_alive(), caster.owner)) {
            end_order(world, i);
            return;
        }
        const std::uint8_t r = movement::move_step(world, i, goal, false);
        if (r == movement::kNoPath) stop_and_update(world, i);
        if (r != movement::kArrived) return;
    }
    Point aim = o.point_xy();
    if (at_unit) {
        // Tested again because the approach has run since the first check.
        const Unit* t = target_alive();
        const bool needs_living = spell == 39 || spell == 46 || spell == 49;
        if (!t || t->is_building ||
            (needs_living && (flags_of(world, *t) & udta::kFlagLiving) == 0)) {
            end_order(world, i);
            return;
        }
        aim = t->tile;
    }
    // Saved ahead of the strike so that one spell can leave the caster facing as it did before.
    const std::uint8_t facing = world.units[i].facing;
    battle::attack_step(world, i, aim.x, aim.y);
    if (spell == kSpellFacingKept) world.units[i].facing = facing;
}

}  // namespace

std::int32_t cast_range(std::uint8_t spell) {
    switch (spell) {
        case 39:
        case 42:
        case 45:
        case 49:
        case 50:
        case 53:
        case 54:
            return 6;
        case 41:
        case 43:
        case 44:
        case 46:
        case 51:
        case 55:
            return 10;
        case 47:
        case 52:
        case 56:
            return 12;
        // A range of 0 makes cast_step bring the unit right up to its goal. Spells 38 and 48 also
        // fall here, but they skip the approach and do not use the value.
        default:
            return 0;
    }
}

void unit_tick(World& world, std::size_t unit_index) {
    const std::size_t i = unit_index;
    if (update_order(world, i)) return;
    // Read after update_order, which may have changed the order.
    const Order o = world.units[i].order;
    switch (o.kind()) {
        case OrderKind::Build:
            // Tag 1 marks a Build that carries its approach tile in a and b; with another tag
            // build_step is told that there is none.
            build::build_step(world, i, o.flag, o.x, o.y,
                              o.tag == 1 ? std::optional(o.point_ab()) : std::nullopt);
            return;
        case OrderKind::Repair:
            repair::repair_step(world, i, o.a);
            return;
        case OrderKind::Harvest:
            harvest::harvest_step(world, i, o.unit_ab(), o.x, o.y, o.flag != 0);
            return;
        case OrderKind::ReturnGoods:
            harvest::return_step(world, i, o.unit_ab());
            return;
        case OrderKind::EnterBuilding:
            harvest::enter_step(world, i, o.a, o.b != 0);
            return;
        case OrderKind::InsideBuilding:
            harvest::leave_building(world, i);
            return;
        case OrderKind::Construct:
            world.units[i].linked_unit.reset();
            // The largest value the byte can hold, written again on each tick, so the animation
            // wait does not run out while the order lasts.
            world.units[i].anim_wait = 255;
            return;
        case OrderKind::Realign:
        // Both kinds merely rest here: a unit aboard stays put, and a transport on Realign stands
        // ready for passengers.
        case OrderKind::Aboard:
            if (world.units[i].anim_stage != kStandAnimation)
                movement::set_animation(world, i, kStandAnimation);
            return;
        case OrderKind::UnloadAll:
            unload_all_step(world, i);
            return;
        case OrderKind::SailToUnload:
            sail_to_unload_step(world, i);
            return;
        case OrderKind::FindLanding:
            find_landing_step(world, i);
            return;
        case OrderKind::Board:
            board_step(world, i);
            return;
        case OrderKind::Cast:
            cast_step(world, i);
            return;
        default:
            return;
    }
}

}  // namespace kh::orders

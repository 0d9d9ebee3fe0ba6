#include "sim/orders.h"

#include <algorithm>
#include <cstdlib>
#include <variant>

#include "formats/script.h"
#include "formats/udta.h"
#include "sim/build.h"
#include "sim/ground.h"
#include "sim/harvest.h"
#include "sim/movement.h"
#include "sim/select.h"
#include "sim/transport.h"
#include "sim/vision.h"
#include "sim/world/world.h"

namespace kh::orders {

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

constexpr std::size_t kQueueLimit = 8;
constexpr std::uint8_t kStandAnimation = 2;
constexpr std::uint8_t kWalkAnimation = 3;

std::uint32_t flags_of(const World& world, const Unit& unit) {
    return world.unit_type(unit.unit_type).flags;
}

std::uint16_t low16(std::int32_t v) { return static_cast<std::uint16_t>(v); }

// The unit exists, is neither dying nor inside anything, and its owner-to-be sees it.
bool is_visible_to(const World& world, std::optional<std::uint32_t> id, std::uint8_t owner) {
    const Unit* unit = id ? world.find_unit(*id) : nullptr;
    return unit && !unit->dying && !unit->inside && seen_by(world, *unit, owner);
}

// The remembered attacker is kept only while it exists, lives and is seen (rule V).
void forget_unseen_attacker(const World& world, Unit& unit) {
    if (unit.is_building || !unit.linked_unit) return;
    const Unit* attacker = world.find_unit(*unit.linked_unit);
    if (!attacker || attacker->dying || !seen_by(world, *attacker, unit.owner))
        unit.linked_unit.reset();
}

void start_animation(const World& world, Unit& unit, std::uint8_t animation, std::uint8_t control) {
    unit.anim_stage = animation;
    unit.anim_pos =
        world.scripts
            ? script::animation_entry(world.scripts->bytes(), unit.unit_type, animation).value_or(0)
            : 0;
    unit.anim_wait = control;
}

// A worker leaving a tree it reserved gives the tree back.
void release_tree(World& world, Unit& unit) {
    const Order& o = unit.order;
    if (!o.is(OrderKind::Harvest) || o.unit_ab() || o.flag != 1) return;
    world.terrain.release_tree(o.x, o.y);
    unit.task_link.reset();
}

// A transport must not rest on an odd tile or on the coast: such a stand becomes Realign.
void realign_if_improper(const World& world, const Unit& unit, Order& order) {
    const Point t = unit.tile;
    const bool improper = (t.x & 1) != 0 || (t.y & 1) != 0 || t.x < 0 || t.y < 0 ||
                          (world.terrain.flags_at(t.x, t.y) & kCoastBit) != 0;
    if (improper) order.tag = Order::tag_of(OrderKind::Realign);
}

void stand_or_realign(const World& world, Unit& unit, Order& order) {
    if (!order.is(OrderKind::Stand) || (flags_of(world, unit) & udta::kFlagTransport) == 0) return;
    realign_if_improper(world, unit, order);
    if (order.is(OrderKind::Stand)) {
        unit.landing = false;
        unit.rule_byte_3 = false;  // the single-step flag
    }
}

// The unit each kind aims at, checked when the order is given.
std::optional<std::uint32_t> checked_target(const Order& o) {
    switch (o.kind()) {
        case OrderKind::Follow:
        case OrderKind::FollowNear:
        case OrderKind::Attack:
        case OrderKind::AttackUnit:
        case OrderKind::StandGroundAttack:
        case OrderKind::HoldAttack:
        case OrderKind::Repair:
            return o.a;
        case OrderKind::AttackFollow:
        case OrderKind::Guard:
        case OrderKind::Harvest:
        case OrderKind::ReturnGoods:
        case OrderKind::Demolish:
        case OrderKind::Cast:
            return o.unit_ab();
        default:
            return std::nullopt;
    }
}

// Goals are snapped to a tile the unit can stand on when the order is given.
void snap_goal(const World& world, std::size_t i, Order& o) {
    const auto snap_xy = [&] {
        const Point p = approach_tile(world, i, o.x, o.y);
        o.x = p.x;
        o.y = p.y;
    };
    const auto snap_ab = [&] {
        const Point p = approach_tile(world, i, o.point_ab().x, o.point_ab().y);
        o.a = static_cast<std::uint32_t>(p.x);
        o.b = static_cast<std::uint32_t>(p.y);
    };
    switch (o.kind()) {
        case OrderKind::Move:
            if (!o.unit_ab()) snap_xy();
            return;
        case OrderKind::AttackFollow:
        case OrderKind::AttackGroundApproach:
            snap_xy();
            return;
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
    if (world.command_origin == CommandOrigin::None) return false;
    if (world.command_origin == CommandOrigin::Queued && o.queueable()) {
        const bool idle = Order::eq(unit.order, Order::stand()) && !unit.next_order &&
                          !world.order_queue.contains(unit.id);
        if (idle) return false;
        auto& list = world.order_queue[unit.id];
        if (list.size() < kQueueLimit) list.push_back(o);
        world.last_queued_unit = unit.id;
        return true;
    }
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
    if (flags & udta::kFlagTanker) return (depot_flags & udta::kFlagOilDepot) != 0;
    return (depot_flags & udta::kFlagHall) != 0 || ((depot_flags & udta::kFlagLumberDepot) != 0 &&
                                                    unit.load_kind == world::LoadKind::Lumber);
}

// An empty-handed harvester right-clicking a source it may gather from.
bool harvests_from(const World& world, const Unit& unit, const Unit& source) {
    const std::uint32_t flags = flags_of(world, unit);
    const std::uint32_t source_flags = flags_of(world, source);
    if (unit.carrying) return false;
    if (flags & udta::kFlagWorker) return (source_flags & udta::kFlagGoldMine) != 0;
    return (flags & udta::kFlagTanker) != 0 && (source_flags & udta::kFlagOilPlatform) != 0 &&
           source.owner == unit.owner;
}

// A right-click answers faster than the animation would otherwise allow.
void hurry_animation(World& world, Unit& unit) {
    const bool computer_like = unit.owner < world::kPlayerSlots &&
                               (world.players[unit.owner].owner_code == world::kComputer ||
                                world.players[unit.owner].owner_code == world::kRescuableActive);
    unit.anim_wait = std::min<std::uint8_t>(unit.anim_wait, computer_like ? 40 : 10);
}

// The goal of a command for a unit that may have to land first.
Point landing_goal(World& world, std::size_t i, Point at) {
    if ((flags_of(world, world.units[i]) & udta::kFlagTransport) == 0) return at;
    return transport::landing_spot(world, i, std::nullopt, at.x, at.y).tile;
}

// The parts of a command-to-order that depend on the variant.
struct FromCommand {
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
            u.rule_points[0] = approach_tile(world, i, u.rule_points[0].x, u.rule_points[0].y);
            u.training_count = low16(u.rule_points[0].x);  // the order counter
        }
        return Order::move(goal, std::nullopt);
    }
    std::optional<Order> operator()(const world::commands::Stop&) const { return Order::stand(); }
    std::optional<Order> operator()(const world::commands::Follow& c) const {
        if (c.target == unit().id || (flags() & udta::kFlagCanAttack) == 0) return std::nullopt;
        return Order::of_unit(OrderKind::Attack, c.target);
    }
    std::optional<Order> operator()(const world::commands::Board& c) const {
        if ((flags() & udta::kFlagWorker) == 0) return std::nullopt;
        const Unit* target = world.find_unit(c.target);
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
        return default_order(world, i, visible(c.target), c.at.x, c.at.y);
    }
    std::optional<Order> operator()(const world::commands::AttackMove& c) const {
        return Order::of_tile(OrderKind::AttackMove, landing_goal(world, i, c.at));
    }
    std::optional<Order> operator()(const world::commands::Patrol& c) const {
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
        return std::nullopt;
    }
};

// The order counter follows the goal's column of a moving order.
void count_goal(Unit& unit, const Order& o) {
    if (unit.is_building) return;
    switch (o.kind()) {
        case OrderKind::Move:
        case OrderKind::AttackFollow:
            unit.training_count = low16(o.x);
            return;
        case OrderKind::Patrol:
        case OrderKind::AttackMove:
            unit.training_count = low16(o.point_ab().x);
            return;
        default:
            return;
    }
}

// The post a command leaves: the patrol or attack-move it gave, or none.
void post_of_command(World& world, Unit& unit, const world::Command& command, const Order& o) {
    if (!world.rules.enhanced) {
        unit.resume.reset();
        return;
    }
    if (std::holds_alternative<world::commands::AttackMove>(command.v)) {
        unit.resume = world::Resume(o.point_ab());
        unit.resume_countdown = 0;
    } else if (std::holds_alternative<world::commands::Patrol>(command.v)) {
        const Point far = o.point_ab();
        const bool near_far_end =
            std::abs(unit.tile.x - far.x) < 2 || std::abs(unit.tile.y - far.y) < 2;
        if (near_far_end && (flags_of(world, unit) & (udta::kFlagAir | udta::kFlagSea)) != 0)
            return;
        unit.resume = world::Resume(std::pair(far, o.point_xy()));
        unit.resume_countdown = 0;
    } else {
        unit.resume.reset();
    }
}

}  // namespace

Post Post::of(const Unit& unit) {
    if (!unit.resume) return {};
    if (const auto* patrol = std::get_if<std::pair<Point, Point>>(&*unit.resume))
        return {Patrol, patrol->first, patrol->second};
    return {AttackMove, std::get<Point>(*unit.resume), {}};
}

bool seen_by(const World& world, const Unit& unit, std::uint8_t owner) {
    if (owner < world::kPlayableSlots) return ((unit.seen_by >> owner) & 1) != 0;
    return world.rules.enhanced && unit.seen_by != 0;
}

std::optional<Order> order_from_command(World& world, std::size_t unit_index,
                                        const world::Command& command) {
    std::optional<Order> o = std::visit(FromCommand{world, unit_index}, command.v);
    if (!o) return o;
    Unit& unit = world.units[unit_index];
    count_goal(unit, *o);
    post_of_command(world, unit, command, *o);
    return o;
}

void give_order(World& world, std::size_t unit_index, Order order) {
    Unit& unit = world.units[unit_index];
    if (queued(world, unit, order)) return;
    snap_goal(world, unit_index, order);
    unit.rule_word = 0;  // the blocked counter
    unit.path_points.clear();
    forget_unseen_attacker(world, unit);
    bool target_lost = false;
    if (const auto target = checked_target(order);
        target && !is_visible_to(world, target, unit.owner)) {
        order = Order::stand();
        target_lost = true;
    }
    if (unit.order.uninterruptible() || unit.dying) return;
    if (order.is(OrderKind::Stand)) {
        finish_order(world, unit_index);
    } else {
        unit.next_order = order;
    }
    const bool given = target_lost ? unit.next_order.has_value()
                                   : unit.next_order && Order::eq(*unit.next_order, order);
    unit.rule_byte_5 = given ? 1 : 0;  // follow_up_given
}

void continue_with(World& world, std::size_t unit_index, Order order) {
    Unit& unit = world.units[unit_index];
    release_tree(world, unit);
    if (order.is(OrderKind::ReturnGoods) && !order.unit_ab()) {
        const auto depot = harvest::nearest_depot(world, unit);
        order = depot ? Order::of_optional_unit(OrderKind::ReturnGoods, depot) : Order::stand();
    }
    stand_or_realign(world, unit, order);
    unit.order = order;
    unit.rule_byte_5 = 0;
    start_animation(world, unit, Order::animation(order.tag), 3);
}

void set_order(World& world, std::size_t unit_index, const Order& order) {
    Unit& unit = world.units[unit_index];
    release_tree(world, unit);
    unit.order = order;
    unit.next_order.reset();
    unit.rule_byte_5 = 0;
    unit.path_points.clear();
    start_animation(world, unit, Order::animation(order.tag), 1);
}

void stop(World& world, std::size_t unit_index) {
    Unit& unit = world.units[unit_index];
    release_tree(world, unit);
    unit.order.tag = Order::tag_of(OrderKind::Stand);
    unit.next_order.reset();
    unit.rule_byte_5 = 0;
    unit.path_points.clear();
    start_animation(world, unit, kStandAnimation, 1);
    stand_or_realign(world, unit, unit.order);
}

std::optional<Order> default_order(World& world, std::size_t unit_index,
                                   std::optional<std::uint32_t> target, std::int32_t x,
                                   std::int32_t y) {
    Unit& unit = world.units[unit_index];
    hurry_animation(world, unit);
    if (!target || *target == unit.id) target = harvest_site_at(world, unit_index, x, y);
    if (flags_of(world, unit) & udta::kFlagTransport)
        return transport::order_after_landing(world, unit_index, target, x, y, false);
    const Unit* t = target ? world.find_unit(*target) : nullptr;
    if (!t) return Order::move({x, y}, std::nullopt);
    const bool own_living = t->owner == unit.owner && !t->dying && !t->inside;
    if (unit.layer == world::Layer::Ground && !unit.is_building && own_living &&
        (flags_of(world, *t) & udta::kFlagTransport) != 0)
        return transport::boarding_order(world, unit_index, *target);
    if (takes_goods_to(world, unit, *t))
        return Order::of_optional_unit(OrderKind::ReturnGoods, target);
    if (harvests_from(world, unit, *t))
        return harvest::harvest_order(world, unit_index, target, x, y);
    if (own_living && !t->is_building) return Order::of_unit(OrderKind::Follow, *target);
    return Order::move(t->tile, target);
}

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
    if (!world.terrain.on_map(x, y)) return std::nullopt;
    const auto id = world.ground_occupants[world.terrain.index(x, y)];
    const Unit* site = id ? world.find_unit(*id) : nullptr;
    const Unit& unit = world.units[unit_index];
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
    const bool near =
        std::abs(unit.tile.x - post.tile.x) < 2 || std::abs(unit.tile.y - post.tile.y) < 2;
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
    unit.resume_countdown = 0;
}

Point approach_tile(const World& world, std::size_t unit_index, std::int32_t x, std::int32_t y) {
    const Unit& unit = world.units[unit_index];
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
    const movement::OpenFilter filter{mask, unit.layer == world::Layer::Air,
                                      world.terrain.area_at(unit.tile.x, unit.tile.y)};
    return movement::edge_before_open(world, unit.tile, {x, y}, filter, false);
}

bool holder_moves_on(const World& world, const Unit& mover, const Unit& holder) {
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
        if (!index || world.units[*index].dying) {
            it = world.order_queue.erase(it);
            continue;
        }
        Unit& unit = world.units[*index];
        if (!Order::eq(unit.order, Order::stand()) || unit.next_order) {
            ++it;
            continue;
        }
        std::optional<Order> next = it->second.front();
        it->second.erase(it->second.begin());
        if (it->second.empty()) world.order_queue.erase(it);
        if (world.rules.enhanced) unit.resume.reset();
        if (next->is(OrderKind::Build))
            next = build::build_command(world, *index, next->flag, next->x, next->y);
        if (next) {
            give_order(world, *index, *next);
            select::note_ordered(world, id);
        }
        it = world.order_queue.upper_bound(id);
    }
}

bool finish_order(World& world, std::size_t unit_index) {
    Unit& unit = world.units[unit_index];
    unit.next_order = Order::stand();
    unit.rule_byte_5 = 0;
    return false;
}

void install_follow_up(World& world, std::size_t unit_index) {
    Unit& unit = world.units[unit_index];
    if (!unit.next_order) return;
    const Order next = *std::exchange(unit.next_order, std::nullopt);
    continue_with(world, unit_index, next);
}

void end_order(World& world, std::size_t unit_index) {
    finish_order(world, unit_index);
    install_follow_up(world, unit_index);
}
bool update_order(World&, std::size_t) { return false; }

void lose_target(World& world, std::size_t unit_index) { end_order(world, unit_index); }

bool stop_and_update(World& world, std::size_t unit_index) {
    stop(world, unit_index);
    if (!world.units[unit_index].order.is(OrderKind::Stand)) return false;
    return update_order(world, unit_index);
}

void unit_tick(World&, std::size_t) {}

Order reach_unit_order(const World& world, std::uint32_t target_id) {
    const Unit* target = world.find_unit(target_id);
    if (!target || target->is_building ||
        (world.unit_type(target->unit_type).flags & udta::kFlagTransport)) {
        return Order::of_unit(OrderKind::Repair, target_id);
    }
    return Order::move(target->tile, target_id);
}

std::optional<std::uint32_t> targeted_unit(const World&, const Unit&) { return std::nullopt; }

bool auto_acquire(World&, std::size_t) { return false; }

std::optional<std::uint32_t> find_target_in_range(World&, std::size_t, std::optional<std::uint32_t>,
                                                  bool) {
    return std::nullopt;
}

bool target_in_range(const World&, const Unit&, const Unit&) { return false; }

std::optional<std::uint32_t> known_attacker(const World&, std::size_t) { return std::nullopt; }

bool check_attack_target(const World&, std::size_t) { return false; }

Order attack_order(World&, std::size_t, std::uint8_t, std::uint32_t target_id, bool) {
    return Order::of_unit(OrderKind::AttackUnit, target_id);
}

bool flee(World&, std::size_t) { return false; }

bool friendly_fire_guard(World&, std::size_t, std::int32_t, std::int32_t) { return false; }

bool acquire(World&, std::size_t, std::uint8_t, bool) { return false; }

std::optional<std::uint32_t> search_targets(World&, std::size_t, std::optional<std::uint32_t>,
                                            std::int32_t, bool) {
    return std::nullopt;
}

std::int32_t target_score(const World&, const Unit&, const Unit&) { return 0; }

bool too_close(const World&, const Unit&, const Unit&) { return false; }

bool aim_at(World&, std::size_t, OrderKind, std::uint32_t) { return false; }

void resume_approach(World&, std::size_t) {}

}  // namespace kh::orders

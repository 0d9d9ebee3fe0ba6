/*
 * Turns a build command into a Build order, walks the worker to the site, raises the building step
 * by step, and puts units out when it is finished or torn down. build_step runs the order until
 * the worker arrives, then a second site check, the payment and the start of the site follow in
 * that order, and the worker goes inside under a Construct order naming the site.
 * step_construction advances each site, and completion and removal both find the builders again
 * through that order. Units are looked up again by id, and records are copied, around calls that
 * begin a site or kill a unit.
 */
#include "sim/build.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/result.h"
#include "sim/battle.h"
#include "sim/cheats.h"
#include "sim/corpses.h"
#include "sim/economy.h"
#include "sim/harvest.h"
#include "sim/movement.h"
#include "sim/orders.h"
#include "sim/placement.h"
#include "sim/tech.h"
#include "sim/vision.h"
#include "sim/world/queries.h"
#include "sim/world/world.h"

namespace kh::build {

using world::chebyshev;

using world::Order;
using world::OrderKind;

namespace {

constexpr std::int32_t kPlaceRings = 12;
// A type with one of these flags is refused by build_command even when it also counts as a
// building.
constexpr std::uint32_t kUnbuildable =
    udta::kFlagCanAttack | udta::kFlagOilPatch | udta::kFlagGoldMine;
constexpr std::uint8_t kStandAnimation = 2;
constexpr std::uint8_t kInsideWait = 150;
constexpr std::uint8_t kBuilderSight = 3;
// The construction pass: a step is 12 ticks; the site sound plays at most once in 150.
constexpr std::int32_t kStepTicks = 12;
constexpr std::uint16_t kSiteSoundPause = 150;
constexpr std::uint64_t kSiteSound = 15;
constexpr std::uint8_t kProgressLook = 64;  // the half-built picture from here on
// The 16-bit clock holds every real build time; a longer one (a damaged saved game) is cut
// short so that the site still completes without the clock wrapping.
constexpr std::int32_t kLongestSite = 32748;
// One step above the longest site, 32748 + 12 = 32760, which still fits a signed 16-bit clock. The
// clock must be able to pass the total, because a site completes only when it is greater, not
// equal.
constexpr std::int32_t kClockLimit = kLongestSite + kStepTicks;
// The flag bits of a finished building that take a builder's goods.
constexpr std::uint32_t kTakesGoods = udta::kFlagHall;
constexpr std::uint32_t kTakesLumber = udta::kFlagHall | udta::kFlagLumberDepot;

// Indexed by facing: 0 is north and the numbers run clockwise, so 2 is east and 5 is south-west,
// the same numbering facing_toward returns.
constexpr std::array<Point, 8> kFacingSteps = {
    {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}}};

// With no site given, this matches a Construct order whose unit link is empty.
bool is_construct(const Order& o, std::optional<std::uint32_t> site) {
    return o.is(OrderKind::Construct) && o.unit_ab() == site;
}

// Multiplies before dividing and rounds down: a cost of 250 gives 750 / 4 = 187.
std::uint32_t three_quarters(std::uint32_t cost) { return cost * 3 / 4; }

// The worker type that builds a building type; none for the types no worker builds.
std::optional<std::uint8_t> builder_of(std::uint8_t type) {
    // In this range the even types belong to worker type 2 and the odd ones to type 3; the types
    // listed below are matched one by one.
    if (type >= udta::kTypeFirstBuilding && type <= 85) return type % 2 == 0 ? 2 : 3;
    switch (type) {
        case udta::kTypeHumanOilPlatform:
            return 26;
        case udta::kTypeOrcOilPlatform:
            return 27;
        case udta::kTypeHumanWall:
            return udta::kTypeHumanWorker;
        case udta::kTypeOrcWall:
            return udta::kTypeOrcWorker;
        default:
            return std::nullopt;
    }
}

// Computer and rescue players pay for a building when the order is made.
bool pays_at_order(const world::World& world, const world::Unit& worker) {
    // Asked when the order is made and again on arrival. The price is taken once, and given back
    // only if it was taken, because both places go by this same answer.
    return orders::computer_like(world, worker.owner);
}

// The first standing oil patch whose top-left tile is (x, y).
std::optional<std::uint32_t> oil_patch_at(const world::World& world, std::int32_t x,
                                          std::int32_t y) {
    for (const world::Unit& u : world.units) {
        if (u.unit_type == udta::kTypeOilPatch && u.tile == Point{x, y} && !u.dying && !u.inside)
            return u.id;
    }
    return std::nullopt;
}

// A failed arrival: the event, the price back when it was paid, the worker back on the map.
void fail_site(world::World& world, const world::Unit& worker, world::GameEvent::Kind kind,
               std::uint8_t type, bool paid) {
    world.game_events.push_back({kind, worker.owner, type, 0, 0});
    // A worker that would have paid on arrival has paid nothing yet at this point, so a refund
    // would create money.
    if (paid)
        economy::refund(world.players[worker.owner], economy::unit_cost(world.unit_type(type)));
    // Puts back the tile occupancy that arrive_at_site cleared before its checks.
    restore_builder(world, worker);
}

// The oil platform takes over the patch it stands on: its loads, and the patch goes.
void take_over_patch(world::World& world, std::uint32_t site_id, std::uint32_t patch_id,
                     std::uint16_t worker_key) {
    const auto patch = world.unit_index(patch_id);
    KH_VERIFY_THAT(patch.has_value(), "the patch is alive");
    // The load is copied while the patch is still alive, before the kill below.
    world.find_unit(site_id)->amount = world.units[*patch].amount;
    world.units[*patch].quiet_removal = true;
    battle::kill_unit(world, *patch, false);
    // The slot is looked up again by id, since the kill ran in between.
    const auto again = world.unit_index(patch_id);
    KH_VERIFY_THAT(again.has_value(), "the patch is still in its slot");
    world::Unit& p = world.units[*again];
    // A key above the worker's means the patch still has its turn ahead in this tick's unit pass,
    // so its corpse begins at once, with a wait of 2 instead of 1.
    if (p.key > worker_key) {
        corpses::begin_corpse(world, *again);
        world.units[*again].anim_wait = 2;
    } else {
        // The unit pass has passed it this tick: its corpse starts at its turn next tick.
        p.anim_wait = 1;
        p.corpse_start = true;
    }
}

// The worker goes inside its new site.
void enter_site(world::World& world, std::size_t i, std::uint32_t site_id, Point site) {
    world::Unit& w = world.units[i];
    w.inside = true;
    world.units.set_tile(w, site);
    // Pixels are tiles times 32: a site at (10, 20) puts the worker at (320, 640).
    world.units.set_pixel(w, {32 * site.x, 32 * site.y});
    w.path_points.clear();
    // This link is how complete_site and remove_building find the worker again; without it the
    // worker would stay inside.
    w.order = Order::of_optional_unit(OrderKind::Construct, site_id);
    w.linked_unit.reset();
    const std::uint8_t code = world.players[w.owner].owner_code;
    // Sight is revealed only for playable slots whose owner code is a person or at least 8.
    if (w.owner < world::kPlayableSlots && (code == world::kPerson || code >= 8)) {
        // The sight centre is one tile from the site's top-left corner in the worker's facing:
        // facing 2 at (10, 10) gives (11, 10). The mask keeps the index inside the table of eight.
        const Point step = kFacingSteps[w.facing & 7];
        vision::reveal_around(world, w.owner, site.x + step.x, site.y + step.y, kBuilderSight);
    }
    movement::show_animation(world, world.units[i], kStandAnimation, kInsideWait);
}

// The worker within reach of its site: checks, pays and goes inside, or fails.
void arrive_at_site(world::World& world, std::size_t i, std::uint8_t type, std::int32_t x,
                    std::int32_t y) {
    // A copy, so that the id, key, owner and tile stay readable after the calls below change the
    // units.
    const world::Unit worker = world.units[i];
    const bool paid = pays_at_order(world, worker);
    // The worker may stand on the footprint, so its own occupancy is lifted before the site is
    // tested. Each failure path below ends in restore_builder, which sets it again; on success the
    // worker is inside and leaves the tile free.
    world.set_occupant(worker, worker.tile.x, worker.tile.y, false, worker.id);
    // The same test as in build_command, repeated because the ground can have changed during the
    // walk.
    if (tech::site_status(world, type, x, y, worker.id, false) != tech::kSiteFits)
        return fail_site(world, worker, world::GameEvent::CannotPlace, type, paid);
    std::optional<std::uint32_t> patch;
    if (world.unit_type(type).flags & udta::kFlagOilPlatform) {
        patch = oil_patch_at(world, x, y);
        if (!patch) return fail_site(world, worker, world::GameEvent::CannotPlace, type, paid);
    }
    const economy::Cost cost = economy::unit_cost(world.unit_type(type));
    // Only asks whether the owner can pay. The payment itself waits until the site exists, so a
    // failure in begin_site needs no refund for these players.
    if (!paid && !economy::check_cost_alert(world, worker.owner, cost, false))
        return restore_builder(world, worker);
    const auto site = economy::begin_site(world, type, worker.owner, x, y);
    if (!site) {
        const auto kind = site.error() == economy::SiteError::NoRoom ? world::GameEvent::CannotPlace
                                                                     : world::GameEvent::NoUnitSlot;
        return fail_site(world, worker, kind, type, paid);
    }
    const auto index = world.unit_index(worker.id);
    KH_VERIFY_THAT(index.has_value(), "the builder is alive");
    if (patch) take_over_patch(world, *site, *patch, worker.key);
    if (!paid) economy::pay(world.players[worker.owner], cost);
    // The index is looked up afresh, since the patch may have been removed since the last lookup.
    enter_site(world, *world.unit_index(worker.id), *site, {x, y});
}

// A builder comes out of its finished building, delivering what the building takes.
void leave_finished(world::World& world, std::size_t w, const world::Unit& building) {
    const std::uint32_t f = world.unit_type(building.unit_type).flags;
    world::Unit& worker = world.units[w];
    if (worker.owner == world.viewer())
        economy::push_work_complete(world, worker.unit_type, building.tile);
    if (world.unit_type(worker.unit_type).flags & udta::kFlagTanker) {
        if (worker.carrying && (f & udta::kFlagOilDepot))
            harvest::deliver_load(world, w, building.owner, true);
        // The tanker is not put out beside a platform it has built; it gets an order to enter that
        // platform instead.
        if (f & udta::kFlagOilPlatform) {
            return orders::set_order(world, w, Order::enter_building(building.id, true));
        }
        return place_beside(world, w, building);
    }
    const world::LoadKind load = worker.load_kind;
    // Lumber is taken by a hall or a lumber depot, other loads by a hall only.
    const bool accepted = load != world::LoadKind::None &&
                          (f & (load == world::LoadKind::Lumber ? kTakesLumber : kTakesGoods)) != 0;
    // Outside the Enhanced rules an accepted load kind is delivered even when the carrying mark is
    // not set.
    if (accepted && (worker.carrying || !world.rules.enhanced))
        harvest::deliver_load(world, w, building.owner, false);
    world::Unit& u = world.units[w];
    // A worker leaving a hall or lumber depot that did not take its load loses the carrying mark,
    // for example with a non-lumber load at a lumber depot.
    if ((f & kTakesLumber) && !accepted) u.carrying = false;
    if (f & udta::kFlagHall) u.came_out = true;
    place_beside(world, w, building);
}

// The site's time is up: the building stands, its builders come out.
void complete_site(world::World& world, std::size_t i) {
    world::Unit& b = world.units[i];
    // Without a construction record step_construction skips the unit, so completion runs once.
    b.construction.reset();
    b.progress_flag = 0;
    // While the site was rising, mana held the progress of its picture (0 to 255), so it must be
    // cleared for the finished building.
    b.mana = 0;
    movement::show_animation(world, b, kStandAnimation, 1);
    KH_VERIFY_THAT(b.owner < world::kPlayerSlots, "a site has a player");
    world::Player& owner = world.players[b.owner];
    if (owner.unfinished > 0) --owner.unfinished;
    if (udta::is_hall_type(b.unit_type)) owner.has_hall = true;
    // The builders are put out against this copy, because putting a unit out can kill units and
    // change the records.
    const world::Unit building = b;
    const Order inside = Order::of_optional_unit(OrderKind::Construct, building.id);
    // The builders are collected before the loop, since leave_finished changes the orders they are
    // found by.
    for (const std::size_t w : world::collect_build_sites(world, inside))
        leave_finished(world, w, building);
    world::Unit& done = world.units[i];
    // A finished wall does not stay a unit: the unit is killed and the wall goes on as terrain at
    // the same tile.
    if (done.unit_type == udta::kTypeHumanWall || done.unit_type == udta::kTypeOrcWall) {
        battle::kill_unit(world, i, true);
        world.units[i].quiet_removal = true;
        world.terrain.build_wall(building.tile.x, building.tile.y, owner.race == 1,
                                 owner.owner_code == world::kPerson);
    }
    world.units[i].ai = world::UnitAi{};
}

// One counted step of a site: hit points and the picture's progress.
void advance_site(world::World& world, world::Unit& site, std::int32_t total_ticks) {
    world::ConstructionJob& job = *site.construction;
    const std::int32_t progress = site.build_progress;
    // At progress equal to the total, the hit points are already handed out and only the picture
    // is updated.
    if (progress < total_ticks) {
        ++job.steps_done;
        // The hit points due after this many steps, counted from the start so that rounding does
        // not add up. The product is taken in 64 bits and a total of 0 counts as 1.
        const std::uint64_t built =
            std::uint64_t{job.hp_target} * job.steps_done / std::max<std::uint32_t>(job.total, 1);
        const std::int64_t most =
            std::max<std::uint16_t>(world.unit_type(site.unit_type).hit_points, 1);
        // Only the part not yet given is added, so damage taken meanwhile stays. With a target of
        // 400 in 10 steps, step 3 is due 120 and 80 were given: a site damaged down to 50 rises to
        // 90.
        const std::int64_t hp = std::int64_t{site.hit_points} + static_cast<std::int64_t>(built) -
                                std::int64_t{job.hp_given};
        site.hit_points = static_cast<std::uint16_t>(std::clamp<std::int64_t>(hp, 0, most));
        job.hp_given = static_cast<std::uint32_t>(built);
        // A site at full hit points, for whatever reason, jumps to the end of its clock and
        // completes on its next step.
        if (site.hit_points >= most) site.build_progress = static_cast<std::int16_t>(total_ticks);
    }
    const std::uint32_t most =
        std::max<std::uint16_t>(world.unit_type(site.unit_type).hit_points, 1);
    const std::uint32_t shown =
        static_cast<std::uint32_t>(std::clamp<std::int32_t>(site.build_progress, 0, total_ticks));
    // The picture follows time or hit points, whichever is further. With a total of 132 ticks,
    // tick 24 gives 46 and tick 36 gives 69, so by time alone the half-built picture appears at
    // tick 36.
    const std::uint32_t by_time = shown * 255 / static_cast<std::uint32_t>(total_ticks);
    const std::uint32_t by_hp = std::uint32_t{site.hit_points} * 255 / most;
    site.mana = static_cast<std::uint8_t>(std::min<std::uint32_t>(std::max(by_time, by_hp), 255));
    site.progress_flag = site.mana >= kProgressLook ? 1 : 0;
}

// The construction sound of a site, at most once in 150 ticks in the whole world.
void site_sound(world::World& world, const world::Unit& site) {
    std::uint16_t& pause = world.view.alert_timers[1];
    if (pause != 0) return;
    // The pause starts even when the viewer cannot see the site, so an unseen site also silences
    // the others.
    pause = kSiteSoundPause;
    const std::uint8_t viewer = world.viewer();
    // hidden_from holds one bit for each player slot; a viewer outside the playable slots counts
    // as seeing the site.
    const bool unseen = viewer < world::kPlayableSlots && ((site.hidden_from >> viewer) & 1) != 0;
    world.view.sound_events.push_back(
        {world::SoundEvent::Unit, site.inside, unseen, site.tile.x, site.tile.y, kSiteSound});
}

}  // namespace

void restore_builder(world::World& world, const world::Unit& builder) {
    const std::uint32_t id = builder.id;
    // Uses the tile of the passed record, while the order is given to the live unit found by id.
    world.set_occupant(builder, builder.tile.x, builder.tile.y, true, id);
    const auto index = world.unit_index(id);
    KH_VERIFY_THAT(index.has_value(), "the builder is alive");
    orders::continue_with(world, *index, world::Order::stand());
}

std::optional<world::Order> build_command(world::World& world, std::size_t worker_index,
                                          std::uint8_t type, std::int32_t x, std::int32_t y) {
    // The range is tested before the type is used as an index into unit_types.
    if (type >= world.unit_types.size() || type < udta::kTypeFirstBuilding ||
        type > udta::kTypeLastBuilding || !world.terrain.on_map(x, y))
        return std::nullopt;
    const world::UnitType& t = world.unit_types[type];
    // One comparison for two rules: the building flag must be set and all the unbuildable ones
    // clear.
    if ((t.flags & (kUnbuildable | udta::kFlagBuilding)) != udta::kFlagBuilding)
        return std::nullopt;
    const world::Unit& worker = world.units[worker_index];
    // A type that no worker builds gives an empty value, which is unequal to every worker type and
    // so is refused here too.
    if (builder_of(type) != worker.unit_type) return std::nullopt;
    if (tech::site_status(world, type, x, y, worker.id, false) != tech::kSiteFits) {
        world.game_events.push_back({world::GameEvent::CannotPlace, worker.owner, type, 0, 0});
        return std::nullopt;
    }
    if (!economy::check_cost_alert(world, worker.owner, economy::unit_cost(t), false))
        return std::nullopt;
    return make_build_order(world, worker_index, type, x, y);
}

std::optional<world::Order> make_build_order(world::World& world, std::size_t worker_index,
                                             std::uint8_t type, std::int32_t x, std::int32_t y) {
    const world::Unit& worker = world.units[worker_index];
    if (worker.unit_type >= world.unit_types.size() || type >= world.unit_types.size())
        return std::nullopt;
    const world::UnitType& t = world.unit_types[type];
    const std::uint32_t builds = udta::kFlagWorker | udta::kFlagTanker;
    // Looser than build_command: any worker or tanker passes for any building, and the site is not
    // tested here.
    if ((world.unit_types[worker.unit_type].flags & builds) == 0 ||
        (t.flags & udta::kFlagBuilding) == 0)
        return std::nullopt;
    // A shore building needs a corner in the worker's own area, otherwise the worker has no corner
    // to walk to.
    if ((t.flags & udta::kFlagShoreBuilding) &&
        !corner_in_area(world, worker.tile.x, worker.tile.y, x, y, t.size_w, t.size_h))
        return std::nullopt;
    // Payment comes after the last refusal, so a price taken here always comes with an order.
    if (pays_at_order(world, worker)) {
        if (!economy::check_cost_alert(world, worker.owner, economy::unit_cost(t), false))
            return std::nullopt;
        economy::pay(world.players[worker.owner], economy::unit_cost(t));
    }
    const Point g = goal_tile(world, worker_index, type, x, y);
    return Order::build(type, {x, y}, orders::approach_tile(world, worker_index, g.x, g.y));
}

Point goal_tile(const world::World& world, std::size_t worker_index, std::uint8_t type,
                std::int32_t x, std::int32_t y) {
    const world::UnitType& t = world.unit_type(type);
    if (t.flags & udta::kFlagOilPlatform) return {x + 1, y + 1};
    const Point w = world.units[worker_index].tile;
    if (t.flags & udta::kFlagShoreBuilding)
        return corner_in_area(world, w.x, w.y, x, y, t.size_w, t.size_h).value_or(Point{x, y});
    const auto axis = [](std::int32_t from, std::int32_t at, std::int32_t size) {
        // A worker before or past the footprint gets its near edge, one strictly within its span
        // gets the middle. With 4 tiles from 10, a worker at 7 goes to 10, at 20 to 13, and at 11
        // or 12 to 12.
        if (from <= at) return at;
        if (from >= at + size - 1) return at + size - 1;
        return at + size / 2;
    };
    return {axis(w.x, x, t.size_w), axis(w.y, y, t.size_h)};
}

std::optional<Point> corner_in_area(const world::World& world, std::int32_t from_x,
                                    std::int32_t from_y, std::int32_t x, std::int32_t y,
                                    std::int32_t width, std::int32_t height) {
    const std::optional<std::uint16_t> area = world.terrain.area_at(from_x, from_y);
    // Must return here: an empty area would compare equal to that of a corner that has none
    // either.
    if (!area) return std::nullopt;
    // The far corners in 64 bits, so that a rectangle at the end of the coordinates does
    // not wrap onto the map.
    const std::int64_t right = std::int64_t{x} + width - 1;
    const std::int64_t bottom = std::int64_t{y} + height - 1;
    const std::array<std::pair<std::int64_t, std::int64_t>, 4> corners = {
        {{x, y}, {right, bottom}, {right, y}, {x, bottom}}};
    for (const auto& [cx, cy] : corners) {
        // A corner that does not fit 32 bits is skipped before the cast could change it into
        // another tile.
        if (cx < INT32_MIN || cx > INT32_MAX || cy < INT32_MIN || cy > INT32_MAX) continue;
        const Point corner{static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy)};
        if (world.terrain.area_at(corner.x, corner.y) == area) return corner;
    }
    return std::nullopt;
}

void build_step(world::World& world, std::size_t worker_index, std::uint8_t type, std::int32_t x,
                std::int32_t y, std::optional<Point> approach) {
    const std::size_t i = worker_index;
    const Point goal = approach.value_or(goal_tile(world, i, type, x, y));
    // The goal is stored in the order, so that the next tick can pass it back in as the approach.
    world.units[i].order = Order::build(type, {x, y}, goal);
    const bool shore = (world.unit_type(type).flags & udta::kFlagShoreBuilding) != 0;
    // A ground unit need only come within one tile of a shore building's goal; all others must
    // stand on the goal itself.
    const std::int32_t range = shore && world.units[i].layer == world::Layer::Ground ? 1 : 0;
    if (movement::move_or_stop(world, i, {0, {}, goal, range, false}) != movement::kArrived) return;
    // The walk ended at the approach tile, which need not be the site's goal. The goal is worked
    // out again from where the worker now stands, and if that is out of range a new order with a
    // fresh approach replaces arrival.
    const Point g = goal_tile(world, i, type, x, y);
    if (chebyshev(world.units[i].tile, g) > range) {
        orders::give_order(world, i,
                           Order::build(type, {x, y}, orders::approach_tile(world, i, g.x, g.y)));
        orders::install_follow_up(world, i);
        return;
    }
    arrive_at_site(world, i, type, x, y);
}

void remove_building(world::World& world, std::size_t building_index, bool refund_all) {
    const world::Unit building = world.units[building_index];
    const world::UnitType& t = world.unit_type(building.unit_type);
    // Owners outside the player slots have no account to refund.
    if (building.owner < world::kPlayerSlots) {
        const economy::Cost cost = economy::unit_cost(t);
        const bool enhanced = world.rules.enhanced;
        economy::Cost back;
        // Gold and lumber come back in every case but one: under the Enhanced rules without
        // refund_all, nothing does.
        if (refund_all || !enhanced) {
            back.gold = three_quarters(cost.gold);
            back.lumber = three_quarters(cost.lumber);
        }
        if (refund_all && enhanced) back.oil = three_quarters(cost.oil);
        economy::refund(world.players[building.owner], back);
    }
    for (world::Unit& u : world.units) {
        if (!u.order.is(OrderKind::InsideBuilding) || u.order.unit_ab() != building.id) continue;
        // Units inside a standing building are not moved here. They lose the link to it, and a
        // running wait is cut to 1.
        u.order = Order::of_optional_unit(OrderKind::InsideBuilding, std::nullopt);
        if (u.anim_wait != 0) u.anim_wait = 1;  // out on its next step
    }
    for (std::size_t i = 0; i < world.units.size(); ++i) {
        if (!is_construct(world.units[i].order, building.id)) continue;
        // The link is emptied before the call because place_beside recognises the builder of a
        // lost site by exactly this order.
        world.units[i].order = Order::of_optional_unit(OrderKind::Construct, std::nullopt);
        place_beside(world, i, building);
    }
    // The index passed in may no longer be right after units were put out or killed, so the
    // building is found by id and may be gone already.
    if (const auto index = world.unit_index(building.id)) battle::kill_unit(world, *index, true);
}

void place_beside(world::World& world, std::size_t unit_index, const world::Unit& building) {
    world::Unit& unit = world.units[unit_index];
    const placement::Rect r{building.tile.x, building.tile.y, building.width, building.height};
    const auto tile = placement::search_ring(
        world, r, building.tile, kPlaceRings, world.terrain.width,
        placement::kind_for(world.unit_type(unit.unit_type).flags), std::nullopt);
    if (!tile) return battle::kill_unit(world, unit_index, true);
    // Read before the order is replaced below. A builder from a finished building still names it
    // in its order, so it takes the other branch and simply stands.
    const bool builder = unit.order == Order::of_optional_unit(OrderKind::Construct, std::nullopt);
    world.units.set_tile(unit, *tile);
    world.units.set_pixel(unit, {32 * tile->x, 32 * tile->y});
    unit.inside = false;
    unit.next_order.reset();
    if (builder) {
        // A builder faces the building's top-left tile, other units the tile one further right and
        // down.
        unit.facing = facing_toward(tile->x, tile->y, building.tile.x, building.tile.y);
    } else {
        unit.order = Order::stand();
        unit.facing = facing_toward(tile->x, tile->y, building.tile.x + 1, building.tile.y + 1);
    }
    world.set_occupant(unit, tile->x, tile->y, true, unit.id);
    movement::show_animation(world, unit, kStandAnimation, 1);
    // Comes last, when the unit is already on the map with its tile, occupancy and picture set.
    if (builder) orders::finish_order(world, unit_index);
}

std::uint8_t facing_toward(std::int32_t from_x, std::int32_t from_y, std::int32_t to_x,
                           std::int32_t to_y) {
    const std::int64_t dx = std::int64_t{to_x} - from_x;
    const std::int64_t dy = std::int64_t{to_y} - from_y;
    const std::int64_t ax = dx < 0 ? -dx : dx;
    const std::int64_t ay = dy < 0 ? -dy : dy;
    // Straight east or west when the vertical part is under half the horizontal: (5, 1) gives 2,
    // while (5, 2) is diagonal and gives 3. The minimum of 1 makes an offset of zero come out as
    // east.
    if (ay <= ax && ay < std::max<std::int64_t>(1, ax / 2)) return dx < 0 ? 6 : 2;
    // The same rule for north and south: (1, -4) gives 0.
    if (ay > ax && ax < std::max<std::int64_t>(1, ay / 2)) return dy < 0 ? 0 : 4;
    if (dx < 0) return dy < 0 ? 7 : 5;
    return dy < 0 ? 1 : 3;
}

void step_construction(world::World& world) {
    const bool fast = (world.cheat_flags & cheats::kFastBuild) != 0;
    // The count is fixed first, so units added during the pass are not stepped in it.
    const std::size_t n = world.units.size();
    for (std::size_t i = 0; i < n; ++i) {
        world::Unit& site = world.units[i];
        if (!site.construction || site.dying) continue;
        const std::int32_t ticks = std::int32_t{site.build_progress} + (fast ? kStepTicks : 1);
        site.build_progress = static_cast<std::int16_t>(std::min(ticks, kClockLimit));
        // At normal speed only every twelfth tick goes further; with the cheat each tick adds 12
        // and counts as a step.
        if (!fast && site.build_progress % kStepTicks != 0) continue;
        site_sound(world, site);
        // One step more than the job's own count. A job of 10 has 132 ticks: hit points are given
        // at 12 to 120, none at 132, and the site completes at 144.
        const std::int32_t total_ticks = static_cast<std::int32_t>(std::min<std::int64_t>(
            std::int64_t{site.construction->total} * kStepTicks + kStepTicks, kLongestSite));
        if (site.build_progress <= total_ticks) {
            advance_site(world, site, total_ticks);
        } else {
            complete_site(world, i);
        }
    }
}

}  // namespace kh::build

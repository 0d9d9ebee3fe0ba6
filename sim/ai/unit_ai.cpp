// The computer units' first goals, their order operations and the attack AI's unit pass:
// every 50 ticks each computer unit is driven by its AI mode. Orders are built directly or
// through the command conversion, never sent as commands, and the pass visits units, breaks
// ties and draws from the Rng in a fixed order, so every machine gives the same orders.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <vector>

#include "sim/ai/attack_ai.h"
#include "sim/ai/caster_ai.h"
#include "sim/harvest.h"
#include "sim/orders.h"
#include "sim/placement.h"
#include "sim/transport.h"
#include "sim/world/queries.h"
#include "sim/world/world.h"

namespace kh::attack_ai {

namespace {

using world::Order;
using world::OrderKind;
using world::Unit;
using world::UnitAiMode;
using world::World;

constexpr std::int32_t kStagingSearch = 24;  // rings searched for a free staging tile
constexpr std::size_t kBoardingBatch = 6;    // units one transport takes on a trip
constexpr std::uint8_t kLandingSearch = 12;  // params byte: land beside the goal
constexpr std::uint8_t kEscorts = 15;        // params byte: escorts per loaded transport

// The caster types that the caster AI drives.
constexpr std::array<std::uint8_t, 8> kCasterTypes = {10, 24, 11, 21, 12, 44, 13, 23};

// North first, then clockwise; y grows downward.
constexpr std::array<Point, 8> kCompass = {
    {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}}};

std::uint32_t flags_of(const World& w, const Unit& u) { return w.unit_type(u.unit_type).flags; }

bool is_computer(const World& w, std::uint8_t owner) {
    return owner < world::kPlayableSlots && w.players[owner].owner_code == world::kComputer;
}

bool idle(const Unit& u) { return u.order.tag == Order::tag_of(OrderKind::Stand); }

// Both tiles on the map in one area, or both off the map.
bool same_ground(const World& w, Point a, Point b) {
    const auto area_a = w.terrain.area_at(a.x, a.y);
    const auto area_b = w.terrain.area_at(b.x, b.y);
    return area_a == area_b;
}

world::Command attack_command(const Unit& u, std::optional<std::uint32_t> target, std::int32_t x,
                              std::int32_t y) {
    return world::Command::Attack{u.owner, {u.id}, target, {x, y}};
}

// Within 0 … width − 1 on both axes: maps are square.
Point clamp_to_map(const World& w, std::int32_t x, std::int32_t y) {
    const std::int32_t last = std::max<std::int32_t>(w.terrain.width, 1) - 1;
    return {std::clamp(x, 0, last), std::clamp(y, 0, last)};
}

// The mover's reach from its post before it is called back.
std::uint32_t limit_of(const World& w, const Unit& u) {
    return w.unit_type(u.unit_type).react_computer / 2u + 4u;
}

// ---- First goals

// Where a new land unit waits; its own tile without a hall or an enemy to stage against.
Point staging_tile(World& w, std::size_t i) {
    const Unit& u = w.units[i];
    const auto hall = nearest_hall(w, u.owner, i);
    if (!hall) return u.tile;
    const auto enemy_id = nearest_enemy(w, i);
    const Unit* enemy = enemy_id ? w.find_unit(*enemy_id) : nullptr;
    if (!enemy) return u.tile;
    return staging_goal(w, i, w.units[*hall].tile, enemy->tile);
}

}  // namespace

Point staging_goal(World& world, std::size_t unit_index, Point hall, Point enemy) {
    const Unit& u = world.units[unit_index];
    const Point own = u.tile;
    Point s = placement::in_rect_step(hall.x, hall.y, enemy.x, enemy.y,
                                      world.sector_map.boxes[u.owner & 7]);
    // A negative coordinate counts as beyond the map: the unit stays near its own tile.
    const auto width = static_cast<std::uint32_t>(world.terrain.width);
    if (static_cast<std::uint32_t>(s.x) >= width || static_cast<std::uint32_t>(s.y) >= width) {
        const std::int32_t r1 = static_cast<std::int32_t>(world.rng.next() % 12);
        const std::int32_t r2 = static_cast<std::int32_t>(world.rng.next() % 12);
        s = clamp_to_map(world, own.x + r1 - 6, own.y + r2 - 6);
    }
    if (world.terrain.flags_at(s.x, s.y) & terrain::kLandMoverBlocks) {
        const auto free =
            placement::search_ring_attack(world.terrain, {s.x, s.y, 1, 1}, s, kStagingSearch,
                                          world.terrain.width, world.terrain.area_at(s.x, s.y));
        if (!free) return own;
        s = *free;
    }
    return same_ground(world, s, own) ? s : own;
}

bool orderable(const World& world, const Unit& u) {
    if (u.dying || u.is_building) return false;
    return u.unit_type < world.move_steps.size() && world.move_steps[u.unit_type] != 0;
}

void init_unit_ai(World& world, std::size_t unit_index) {
    Unit& u = world.units[unit_index];
    u.ai = world::UnitAi{};
    const std::uint32_t flags = flags_of(world, u);
    if (!is_computer(world, u.owner) || !(flags & udta::kFlagMobile) ||
        (flags & (udta::kFlagWorker | udta::kFlagTanker))) {
        return;
    }
    if (flags & udta::kFlagTransport) {
        acquire_target(world, unit_index, UnitAiMode::Transport, std::nullopt);
    } else if (flags & udta::kFlagSea) {
        acquire_target(world, unit_index, UnitAiMode::SeaPatrol, std::nullopt);
    } else if (flags & udta::kFlagAir) {
        acquire_target(world, unit_index, UnitAiMode::Roam, std::nullopt);
    } else {
        acquire_target(world, unit_index, UnitAiMode::Guard, staging_tile(world, unit_index));
    }
}

// ---- The order operations

void order_by_command(World& world, std::size_t unit_index, std::optional<std::uint32_t> target,
                      std::int32_t x, std::int32_t y) {
    const Unit& u = world.units[unit_index];
    if (!orderable(world, u)) return;
    const world::Command command = attack_command(u, target, x, y);
    if (const auto order = orders::order_from_command(world, unit_index, command))
        orders::give_order(world, unit_index, *order);
}

void order_ai_attack(World& world, std::size_t unit_index, std::optional<std::uint32_t> target,
                     std::int32_t x, std::int32_t y) {
    if (!orderable(world, world.units[unit_index])) return;
    if (target) {
        if (const Unit* t = world.find_unit(*target)) {
            x = t->tile.x;
            y = t->tile.y;
        }
    }
    const Unit& u = world.units[unit_index];
    const std::uint32_t flags = flags_of(world, u);
    if (flags & udta::kFlagTransport) {
        const transport::Landing landing = transport::landing_spot(world, unit_index, target, x, y);
        x = landing.tile.x;
        y = landing.tile.y;
        target = landing.target;
    }
    // Demolition units, workers and tankers take the conversion's own changes with them.
    const std::uint8_t type = world.units[unit_index].unit_type;
    if (type == udta::kTypeHumanDemolition || type == udta::kTypeOrcDemolition ||
        (flags & (udta::kFlagWorker | udta::kFlagTanker | udta::kFlagFlees))) {
        (void)orders::order_from_command(world, unit_index,
                                         attack_command(world.units[unit_index], target, x, y));
    }
    Unit& unit = world.units[unit_index];
    const std::uint8_t code =
        unit.owner < world::kPlayerSlots ? world.players[unit.owner].owner_code : 0;
    if (unit.owner >= world::kPlayerSlots ||
        (code != world::kComputer && code != world::kRescuableActive))
        unit.resume.reset();
    orders::give_order(world, unit_index, Order::attack_follow({x, y}, target));
}

void order_patrol(World& world, std::size_t unit_index, std::int32_t x1, std::int32_t y1,
                  std::int32_t x2, std::int32_t y2) {
    if (!orderable(world, world.units[unit_index])) return;
    const std::uint32_t flags = flags_of(world, world.units[unit_index]);
    const bool enhanced = world.rules.enhanced;
    bool close = false;
    if (enhanced) {
        const Point at = world.units[unit_index].tile;
        close = (std::abs(at.x - x1) < 2 || std::abs(at.y - y1) < 2) &&
                (flags & (udta::kFlagAir | udta::kFlagSea));
    }
    if (flags & udta::kFlagTransport) {
        const Point p = transport::landing_spot(world, unit_index, std::nullopt, x1, y1).tile;
        x1 = p.x;
        y1 = p.y;
    }
    if (!close) {
        Unit& u = world.units[unit_index];
        if (enhanced) {
            u.resume = world::Resume(std::pair(Point{x1, y1}, u.tile));
            u.resume_countdown = 0;
        } else {
            u.resume.reset();
        }
    }
    orders::give_order(world, unit_index, Order::patrol({x1, y1}, {x2, y2}));
}

// ---- The unit pass

namespace {

void clear_last_attacker(World& w, std::size_t i) { w.units[i].linked_unit.reset(); }

// A guard fights on where it stands unless it strayed beyond its limit, or, while busy, its
// block is dominated by an enemy clearly stronger there.
bool guard_may_leave(const World& w, const Unit& u) {
    const world::AttackAiState& map = w.sector_map;
    const Point t = u.tile;
    if (t.x < 0 || t.y < 0) return true;
    const std::uint64_t bx = static_cast<std::uint64_t>(t.x) / 8;
    const std::uint64_t block = bx + map.blocks_per_row * (static_cast<std::uint64_t>(t.y) / 8);
    if (bx >= map.blocks_per_row || block >= map.grid.size()) return true;
    const world::ThreatBlock& b = map.grid[block];
    const auto& v = (flags_of(w, u) & udta::kFlagSea) ? b.sea : b.land;
    if (b.dominant && *b.dominant == u.owner) return idle(u);
    const std::int32_t d = b.dominant && *b.dominant < v.size() ? v[*b.dominant] : 0;
    return idle(u) || std::int32_t{v[u.owner & 15]} * 10 < d * 4;
}

void drive_guard(World& w, std::size_t i) {
    const Unit& u = w.units[i];
    if (flags_of(w, u) & (udta::kFlagWorker | udta::kFlagTanker)) return;
    if (!guard_may_leave(w, u)) return;
    const Point g = u.ai.ai_goal.value_or(u.tile);
    if (u.distance_to(g.x, g.y) < limit_of(w, u)) return;
    if (acquire_target(w, i, UnitAiMode::Guard, g)) order_by_command(w, i, std::nullopt, g.x, g.y);
    clear_last_attacker(w, i);
}

bool busy_in_wave(const Unit& u) {
    switch (u.order.tag) {
        case Order::tag_of(OrderKind::Attack):
        case Order::tag_of(OrderKind::AttackUnit):
        case Order::tag_of(OrderKind::StandGroundAttack):
        case Order::tag_of(OrderKind::HoldAttack):
        case Order::tag_of(OrderKind::AttackWall):
            return true;
        default:
            return false;
    }
}

void drive_wave(World& w, std::size_t i) {
    const Unit& u = w.units[i];
    const Point g = u.ai.ai_goal.value_or(u.tile);
    if (!busy_in_wave(u) && u.distance_to(g.x, g.y) >= limit_of(w, u)) {
        if (acquire_target(w, i, UnitAiMode::Wave, g))
            order_ai_attack(w, i, std::nullopt, g.x, g.y);
        clear_last_attacker(w, i);
        return;
    }
    if (!idle(u)) return;
    const auto enemy = nearest_enemy(w, i);
    if (!enemy) {
        acquire_target(w, i, UnitAiMode::Roam, std::nullopt);
        return;
    }
    if (orderable(w, w.units[i]))
        orders::give_order(w, i, Order::of_unit(OrderKind::AttackUnit, *enemy));
}

// A unit that may still be boarding: standing, empty-handed, not dying.
bool free_to_board(const Unit& u) { return !u.dying && !u.remains_stage && !u.carrying; }

// The candidate already counts on another transport that heads for its area.
bool protected_by_other(const World& w, const Unit& transport, const Unit& c) {
    if (!c.ai.waiting_for_transport) return false;
    const Unit* t = w.find_unit(*c.ai.waiting_for_transport);
    if (!t || !free_to_board(*t) || !(flags_of(w, *t) & udta::kFlagTransport) ||
        t->owner != transport.owner) {
        return false;
    }
    const Point dest = t->rule_points[1];
    return same_ground(w, dest, c.tile);
}

// An empty transport takes on up to six units that need a passage to one goal area; with
// none it goes home.
void gather_passengers(World& w, std::size_t i) {
    const Unit& t = w.units[i];
    const std::uint32_t tid = t.id;
    const Point at = t.tile;
    const std::uint8_t owner = t.owner;
    std::optional<std::uint16_t> goal_area;
    std::size_t counted = 0;
    for (const std::size_t c : owner_units(w, owner)) {
        Unit& cand = w.units[c];
        if (!(flags_of(w, cand) & udta::kFlagMobile) || !free_to_board(cand) ||
            cand.ai.needs_transport != 1) {
            continue;
        }
        if (protected_by_other(w, w.units[i], cand)) continue;
        cand.ai.waiting_for_transport = tid;
        if (!goal_area) goal_area = cand.ai.ai_goal_area;
        if (cand.ai.ai_goal_area != *goal_area) continue;
        order_by_command(w, c, tid, at.x, at.y);
        if (++counted == kBoardingBatch) break;
    }
    if (counted != 0) return;
    if (const auto hall = nearest_hall(w, owner, i)) {
        const Unit& h = w.units[*hall];
        order_by_command(w, i, h.id, h.tile.x, h.tile.y);
    }
}

// Where a loaded transport lands: its goal, or with the landing search on the first shore
// tile of the goal's area on a ray from the goal, the rays tried from a random direction.
Point landing_tile(World& w, const Unit& t, Point goal) {
    if (t.owner >= world::kPlayableSlots || w.ai_players[t.owner].params[kLandingSearch] == 0)
        return goal;
    const std::uint32_t r = w.rng.next();
    const auto area = w.terrain.area_at(goal.x, goal.y);
    if (!area) return goal;
    for (std::uint32_t j = 0; j < 8; ++j) {
        const Point step = kCompass[(r + j) % 8];
        for (Point p = goal; w.terrain.on_map(p.x, p.y); p = {p.x + step.x, p.y + step.y}) {
            if (w.terrain.area_at(p.x, p.y) == area &&
                (w.terrain.flags_at(p.x, p.y) & terrain::kShore))
                return p;
        }
    }
    return goal;
}

// The nearest armed flier or ship of the owner that is free to escort.
std::optional<std::size_t> nearest_escort(const World& w, const Unit& t) {
    std::optional<std::size_t> best;
    std::uint32_t best_d = 0;
    for (const std::size_t e : owner_units(w, t.owner)) {
        const Unit& u = w.units[e];
        const std::uint32_t f = flags_of(w, u);
        if (!(f & udta::kFlagCanAttack) || !(f & (udta::kFlagAir | udta::kFlagSea)) || u.active ||
            u.ai.ai_mode == UnitAiMode::Escort) {
            continue;
        }
        const std::uint32_t d = u.distance_to(t.tile.x, t.tile.y);
        if (!best || d < best_d) {
            best = e;
            best_d = d;
        }
    }
    return best;
}

void send_loaded(World& w, std::size_t i, std::uint32_t last_passenger) {
    const Unit* last = w.find_unit(last_passenger);
    const Point goal = last && last->ai.ai_goal ? *last->ai.ai_goal : w.units[i].tile;
    const Point land = landing_tile(w, w.units[i], goal);
    // Escorts: the counter k also names the slot whose byte 15 bounds the loop.
    for (std::size_t k = 0; k <= 7 && k < w.ai_players[k].params[kEscorts]; ++k) {
        const auto e = nearest_escort(w, w.units[i]);
        if (!e) break;
        acquire_target(w, *e, UnitAiMode::Escort, land);
        order_ai_attack(w, *e, w.units[i].id, w.units[i].tile.x, w.units[i].tile.y);
    }
    order_by_command(w, i, std::nullopt, land.x, land.y);
    w.units[i].rule_byte_4 = true;  // unload on arrival
}

void drive_transport(World& w, std::size_t i) {
    const Unit& t = w.units[i];
    if (!idle(t) && !t.order.is(OrderKind::Realign)) return;
    std::optional<std::uint32_t> last_passenger;
    for (const auto& p : t.passengers) {
        if (p) last_passenger = *p;
    }
    std::optional<std::size_t> nearest;
    std::uint32_t nearest_d = 0;
    std::size_t waiting = 0;
    for (const std::size_t c : owner_units(w, t.owner)) {
        const Unit& u = w.units[c];
        if (!free_to_board(u) || u.ai.waiting_for_transport != t.id) continue;
        const std::uint32_t d = u.distance_to(t.tile.x, t.tile.y);
        if (!nearest || d < nearest_d) {
            nearest = c;
            nearest_d = d;
        }
        if (++waiting == kBoardingBatch) break;
    }
    if (nearest) {
        order_by_command(w, *nearest, t.id, t.tile.x, t.tile.y);
        return;
    }
    if (!last_passenger) {
        gather_passengers(w, i);
        return;
    }
    send_loaded(w, i, *last_passenger);
}

void drive_roam(World& w, std::size_t i) {
    if (!idle(w.units[i])) return;
    const std::uint32_t r1 = w.rng.next();
    const std::uint32_t r2 = w.rng.next();
    const Point at = w.units[i].tile;
    const Point p = jitter_point(at.x, at.y, w.terrain.width, r1, r2);
    order_ai_attack(w, i, std::nullopt, p.x, p.y);
}

// The nearest unit to r among the indexes that pass the filter; the first wins ties.
template <class Keep>
std::optional<Point> nearest_tile(const World& w, const std::vector<std::size_t>& list, Point r,
                                  Keep&& keep) {
    std::optional<Point> best;
    std::uint32_t best_d = 0;
    for (const std::size_t n : list) {
        const Unit& u = w.units[n];
        if (!keep(u)) continue;
        const std::uint32_t d = u.distance_to(r.x, r.y);
        if (!best || d < best_d) {
            best = u.tile;
            best_d = d;
        }
    }
    return best;
}

void drive_sea_patrol(World& w, std::size_t i) {
    if (!idle(w.units[i])) return;
    const std::uint8_t owner = w.units[i].owner;
    const std::vector<std::size_t> own = owner_units(w, owner);
    Point r = w.units[i].tile;
    for (const std::size_t n : own) {
        const Unit& u = w.units[n];
        if (!(flags_of(w, u) & udta::kFlagTanker) || u.carrying) continue;
        if (const auto depot = harvest::nearest_depot(w, u)) {
            if (const Unit* d = w.find_unit(*depot)) r = d->tile;
        }
        break;
    }
    std::optional<Point> target = nearest_tile(w, own, r, [&](const Unit& u) {
        return (flags_of(w, u) & udta::kFlagOilPlatform) && !u.construction && !u.dying &&
               !u.remains_stage && !u.carrying;
    });
    if (!target) {
        target = nearest_tile(w, owner_units(w, world::kNeutralSlot), r, [&](const Unit& u) {
            return (flags_of(w, u) & udta::kFlagOilPatch) != 0;
        });
    }
    if (!target) {
        const std::int32_t r1 = static_cast<std::int32_t>(w.rng.next() % 5);
        const std::int32_t r2 = static_cast<std::int32_t>(w.rng.next() % 5);
        target = clamp_to_map(w, r.x - 2 - r1, r.y - 2 - r2);
    }
    order_patrol(w, i, r.x, r.y, target->x, target->y);
    w.units[i].ai.ai_goal = r;
}

bool takes_part(const World& w, const Unit& u) {
    return is_computer(w, u.owner) && !u.dying && !u.remains_stage && !u.carrying &&
           u.ai.ai_mode != UnitAiMode::None;
}

bool is_ai_caster(const World& w, const Unit& u) {
    return (flags_of(w, u) & udta::kFlagCaster) &&
           std::find(kCasterTypes.begin(), kCasterTypes.end(), u.unit_type) != kCasterTypes.end();
}

}  // namespace

void run_unit_pass(World& world) {
    const std::size_t n = world.units.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Unit& u = world.units[i];
        if (!takes_part(world, u)) continue;
        if (is_ai_caster(world, u) && caster_ai::take_turn(world, i)) continue;
        switch (world.units[i].ai.ai_mode) {
            case UnitAiMode::Guard:
                drive_guard(world, i);
                break;
            case UnitAiMode::Wave:
                drive_wave(world, i);
                break;
            case UnitAiMode::Transport:
                drive_transport(world, i);
                break;
            case UnitAiMode::Roam:
                drive_roam(world, i);
                break;
            case UnitAiMode::SeaPatrol:
                drive_sea_patrol(world, i);
                break;
            default:
                break;  // None and Escort are not driven
        }
    }
}

}  // namespace kh::attack_ai

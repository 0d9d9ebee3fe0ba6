// The attack AI's choices of targets and goals: where a land wave goes, the nearest enemy
// and hall, a unit's goal and whether it can walk there, and striking back. None of them
// draws from the Rng; every tie goes to the first candidate in owner-list order.
#include <algorithm>
#include <span>

#include "sim/ai/attack_ai.h"
#include "sim/orders.h"
#include "sim/placement.h"
#include "sim/world/queries.h"
#include "sim/world/world.h"

namespace kh::attack_ai {

namespace {

using world::Layer;
using world::Unit;
using world::World;

constexpr std::int32_t kBlockSide = 8;
constexpr std::int32_t kGoalSearch = 16;  // rings searched for a free tile near a goal

std::uint32_t flags_of(const World& w, const Unit& u) { return w.unit_type(u.unit_type).flags; }

std::uint32_t chebyshev(Point p, Point q) {
    const auto d = [](std::int32_t a, std::int32_t b) {
        return static_cast<std::uint32_t>(a > b ? std::int64_t{a} - b : std::int64_t{b} - a);
    };
    return std::max(d(p.x, q.x), d(p.y, q.y));
}

// The index among `list` with the smallest `distance`; the first wins ties.
template <class Admit, class Distance>
std::optional<std::size_t> nearest_of(std::span<const std::size_t> list, Admit&& admit,
                                      Distance&& distance) {
    std::optional<std::size_t> best;
    std::uint32_t best_d = 0;
    for (const std::size_t i : list) {
        if (!admit(i)) continue;
        const std::uint32_t d = distance(i);
        if (!best || d < best_d) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

// Whether a unit of target mask `mask` (and flag word `flags`) can attack v.
bool can_attack(const World& w, std::uint32_t flags, std::uint8_t mask, const Unit& v) {
    const std::uint32_t vf = flags_of(w, v);
    if (v.layer == Layer::Air) return (mask & 4) != 0;
    if (flags & udta::kFlagSeaAttacker) {
        return (vf & (udta::kFlagSea | udta::kFlagOilPlatform | udta::kFlagShoreBuilding)) != 0;
    }
    // A transport at the coast (or off the map) can be hit from land and from sea.
    if ((vf & udta::kFlagTransport) && (w.terrain.flags_at(v.tile.x, v.tile.y) & terrain::kShore))
        return (mask & 3) != 0;
    if (vf & udta::kFlagOilPlatform) return (mask & 2) != 0;
    return (mask & (v.layer == Layer::Sea ? 2 : 1)) != 0;
}

// A unit a wave may aim at when it is the one nearest the chosen block.
bool is_wave_mark(const World& w, const Unit& u) {
    const std::uint32_t f = flags_of(w, u);
    if (u.dying || u.remains_stage || u.carrying) return false;
    if (f & (udta::kFlagOilPlatform | udta::kFlagSea)) return false;
    return !((f & udta::kFlagCanAttack) && (f & udta::kFlagAir));
}

// The centre of block n of a grid `per_row` blocks wide.
Point block_centre(std::uint64_t n, std::uint64_t per_row) {
    return {static_cast<std::int32_t>(kBlockSide * (n % per_row) + 4),
            static_cast<std::int32_t>(kBlockSide * (n / per_row) + 4)};
}

// The land block of player e farthest from the reference unit (distance above 0), the
// earlier on ties. The distance is measured from the block's centre with its axes swapped.
std::optional<std::uint64_t> farthest_held_block(const World& w, std::uint8_t e, const Unit& ref) {
    const world::AttackAiState& s = w.sector_map;
    std::optional<std::uint64_t> best;
    std::uint32_t best_d = 0;
    for (std::uint64_t n = 0; n < s.grid.size(); ++n) {
        const world::ThreatBlock& b = s.grid[n];
        if (b.dominant != e || b.terrain != world::SectorTerrain::Land) continue;
        const Point swapped{static_cast<std::int32_t>(kBlockSide * (n / s.blocks_per_row) + 4),
                            static_cast<std::int32_t>(kBlockSide * (n % s.blocks_per_row) + 4)};
        const std::uint32_t d = ref.distance_to(swapped.x, swapped.y);
        if (d > best_d) {
            best = n;
            best_d = d;
        }
    }
    return best;
}

}  // namespace

std::vector<std::size_t> owner_units(const World& world, std::uint8_t player) {
    return world::collect_unit_refs(world, world.owner_lists.slices(player));
}

std::optional<Point> pick_wave_target(const World& world, std::uint8_t e) {
    const std::vector<std::size_t> list = owner_units(world, e);
    if (list.empty()) return std::nullopt;
    std::optional<std::size_t> ref = nearest_hall(world, e, list.front());
    if (!ref) {
        const auto b = std::find_if(list.begin(), list.end(),
                                    [&](std::size_t i) { return world.units[i].is_building; });
        ref = b != list.end() ? *b : list.front();
    }
    const Unit& r = world.units[*ref];
    Point centre{kBlockSide * (r.tile.x / kBlockSide) + 4,
                 kBlockSide * (r.tile.y / kBlockSide) + 4};
    if (const auto n = farthest_held_block(world, e, r))
        centre = block_centre(*n, world.sector_map.blocks_per_row);
    const auto mark = nearest_of(
        list, [&](std::size_t i) { return is_wave_mark(world, world.units[i]); },
        [&](std::size_t i) { return world.units[i].distance_to(centre.x, centre.y); });
    return mark ? world.units[*mark].tile : centre;
}

std::optional<std::uint32_t> nearest_enemy(const World& world, std::size_t unit_index) {
    const Unit& u = world.units[unit_index];
    const udta::UnitType& type = world.unit_type(u.unit_type);
    const std::uint16_t allies = u.owner < world::kPlayerSlots ? world.players[u.owner].allies : 0;
    std::optional<std::uint32_t> best;
    std::uint32_t best_d = 0;
    for (std::uint8_t c = 0; c < world::kPlayableSlots; ++c) {
        if (c == u.owner || (allies >> c & 1) != 0) continue;
        for (const std::size_t i : owner_units(world, c)) {
            const Unit& v = world.units[i];
            if (v.dying || v.remains_stage || v.carrying) continue;
            if (!can_attack(world, type.flags, type.can_target, v)) continue;
            const std::uint32_t d = v.distance_to(u.tile.x, u.tile.y);
            if (!best || d < best_d) {
                best = v.id;
                best_d = d;
            }
        }
    }
    return best;
}

std::optional<std::size_t> nearest_hall(const World& world, std::uint8_t player,
                                        std::size_t unit_index) {
    const Unit& u = world.units[unit_index];
    const bool walks = !(flags_of(world, u) & (udta::kFlagAir | udta::kFlagSea));
    const std::optional<std::uint16_t> area = world.terrain.area_at(u.tile.x, u.tile.y);
    // Every new computer unit asks: the owner list is read in place rather than copied, and
    // each unit's type beside its key, so that only halls are visited.
    const std::span<const udta::UnitType> types = world.unit_types;
    std::optional<std::size_t> best;
    std::uint32_t best_d = 0;
    const auto hall = [types](std::uint8_t type) {
        return (udta::lookup(types, type).flags & udta::kFlagHall) != 0;
    };
    const auto consider = [&](std::size_t i) {
        const Unit& h = world.units[i];
        // On foot only a hall of the same area (or, off the map, another off the map).
        if (walks && world.terrain.area_at(h.tile.x, h.tile.y) != area) return;
        const std::uint32_t d =
            u.is_building ? u.distance_to(h.tile.x, h.tile.y) : chebyshev(h.tile, u.tile);
        if (!best || d < best_d) {
            best = i;
            best_d = d;
        }
    };
    const auto runs = world.owner_lists.slices(player);
    world.units.visit_first_of(runs.first, hall, consider);
    world.units.visit_first_of(runs.second, hall, consider);
    return best;
}

bool acquire_target(World& world, std::size_t unit_index, world::UnitAiMode mode,
                    std::optional<Point> goal) {
    Unit& u = world.units[unit_index];
    const std::uint32_t f = flags_of(world, u);
    if (!(f & udta::kFlagMobile) || u.dying || u.remains_stage || u.carrying) return false;
    const auto take = [&](Point g) {
        u.ai.ai_goal = g;
        u.ai.ai_mode = mode;
        return true;
    };
    if (!goal) return take(u.tile);
    if (f & udta::kFlagAir) return take(*goal);

    Point g = *goal;
    const bool sea = (f & udta::kFlagSea) != 0;
    const std::uint16_t here = world.terrain.flags_at(g.x, g.y);
    const placement::Rect at{g.x, g.y, 1, 1};
    const std::int32_t width = world.terrain.width;
    std::optional<Point> free;
    if (sea && (here & (terrain::kLand | terrain::kShore))) {
        free = placement::search_ring_water(world.terrain, at, g, kGoalSearch, width);
    } else if (!sea && (here & terrain::kLandMoverBlocks)) {
        free = placement::search_ring_land(world.terrain, at, g, kGoalSearch, width);
    }
    if (free) g = *free;

    const std::optional<std::uint16_t> area = world.terrain.area_at(g.x, g.y);
    if (area == world.terrain.area_at(u.tile.x, u.tile.y)) return take(g);
    if (sea) return false;
    // A land unit bound for another area waits for a transport.
    take(g);
    u.ai.needs_transport = 1;
    u.ai.ai_goal_area = area.value_or(0);
    return false;
}

void strike_back(World& world, std::size_t unit_index, std::uint32_t attacker_id) {
    if (!orderable(world, world.units[unit_index])) return;
    orders::give_order(world, unit_index,
                       world::Order::of_unit(world::OrderKind::AttackUnit, attacker_id));
}

}  // namespace kh::attack_ai

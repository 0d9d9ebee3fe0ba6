/*
 * Picks the next job for a computer player's worker or tanker and turns it into an order. run
 * chooses a branch by type flags; in it the options are tried in a fixed order and the first that
 * yields an order wins, from returning a load through farms and the building plan to repair and
 * harvesting. Jobs taken by land workers are counted in the player's AiState and remembered in the
 * unit's rule_state, and count_job must undo the old entry before a new one is written. Building
 * sites come from square rings around an anchor, and the kReserved terrain flag keeps chosen sites
 * and haul routes free.
 */
#include "sim/ai/worker_ai.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

#include "sim/ai/training_ai.h"
#include "sim/build.h"
#include "sim/economy.h"
#include "sim/harvest.h"
#include "sim/orders.h"
#include "sim/path.h"
#include "sim/tech.h"
#include "sim/world/queries.h"
#include "sim/world/world.h"

namespace kh::worker_ai {

namespace {

using world::Order;
using world::OrderKind;
using world::Unit;
using world::World;

// How many later calls of new_hall_job a player sits out after one of its workers has set off to
// build a hall.
constexpr std::uint8_t kHallRetry = 10;
constexpr std::uint8_t kIdleDelay = 44;  // plus 0-15 drawn
// Building types come in pairs: the even number belongs to one side and the next odd one to the
// other. Code below clears the low bit to compare and adds the worker's own low bit to choose.
constexpr std::uint8_t kFarm = 58;
constexpr std::uint8_t kShipyard = 72;
constexpr std::uint8_t kOilPlatform = udta::kTypeHumanOilPlatform;
constexpr std::uint32_t kMineGoldForHall = 50;
constexpr std::uint32_t kMaxSupply = 200;
constexpr std::size_t kPlanWindowParam = 34;
// Caps the plan at 64 entries, which also keeps the shift of the done mask in plan_walk below 64.
constexpr std::size_t kPlanWindow = 64;
constexpr std::uint8_t kPlanEnd = 255;
// Plan entries from 128 to this one are recorded as wanted; higher ones stop the walk without a
// record.
constexpr std::uint8_t kLastResearchCode = 154;
// Terrain bits that rule a tile out in site_fits, the first mask for shore buildings and the
// second for all others.
constexpr std::uint16_t kShoreBlocks = 0x0D11;
constexpr std::uint16_t kLandBlocks = 0x0DDE;

std::uint32_t flags_of(const World& w, std::uint8_t type) { return w.unit_type(type).flags; }
std::uint32_t flags_of(const World& w, const Unit& u) { return flags_of(w, u.unit_type); }
// The width stands for both sides, so every site calculation here treats a building as a square.
std::int32_t footprint_of(const World& w, std::uint8_t type) { return w.unit_type(type).size_w; }

// Wider than the test in run: active rescuable players also have their jobs counted and their
// sites reserved. The bound comes first because owner is then used as an index.
bool is_planner(const World& w, std::uint8_t owner) {
    if (owner >= world::kPlayerSlots) return false;
    const std::uint8_t code = w.players[owner].owner_code;
    return code == world::kComputer || code == world::kRescuableActive;
}

std::optional<std::uint16_t> area_of(const World& w, Point p) {
    return w.terrain.area_at(p.x, p.y);
}
bool in_area_of(const World& w, const Unit& worker, Point p) {
    return area_of(w, p) == area_of(w, worker.tile);
}

std::uint32_t chebyshev(Point a, Point b) {
    return static_cast<std::uint32_t>(std::max(std::abs(a.x - b.x), std::abs(a.y - b.y)));
}

// Indices into w.units in the order of the owner list. The searches below replace their best on a
// strictly smaller score, so this order decides ties.
std::vector<std::size_t> units_of(const World& w, std::uint8_t player) {
    return world::collect_unit_refs(w, w.owner_lists.slices(player));
}

bool can_afford(const World& w, std::uint8_t player, std::uint8_t type) {
    constexpr std::uint8_t kUnitPrice = 0;  // the job kind whose price is the unit table's
    constexpr std::uint8_t kNothingLacks = 255;
    return economy::check_cost(w, player, economy::job_cost(w, kUnitPrice, type), false) ==
           kNothingLacks;
}

// bit is a position in the player's mask and not a type number; farms, type 58, use bit 16 for
// example.
bool allowed(const World& w, std::uint8_t player, unsigned bit) {
    return (w.players[player].alow_units >> bit & 1) != 0;
}

bool has(const World& w, std::uint8_t player, std::uint8_t type) {
    return training_ai::has_building(w, player, type);
}

bool complete(const Unit& u) { return u.hit_points != 0 && !u.dying && !u.construction; }

// Stops at zero because the counters are unsigned. A wrap to 65535 would, for repairers, exceed
// the limit in repair_job and stop that player's repairs.
std::uint16_t& counter_down(std::uint16_t& c) {
    if (c > 0) --c;  // after a restore the counters start at 0 while units keep their jobs
    return c;
}

// Clips the square to the map and leaves out the last column and row: on a map 32 wide the loop
// ends at x = 30. The far edge is computed from the unclipped start, so x0 = -1 with n = 4 marks
// columns 0 to 2.
void reserve_square(World& w, std::int32_t x0, std::int32_t y0, std::int32_t n) {
    const std::int32_t last_x = w.terrain.width - 1;
    const std::int32_t last_y = w.terrain.height - 1;
    for (std::int32_t y = std::max(y0, 0); y < std::min(y0 + n, last_y); ++y) {
        for (std::int32_t x = std::max(x0, 0); x < std::min(x0 + n, last_x); ++x) {
            w.terrain.set_flags(x, y, kReserved);
        }
    }
}

// ---- The plan walk

// The plan's requirements: the allowed-unit bit of a type (its low bit cleared) and what
// else must stand.
bool requirements_met(const World& w, std::uint8_t player, std::uint8_t type) {
    const world::Player& p = w.players[player];
    const bool founded = p.has_hall;
    const bool third = has(w, player, udta::kTypeCastle);
    const bool second_or_third = has(w, player, udta::kTypeKeep) || third;
    // Walls are handled before the switch because they do not follow the even and odd pairing that
    // type & ~1 relies on.
    if (type == udta::kTypeHumanWall || type == udta::kTypeOrcWall)
        return allowed(w, player, 31) && founded && w.rules.multiplayer;
    switch (type & ~1) {
        case 58:
            return allowed(w, player, 16) && founded;
        case 60:
            return allowed(w, player, 17) && founded;
        case 62:
            return allowed(w, player, 24) && third;
        case 64:
            return allowed(w, player, 25) && founded;
        case 66:
            return allowed(w, player, 19) && second_or_third;
        case 68:
            return allowed(w, player, 23) && second_or_third;
        case 70:
            return allowed(w, player, 15) && third;
        case 72:
            return allowed(w, player, 30) && founded && has(w, player, 76);
        case 74:
            // The one building here that asks for no existing hall, since it is the one that
            // founds a base. new_hall_job tests the same bit 26.
            return allowed(w, player, 26);
        case 76:
            return allowed(w, player, 18) && founded;
        case 78:
            return allowed(w, player, 21) && founded && has(w, player, kShipyard);
        case 80:
            return allowed(w, player, 20) && third;
        case 82:
            return allowed(w, player, 29) && founded;
        case 84:
            return allowed(w, player, 22) && founded && has(w, player, kShipyard);
        // A type outside the list can't be met, and in plan_walk that ends the walk at its entry.
        default:
            return false;
    }
}

// A plan entry matched to the worker's side: walls by their own pair.
std::uint8_t on_side(std::uint8_t entry, std::uint8_t side) {
    if (entry == udta::kTypeHumanWall || entry == udta::kTypeOrcWall)
        return static_cast<std::uint8_t>(udta::kTypeHumanWall + side);
    return static_cast<std::uint8_t>((entry & ~1) + side);
}

// A view into the shared AI tables, not a copy, so it must not outlive them. It is empty without
// tables or when the plan starts past their end; that check also keeps the subtraction below from
// wrapping. A window of 40 with 30 bytes left gives 30 entries.
std::span<const std::uint8_t> plan_of(const World& w, std::uint8_t player) {
    if (!w.ai_tables) return {};
    const world::AiState& ai = w.ai_players[player];
    const auto bytes = w.ai_tables->bytes();
    if (ai.plan_at >= bytes.size()) return {};
    const std::size_t window = std::min<std::size_t>(ai.params[kPlanWindowParam], kPlanWindow);
    return bytes.subspan(ai.plan_at, std::min(window, bytes.size() - ai.plan_at));
}

// Codes start at 128, so 128 sets bit 0 and 154 sets bit 26. The caller has to keep the code in
// that range.
void set_wanted(World& w, std::uint8_t player, std::uint8_t code) {
    w.ai_players[player].wanted.set(code - 128u);
}

// The site of a new first hall: beside a mine with gold that has no hall near it, within 10
// tiles of the mine; the nearest such site.
std::optional<Point> hall_site_by_mine(const World& w, std::size_t worker, std::uint8_t type) {
    const std::vector<world::TileBox> halls = world::collect_worker_candidates(w);
    std::optional<Point> best;
    // Starting at 11 with a strict comparison lets a site at distance 10 through and drops one at
    // 11.
    std::uint32_t best_score = 11;
    for (const std::size_t n : units_of(w, world::kNeutralSlot)) {
        const Unit& mine = w.units[n];
        if (mine.unit_type != udta::kTypeGoldMine || mine.dying || mine.amount < kMineGoldForHall)
            continue;
        // Measured from the mine's top-left tile: a mine at (20, 20) gives a box from 15 to 27 on
        // both axes. Boxes that merely share an edge row already count as overlapping.
        const world::TileBox near = {mine.tile.x - 5, mine.tile.y - 5, mine.tile.x + 7,
                                     mine.tile.y + 7};
        const bool taken = std::any_of(halls.begin(), halls.end(), [&](const world::TileBox& h) {
            return h.x0 <= near.x1 && near.x0 <= h.x1 && h.y0 <= near.y1 && near.y0 <= h.y1;
        });
        if (taken) continue;
        // Mines in another area are not filtered out beforehand. find_site accepts tiles in the
        // worker's own area alone, and the distance limit then drops a site that ended up too far
        // from the mine.
        const auto site = find_site(w, worker, type, {mine.tile, 1, std::nullopt}, false);
        if (!site) continue;
        const std::uint32_t score = mine.distance_to(site->x, site->y);
        if (score < best_score) {
            best = site;
            best_score = score;
        }
    }
    return best;
}

// Walks the plan from its start on each call. Entries that are done, already under way or without
// a site are passed over. An entry whose requirements or price are not met ends the walk, so later
// and cheaper entries can't use up the stocks first.
std::optional<Order> plan_walk(World& w, std::size_t i) {
    const Unit& worker = w.units[i];
    const std::uint8_t player = worker.owner;
    const std::uint8_t side = worker.unit_type & 1;
    const auto plan = plan_of(w, player);
    for (std::size_t j = 0; j < plan.size() && plan[j] != kPlanEnd; ++j) {
        if (w.ai_players[player].done >> j & 1) continue;
        const std::uint8_t entry = plan[j];
        // A code that isn't a building is noted as wanted, and the walk stops there until its done
        // bit is set, holding back the buildings behind it.
        if (entry >= 128) {
            if (entry <= kLastResearchCode) set_wanted(w, player, entry);
            return std::nullopt;
        }
        const std::uint8_t type = on_side(entry, side);
        if (!requirements_met(w, player, type) || !can_afford(w, player, type)) return std::nullopt;
        // One building of a type is under way at a time: while the count is above zero, further
        // entries of that type are passed over too. This comes after the price check, so an entry
        // under way still ends the walk when another of its kind can't be paid for.
        if (type < w.ai_players[player].planned.size() && w.ai_players[player].planned[type] > 0)
            continue;
        std::optional<Point> site;
        if ((type & ~1) == udta::kTypeTownHall) {
            site = hall_site_by_mine(w, i, type);
        } else if (const auto anchor = site_anchor(w, i, type)) {
            site = find_site(w, i, type, *anchor, false);
        }
        if (!site) continue;
        // Farms get no free border, so they can stand close together; other buildings keep a
        // one-tile ring.
        auto order = start_build_job(w, i, type, site->x, site->y, (type & ~1) != kFarm);
        if (!order) return std::nullopt;
        // Replaces the BuildJob that start_build_job has just stored, so it must come after that
        // call. count_job treats both kinds alike except for the type it takes the footprint from.
        w.units[i].rule_state = world::PlannedBuildJob{type, *site};
        return order;
    }
    return std::nullopt;
}

// ---- Farms

std::optional<Order> farm_job(World& w, std::size_t i) {
    const std::uint8_t player = w.units[i].owner;
    const world::Player& p = w.players[player];
    if (!p.has_hall || !allowed(w, player, 16)) return std::nullopt;
    std::uint32_t supply = 0;
    std::uint32_t used = 0;
    for (const Unit& u : w.units) {
        if (u.owner != player) continue;
        if (complete(u) && (u.unit_type & ~1) == kFarm) supply += 4;
        if (complete(u) && udta::is_hall_type(u.unit_type)) supply += 1;
        // Buildings, dying units, types 55 to 57 and critters use no supply in this count.
        if (!u.is_building && !u.dying && (u.unit_type < 55 || u.unit_type > 57) &&
            !(flags_of(w, u) & udta::kFlagCritter)) {
            ++used;
        }
    }
    if (w.rules.enhanced) supply = std::min(supply, kMaxSupply);
    const std::uint8_t farm = static_cast<std::uint8_t>(kFarm + (w.units[i].unit_type & 1));
    const std::uint32_t planned = w.ai_players[player].planned[farm];
    if (supply > kMaxSupply - 1 || supply + 4 * planned > used + 3 || !can_afford(w, player, farm))
        return std::nullopt;
    const auto anchor = site_anchor(w, i, farm);
    const auto site = anchor ? find_site(w, i, farm, *anchor, false) : std::nullopt;
    if (!site) return std::nullopt;
    return start_build_job(w, i, farm, site->x, site->y, false);
}

// ---- No depot: a new hall

std::optional<Order> new_hall_job(World& w, std::size_t i) {
    const std::uint8_t player = w.units[i].owner;
    world::AiState& ai = w.ai_players[player];
    if (!allowed(w, player, 26)) return std::nullopt;
    // The countdown belongs to the player, not the worker, so calls from different workers use it
    // up together.
    if (ai.hall_retry > 0) {
        --ai.hall_retry;
        return std::nullopt;
    }
    const std::uint8_t hall =
        static_cast<std::uint8_t>(udta::kTypeTownHall + (w.units[i].unit_type & 1));
    if (ai.planned[hall] != 0 || !can_afford(w, player, hall)) return std::nullopt;
    const Anchor anchor = hall_anchor(w, i);
    // A site with a free ring around it is preferred; the second search drops that wish so that a
    // cramped map can still get a hall.
    auto site = find_site(w, i, hall, anchor, true);
    if (!site) site = find_site(w, i, hall, anchor, false);
    if (!site) return std::nullopt;
    auto order = start_build_job(w, i, hall, site->x, site->y, true);
    if (order) w.ai_players[player].hall_retry = kHallRetry;
    return order;
}

std::optional<Order> repair_or_harvest(World& w, std::size_t i) {
    if (auto order = repair_job(w, i)) return order;
    return gold_or_lumber_job(w, i);
}

// ---- The two branches

// The tile of the oil patch (not dying) nearest to `from`; the first of equals.
std::optional<Point> nearest_oil_patch(const World& w, Point from) {
    std::optional<Point> patch;
    std::uint32_t patch_d = 0;
    for (const std::size_t n : units_of(w, world::kNeutralSlot)) {
        const Unit& p = w.units[n];
        if (p.unit_type != udta::kTypeOilPatch || p.dying) continue;
        const std::uint32_t d = p.distance_to(from.x, from.y);
        if (!patch || d < patch_d) {
            patch = p.tile;
            patch_d = d;
        }
    }
    return patch;
}

// The sea counterpart of land_worker_branch: return a load, else harvest from the best platform,
// else build a platform on the nearest patch. Without a depot there is nothing to do, since oil
// could not be delivered.
std::optional<Order> tanker_branch(World& w, std::size_t i) {
    if (orders::auto_acquire(w, i)) return std::nullopt;
    const auto depot_id = harvest::nearest_depot(w, w.units[i]);
    const Unit* depot = depot_id ? w.find_unit(*depot_id) : nullptr;
    if (!depot) return std::nullopt;
    const Unit& tanker = w.units[i];
    if (tanker.carrying) return Order::of_optional_unit(OrderKind::ReturnGoods, depot->id);
    std::optional<std::size_t> best;
    std::uint32_t best_score = 0;
    for (const std::size_t n : units_of(w, tanker.owner)) {
        const Unit& oil = w.units[n];
        if (!(flags_of(w, oil) & udta::kFlagOilPlatform) || !oil.is_building || oil.dying ||
            oil.amount == 0) {
            continue;
        }
        // The trip to the depot is repeated while the first approach is made once, so the approach
        // weighs half. A platform 10 tiles from the depot and 8 from the tanker scores 14 and
        // beats one at 12 and 6, which scores 15.
        const std::uint32_t score = oil.distance_to(depot->tile.x, depot->tile.y) +
                                    tanker.distance_to(oil.tile.x, oil.tile.y) / 2;
        if (!best || score < best_score) {
            best = n;
            best_score = score;
        }
    }
    if (best) {
        const Unit& oil = w.units[*best];
        return harvest::harvest_order(w, i, oil.id, oil.tile.x, oil.tile.y);
    }
    const auto patch = nearest_oil_patch(w, tanker.tile);
    const std::uint8_t platform = static_cast<std::uint8_t>(kOilPlatform + (tanker.unit_type & 1));
    if (!patch || !can_afford(w, tanker.owner, platform)) return std::nullopt;
    // Goes straight to the build order and not through start_build_job, so a platform is neither
    // counted as planned nor reserved.
    return build::make_build_order(w, i, platform, patch->x, patch->y);
}

std::optional<Order> land_worker_branch(World& w, std::size_t i) {
    // Must run first: it takes the worker's previous job off the counters. Otherwise the farm,
    // plan and repair limits below would still include this worker's old job.
    count_job(w, i);
    if (orders::auto_acquire(w, i)) return std::nullopt;
    const auto depot_id = harvest::nearest_depot(w, w.units[i]);
    const Unit* depot = depot_id ? w.find_unit(*depot_id) : nullptr;
    if (!depot) {
        if (auto order = new_hall_job(w, i)) return order;
        // A loaded worker with no depot can't deliver, so it waits with its load and isn't sent to
        // repair or harvest.
        if (w.units[i].carrying) return std::nullopt;
        return repair_or_harvest(w, i);
    }
    if (w.units[i].carrying) return Order::of_optional_unit(OrderKind::ReturnGoods, depot->id);
    if (auto order = farm_job(w, i)) return order;
    if (auto order = plan_walk(w, i)) return order;
    return repair_or_harvest(w, i);
}

}  // namespace

// ---- Entry points

std::optional<Order> run(World& world, std::size_t unit_index) {
    const Unit& u = world.units[unit_index];
    if (u.owner >= world::kPlayableSlots || world.players[u.owner].owner_code != world::kComputer ||
        u.is_building) {
        return std::nullopt;
    }
    const std::uint32_t flags = flags_of(world, u);
    if (!(flags & (udta::kFlagWorker | udta::kFlagTanker))) return std::nullopt;
    // Workers that move by sea share the tanker's branch.
    const bool sea_worker = (flags & udta::kFlagWorker) && (flags & udta::kFlagSea);
    if ((flags & udta::kFlagTanker) || sea_worker) return tanker_branch(world, unit_index);
    auto order = land_worker_branch(world, unit_index);
    if (!order) {
        // Yields a wait of 44 to 59, which spreads idle workers out. The draw happens only for a
        // land worker left without an order, and it advances the world's shared generator.
        world.units[unit_index].anim_wait =
            static_cast<std::uint8_t>(kIdleDelay + world.rng.next() % 16);
    }
    return order;
}

bool try_assign(World& world, std::size_t unit_index) {
    const auto order = run(world, unit_index);
    if (!order) return false;
    orders::give_order(world, unit_index, *order);
    return true;
}

// Starts the new order at once where try_assign leaves it in next_order. The exchange empties that
// field, so the same order isn't taken up a second time later.
void assign_idle(World& world, std::size_t unit_index) {
    if (!try_assign(world, unit_index)) return;
    if (auto next = std::exchange(world.units[unit_index].next_order, std::nullopt))
        orders::continue_with(world, unit_index, *next);
}

// Ends a worker's job in the books: lowers the matching counter and, for a building job, frees the
// reserved footprint. The stored job is swapped for NoWorkerJob, so a second call changes nothing.
void count_job(World& world, std::size_t unit_index) {
    Unit& u = world.units[unit_index];
    if (!is_planner(world, u.owner)) return;
    const world::WorkerJob job = std::exchange(u.rule_state, world::NoWorkerJob{});
    // Comes after the exchange, so the job is cleared even for an owner that has no AiState to
    // count in.
    if (u.owner >= world::kPlayableSlots) return;
    world::AiState& ai = world.ai_players[u.owner];
    std::visit(
        [&](const auto& j) {
            using J = std::decay_t<decltype(j)>;
            if constexpr (std::is_same_v<J, world::RepairJob>) {
                counter_down(ai.repairers);
            } else if constexpr (std::is_same_v<J, world::GoldJob>) {
                counter_down(ai.gold_workers);
            } else if constexpr (std::is_same_v<J, world::LumberJob>) {
                counter_down(ai.lumber_workers);
            } else if constexpr (std::is_same_v<J, world::BuildJob> ||
                                 std::is_same_v<J, world::PlannedBuildJob>) {
                if (j.building_type < ai.planned.size()) counter_down(ai.planned[j.building_type]);
                // A build job with no goal tile leaves the reservation as it is.
                if (!u.ai.ai_goal) return;
                std::uint8_t sized = j.building_type;
                if constexpr (std::is_same_v<J, world::PlannedBuildJob>) {
                    const bool wall = sized == udta::kTypeHumanWall || sized == udta::kTypeOrcWall;
                    // A planned job takes its footprint from the even type of the pair, or from
                    // the human wall for both walls.
                    sized = wall ? udta::kTypeHumanWall : static_cast<std::uint8_t>(sized & ~1);
                }
                const Point g = *u.ai.ai_goal;
                const std::int32_t n = footprint_of(world, sized);
                // Frees the footprint alone. For a building of size 3 at (10, 10) reserved with a
                // border, tiles 9 to 13 were marked and 10 to 12 are cleared; the ring stays
                // reserved.
                for (std::int32_t y = g.y; y < g.y + n; ++y) {
                    for (std::int32_t x = g.x; x < g.x + n; ++x)
                        world.terrain.clear_flags(x, y, kReserved);
                }
            }
        },
        job);
}

// At the top or left edge the start is held at 0 while the length stays size + 2: x = 0 with size
// 3 marks columns 0 to 4. site_fits computes the same square, so the tiles tested are the ones
// reserved.
void mark_reserved(World& world, std::int32_t x, std::int32_t y, std::int32_t size, bool border) {
    if (border) {
        reserve_square(world, std::max(x - 1, 0), std::max(y - 1, 0), size + 2);
    } else {
        reserve_square(world, x, y, size);
    }
}

bool is_worker_type(std::uint8_t t) { return t == 2 || t == 3 || t == 16 || t == 17; }

// Reserves ground around a planner's unit. The types listed as apart get their footprint and a
// one-tile ring, so nothing is built against them; the shipyard group gets the nearby coast, and
// other types get nothing.
void note_new_unit(World& world, std::size_t unit_index) {
    const Unit& u = world.units[unit_index];
    if (!is_planner(world, u.owner)) return;
    const std::uint8_t t = u.unit_type;
    const bool apart = (t >= 60 && t <= 63) || (t >= 66 && t <= 71) || (t >= 74 && t <= 77) ||
                       (t >= 80 && t <= 83) || (t >= 88 && t <= 91);
    if (apart) {
        mark_reserved(world, u.tile.x, u.tile.y, u.width, true);
        return;
    }
    const std::uint8_t even = t & ~1;
    if (even != kShipyard && even != 78 && even != 84) return;
    // The coast around a shipyard and its two dependants stays open for ships and tankers.
    const std::int32_t last_x = world.terrain.width - 1;
    const std::int32_t last_y = world.terrain.height - 1;
    // Covers six tiles each way from the top-left tile, clipped to leave out the last row and
    // column just as reserve_square does.
    for (std::int32_t y = std::max(u.tile.y - 6, 0); y <= std::min(u.tile.y + 6, last_y - 1); ++y) {
        for (std::int32_t x = std::max(u.tile.x - 6, 0); x <= std::min(u.tile.x + 6, last_x - 1);
             ++x) {
            if (world.terrain.flags_at(x, y) & terrain::kShore)
                world.terrain.set_flags(x, y, kReserved);
        }
    }
}

// ---- Sites

namespace {

// The type fits with its top-left tile at c.
bool site_fits(const World& w, const Unit& worker, std::uint8_t type, Point c, const Anchor& anchor,
               bool border) {
    const std::int32_t s = footprint_of(w, type);
    const std::uint16_t mask =
        (flags_of(w, type) & udta::kFlagShoreBuilding) ? kShoreBlocks : kLandBlocks;
    const std::int32_t x0 = border ? std::max(c.x - 1, 0) : c.x;
    const std::int32_t y0 = border ? std::max(c.y - 1, 0) : c.y;
    const std::int32_t n = border ? s + 2 : s;
    const std::int32_t size = w.terrain.width;
    // The width limits both axes, so maps are taken to be square. The comparison also bars the
    // last row and column: with n = 4 on a 32-tile map the largest start is 27, covering 27 to 30.
    if (x0 + n >= size || y0 + n >= size) return false;
    for (std::int32_t y = y0; y < y0 + n; ++y) {
        for (std::int32_t x = x0; x < x0 + n; ++x) {
            if (w.terrain.flags_at(x, y) & mask) return false;
        }
    }
    // One tile of the footprint in the anchor's area is enough; the border isn't looked at. That
    // suits a yard, which has to reach a certain body of water.
    if (anchor.area) {
        bool touches = false;
        for (std::int32_t y = c.y; y < c.y + s && !touches; ++y) {
            for (std::int32_t x = c.x; x < c.x + s && !touches; ++x)
                touches = w.terrain.area_at(x, y) == anchor.area;
        }
        if (!touches) return false;
    }
    // The game's own placement rules have the last word, after the cheaper terrain checks have
    // ruled most misfits out.
    return tech::site_status(w, type, c.x, c.y, worker.id, false) == tech::kSiteFits;
}

}  // namespace

// Tries growing square rings around the anchor and returns the first fit as a top-left tile, so a
// nearer ring wins over a farther one. Candidates lie step tiles apart and must be in the area
// where the worker stands.
std::optional<Point> find_site(const World& world, std::size_t worker, std::uint8_t type,
                               const Anchor& anchor, bool border) {
    const Unit& u = world.units[worker];
    if (!world.terrain.on_map(u.tile.x, u.tile.y)) return std::nullopt;
    const std::int32_t size = world.terrain.width;
    const std::int32_t ax = anchor.tile.x;
    const std::int32_t ay = anchor.tile.y;
    const std::int32_t step = anchor.step;
    // The greatest distance from the anchor to a map edge, less one. An anchor at (10, 10) on a
    // 32-tile map gives 22 - 1 = 21.
    const std::int32_t reach = std::max({ax, size - ax, ay, size - ay}) - 1;
    if (3 * step >= reach) return std::nullopt;
    const auto home = world.terrain.area_at(u.tile.x, u.tile.y);
    for (std::int32_t m = 1;; ++m) {
        const std::int32_t d = m * step;
        bool any_in_area = false;
        // Top edge, right edge, bottom edge, left edge; the corners are met twice.
        const std::array<Point, 4> starts = {
            {{ax - d, ay - d}, {ax + d, ay - d}, {ax + d, ay + d}, {ax - d, ay + d}}};
        const std::array<Point, 4> dirs = {{{1, 0}, {0, 1}, {-1, 0}, {0, -1}}};
        for (std::size_t e = 0; e < 4; ++e) {
            // Ring m has 2m steps to an edge, both ends included, which is why a corner belongs to
            // two edges.
            for (std::int32_t k = 0; k <= 2 * m; ++k) {
                const Point c = {starts[e].x + dirs[e].x * k * step,
                                 starts[e].y + dirs[e].y * k * step};
                if (!world.terrain.on_map(c.x, c.y) || world.terrain.area_at(c.x, c.y) != home)
                    continue;
                any_in_area = true;
                if (site_fits(world, u, type, c, anchor, border)) return c;
            }
        }
        // Ends the search after a ring with no tile in the worker's area, or once the rings are
        // large enough. With a reach of 21, step 1 ends after ring 9, step 2 after ring 4 (8 tiles
        // out), and step 6 after the first.
        if (!any_in_area || (2 * m + 3) * step >= reach) return std::nullopt;
    }
}

// Looks at the owner's halls in the worker's area, so a hall the worker can't walk to is not
// offered.
std::optional<std::size_t> nearest_hall(const World& world, std::size_t worker) {
    const Unit& u = world.units[worker];
    std::optional<std::size_t> best;
    std::uint32_t best_d = 0;
    for (const std::size_t n : units_of(world, u.owner)) {
        const Unit& h = world.units[n];
        if (!h.is_building || !(flags_of(world, h) & udta::kFlagHall) ||
            !in_area_of(world, u, h.tile))
            continue;
        const std::uint32_t d = chebyshev(h.tile, u.tile);
        if (!best || d < best_d) {
            best = n;
            best_d = d;
        }
    }
    return best;
}

// The nearest mine with gold left in the worker's area, or the worker's own tile if there is none,
// so an anchor comes back in either case.
Anchor hall_anchor(const World& world, std::size_t worker) {
    const Unit& u = world.units[worker];
    std::optional<Point> best;
    std::uint32_t best_d = 0;
    for (const std::size_t n : units_of(world, world::kNeutralSlot)) {
        const Unit& mine = world.units[n];
        if (mine.unit_type != udta::kTypeGoldMine || mine.dying || mine.amount == 0 ||
            !in_area_of(world, u, mine.tile)) {
            continue;
        }
        const std::uint32_t d = chebyshev(mine.tile, u.tile);
        if (!best || d < best_d) {
            best = mine.tile;
            best_d = d;
        }
    }
    return {best.value_or(u.tile), 1, std::nullopt};
}

namespace {

// The shipyard's anchor: the hall nearest to the worker and the oil patch nearest to that hall,
// whose area the yard must touch.
std::optional<Anchor> shipyard_anchor(const World& w, std::size_t worker) {
    const Unit& u = w.units[worker];
    std::optional<std::size_t> hall;
    std::uint32_t hall_d = 0;
    for (const std::size_t n : units_of(w, u.owner)) {
        const Unit& h = w.units[n];
        if (!udta::is_hall_type(h.unit_type) || h.dying) continue;
        const std::uint32_t d = h.distance_to(u.tile.x, u.tile.y);
        if (!hall || d < hall_d) {
            hall = n;
            hall_d = d;
        }
    }
    if (!hall) return std::nullopt;
    const Unit& h = w.units[*hall];
    const auto patch = nearest_oil_patch(w, h.tile);
    if (!patch) return std::nullopt;
    // The rings run around the hall, but the area is that of the water with the oil. A yard on a
    // lake without that patch is refused by site_fits.
    return Anchor{h.tile, 1, w.terrain.area_at(patch->x, patch->y)};
}

}  // namespace

std::optional<Anchor> site_anchor(const World& world, std::size_t worker, std::uint8_t type) {
    const Unit& u = world.units[worker];
    // Without a hall in reach the worker's tile serves as the centre.
    const auto near_hall = [&](std::int32_t step) {
        const auto h = nearest_hall(world, worker);
        return Anchor{h ? world.units[*h].tile : u.tile, step, std::nullopt};
    };
    // The step sets how densely buildings may stand. Farms try every second tile; the default of 6
    // offers just eight distinct points in its first ring, which leaves room between buildings.
    switch (type & ~1) {
        case kFarm:
            return near_hall(2);
        case kShipyard:
            return shipyard_anchor(world, worker);
        case udta::kTypeTownHall:
            return hall_anchor(world, worker);
        case 78:
        case 84:
            // Repeats the shipyard condition of requirements_met, so a caller that skips that
            // check still gets no anchor.
            if (!has(world, u.owner, kShipyard)) return std::nullopt;
            return near_hall(1);
        default:
            return near_hall(6);
    }
}

// ---- Jobs

std::optional<Order> start_build_job(World& world, std::size_t worker, std::uint8_t type,
                                     std::int32_t x, std::int32_t y, bool border) {
    auto order = build::make_build_order(world, worker, type, x, y);
    if (!order) return std::nullopt;
    Unit& u = world.units[worker];
    if (u.owner < world::kPlayableSlots && type < world.ai_players[u.owner].planned.size())
        ++world.ai_players[u.owner].planned[type];
    mark_reserved(world, x, y, footprint_of(world, type), border);
    u.rule_state = world::BuildJob{type, {x, y}};
    u.ai.ai_goal = Point{x, y};
    return order;
}

namespace {

std::int32_t worker_count(const World& w, std::uint8_t player) {
    std::int32_t n = 0;
    for (const std::size_t k : units_of(w, player)) {
        const Unit& u = w.units[k];
        if (is_worker_type(u.unit_type) && u.hit_points != 0 && !u.dying) ++n;
    }
    return n;
}

// An armed unit of a player that is neither the building's owner nor its ally stands
// near the building.
bool threatened(const World& w, const Unit& b) {
    const auto hostile = [&](const std::optional<std::uint32_t>& cell) {
        const Unit* o = cell ? w.find_unit(*cell) : nullptr;
        // An empty cell, an unarmed unit or one of the same owner is no threat.
        if (!o || !(flags_of(w, *o) & udta::kFlagCanAttack) || o->owner == b.owner) return false;
        // The ally mask is read for owners below 16; armed units of higher owners count as
        // hostile.
        return !(o->owner < 16 && (w.players[b.owner].allies >> o->owner & 1));
    };
    // A 9 by 9 box measured from the top-left tile: for a building at (10, 10) it covers 7 to 15
    // on both axes. Ground and air are both searched.
    for (std::int32_t y = b.tile.y - 3; y <= b.tile.y + 5; ++y) {
        for (std::int32_t x = b.tile.x - 3; x <= b.tile.x + 5; ++x) {
            if (!w.terrain.on_map(x, y)) continue;
            const std::size_t at = w.terrain.index(x, y);
            if (hostile(w.ground_occupants[at]) || hostile(w.air_occupants[at])) return true;
        }
    }
    return false;
}

}  // namespace

// Sends the worker to the damaged building with the highest priority in its area that no enemy
// threatens.
std::optional<Order> repair_job(World& world, std::size_t worker) {
    const Unit& u = world.units[worker];
    const std::uint8_t player = u.owner;
    world::AiState& ai = world.ai_players[player & 7];
    const std::int32_t n = worker_count(world, player);
    // About half the workers may repair. With 5 workers the limit is 2, and since the test is
    // strict a third may still start; a lone worker may repair when nobody else does.
    if (std::int32_t{ai.repairers} > (n - 1) / 2) return std::nullopt;
    const world::Player& p = world.players[player];
    // Both stocks must be low. Such a player saves its resources and repairs halls alone.
    const bool poor = p.gold <= 199 && p.lumber < 100;
    std::optional<std::size_t> best;
    std::uint8_t best_priority = 0;
    for (const std::size_t k : units_of(world, player)) {
        const Unit& b = world.units[k];
        const udta::UnitType& row = world.unit_type(b.unit_type);
        if (!b.is_building || b.construction || b.dying || (row.flags & udta::kFlagOilPlatform) ||
            b.inside || b.anim_state == world::AnimState::Held || !in_area_of(world, u, b.tile)) {
            continue;
        }
        // Integer arithmetic rounds the threshold down: of 60 full hit points 45 is enough to be
        // left alone and 44 is repaired; of 50 the threshold is 37.
        if (b.hit_points >= row.hit_points * 3u / 4u) continue;
        if (poor && !(row.flags & udta::kFlagHall)) continue;
        // The first of equal priorities is kept, and a row with priority 0 is never chosen. The
        // threat scan comes last because it reads up to 81 tiles.
        if (row.priority <= best_priority || threatened(world, b)) continue;
        best = k;
        best_priority = row.priority;
    }
    if (!best) return std::nullopt;
    ++ai.repairers;
    world.units[worker].rule_state = world::RepairJob{};
    return Order::of_unit(OrderKind::Repair, world.units[*best].id);
}

std::optional<Order> lumber_job(World& world, std::size_t worker) {
    Unit& u = world.units[worker];
    // Set before the search and kept even if no tree is found; gold_job puts its own kind in its
    // place when it is tried next.
    u.load_kind = world::LoadKind::Lumber;
    const std::int32_t size = world.terrain.width;
    // The search radius grows with the map: a width of 32 gives (24 - 2) / 2 = 11, and 128 gives
    // 47.
    const std::int32_t radius = ((3 * size / 4) - 2) / 2;
    const auto tree = harvest::search_rings(world, u.tile.x, u.tile.y, radius);
    if (!tree) return std::nullopt;
    auto order = harvest::harvest_order(world, worker, std::nullopt, tree->x, tree->y);
    if (!order) return std::nullopt;
    Unit& w = world.units[worker];
    if (w.owner < world::kPlayableSlots) ++world.ai_players[w.owner].lumber_workers;
    w.rule_state = world::LumberJob{};
    return order;
}

namespace {

// The lumber workers a player keeps for its stocks and its n workers.
std::int32_t wanted_lumber_workers(std::uint32_t g, std::uint32_t l, std::int32_t n) {
    if (l > 1999) return 0;
    if (g < 500 && n < 5) return 0;
    if (g < 1000 && l <= 499) return n / 2;
    // Three quarters of the workers, rounded up: 5 workers give 18 / 4 = 4.
    if (g >= 1000 && l <= 499) return (3 * n + 3) / 4;
    if (g >= 1000 && l >= 500 && l <= 1999) return n / 2;
    return 0;
}

// A harvest order at the best mine for the worker's depot; `found` tells whether there was a
// depot and a mine at all.
std::optional<Order> gold_job(World& w, std::size_t worker, bool& found) {
    found = false;
    Unit& u = w.units[worker];
    u.load_kind = world::LoadKind::Goods;
    const auto depot_id = harvest::nearest_depot(w, u);
    const Unit* depot = depot_id ? w.find_unit(*depot_id) : nullptr;
    if (!depot) return std::nullopt;
    std::optional<std::size_t> best;
    std::uint32_t best_score = 0;
    for (const std::size_t n : units_of(w, world::kNeutralSlot)) {
        const Unit& mine = w.units[n];
        if (mine.unit_type != udta::kTypeGoldMine || mine.dying || mine.amount == 0 ||
            !in_area_of(w, u, mine.tile)) {
            continue;
        }
        // As for oil, the lasting trip between mine and depot counts in full and the worker's
        // first walk by half.
        const std::uint32_t score =
            mine.distance_to(depot->tile.x, depot->tile.y) + chebyshev(mine.tile, u.tile) / 2;
        if (!best || score < best_score) {
            best = n;
            best_score = score;
        }
    }
    if (!best) return std::nullopt;
    // Set before the order is tried, so the caller can tell a refused order from a map with
    // nothing to mine.
    found = true;
    // The tiles and the id are copied because harvest_order may change the world; the depot
    // pointer isn't used after it.
    const Point from = depot->tile;
    const std::uint32_t mine_id = w.units[*best].id;
    const Point to = w.units[*best].tile;
    auto order = harvest::harvest_order(w, worker, mine_id, to.x, to.y);
    if (!order) return order;
    Unit& h = w.units[worker];
    if (h.owner < world::kPlayableSlots) ++w.ai_players[h.owner].gold_workers;
    h.rule_state = world::GoldJob{};
    // The haul route stays free of buildings.
    for (const Point p : path::line_cells(from.x, from.y, to.x, to.y))
        w.terrain.set_flags(p.x, p.y, kReserved);
    return order;
}

}  // namespace

// Fills the lumber quota first, then sends workers to gold. With 8 workers, 300 gold and 100
// lumber the quota is 4, so a fifth worker goes mining. If no tree can be had, the worker tries
// gold despite the open quota.
std::optional<Order> gold_or_lumber_job(World& world, std::size_t worker) {
    const std::uint8_t player = world.units[worker].owner;
    const world::Player& p = world.players[player];
    const std::int32_t n = worker_count(world, player);
    const std::int32_t m = wanted_lumber_workers(p.gold, p.lumber, n);
    if (std::int32_t{world.ai_players[player & 7].lumber_workers} < m) {
        if (auto order = lumber_job(world, worker)) return order;
    }
    bool found_mine = false;
    if (auto order = gold_job(world, worker, found_mine)) return order;
    // A mine exists but the order failed, so the worker gets no job this time. Without a depot or
    // a mine it cuts lumber even when the quota is full.
    if (found_mine) return std::nullopt;
    return lumber_job(world, worker);
}

}  // namespace kh::worker_ai

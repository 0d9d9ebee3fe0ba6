// The attack AI's periodic pass: every tick the computer players' scripts count down and
// run; every 50 ticks the threat grid is summed again, the attack waves the scripts asked
// for are sent, missing research is asked for, the base boxes are measured and the unit
// pass drives every computer unit. Nothing before the unit pass draws from the Rng.
#include "sim/ai/attack_ai.h"

#include <algorithm>

#include "sim/ai/ai_start.h"
#include "sim/world/queries.h"
#include "sim/world/world.h"

namespace kh::attack_ai {

namespace {

using world::AiState;
using world::AttackAiState;
using world::SectorTerrain;
using world::ThreatBlock;
using world::Unit;
using world::World;

constexpr std::uint32_t kPassTicks = 50;
constexpr std::int32_t kBlockSide = 8;
constexpr std::int16_t kWeakest = -99;  // a strength below this counts for nobody
constexpr std::size_t kWeightedTypes = 58;
constexpr std::uint8_t kShipyard = 72;  // and 73
constexpr std::uint8_t kGoldMine = udta::kTypeGoldMine;

std::uint32_t flags_of(const World& w, const Unit& u) { return w.unit_type(u.unit_type).flags; }

// ---- Script step

void step_scripts(World& w) {
    if (!w.ai_tables) return;
    for (std::uint8_t p = 0; p < world::kPlayableSlots; ++p) {
        if (w.players[p].owner_code != world::kComputer) continue;
        AiState& ai = w.ai_players[p];
        if (ai.wait != 0) {
            --ai.wait;
        } else {
            ai_start::run_script(w, p);
        }
    }
}

// ---- Threat grid

struct Strength {
    std::int16_t land = 0;
    std::int16_t sea = 0;
};

// What one ground unit adds to its owner's strength in a block: armed units by weight and
// health, everything else a small weakness that still marks the owner's presence.
Strength strength_of(const World& w, const Unit& u, std::span<const std::uint16_t> weights,
                     std::int32_t normaliser) {
    if (u.owner == world::kNeutralSlot || u.dying || u.remains_stage || u.carrying) return {};
    const udta::UnitType& type = w.unit_type(u.unit_type);
    const std::uint32_t f = type.flags;
    const auto both = [](std::int16_t v) { return Strength{v, v}; };
    if (f & udta::kFlagWorker) return both(-2);
    if (f & udta::kFlagHall) return both(-1);
    if (f & udta::kFlagTransport) return both(-5);
    if (f & udta::kFlagTanker) return both(-2);
    if (!(f & udta::kFlagMobile)) return both(-1);
    const std::uint32_t weight = u.unit_type < weights.size() ? weights[u.unit_type] : 0;
    const auto product = static_cast<std::int32_t>(weight * std::uint32_t{u.hit_points});
    const auto value = static_cast<std::int16_t>(product / normaliser);
    return {(type.can_target & 1) ? value : std::int16_t{0},
            (type.can_target & 2) ? value : std::int16_t{0}};
}

// The slot 0-7 of the greatest valid strength, the lower on ties.
std::optional<std::uint8_t> dominant_of(const std::array<std::int16_t, 16>& values) {
    std::optional<std::uint8_t> best;
    for (std::uint8_t p = 0; p < world::kPlayableSlots; ++p) {
        const std::int16_t v = values[p];
        if (v == 0 || v < kWeakest) continue;
        if (!best || v > values[*best]) best = p;
    }
    return best;
}

void refresh_grid(World& w) {
    const std::vector<std::uint16_t> weights = strength_weights(w);
    const std::uint16_t h = w.unit_types.size() >= 2 ? w.unit_types[1].hit_points : 0;
    const std::int32_t normaliser = h != 0 ? h : 1;
    AttackAiState& s = w.sector_map;
    const std::uint64_t per_row = s.blocks_per_row;
    const std::int64_t width = w.terrain.width;
    const std::int64_t height = w.terrain.height;
    // A building covers several tiles in a row: its last lookup serves again.
    struct Seen {
        std::uint32_t id = 0;
        std::uint8_t owner = 0;
        std::optional<Strength> value;  // none for an id that names no unit
    };
    std::optional<Seen> last;
    for (std::uint64_t n = 0; n < s.grid.size(); ++n) {
        ThreatBlock& block = s.grid[n];
        std::array<std::int16_t, 16> land{};
        std::array<std::int16_t, 16> sea{};
        const auto y0 = static_cast<std::int64_t>(kBlockSide * (n / per_row));
        const auto x0 = static_cast<std::int64_t>(kBlockSide * (n % per_row));
        for (std::int64_t y = y0; y < std::min(y0 + kBlockSide, height); ++y) {
            for (std::int64_t x = x0; x < std::min(x0 + kBlockSide, width); ++x) {
                const auto& cell = w.ground_occupants[static_cast<std::size_t>(y * width + x)];
                if (!cell) continue;
                if (!last || last->id != *cell) {
                    last = Seen{*cell, 0, std::nullopt};
                    if (const Unit* u = w.find_unit(*cell)) {
                        last->owner = u->owner & 15;
                        last->value = strength_of(w, *u, weights, normaliser);
                    }
                }
                if (!last->value) continue;
                const std::uint8_t o = last->owner;
                land[o] = static_cast<std::int16_t>(land[o] + last->value->land);
                sea[o] = static_cast<std::int16_t>(sea[o] + last->value->sea);
            }
        }
        block.land = land;
        block.sea = sea;
        switch (block.terrain) {
            case SectorTerrain::Land:
                block.dominant = dominant_of(land);
                break;
            case SectorTerrain::Sea:
                block.dominant = dominant_of(sea);
                break;
            default:
                block.dominant.reset();
                break;
        }
    }
}

// ---- Waves

enum class WaveKind : std::uint8_t { Land = 0, Sea = 1, Air = 2 };

struct WaveRequest {
    WaveKind kind;
    std::size_t flag;   // params byte: the request
    std::size_t size;   // params byte: units per group
    std::size_t count;  // params byte: groups per request
};

constexpr std::array<WaveRequest, 3> kRequests{{
    {WaveKind::Land, 9, 13, 14},
    {WaveKind::Sea, 10, 15, 16},
    {WaveKind::Air, 11, 17, 18},
}};

// The person with the most units that are neither buildings, dying nor remains; the lower
// slot on ties, nobody without such units.
std::optional<std::uint8_t> strongest_person(const World& w) {
    std::optional<std::uint8_t> best;
    std::size_t best_count = 0;
    for (std::uint8_t p = 0; p < world::kPlayableSlots; ++p) {
        if (w.players[p].owner_code != world::kPerson) continue;
        const std::vector<std::size_t> list = owner_units(w, p);
        const auto count =
            static_cast<std::size_t>(std::count_if(list.begin(), list.end(), [&](std::size_t i) {
                const Unit& u = w.units[i];
                return !u.is_building && !u.dying && !u.remains_stage;
            }));
        if (count > best_count) {
            best = p;
            best_count = count;
        }
    }
    return best;
}

// The index in `list` at the greatest distance above `floor` from `from`, the first on ties.
template <class Admit>
std::optional<std::size_t> farthest_of(const World& w, std::span<const std::size_t> list,
                                       Point from, std::int64_t floor, Admit&& admit) {
    std::optional<std::size_t> best;
    std::int64_t best_d = floor;
    for (const std::size_t i : list) {
        if (!admit(w.units[i])) continue;
        const std::int64_t d = w.units[i].distance_to(from.x, from.y);
        if (d > best_d) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

template <class Admit>
std::optional<std::size_t> last_of(const World& w, std::span<const std::size_t> list,
                                   Admit&& admit) {
    const auto it =
        std::find_if(list.rbegin(), list.rend(), [&](std::size_t i) { return admit(w.units[i]); });
    return it != list.rend() ? std::optional(*it) : std::nullopt;
}

// A sea wave goes for the enemy's oil, then its shipyard, then its ship farthest from its
// base; an air wave for a mine near its base, then a hall, then whatever lies farthest.
std::optional<Point> sea_or_air_target(const World& w, std::uint8_t enemy, WaveKind kind) {
    const std::vector<std::size_t> list = owner_units(w, enemy);
    if (list.empty()) return std::nullopt;
    const std::optional<std::size_t> hall = nearest_hall(w, enemy, list.front());
    const Point r = w.units[hall.value_or(list.front())].tile;
    const auto has = [&](std::uint32_t bits) {
        return [&w, bits](const Unit& u) { return (flags_of(w, u) & bits) != 0; };
    };
    std::optional<std::size_t> pick;
    if (kind == WaveKind::Sea) {
        const auto oil = std::find_if(list.begin(), list.end(), [&](std::size_t i) {
            return has(udta::kFlagOilPlatform)(w.units[i]);
        });
        if (oil != list.end()) return w.units[*oil].tile;
        pick = last_of(w, list, [](const Unit& u) { return (u.unit_type & ~1u) == kShipyard; });
        if (!pick) pick = farthest_of(w, list, r, 0, has(udta::kFlagSea));
    } else {
        std::optional<std::uint32_t> best_d;
        for (const std::size_t i : list) {
            if (w.units[i].unit_type != kGoldMine) continue;
            const std::uint32_t d = w.units[i].distance_to(r.x, r.y);
            if (!best_d || d < *best_d) {
                pick = i;
                best_d = d;
            }
        }
        if (!pick) pick = last_of(w, list, has(udta::kFlagHall));
        if (!pick) pick = farthest_of(w, list, r, -1, [](const Unit&) { return true; });
    }
    if (!pick) return std::nullopt;
    return w.units[*pick].tile;
}

bool joins_wave(const World& w, const Unit& u, WaveKind kind) {
    const std::uint32_t f = flags_of(w, u);
    if (!(f & udta::kFlagCanAttack) || !(f & udta::kFlagMobile)) return false;
    if (f & (udta::kFlagWorker | udta::kFlagTanker | udta::kFlagNoFight | udta::kFlagFlees))
        return false;
    const bool sea = (f & udta::kFlagSea) != 0;
    const bool air = (f & udta::kFlagAir) != 0;
    const bool fits = kind == WaveKind::Land ? !sea && !air : kind == WaveKind::Sea ? sea : air;
    return fits && !u.active && u.ai.ai_mode != world::UnitAiMode::Wave;
}

// Up to `size` of the slot's units that may join, each given the target; true when any.
bool send_group(World& w, std::uint8_t p, WaveKind kind, std::uint8_t size, Point target) {
    std::size_t taken = 0;
    for (const std::size_t i : owner_units(w, p)) {
        if (taken == size) break;
        if (!joins_wave(w, w.units[i], kind)) continue;
        acquire_target(w, i, world::UnitAiMode::Wave, target);
        ++taken;
    }
    return taken != 0;
}

// One raised request: `count` groups toward one target, each counted when it took a unit.
void serve_request(World& w, std::uint8_t p, const WaveRequest& r) {
    AiState& ai = w.ai_players[p];
    const std::uint8_t size = ai.params[r.size];
    const std::uint8_t count = ai.params[r.count];
    if (count == 0 || size == 0 || w.units.empty()) return;
    const std::optional<std::uint8_t> enemy = strongest_person(w);
    if (!enemy) return;
    const std::optional<Point> target = r.kind == WaveKind::Land
                                            ? pick_wave_target(w, *enemy)
                                            : sea_or_air_target(w, *enemy, r.kind);
    if (!target) return;
    for (std::uint8_t k = 0; k < count; ++k) {
        if (send_group(w, p, r.kind, size, *target))
            ++w.sector_map.launched[p][static_cast<std::size_t>(r.kind)];
    }
}

void launch_waves(World& w) {
    for (std::uint8_t p = 0; p < world::kPlayableSlots; ++p) {
        if (w.players[p].owner_code != world::kComputer || owner_units(w, p).empty()) continue;
        for (const WaveRequest& r : kRequests) {
            if (w.ai_players[p].params[r.flag] == 0) continue;
            serve_request(w, p, r);
            w.ai_players[p].params[r.flag] = 0;
        }
    }
}

// ---- Base boxes

// The box that holds no tile: (width, width, -1, -1) as signed bytes.
std::array<std::int8_t, 4> empty_box(std::uint16_t width) {
    const auto w8 = static_cast<std::int8_t>(width);
    return {w8, w8, -1, -1};
}

bool bounds_base(const World& w, const Unit& u) {
    const std::uint32_t f = flags_of(w, u);
    return (f & udta::kFlagBuilding) &&
           !(f & (udta::kFlagOilPlatform | udta::kFlagShoreBuilding)) && !u.dying &&
           !u.remains_stage && !u.carrying;
}

// The box around a slot's buildings, kept in signed bytes as the rules that read it compare
// them: a minimum that drops is not also tested as a maximum, and on a 128-wide map the
// width reads as -128.
std::array<std::int8_t, 4> base_box(const World& w, std::span<const std::size_t> list) {
    const std::uint16_t width = w.terrain.width;
    const auto w8 = static_cast<std::int8_t>(width);
    std::int8_t min_x = w8, min_y = w8, max_x = -1, max_y = -1;
    const auto widen = [](std::int32_t c, std::int8_t& lo, std::int8_t& hi) {
        if (c < lo) {
            lo = static_cast<std::int8_t>(c);
        } else if (c > hi) {
            hi = static_cast<std::int8_t>(c);
        }
    };
    for (const std::size_t i : list) {
        const Unit& u = w.units[i];
        if (!bounds_base(w, u)) continue;
        widen(u.tile.x, min_x, max_x);
        widen(u.tile.y, min_y, max_y);
    }
    const auto grow = [&](std::int8_t hi) {
        const auto v = static_cast<std::int8_t>(hi + 8);
        return v >= w8 ? static_cast<std::int8_t>(width - 1) : v;
    };
    const auto shrink = [](std::int8_t lo) {
        const auto v = static_cast<std::int8_t>(lo - 5);
        return v <= 0 ? std::int8_t{0} : v;
    };
    return {shrink(min_x), shrink(min_y), grow(max_x), grow(max_y)};
}

void measure_bases(World& w) {
    for (std::uint8_t p = 0; p < world::kPlayableSlots; ++p) {
        if (w.players[p].owner_code != world::kComputer) continue;
        const std::vector<std::size_t> list = owner_units(w, p);
        const bool has_hall = !list.empty() && nearest_hall(w, p, list.front()).has_value();
        w.sector_map.boxes[p] = has_hall ? base_box(w, list) : empty_box(w.terrain.width);
    }
}

}  // namespace

void threat_grid(const terrain::Terrain& terrain, std::uint64_t per_row, std::uint64_t first,
                 std::uint64_t last, std::vector<ThreatBlock>& grid) {
    if (per_row == 0) return;
    for (std::uint64_t n = first; n < last; ++n) {
        const auto y0 = static_cast<std::int64_t>(kBlockSide * (n / per_row));
        const auto x0 = static_cast<std::int64_t>(kBlockSide * (n % per_row));
        std::uint32_t land = 0;
        std::uint32_t sea = 0;
        for (std::int64_t y = y0; y < std::min<std::int64_t>(y0 + kBlockSide, terrain.height);
             ++y) {
            for (std::int64_t x = x0; x < std::min<std::int64_t>(x0 + kBlockSide, terrain.width);
                 ++x) {
                const std::uint16_t f = terrain.flags[terrain.index(static_cast<std::int32_t>(x),
                                                                    static_cast<std::int32_t>(y))];
                land += (f & terrain::kLand) != 0;
                sea += (f & terrain::kWater) != 0;
            }
        }
        ThreatBlock b;
        b.terrain = land > sea   ? SectorTerrain::Land
                    : land < sea ? SectorTerrain::Sea
                                 : SectorTerrain::Neither;
        grid.push_back(b);
    }
}

std::vector<std::uint16_t> strength_weights(const World& world) {
    std::vector<std::uint32_t> cycles(kWeightedTypes, 0);
    if (world.scripts) {
        // Reading the scripts costs far more than the rest of the grid's refresh.
        world::ScriptDerived& known = world.weighed_cycles;
        if (known.of != world.scripts)
            known = {world.scripts, script::collect_entries(*world.scripts, 0, kWeightedTypes)};
        cycles = known.values;
    }
    const std::vector<std::uint8_t> rates = world::collect_ratios(cycles, cycles);
    return world::collect_type_strengths(world, 0, kWeightedTypes, rates);
}

Point jitter_point(std::int32_t x, std::int32_t y, std::int32_t size, std::uint32_t r1,
                   std::uint32_t r2) {
    KH_VERIFY(size >= 1);
    const std::int64_t spread = std::max(1, size / 2);
    const std::int64_t back = size / 4;
    const auto place = [&](std::int32_t c, std::uint32_t r) {
        return static_cast<std::int32_t>(
            std::clamp<std::int64_t>(c - back + r % spread, 0, size - 1));
    };
    return {place(x, r1), place(y, r2)};
}

std::vector<std::uint32_t> slot_units(std::span<const std::optional<std::uint32_t>> slots) {
    std::vector<std::uint32_t> out;
    for (const auto& s : slots) {
        if (s) out.push_back(*s);
    }
    return out;
}

void run(World& world) {
    step_scripts(world);
    AttackAiState& s = world.sector_map;
    if (s.countdown >= 2) {
        --s.countdown;
        return;
    }
    s.countdown = kPassTicks;
    refresh_grid(world);
    launch_waves(world);
    ai_start::request_research(world);
    measure_bases(world);
    run_unit_pass(world);
}

}  // namespace kh::attack_ai

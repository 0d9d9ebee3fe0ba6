/*
 * Answers questions about the world by plain scans over the unit list, a list of ids or indexes,
 * or a small table, without changing the world. Callers pass ids, indexes or key runs and get back
 * a filtered list in the same order, which they can feed into a further query, as the indexes from
 * collect_unit_refs can go to collect_wave_units or count_standing_buildings. Ids and keys that
 * name no unit are tolerated, while an index or range outside the unit list fails a check. Only
 * next_unit_at and collect_step_points write to an argument, the caller's cursor and point list.
 */
#include "sim/world/queries.h"

#include <algorithm>

#include "base/result.h"

namespace kh::world {

namespace {

constexpr std::uint8_t kVictoryOwner = 4;  // the slot whose workers a mission counts

// The unit steps of the direction codes 0 (north) to 7 (north-west), clockwise.
constexpr Point kDirectionSteps[8] = {{0, -1}, {1, -1}, {1, 0},  {1, 1},
                                      {0, 1},  {-1, 1}, {-1, 0}, {-1, -1}};

bool has_flag(const World& world, const Unit& u, std::uint32_t flag) {
    return (world.unit_type(u.unit_type).flags & flag) != 0;
}

void verify_range(const World& world, std::size_t first, std::size_t last) {
    // last may equal the size, since it is exclusive; an empty range at the very end passes.
    KH_VERIFY(first <= last && last <= world.units.size());
}

// Adds with the wrap of 32-bit arithmetic, so that far-off points cannot overflow.
std::int32_t wrapping_add(std::int32_t a, std::int64_t b) {
    // Unsigned addition keeps the low 32 bits, where signed overflow would be undefined:
    // 2147483647 + 1 becomes -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace

bool is_standing(const Unit& u) { return !u.dying && !u.remains_stage && !u.inside; }

std::vector<std::uint32_t> collect_owned_in_columns(const World& world,
                                                    std::span<const std::uint32_t> ids,
                                                    std::uint8_t player, std::int32_t x0,
                                                    std::int32_t x1) {
    std::vector<std::uint32_t> out;
    for (const std::uint32_t id : ids) {
        const Unit* u = world.find_unit(id);
        // Only the column of the unit's top-left tile is compared, so a wide building that starts
        // left of x0 is left out even if it reaches into the range.
        if (u && u->owner == player && u->tile.x >= x0 && u->tile.x <= x1) out.push_back(id);
    }
    return out;
}

std::vector<std::int32_t> collect_id_rows(const World& world, std::span<const std::uint32_t> ids) {
    std::vector<std::int32_t> out;
    out.reserve(ids.size());
    for (const std::uint32_t id : ids) {
        const Unit* u = world.find_unit(id);
        // An unknown id still gets an entry, so that result i belongs to ids[i].
        out.push_back(u ? u->tile.y : kNoRow);
    }
    return out;
}

std::vector<std::uint32_t> next_chunk(std::optional<std::pair<std::size_t, std::size_t>> range,
                                      std::span<const std::uint32_t> list) {
    // Returns before the check below, which an empty list could not pass with any range.
    if (!range) return {};
    const auto [first, last] = *range;
    // last is inclusive and so must be below the size; the range 2 to 4 gives three entries, hence
    // the + 1 on the end iterator.
    KH_VERIFY(first <= last && last < list.size());
    return {list.begin() + static_cast<std::ptrdiff_t>(first),
            list.begin() + static_cast<std::ptrdiff_t>(last) + 1};
}

std::vector<std::size_t> collect_selected(const World& world, std::span<const std::uint32_t> ids,
                                          std::uint8_t player) {
    std::vector<std::size_t> out;
    for (const std::uint32_t id : ids) {
        const std::optional<std::size_t> i = world.unit_index(id);
        if (!i) continue;
        const Unit& u = world.units[*i];
        if (u.owner == player && is_standing(u) && has_flag(world, u, udta::kFlagWorker)) {
            out.push_back(*i);
        }
    }
    return out;
}

std::vector<std::size_t> collect_build_sites(const World& world, const Order& order) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < world.units.size(); ++i) {
        if (world.units[i].order == order) out.push_back(i);
    }
    return out;
}

std::vector<std::uint32_t> collect_type105_ids(const World& world) {
    std::vector<std::uint32_t> out;
    for (const Unit& u : world.units) {
        // The type alone is not enough: a unit of this type without a corpse stage is skipped.
        if (u.unit_type == udta::kTypeCorpse && u.corpse_stage && !u.quiet_removal)
            out.push_back(u.id);
    }
    return out;
}

std::vector<Point> collect_attack_candidates(const World& world,
                                             std::span<const std::size_t> indexes) {
    std::vector<Point> out;
    for (const std::size_t i : indexes) {
        KH_VERIFY(i < world.units.size());
        const Unit& u = world.units[i];
        const std::uint32_t flags = world.unit_type(u.unit_type).flags;
        // The two excluded flags are tested as one mask, so either of them rules the unit out.
        // Being a building is read from the type's flags here, not from the unit's is_building.
        if ((flags & udta::kFlagBuilding) &&
            !(flags & (udta::kFlagOilPlatform | udta::kFlagShoreBuilding)) && is_standing(u)) {
            out.push_back(u.tile);
        }
    }
    return out;
}

std::vector<TileBox> collect_worker_candidates(const World& world) {
    std::vector<TileBox> out;
    for (const Unit& u : world.units) {
        if (u.is_building && !u.dying && has_flag(world, u, udta::kFlagHall)) {
            // The far corner is inclusive, hence the - 1: a hall 4 tiles wide at x 10 ends at 13.
            out.push_back({u.tile.x, u.tile.y, u.tile.x + u.width - 1, u.tile.y + u.height - 1});
        }
    }
    return out;
}

std::vector<std::size_t> collect_unit_refs(
    const World& world,
    std::pair<std::span<const std::uint16_t>, std::span<const std::uint16_t>> runs) {
    std::vector<std::size_t> out;
    out.reserve(runs.first.size() + runs.second.size());
    for (const auto run : {runs.first, runs.second}) {
        for (const std::uint16_t key : run) {
            // Skipped keys make the result shorter than the runs, so positions in the two do not
            // correspond.
            if (const auto i = world.units.first_of(key)) out.push_back(*i);
        }
    }
    return out;
}

std::vector<std::size_t> collect_wave_units(const World& world,
                                            std::span<const std::size_t> indexes,
                                            std::uint32_t group, std::size_t limit) {
    std::vector<std::size_t> out;
    for (const std::size_t i : indexes) {
        // Tested before the unit is looked at, so a limit of 0 gives an empty list and nothing
        // past the last unit taken is examined.
        if (out.size() >= limit) break;
        KH_VERIFY(i < world.units.size());
        const Unit& u = world.units[i];
        // Membership of the group is read from waiting_for_transport, which is compared with the
        // group number.
        if (is_standing(u) && u.ai.waiting_for_transport == group) out.push_back(i);
    }
    return out;
}

std::vector<std::size_t> collect_start_units(const World& world, std::size_t first,
                                             std::size_t last, std::uint8_t player) {
    verify_range(world, first, last);
    std::vector<std::size_t> out;
    for (std::size_t i = first; i < last; ++i) {
        const Unit& u = world.units[i];
        if (u.owner == player && u.is_building && !u.dying && !u.rescuable) out.push_back(i);
    }
    return out;
}

std::vector<std::size_t> collect_victory_units(const World& world, std::size_t first,
                                               std::size_t last) {
    verify_range(world, first, last);
    std::vector<std::size_t> out;
    for (std::size_t i = first; i < last; ++i) {
        const Unit& u = world.units[i];
        if (u.owner == kVictoryOwner && u.unit_type == udta::kTypeHumanWorker) out.push_back(i);
    }
    return out;
}

// Sorts each building into one of three cases: under construction, finished and the one now dying,
// or any other finished one. Starting from 0, with a living hall, a living finished oil platform
// and a dying finished platform in the list, the result is 1, or 2 with keep_dying. An index
// listed twice counts twice.
std::uint32_t count_standing_buildings(const World& world, std::span<const std::size_t> indexes,
                                       std::size_t dying_index, bool keep_dying,
                                       std::uint32_t count) {
    for (const std::size_t i : indexes) {
        KH_VERIFY(i < world.units.size());
        const Unit& u = world.units[i];
        if (!u.is_building || u.remains_stage) continue;
        // An oil platform is not a building the computer player stands on.
        const bool type_counts = !has_flag(world, u, udta::kFlagOilPlatform);
        bool counts;
        if (u.construction) {
            // The type plays no part here, so an unfinished oil platform counts, and so does the
            // unit at dying_index even when already marked as dying.
            counts = !u.dying || i == dying_index;
        } else if (i == dying_index) {
            // The unit's own dying mark is not consulted, so the result is the same whether it has
            // been set yet or not.
            counts = keep_dying || type_counts;
        } else {
            counts = !u.dying && type_counts;
        }
        if (counts) ++count;
    }
    return count;
}

std::optional<std::size_t> next_unit_at(const World& world, std::size_t& cursor, std::int32_t x,
                                        std::int32_t y) {
    while (cursor < world.units.size()) {
        // The cursor moves on before the tests, so after a hit the next call starts behind it and
        // cannot return the same unit again. Once nothing is left it stands at the end of the
        // list, and further calls give none until the caller resets it.
        const std::size_t i = cursor++;
        const Unit& u = world.units[i];
        if (!u.dying && !u.inside && has_flag(world, u, udta::kFlagOilPatch) &&
            u.tile == Point{x, y}) {
            return i;
        }
    }
    return std::nullopt;
}

bool owns_living_unit(const World& world, std::optional<std::size_t> index, std::uint8_t player) {
    if (!index) return false;
    KH_VERIFY(*index < world.units.size());
    const Unit& u = world.units[*index];
    return u.owner == player && !u.dying;
}

void collect_step_points(Point start, std::int32_t step, std::span<const std::uint8_t> codes,
                         std::vector<Point>& out) {
    out.clear();
    Point p = start;
    for (const std::uint8_t c : codes) {
        // Must come before the table lookup, which has only eight entries.
        KH_VERIFY(c < 8);
        // Each point builds on the one before: from (5, 5) with step 2, codes 2 and 4 give (7, 5)
        // and (7, 7). The product is formed in 64 bits because step times -1 does not fit 32 bits
        // for the lowest step.
        p.x = wrapping_add(p.x, std::int64_t{step} * kDirectionSteps[c].x);
        p.y = wrapping_add(p.y, std::int64_t{step} * kDirectionSteps[c].y);
        out.push_back(p);
    }
}

std::vector<std::uint8_t> copy_path_prefix(std::span<const std::uint8_t> codes, std::size_t n) {
    const std::size_t k = std::min(n, codes.size());
    return {codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(k)};
}

std::vector<Point> copy_points(std::span<const Point> points) {
    return {points.begin(), points.end()};
}

std::vector<Point> collect_for_restore(std::uint16_t width, std::uint16_t height) {
    std::vector<Point> out;
    // Widened before multiplying, as two 16-bit sizes multiply as int and 65535 × 65535 would
    // overflow it. Tile (x, y) ends up at y × width + x: in a map 128 wide, (3, 2) is entry 259.
    out.reserve(std::size_t{width} * height);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) out.push_back({x, y});
    }
    return out;
}

std::vector<std::uint8_t> collect_ratios(std::span<const std::uint32_t> values,
                                         std::span<const std::uint32_t> reference) {
    KH_VERIFY(!reference.empty());
    const std::uint32_t scaled = reference[0] * 10u;  // wraps in 32 bits
    std::vector<std::uint8_t> out;
    out.reserve(values.size());
    for (const std::uint32_t v : values) {
        // Rounds down and keeps the low 8 bits: with reference 60, value 40 gives 600 / 40 = 15,
        // while value 2 gives 300, stored as 44.
        out.push_back(v == 0 ? 0 : static_cast<std::uint8_t>(scaled / v));
    }
    return out;
}

std::vector<std::uint16_t> collect_type_strengths(const World& world, std::uint64_t first,
                                                  std::uint64_t last,
                                                  std::span<const std::uint8_t> q) {
    std::vector<std::uint16_t> out;
    for (std::uint64_t t = first; t < last; ++t) {
        // Checked inside the loop, so an empty type range is accepted with any q. Two entries are
        // needed at least, because q[1] divides every result.
        KH_VERIFY(q.size() >= 2 && t < q.size());
        // A zero count for the type gives strength 0, and a zero q[1] would otherwise be divided
        // by below; the entry is still pushed to keep result i in step with type first + i.
        if (q[t] == 0 || q[1] == 0) {
            out.push_back(0);
            continue;
        }
        const UnitType& type = udta::lookup(world.unit_types, t);
        const std::uint32_t a = type.piercing_damage;
        // The zero case is split off because 0 - 1u would wrap to a huge number.
        const std::uint32_t e = type.basic_damage == 0 ? 0 : (type.basic_damage - 1u) / 2;
        // Cut to 16 bits before the division, so the order of the two steps matters. Piercing 3,
        // basic 9, q[t] 10 and q[1] 4 give (3 + 4) × 10 = 70 and then 17, but a product of 70000
        // would go on as 4464.
        const auto weighed = static_cast<std::uint16_t>((a + e) * q[t]);
        out.push_back(static_cast<std::uint16_t>(weighed / q[1]));
    }
    return out;
}

}  // namespace kh::world

// The questions the unit rules, the computer players, the client and the saved-game code
// ask the world again and again: which of these ids are still units of this player, which
// buildings a player has, where a chain of orders leads. They change nothing. Their filters
// are game rules and their result order is part of the deterministic simulation: results
// come in the order of their input, never sorted or deduplicated.
//
// Index ranges [first, last) are positions in `units`; an index result stays valid until
// the unit list changes. Indexes and ranges handed in must lie inside `units`.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/point.h"
#include "sim/world/order.h"
#include "sim/world/world.h"

namespace kh::world {

// The row given for an id that names no unit.
inline constexpr std::int32_t kNoRow = -2147483648;

// The distance in tiles along the longer axis (Chebyshev distance).
inline std::int32_t chebyshev(Point a, Point b) {
    return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

// Whether `owner` counts `other` as an ally; owners outside the player table have none.
inline bool allied(const World& world, std::uint8_t owner, std::uint8_t other) {
    return owner < kPlayerSlots && other < kPlayerSlots &&
           ((world.players[owner].allies >> other) & 1) != 0;
}

// An inclusive range of tiles: (x0, y0) top-left, (x1, y1) bottom-right.
struct TileBox {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    friend bool operator==(const TileBox&, const TileBox&) = default;
};

// Neither dying, nor in the remains stage, nor inside a transport or building.
bool is_standing(const Unit& u);

// ---- Over ids and the unit list

// The ids whose unit exists, belongs to `player` and stands in columns x0 to x1 (inclusive),
// whatever its row.
std::vector<std::uint32_t> collect_owned_in_columns(const World& world,
                                                    std::span<const std::uint32_t> ids,
                                                    std::uint8_t player, std::int32_t x0,
                                                    std::int32_t x1);
// Each id's tile row, kNoRow for an id without a unit.
std::vector<std::int32_t> collect_id_rows(const World& world, std::span<const std::uint32_t> ids);
// The entries first to last (inclusive) of the list; none when no range is given.
std::vector<std::uint32_t> next_chunk(std::optional<std::pair<std::size_t, std::size_t>> range,
                                      std::span<const std::uint32_t> list);
// The unit indexes of the ids that are standing units of `player` with the worker flag.
std::vector<std::size_t> collect_selected(const World& world, std::span<const std::uint32_t> ids,
                                          std::uint8_t player);
// The unit indexes, in list order, whose current order is word for word `order`; with
// Construct {site} the builders waiting inside the site.
std::vector<std::size_t> collect_build_sites(const World& world, const Order& order);
// The ids of the corpses (corpse stage set) that are not removed quietly.
std::vector<std::uint32_t> collect_type105_ids(const World& world);
// The tiles of the listed units the attack AI may aim at: standing buildings that are neither
// oil platforms nor shore buildings.
std::vector<Point> collect_attack_candidates(const World& world,
                                             std::span<const std::size_t> indexes);
// The footprints of the living halls.
std::vector<TileBox> collect_worker_candidates(const World& world);
// The unit indexes of a key ring's keys (its two runs, front first); keys no unit holds are
// skipped, and of several units of one key the first in `units` counts.
std::vector<std::size_t> collect_unit_refs(
    const World& world,
    std::pair<std::span<const std::uint16_t>, std::span<const std::uint16_t>> runs);
// At most `limit` of the listed units that are standing and belong to computer group `group`.
std::vector<std::size_t> collect_wave_units(const World& world,
                                            std::span<const std::size_t> indexes,
                                            std::uint32_t group, std::size_t limit);
// The living buildings of `player` in [first, last) that the mission set-up does not hold.
std::vector<std::size_t> collect_start_units(const World& world, std::size_t first,
                                             std::size_t last, std::uint8_t player);
// The human workers owned by slot 4 in [first, last).
std::vector<std::size_t> collect_victory_units(const World& world, std::size_t first,
                                               std::size_t last);
// `count` plus the listed units that count as standing buildings of a computer player
// while the unit at `dying_index` dies; `keep_dying` counts that unit whatever its type.
std::uint32_t count_standing_buildings(const World& world, std::span<const std::size_t> indexes,
                                       std::size_t dying_index, bool keep_dying,
                                       std::uint32_t count = 0);

// The index of the next unit from `cursor` on, in list order, whose top-left tile is
// (x, y), that is neither dying nor inside and whose type has the oil patch flag; the
// cursor moves past it.
std::optional<std::size_t> next_unit_at(const World& world, std::size_t& cursor, std::int32_t x,
                                        std::int32_t y);
// An index is given and its unit belongs to `player` and is not dying.
bool owns_living_unit(const World& world, std::optional<std::size_t> index, std::uint8_t player);

// ---- Over points, orders and tables

// The target tile of each order that has one: the front run, then the queue, then the back
// run. `target_point` gives an order's target tile, or none.
template <class TargetPoint>
std::vector<Point> collect_order_points(std::span<const Order> front,
                                        const std::vector<Order>* queued,
                                        std::span<const Order> back, TargetPoint&& target_point) {
    std::vector<Point> out;
    auto add = [&](std::span<const Order> run) {
        for (const Order& o : run) {
            if (const std::optional<Point> p = target_point(o)) out.push_back(*p);
        }
    };
    add(front);
    if (queued) add(*queued);
    add(back);
    return out;
}

// The points a walk visits from `start`, `step` tiles per direction code (0-7), the start
// left out (also called collect_path_units), into `out`: cleared first, its room kept, so
// that a mover planning again reuses its list.
void collect_step_points(Point start, std::int32_t step, std::span<const std::uint8_t> codes,
                         std::vector<Point>& out);
// The first min(n, size) direction codes.
std::vector<std::uint8_t> copy_path_prefix(std::span<const std::uint8_t> codes, std::size_t n);
std::vector<Point> copy_points(std::span<const Point> points);
// Every tile of a width × height map, row by row.
std::vector<Point> collect_for_restore(std::uint16_t width, std::uint16_t height);
// For each value v: 0 when v is 0, else reference[0] × 10 ÷ v (u32, wrapping) in 8 bits.
std::vector<std::uint8_t> collect_ratios(std::span<const std::uint32_t> values,
                                         std::span<const std::uint32_t> reference);
// `measure` (a type → i32) of each type in [first, last): the attack AI's animation measure.
template <class Measure>
std::vector<std::int32_t> collect_type_durations(std::uint8_t first, std::uint8_t last,
                                                 Measure&& measure) {
    std::vector<std::int32_t> out;
    for (std::uint32_t t = first; t < last; ++t)
        out.push_back(measure(static_cast<std::uint8_t>(t)));
    return out;
}
// The attack AI's strength of each type in [first, last), weighed by the counts q.
std::vector<std::uint16_t> collect_type_strengths(const World& world, std::uint64_t first,
                                                  std::uint64_t last,
                                                  std::span<const std::uint8_t> q);

}  // namespace kh::world

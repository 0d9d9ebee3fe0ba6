// The path finder: a small bounded search on the tile grid that every moving unit runs in
// lockstep, so it uses integers only, visits directions in fixed orders and breaks every
// tie the same way. A path is at most 20 direction codes from the mover's tile: the
// straight line toward the goal, and where that is blocked the better of two traces around
// the obstacle (one keeping it on each hand), tidied by a table of rewrites of neighbouring
// codes. Movers plan again whenever their path runs out or is refused, so a path only has
// to lead somewhere useful for the next few tiles. Nothing is cached between searches.
//
// Also the default area codes of a map's tiles, which the path rules read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/point.h"
#include "formats/tileset.h"
#include "sim/world/queries.h"

namespace kh::world {
struct World;
struct Unit;
}  // namespace kh::world

namespace kh::path {

// ---- Direction codes: 0 north, clockwise to 7 north-west; y grows downward.
inline constexpr std::array<Point, 8> kCodeSteps = {
    Point{0, -1}, Point{1, -1}, Point{1, 0},  Point{1, 1},
    Point{0, 1},  Point{-1, 1}, Point{-1, 0}, Point{-1, -1},
};
inline constexpr std::size_t kMaxCodes = 20;  // the longest path a search returns
inline constexpr int kMaxSweeps = 50;         // the longest trace around an obstacle

// The tile `step` tiles from `p` in direction `code`.
constexpr Point advance(Point p, std::uint8_t code, std::int32_t step) {
    return {p.x + step * kCodeSteps[code & 7].x, p.y + step * kCodeSteps[code & 7].y};
}

// One search.
struct PathQuery {
    std::int32_t width = 0;  // map size in tiles
    std::int32_t height = 0;
    Point start;               // the mover's tile
    Point goal;                // where the straight line aims (even for step 2)
    Point reference;           // the caller's goal before rounding: progress is judged against it
    std::int32_t step = 1;     // tiles per code: 1, or 2 for movers on the even grid
    world::TileBox goal_rect;  // inclusive; reaching it ends a trace

    bool on_map(Point p) const { return p.x >= 0 && p.y >= 0 && p.x < width && p.y < height; }
};

// What the search reads besides the query: the world, the mover and the passability mask
// it chose.
struct PathContext {
    const world::World& world;
    const world::Unit& mover;
    std::uint16_t mask = 0;
};

using Codes = std::vector<std::uint8_t>;

// A trace's codes and what they cost: the distance left to the reference plus their count.
struct Trace {
    Codes codes;
    std::int64_t cost = 0;
    friend bool operator==(const Trace&, const Trace&) = default;
};

// The straight line from (x0, y0) toward (x1, y1), one code at a time: max(|dx|, |dy|) / step
// codes. With step 2 the error term still moves by the whole distances per code, so the line
// covers about the same ground in half the codes and need not end on (x1, y1). Distances are
// 64-bit: a goal anywhere in the coordinates gives its line without wrapping.
class Line {
  public:
    Line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t step);

    std::int64_t count() const { return count_; }
    // The next code; past the count the line goes on in the same pattern.
    std::uint8_t next();
    // `n` tiles from `at`, each `step` tiles on from the one before: by code `first`, then by
    // the line's next codes; each is passed to `visit` in turn.
    template <class Visit>
    void walk(Point at, std::uint8_t first, std::int64_t n, std::int32_t step, Visit&& visit) {
        const Point straight = advance({}, straight_, step);
        const Point diagonal = advance({}, diagonal_, step);
        Point by = advance({}, first, step);
        for (std::int64_t k = 0; k < n; ++k) {
            at = {at.x + by.x, at.y + by.y};
            visit(at);
            error_ -= minor_;
            if (error_ <= 0) {
                error_ += major_;
                by = diagonal;
            } else {
                by = straight;
            }
        }
    }
    // The sum of the steps of the first k codes (0 ≤ k ≤ count), without walking them: the
    // error term stays in 1..major, so the number of diagonal codes among the first k is
    // the one that keeps it there.
    std::pair<std::int64_t, std::int64_t> offset_after(std::int64_t k) const;

  private:
    std::int64_t major_ = 0;
    std::int64_t minor_ = 0;
    std::int64_t count_ = 0;
    std::int64_t start_error_ = 0;
    std::int64_t error_ = 0;
    std::uint8_t straight_ = 0;
    std::uint8_t diagonal_ = 0;
};

// The codes of Line as a list.
Codes line_codes(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                 std::int32_t step);
// The tiles of the straight line, start excluded, up to the first tile on the far end's row
// or column; none when the two share a row or a column.
std::vector<Point> line_cells(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);
// The start, then the tile after each code.
std::vector<Point> path_points(const PathQuery& query, std::span<const std::uint8_t> codes);

// At most 20 codes from the start; empty when not even the first step can be taken.
Codes find_path(const PathQuery& query, const PathContext& context);
// find_path's codes kept in place, for a caller that only reads them: no allocation.
struct FoundCodes {
    std::array<std::uint8_t, kMaxCodes> codes{};
    std::size_t size = 0;
    std::span<const std::uint8_t> span() const { return {codes.data(), size}; }
};
FoundCodes find_codes(const PathQuery& query, const PathContext& context);
// The trace around an obstacle met after `prefix` (of any length), whose next line code
// `blocked` was refused, keeping it on hand −1 or +1, until it reaches the goal rectangle
// or one of `line_tiles`, the rest of the line.
std::optional<Trace> trace(const PathQuery& query, const PathContext& context,
                           std::span<const std::uint8_t> prefix, std::uint8_t blocked,
                           std::span<const Point> line_tiles, int hand);

// Whether ending a trace at `tile` is progress, and the distance it is judged by.
struct Progress {
    bool ok = false;
    std::int64_t distance = 0;
    friend bool operator==(const Progress&, const Progress&) = default;
};
Progress progress_toward(const PathQuery& query, Point tile);

// The rewrite of a pair (E, F) of neighbouring codes.
enum class Rewrite : std::uint8_t {
    Keep = 0,
    Swap = 1,    // F first, when the tile it reaches is free
    One = 2,     // the pair becomes one code
    Two = 3,     // the pair becomes the code twice, when the tile it reaches is free
    Reject = 4,  // opposite directions: the whole path is refused
};
struct PairRewrite {
    Rewrite action = Rewrite::Keep;
    std::uint8_t code = 0;
    friend bool operator==(const PairRewrite&, const PairRewrite&) = default;
};
// Indexed [E][F].
extern const std::array<std::array<PairRewrite, 8>, 8> kSmoothing;

// The codes after the rewrites, repeated until a pass changes nothing; none when a pair of
// opposite directions is met.
std::optional<Codes> smooth(const PathQuery& query, const PathContext& context, Codes codes);
// A tile a rewrite may lead through: on the map, passable, held by no unit but the mover,
// and not already on the path.
bool swap_point_free(const PathQuery& query, const PathContext& context, std::int32_t x,
                     std::int32_t y, std::span<const std::uint8_t> codes);

// The area code of each tile number, in map order, for a map that brings no area grid of
// its own: open ground, water, walls, forest, rock or blocked, from the tile's group. A
// group past the tileset's table is blocked.
std::vector<std::uint16_t> tile_costs(std::span<const std::uint16_t> tiles,
                                      std::span<const tileset::TileGroup> groups);

}  // namespace kh::path

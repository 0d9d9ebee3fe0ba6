#include "sim/world/vision_grid.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>

#include "base/lanes.h"
#include "base/result.h"

namespace kh::vision {
namespace {

// Shapes reach at most this far from their centre.
constexpr int kShapeReach = 10;

// How far a tile edge lies from the centre, counted so that both edges of the centre
// tile give 1: t1 for the top or left edge, t2 for the bottom or right one.
constexpr int t1(int d) { return std::max(d, 1 - d); }
constexpr int t2(int d) { return std::max(d + 1, -d); }

constexpr bool corner_inside(int r, int tx, int ty) {
    if (r <= 1) return tx <= 1 && ty <= 1;
    if (r <= 4) return tx <= r && ty <= r && tx + ty < 2 * r;
    return tx <= r && ty <= r && tx + ty <= 2 * r - 2;
}

}  // namespace

std::vector<SightEntry> sight_shape(std::uint8_t r) {
    std::vector<SightEntry> shape;
    for (int dy = -kShapeReach; dy <= kShapeReach; ++dy) {
        for (int dx = -kShapeReach; dx <= kShapeReach; ++dx) {
            const int corners = (corner_inside(r, t1(dx), t1(dy)) ? 1 : 0) |
                                (corner_inside(r, t2(dx), t1(dy)) ? 2 : 0) |
                                (corner_inside(r, t1(dx), t2(dy)) ? 4 : 0) |
                                (corner_inside(r, t2(dx), t2(dy)) ? 8 : 0);
            if (corners != 0)
                shape.push_back({static_cast<std::int8_t>(dx), static_cast<std::int8_t>(dy),
                                 static_cast<std::uint8_t>(corners)});
        }
    }
    return shape;
}

const std::array<std::vector<SightEntry>, kMaxRadius + 1>& collect_sight_shapes() {
    // A function-local static: built once, by whichever thread asks first.
    static const auto shapes = [] {
        std::array<std::vector<SightEntry>, kMaxRadius + 1> all;
        for (std::uint8_t r = 0; r <= kMaxRadius; ++r) all[r] = sight_shape(r);
        return all;
    }();
    return shapes;
}

VisionGrid VisionGrid::create(std::uint64_t width, std::uint64_t height) {
    VisionGrid v;
    v.width = width;
    v.height = height;
    const std::size_t n = static_cast<std::size_t>(width * height);
    v.explored.assign(n, kDark);
    v.visible.assign(n, kDark);
    v.previous_visible.assign(n, kDark);
    v.unseen_by.assign(n, 0xff);
    return v;
}

bool VisionGrid::is_unexplored(std::int32_t x, std::int32_t y) const {
    return !on_grid(x, y) || explored[index(x, y)] == kDark;
}

bool VisionGrid::all_explored(std::int32_t x, std::int32_t y, std::int32_t w,
                              std::int32_t h) const {
    // The walk ends at the first tile off the map, so it never runs past the grid.
    for (std::int64_t ty = y; ty < std::int64_t{y} + h; ++ty)
        for (std::int64_t tx = x; tx < std::int64_t{x} + w; ++tx)
            if (!on_grid(tx, ty) || explored[index(tx, ty)] == kDark) return false;
    return true;
}

namespace {

// A sight shape as runs of one row each, for reveals that clip a whole run at once.
// A run is revealed 32 tiles at a time: it is never longer.
constexpr std::size_t kRunLanes = 32;
static_assert(2 * kShapeReach + 1 <= kRunLanes);

struct ShapeRun {
    std::int32_t dy = 0;
    std::int32_t dx_first = 0;
    std::int32_t count = 0;
    std::vector<std::uint8_t> corners;  // by dx from dx_first
    // The corners again and 0xff for each tile of the run, both zero past it, so that a run
    // clipped at the map's left edge can still be read 32 tiles from where it starts on the
    // map.
    std::array<std::uint8_t, 2 * kRunLanes> padded{};
    std::array<std::uint8_t, 2 * kRunLanes> in_run{};
};
using ShapeRuns = std::vector<ShapeRun>;

// The entries of a row are one unbroken run of dx: the lit area widens towards the
// centre row.
ShapeRuns runs_of(const std::vector<SightEntry>& shape) {
    ShapeRuns runs;
    for (const SightEntry& e : shape) {
        if (runs.empty() || runs.back().dy != e.dy) runs.push_back({e.dy, e.dx, 0, {}});
        ShapeRun& run = runs.back();
        KH_VERIFY(e.dx == run.dx_first + run.count);
        run.corners.push_back(e.corners);
        ++run.count;
    }
    for (ShapeRun& run : runs) {
        std::ranges::copy(run.corners, run.padded.begin());
        std::fill_n(run.in_run.begin(), run.count, std::uint8_t{0xff});
    }
    return runs;
}

using Bytes = lanes::Lanes<std::uint8_t>;
constexpr std::size_t kByteLanes = lanes::kCount<std::uint8_t>;

void store(std::uint8_t* p, Bytes v) { std::memcpy(p, &v, sizeof v); }

// The sum of the lanes, each a count of at most 255.
std::uint32_t sum_lanes(Bytes counts) {
    constexpr std::uint64_t kLowBytes = 0x00ff00ff00ff00ff;
    std::uint64_t words[2];
    std::memcpy(words, &counts, sizeof words);
    // Sixteen bytes summed pairwise into four 16-bit lanes, then into the top one.
    const std::uint64_t pairs = (words[0] & kLowBytes) + ((words[0] >> 8) & kLowBytes) +
                                (words[1] & kLowBytes) + ((words[1] >> 8) & kLowBytes);
    return static_cast<std::uint32_t>((pairs * 0x0001000100010001) >> 48);
}

// The tiles of a run revealed 16 bytes at a time over its first `span` bytes (16 or 32), the
// bytes past it left as they are: the unseen bits of the seers (`seen` in every lane) cleared
// where `in_run` is set, and with the viewer among them its corners lit from the run's
// `corners` (zero past the run). Counts each tile whose corners changed in its lane of
// `changed` (a shape's rows add at most 2 x 21 to a lane), so that a reveal sums its lanes
// once. Inlined into both callers: one or two sets of lanes cost less than the call.
[[gnu::always_inline]] inline void reveal_lanes(std::size_t span, std::uint8_t* unseen, Bytes seen,
                                                const std::uint8_t* in_run, bool lights_viewer,
                                                std::uint8_t* explored, std::uint8_t* visible,
                                                const std::uint8_t* corners, Bytes& changed) {
    for (std::size_t k = 0; k < span; k += kByteLanes) {
        store(unseen + k, lanes::load(unseen + k) & ~(lanes::load(in_run + k) & seen));
        if (!lights_viewer) continue;
        const Bytes dark = ~lanes::load(corners + k);
        const Bytes ex = lanes::load(explored + k), vis = lanes::load(visible + k);
        const Bytes e = ex & dark, v = vis & dark;
        // A comparison's lanes that hold are all ones: minus one each.
        changed -= std::bit_cast<Bytes>((e != ex) | (v != vis));
        store(explored + k, e);
        store(visible + k, v);
    }
}

const std::array<ShapeRuns, kMaxRadius + 1>& shape_runs() {
    static const auto runs = [] {
        std::array<ShapeRuns, kMaxRadius + 1> all;
        for (std::uint8_t r = 0; r <= kMaxRadius; ++r) all[r] = runs_of(collect_sight_shapes()[r]);
        return all;
    }();
    return runs;
}

// The lanes a run is revealed in: one set of them for the runs of the shapes up to radius 7.
std::size_t span_of(const ShapeRun& run) {
    return run.count <= std::int32_t{kByteLanes} ? kByteLanes : kRunLanes;
}

// Every tile within a shape's reach of (x, y) lies on the map, and the grids hold the lanes
// read from each run's start: no reveal there cuts a run or tests a tile. Most units stand
// so.
bool reach_inside(const VisionGrid& grid, std::int32_t x, std::int32_t y) {
    if (!grid.on_grid(std::int64_t{x} - kShapeReach, std::int64_t{y} - kShapeReach) ||
        !grid.on_grid(std::int64_t{x} + kShapeReach, std::int64_t{y} + kShapeReach))
        return false;
    const std::size_t last =
        grid.index(std::int64_t{x} + kShapeReach, std::int64_t{y} + kShapeReach);
    return last + kRunLanes <= grid.unseen_by.size() && last + kRunLanes <= grid.explored.size() &&
           last + kRunLanes <= grid.visible.size();
}

// The runs of a shape around (x, y), where reach_inside holds, revealed in lanes as
// reveal_lanes reveals them. Returns the tiles whose corners changed.
std::uint32_t reveal_runs_inside(VisionGrid& grid, const ShapeRuns& runs, std::int32_t x,
                                 std::int32_t y, Bytes seen, bool lights_viewer) {
    // Read once: the byte stores below could alias the grid's fields.
    std::uint8_t* const unseen = grid.unseen_by.data();
    std::uint8_t* const explored = grid.explored.data();
    std::uint8_t* const visible = grid.visible.data();
    const auto width = static_cast<std::ptrdiff_t>(grid.width);
    const auto centre = static_cast<std::ptrdiff_t>(grid.index(x, y));
    Bytes changed{};
    for (const ShapeRun& run : runs) {
        const std::ptrdiff_t at = centre + run.dy * width + run.dx_first;
        reveal_lanes(span_of(run), unseen + at, seen, run.in_run.data(), lights_viewer,
                     explored + at, visible + at, run.padded.data(), changed);
    }
    return sum_lanes(changed);
}

// Steps of one tile, by (dx + 1) * 3 + (dy + 1) of the step.
constexpr std::size_t kSteps = 9;

// The entries of a shape around a centre that the same shape around the centre one step
// before it (the step `sx`, `sy`) leaves to reveal: first the `fresh` tiles outside it, then
// those inside it that it lit fewer corners of. Every other tile of the shape is clear of the
// seers and lit already.
struct StepShape {
    std::vector<SightEntry> entries;
    std::size_t fresh = 0;
};

StepShape step_shape(const std::vector<SightEntry>& shape, int sx, int sy) {
    constexpr int kSide = 2 * kShapeReach + 1;
    std::array<std::uint8_t, kSide * kSide> before{};
    const auto at = [](int dx, int dy) { return (dy + kShapeReach) * kSide + dx + kShapeReach; };
    for (const SightEntry& e : shape) before[at(e.dx, e.dy)] = e.corners;
    const auto lit_before = [&](const SightEntry& e) -> std::uint8_t {
        const int bx = e.dx + sx, by = e.dy + sy;  // the tile seen from the earlier centre
        const bool inside = std::abs(bx) <= kShapeReach && std::abs(by) <= kShapeReach;
        return inside ? before[at(bx, by)] : 0;
    };
    StepShape out;
    for (const SightEntry& e : shape)
        if (lit_before(e) == 0) out.entries.push_back(e);
    out.fresh = out.entries.size();
    for (const SightEntry& e : shape) {
        const std::uint8_t lit = lit_before(e);
        if (lit != 0 && (e.corners & ~lit) != 0) out.entries.push_back(e);
    }
    return out;
}

using StepShapes = std::array<StepShape, kSteps>;

const std::array<StepShapes, kMaxRadius + 1>& step_shapes() {
    static const auto all = [] {
        std::array<StepShapes, kMaxRadius + 1> shapes;
        for (std::uint8_t r = 0; r <= kMaxRadius; ++r) {
            for (int sx = -1; sx <= 1; ++sx)
                for (int sy = -1; sy <= 1; ++sy)
                    shapes[r][static_cast<std::size_t>((sx + 1) * 3 + sy + 1)] =
                        step_shape(collect_sight_shapes()[r], sx, sy);
        }
        return shapes;
    }();
    return all;
}

// Reveals a step's entries around (x, y) one tile at a time, as reveal() would: the fresh
// tiles' unseen bits, and with the viewer among the seers every entry's corners.
void reveal_step(VisionGrid& grid, const StepShape& step, std::int32_t x, std::int32_t y,
                 std::uint8_t seers, bool lights_viewer) {
    // Read once: the byte stores below could alias the grid's fields.
    std::uint8_t* const unseen = grid.unseen_by.data();
    std::uint8_t* const explored = grid.explored.data();
    std::uint8_t* const visible = grid.visible.data();
    const auto unseen_mask = static_cast<std::uint8_t>(~seers);
    std::uint32_t changed = 0;
    const auto light = [&](std::size_t i, std::uint8_t corners) {
        const std::uint8_t ex = explored[i], vis = visible[i];
        changed += ((ex | vis) & corners) != 0 ? 1 : 0;
        explored[i] = static_cast<std::uint8_t>(ex & ~corners);
        visible[i] = static_cast<std::uint8_t>(vis & ~corners);
    };
    const std::span<const SightEntry> entries(step.entries);
    const std::span<const SightEntry> fresh = entries.first(step.fresh);
    if (reach_inside(grid, x, y)) {
        const auto width = static_cast<std::ptrdiff_t>(grid.width);
        const auto centre = static_cast<std::ptrdiff_t>(grid.index(x, y));
        const auto at = [&](const SightEntry& e) {
            return static_cast<std::size_t>(centre + e.dy * width + e.dx);
        };
        if (!lights_viewer) {
            for (const SightEntry& e : fresh) unseen[at(e)] &= unseen_mask;
        } else {
            for (const SightEntry& e : fresh) {
                const std::size_t i = at(e);
                unseen[i] &= unseen_mask;
                light(i, e.corners);
            }
            for (const SightEntry& e : entries.subspan(step.fresh)) light(at(e), e.corners);
        }
    } else {
        const auto at = [&](const SightEntry& e) -> std::optional<std::size_t> {
            const std::int64_t tx = std::int64_t{x} + e.dx;
            const std::int64_t ty = std::int64_t{y} + e.dy;
            if (!grid.on_grid(tx, ty)) return std::nullopt;
            const std::size_t i = grid.index(tx, ty);
            if (i >= grid.unseen_by.size() || i >= grid.explored.size() || i >= grid.visible.size())
                return std::nullopt;
            return i;
        };
        for (const SightEntry& e : fresh)
            if (const auto i = at(e)) unseen[*i] &= unseen_mask;
        if (lights_viewer)
            for (const SightEntry& e : entries)
                if (const auto i = at(e)) light(*i, e.corners);
    }
    grid.generation += changed;
}

}  // namespace

void VisionGrid::reveal_by(RevealKind kind, std::uint16_t key, std::int32_t x, std::int32_t y,
                           std::uint8_t r, std::uint8_t seers) {
    const std::uint8_t radius = std::min(r, kMaxRadius);
    const bool lights_viewer = viewer < 8 && ((seers >> viewer) & 1) != 0;
    std::vector<UnitReveal>& memo = reveals.by_key[static_cast<std::size_t>(kind)];
    if (key >= memo.size()) memo.resize(std::size_t{key} + 1);
    UnitReveal& last = memo[key];
    const std::int64_t sx = std::int64_t{x} - last.x;
    const std::int64_t sy = std::int64_t{y} - last.y;
    const bool one_step = last.known && last.r == radius && last.seers == seers &&
                          last.lit == lights_viewer && std::abs(sx) <= 1 && std::abs(sy) <= 1;
    last = {x, y, radius, seers, lights_viewer, true};
    if (!one_step) return reveal(x, y, radius, seers);
    if (sx == 0 && sy == 0) return;  // the same shape in the same place: nothing to reveal
    const auto step = static_cast<std::size_t>((sx + 1) * 3 + sy + 1);
    reveal_step(*this, step_shapes()[radius][step], x, y, seers, lights_viewer);
}

void VisionGrid::reveal(std::int32_t x, std::int32_t y, std::uint8_t r, std::uint8_t seers) {
    const auto unseen_mask = static_cast<std::uint8_t>(~seers);
    const bool lights_viewer = viewer < 8 && ((seers >> viewer) & 1) != 0;
    const auto w = static_cast<std::int64_t>(std::min<std::uint64_t>(width, INT64_MAX));
    std::uint32_t changed = 0;  // a local: byte stores could alias a member
    const Bytes seen = lanes::splat(seers);
    const ShapeRuns& runs = shape_runs()[std::min(r, kMaxRadius)];
    if (reach_inside(*this, x, y)) {
        generation += reveal_runs_inside(*this, runs, x, y, seen, lights_viewer);
        return;
    }
    const std::size_t lane_limit = std::min({unseen_by.size(), explored.size(), visible.size()});
    Bytes changed_lanes{};
    for (const ShapeRun& run : runs) {
        const std::int64_t ty = std::int64_t{y} + run.dy;
        if (!on_grid(0, ty)) continue;
        const std::int64_t x0 = std::int64_t{x} + run.dx_first;
        const std::int64_t lo = std::max<std::int64_t>(x0, 0);
        const std::int64_t hi = std::min<std::int64_t>(x0 + run.count, w);
        if (lo >= hi) continue;
        const std::size_t row = index(0, ty);
        const std::uint8_t* corners = run.corners.data() + (lo - x0);
        const auto n = static_cast<std::size_t>(hi - lo);
        std::uint8_t* unseen = unseen_by.data() + row + lo;
        // Unless the map's right edge clips the run, its tiles are read in lanes.
        const std::size_t span = span_of(run);
        if (hi == x0 + run.count && row + static_cast<std::size_t>(lo) + span <= lane_limit) {
            const auto skip = static_cast<std::size_t>(lo - x0);
            reveal_lanes(span, unseen, seen, run.in_run.data() + skip, lights_viewer,
                         explored.data() + row + lo, visible.data() + row + lo,
                         run.padded.data() + skip, changed_lanes);
            continue;
        }
        for (std::size_t k = 0; k < n; ++k) unseen[k] &= unseen_mask;
        if (!lights_viewer) continue;
        std::uint8_t* ex = explored.data() + row + lo;
        std::uint8_t* vis = visible.data() + row + lo;
        for (std::size_t k = 0; k < n; ++k) {
            const auto dark = static_cast<std::uint8_t>(~corners[k]);
            const auto e = static_cast<std::uint8_t>(ex[k] & dark);
            const auto v = static_cast<std::uint8_t>(vis[k] & dark);
            changed += (e != ex[k] || v != vis[k]) ? 1 : 0;
            ex[k] = e;
            vis[k] = v;
        }
    }
    generation += changed + sum_lanes(changed_lanes);
}

void VisionGrid::count_down_refresh(bool enhanced, bool fog_of_war) {
    const std::uint32_t c = refresh_countdown;
    refresh_countdown = c > 0 ? c - 1 : 0;
    refresh_now = c < 2;
    if (!refresh_now) return;
    refresh_countdown = enhanced ? kEnhancedRefresh : kClassicRefresh;
    previous_visible = visible;
    if (fog_of_war) {
        std::ranges::fill(visible, kDark);
        std::ranges::fill(unseen_by, 0xff);
        // What the units revealed is dark again. The memos keep their length, so that the
        // reveals after it need not grow them again key by key.
        for (auto& memo : reveals.by_key) std::ranges::fill(memo, UnitReveal{});
    }
    ++generation;
}

void VisionGrid::show_explored() {
    visible = explored;
    ++generation;
}

}  // namespace kh::vision

#include "sim/path.h"

#include <algorithm>
#include <cstdlib>

#include "base/result.h"
#include "sim/movement.h"
#include "sim/world/world.h"

namespace kh::path {

namespace {

// A list of at most N entries kept in place: the search runs for every planning mover on
// every tick and allocates only for its results.
template <class T, std::size_t N>
class FixedList {
  public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](std::size_t i) { return items_[i]; }
    const T& operator[](std::size_t i) const { return items_[i]; }
    const T& back() const { return items_[size_ - 1]; }
    const T* begin() const { return items_.data(); }
    const T* end() const { return items_.data() + size_; }
    void push_back(const T& v) {
        KH_VERIFY(size_ < N);
        items_[size_++] = v;
    }
    void resize_down(std::size_t n) { size_ = std::min(size_, n); }
    void erase_at(std::size_t i) {
        std::copy(items_.begin() + i + 1, items_.begin() + size_, items_.begin() + i);
        --size_;
    }
    std::span<const T> span() const { return {items_.data(), size_}; }

  private:
    std::array<T, N> items_{};
    std::size_t size_ = 0;
};

// A trace's codes: the line's prefix (under 20 codes) and one per sweep.
constexpr std::size_t kTraceCodes = kMaxCodes + kMaxSweeps;
using TraceCodes = FixedList<std::uint8_t, kTraceCodes>;
using TraceStack = FixedList<Point, kTraceCodes + 1>;
// Line tiles further than this many steps from where the line was refused lie beyond every
// tile a trace of 50 sweeps can test.
constexpr std::size_t kLineTiles = kMaxSweeps + 1;
using LineTiles = FixedList<Point, kLineTiles>;

std::int64_t chebyshev(std::int64_t dx, std::int64_t dy) { return std::max(std::abs(dx), std::abs(dy)); }

// The goal rectangle as traces test it: widened to even bounds for movers on the even grid.
struct GoalBox {
    std::int64_t x0, y0, x1, y1;

    explicit GoalBox(const PathQuery& q) {
        const world::TileBox& r = q.goal_rect;
        if (q.step == 2) {
            x0 = r.x0 & ~std::int64_t{1};
            y0 = r.y0 & ~std::int64_t{1};
            x1 = (std::int64_t{r.x1} + 1) & ~std::int64_t{1};
            y1 = (std::int64_t{r.y1} + 1) & ~std::int64_t{1};
        } else {
            x0 = r.x0, y0 = r.y0, x1 = r.x1, y1 = r.y1;
        }
    }
    bool contains(Point p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
};

// A step onto `p` is refused: off the map, impassable under the mask, or held by a unit
// that does not give way.
bool refused(const PathQuery& q, const PathContext& c, Point p) {
    if (!q.on_map(p) || movement::is_blocked(c.world, c.mask, p.x, p.y)) return true;
    const std::optional<std::uint32_t> holder = movement::holder_at(c.world, c.mover, p.x, p.y);
    return holder && !movement::occupant_gives_way(c.world, c.mover, *holder);
}

bool on_path(const PathQuery& q, std::span<const std::uint8_t> codes, Point p) {
    Point at = q.start;
    if (at == p) return true;
    for (const std::uint8_t code : codes) {
        at = advance(at, code, q.step);
        if (at == p) return true;
    }
    return false;
}

bool swap_point_free_at(const PathQuery& q, const PathContext& c, Point p,
                        std::span<const std::uint8_t> codes) {
    if (!q.on_map(p) || movement::is_blocked(c.world, c.mask, p.x, p.y)) return false;
    const std::optional<std::uint32_t> holder = movement::holder_at(c.world, c.mover, p.x, p.y);
    if (holder && *holder != c.mover.id) return false;
    return !on_path(q, codes, p);
}

// One smoothing of `codes`, in place; false when it rejects the path.
template <class List>
bool smooth_list(const PathQuery& q, const PathContext& c, List& codes) {
    for (bool changed = true; changed;) {
        changed = false;
        Point before = q.start;  // the tile before code i
        for (std::size_t i = 0; i + 1 < codes.size(); ++i) {
            const std::uint8_t e = codes[i];
            const std::uint8_t f = codes[i + 1];
            const PairRewrite rw = kSmoothing[e][f];
            switch (rw.action) {
                case Rewrite::Keep:
                    break;
                case Rewrite::Reject:
                    return false;
                case Rewrite::Swap:
                    if (swap_point_free_at(q, c, advance(before, f, q.step), codes.span())) {
                        codes[i] = f;
                        codes[i + 1] = e;
                        changed = true;
                    }
                    break;
                case Rewrite::One:
                    codes[i] = rw.code;
                    codes.erase_at(i + 1);
                    changed = true;
                    break;
                case Rewrite::Two:
                    if (swap_point_free_at(q, c, advance(before, rw.code, q.step),
                                           codes.span())) {
                        codes[i] = rw.code;
                        codes[i + 1] = rw.code;
                        changed = true;
                    }
                    break;
            }
            before = advance(before, codes[i], q.step);
        }
    }
    return true;
}

bool is_line_tile(const LineTiles& tiles, Point p) {
    return std::find(tiles.begin(), tiles.end(), p) != tiles.end();
}

std::optional<Trace> trace_list(const PathQuery& q, const PathContext& c,
                                std::span<const std::uint8_t> prefix, std::uint8_t blocked,
                                const LineTiles& line, int hand) {
    KH_VERIFY(hand == -1 || hand == 1);
    const GoalBox box(q);
    TraceCodes codes;
    TraceStack stack;
    stack.push_back(q.start);
    for (const std::uint8_t code : prefix) {
        codes.push_back(code);
        stack.push_back(advance(stack.back(), code, q.step));
    }
    const Point origin = stack.back();
    int base = blocked + hand;

    std::optional<Point> end;
    for (int sweep = 0; sweep < kMaxSweeps && !end; ++sweep) {
        const Point cur = stack.back();
        std::optional<std::uint8_t> chosen;
        Point cand;
        for (int j = 0; j < 8; ++j) {
            const auto d = static_cast<std::uint8_t>((base + j * hand) & 7);
            cand = advance(cur, d, q.step);
            if (!q.on_map(cand)) return std::nullopt;
            if (refused(q, c, cand)) continue;
            chosen = d;
            break;
        }
        if (!chosen || cand == origin) return std::nullopt;
        const std::uint8_t d = *chosen;

        // A trace that came back to a tile it had left drops the loop.
        for (std::size_t k = 0; k + 1 < stack.size(); ++k) {
            if (stack[k] == cur) {
                stack.resize_down(k + 1);
                codes.resize_down(k);
                break;
            }
        }

        if (box.contains(cand) || is_line_tile(line, cand)) {
            codes.push_back(d);
            end = cand;
        } else if (const Point ahead = advance(cur, static_cast<std::uint8_t>((d + hand) & 7), q.step);
                   box.contains(ahead) || is_line_tile(line, ahead)) {
            end = cur;
        } else {
            codes.push_back(d);
            stack.push_back(cand);
            base = d - 2 * hand;
        }
    }
    if (!end || *end == q.start) return std::nullopt;
    const Progress progress = progress_toward(q, *end);
    if (!progress.ok || !smooth_list(q, c, codes)) return std::nullopt;
    return Trace{Codes(codes.begin(), codes.end()),
                 progress.distance + static_cast<std::int64_t>(codes.size())};
}

}  // namespace

// Rewrites of neighbouring codes (E, F) by r = (F − E) & 7: 0 keep, 4 reject, 1 or 7 swap
// when E is straight, 2 or 6 the diagonal between them (E straight) or the straight code
// between them twice (E diagonal), 3 or 5 the code of the summed step.
const std::array<std::array<PairRewrite, 8>, 8> kSmoothing = [] {
    using enum Rewrite;
    constexpr PairRewrite k{Keep, 0}, s{Swap, 0}, r{Reject, 0};
    auto one = [](std::uint8_t c) { return PairRewrite{One, c}; };
    auto two = [](std::uint8_t c) { return PairRewrite{Two, c}; };
    return std::array<std::array<PairRewrite, 8>, 8>{{
        {k, s, one(1), one(2), r, one(6), one(7), s},
        {k, k, k, two(2), one(2), r, one(0), two(0)},
        {one(1), s, k, s, one(3), one(4), r, one(0)},
        {one(2), two(2), k, k, k, two(4), one(4), r},
        {r, one(2), one(3), s, k, s, one(5), one(6)},
        {one(6), r, one(4), two(4), k, k, k, two(6)},
        {one(7), one(0), r, one(4), one(5), s, k, s},
        {k, two(0), one(0), r, one(6), two(6), k, k},
    }};
}();

Line::Line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
           std::int32_t step) {
    KH_VERIFY(step == 1 || step == 2);
    const std::int64_t dx = std::int64_t{x1} - x0;
    const std::int64_t dy = std::int64_t{y1} - y0;
    major_ = std::max(std::abs(dx), std::abs(dy));
    minor_ = std::min(std::abs(dx), std::abs(dy));
    count_ = major_ / step;
    if (std::abs(dx) >= std::abs(dy)) {
        straight_ = dx >= 0 ? 2 : 6;
    } else {
        straight_ = dy >= 0 ? 4 : 0;
    }
    if (dx >= 0) {
        diagonal_ = dy >= 0 ? 3 : 1;
    } else {
        diagonal_ = dy >= 0 ? 5 : 7;
    }
    error_ = major_ / 2 < 2 ? 1 : major_ / 2;
}

std::uint8_t Line::next() {
    error_ -= minor_;
    if (error_ <= 0) {
        error_ += major_;
        return diagonal_;
    }
    return straight_;
}

Codes line_codes(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                 std::int32_t step) {
    Line line(x0, y0, x1, y1, step);
    Codes out;
    out.reserve(static_cast<std::size_t>(line.count()));
    for (std::int64_t i = 0; i < line.count(); ++i) out.push_back(line.next());
    return out;
}

std::vector<Point> line_cells(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    std::vector<Point> out;
    if (x0 == x1 || y0 == y1) return out;
    const std::int64_t dx = std::int64_t{x1} - x0;
    const std::int64_t dy = std::int64_t{y1} - y0;
    const std::int32_t sx = dx > 0 ? 1 : -1;
    const std::int32_t sy = dy > 0 ? 1 : -1;
    const std::int64_t major = std::max(std::abs(dx), std::abs(dy));
    const std::int64_t minor = std::min(std::abs(dx), std::abs(dy));
    const bool y_major = std::abs(dx) < std::abs(dy);
    std::int64_t error = major / 2 < 2 ? 1 : major / 2;
    Point at{x0, y0};
    while (at.x != x1 && at.y != y1) {
        error -= minor;
        if (error < 1) {
            error += major;
            at.x += sx;
            at.y += sy;
        } else if (y_major) {
            at.y += sy;
        } else {
            at.x += sx;
        }
        out.push_back(at);
    }
    return out;
}

std::vector<Point> path_points(const PathQuery& query, std::span<const std::uint8_t> codes) {
    std::vector<Point> out;
    out.reserve(codes.size() + 1);
    out.push_back(query.start);
    for (const std::uint8_t code : codes) out.push_back(advance(out.back(), code, query.step));
    return out;
}

Codes find_path(const PathQuery& query, const PathContext& context) {
    // A mover off the map has nowhere to step from.
    if (!query.on_map(query.start)) return {};
    Line line(query.start.x, query.start.y, query.goal.x, query.goal.y, query.step);
    FixedList<std::uint8_t, kMaxCodes> prefix;
    Point cur = query.start;
    for (std::int64_t i = 0; i < line.count(); ++i) {
        if (i == static_cast<std::int64_t>(kMaxCodes)) return Codes(prefix.begin(), prefix.end());
        const std::uint8_t code = line.next();
        const Point next = advance(cur, code, query.step);
        if (!refused(query, context, next)) {
            prefix.push_back(code);
            cur = next;
            continue;
        }
        // The rest of the line past the refused step, its far end left out.
        LineTiles tiles;
        Point at = cur;
        std::int64_t left = line.count() - i;  // codes from the refused one on
        std::uint8_t c = code;
        for (std::int64_t k = 1; k < left && tiles.size() < kLineTiles; ++k) {
            at = advance(at, c, query.step);
            tiles.push_back(at);
            c = line.next();
        }
        const auto a = trace_list(query, context, prefix.span(), code, tiles, -1);
        if (a && a->cost < 8) return Codes(a->codes.begin(), a->codes.begin() + std::min(a->codes.size(), kMaxCodes));
        const auto b = trace_list(query, context, prefix.span(), code, tiles, 1);
        const std::optional<Trace>& best = (a && b) ? (b->cost < a->cost ? b : a) : (a ? a : b);
        if (!best) return Codes(prefix.begin(), prefix.end());
        return Codes(best->codes.begin(),
                     best->codes.begin() + std::min(best->codes.size(), kMaxCodes));
    }
    return Codes(prefix.begin(), prefix.end());
}

std::optional<Trace> trace(const PathQuery& query, const PathContext& context,
                           std::span<const std::uint8_t> prefix, std::uint8_t blocked,
                           std::span<const Point> line_tiles, int hand) {
    KH_VERIFY(prefix.size() < kMaxCodes);
    LineTiles tiles;
    for (const Point p : line_tiles.first(std::min(line_tiles.size(), kLineTiles))) {
        tiles.push_back(p);
    }
    return trace_list(query, context, prefix, blocked, tiles, hand);
}

Progress progress_toward(const PathQuery& query, Point tile) {
    const std::int64_t ex = std::int64_t{tile.x} - query.reference.x;
    const std::int64_t ey = std::int64_t{tile.y} - query.reference.y;
    const std::int64_t sx = std::int64_t{query.start.x} - query.goal.x;
    const std::int64_t sy = std::int64_t{query.start.y} - query.goal.y;
    const std::int64_t d = chebyshev(ex, ey);
    const std::int64_t s = chebyshev(sx, sy);
    if (d < s) return {true, d};
    if (d > s) return {false, 0};
    const std::int64_t m = std::min(std::abs(ex), std::abs(ey));
    if (m == 0) return {false, 0};
    return {m < std::min(std::abs(sx), std::abs(sy)), m};
}

std::optional<Codes> smooth(const PathQuery& query, const PathContext& context, Codes codes) {
    struct VectorList {
        Codes& v;
        std::size_t size() const { return v.size(); }
        std::uint8_t& operator[](std::size_t i) { return v[i]; }
        void erase_at(std::size_t i) { v.erase(v.begin() + static_cast<std::ptrdiff_t>(i)); }
        std::span<const std::uint8_t> span() const { return v; }
    };
    VectorList list{codes};
    if (!smooth_list(query, context, list)) return std::nullopt;
    return codes;
}

bool swap_point_free(const PathQuery& query, const PathContext& context, std::int32_t x,
                     std::int32_t y, std::span<const std::uint8_t> codes) {
    return swap_point_free_at(query, context, {x, y}, codes);
}

}  // namespace kh::path

#include "sim/path.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <limits>
#include <memory>

#include "base/result.h"
#include "sim/movement.h"
#include "sim/terrain.h"
#include "sim/world/world.h"

namespace kh::path {

namespace {

// A list of at most N entries kept in place: the search runs for every planning mover on
// every tick and allocates only for its results.
template <class T, std::size_t N>
class FixedList {
  public:
    FixedList() {}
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
    // For a caller whose own bound keeps the list within N: checked in debug builds only.
    void push_back_within(const T& v) {
#ifndef NDEBUG
        KH_VERIFY(size_ < N);
#endif
        items_[size_++] = v;
    }
    void resize_down(std::size_t n) { size_ = std::min(size_, n); }
    void erase_at(std::size_t i) {
        std::copy(items_.begin() + i + 1, items_.begin() + size_, items_.begin() + i);
        --size_;
    }
    std::span<const T> span() const { return {items_.data(), size_}; }

  private:
    // The entries past the size are never read, so a new list writes none of them.
    union {
        std::array<T, N> items_;
    };
    std::size_t size_ = 0;
};

// A search's trace: the line's prefix (at most 20 codes) and one code per sweep.
constexpr std::size_t kTraceCodes = kMaxCodes + kMaxSweeps;
// A bound no trace's cost reaches.
constexpr std::int64_t kAnyCost = std::numeric_limits<std::int64_t>::max();
using TraceCodes = FixedList<std::uint8_t, kTraceCodes>;
using TraceStack = FixedList<Point, kTraceCodes + 1>;

std::int64_t chebyshev(std::int64_t dx, std::int64_t dy) {
    return std::max(std::abs(dx), std::abs(dy));
}
std::int64_t chebyshev(Point a, Point b) {
    return chebyshev(std::int64_t{a.x} - b.x, std::int64_t{a.y} - b.y);
}

// The rest of the line past the refused step, which a trace may rejoin. The k-th tile of a
// line lies k steps from where it was refused along the line's major axis (every code moves
// one step along it), so a tile is looked up by how far along that axis it lies instead of
// searched for. Tiles more than 51 steps away lie beyond every tile a trace of 50 sweeps can
// test; a caller's list of other tiles may hold more, which are kept aside and searched.
class LineTiles {
  public:
    static constexpr std::size_t kCapacity = kMaxSweeps + 1;

    // `major`: the unit step along the major axis, (±1, 0) or (0, ±1).
    LineTiles(Point origin, std::int32_t step, Point major)
        : major_(major),
          origin_along_(std::int64_t{origin.x} * major.x + std::int64_t{origin.y} * major.y),
          step_(step),
          shift_(step - 1) {}

    bool full() const { return tiles_.size() == kCapacity; }
    void push_back(Point p) {
        const auto k = static_cast<std::int64_t>(tiles_.size()) + 1;
        by_distance_ = by_distance_ && along(p) == k * step_;
        tiles_.push_back(p);
        line_only_ = by_distance_ && rest_.empty();
    }
    // The next tile of the line itself, which lies a step further along its major axis than
    // the one before, as the lookup by distance takes.
    void push_line_tile(Point p) {
#ifndef NDEBUG
        const auto k = static_cast<std::int64_t>(tiles_.size()) + 1;
        KH_VERIFY_THAT(along(p) == k * step_, "a line's tiles lie a step apart");
#endif
        tiles_.push_back(p);
    }
    // Tiles past the capacity, searched whole.
    void set_rest(std::span<const Point> rest) {
        rest_ = rest;
        line_only_ = by_distance_ && rest_.empty();
    }
    // Asked for every tile a trace steps to or looks past, so kept where the trace inlines it.
    [[gnu::always_inline]] bool contains(Point p) const {
        if (line_only_) return on_line(p);  // a search's
        if (by_distance_ ? on_line(p) : std::find(tiles_.begin(), tiles_.end(), p) != tiles_.end())
            return true;
        return std::find(rest_.begin(), rest_.end(), p) != rest_.end();
    }

  private:
    // How far p lies from the origin along the major axis, in tiles.
    std::int64_t along(Point p) const {
        return std::int64_t{p.x} * major_.x + std::int64_t{p.y} * major_.y - origin_along_;
    }
    // The lookup by distance, for tiles that lie as a line's.
    [[gnu::always_inline]] bool on_line(Point p) const {
        const std::int64_t d = along(p);
        // The k-th tile lies k steps along; at 0 or behind the index wraps past them all.
        const std::size_t k = static_cast<std::size_t>(d >> shift_) - 1;  // steps of 1 or 2
        return (d & shift_) == 0 && k < tiles_.size() && tiles_[k] == p;
    }

    FixedList<Point, kCapacity> tiles_;
    std::span<const Point> rest_;
    Point major_;
    std::int64_t origin_along_;  // the origin's coordinate along the major axis
    std::int32_t step_;
    std::int32_t shift_;       // log2 of the step
    bool by_distance_ = true;  // false for tiles that are not a line's, as a caller may give
    bool line_only_ = true;    // by distance, and no tiles kept aside
};

// The unit step along the major axis of the line from `from` to `to`, as Line takes it.
Point major_step(Point from, Point to) {
    const std::int64_t dx = std::int64_t{to.x} - from.x;
    const std::int64_t dy = std::int64_t{to.y} - from.y;
    if (std::abs(dx) >= std::abs(dy)) return {dx >= 0 ? 1 : -1, 0};
    return {0, dy >= 0 ? 1 : -1};
}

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

// Whether the units met give way, remembered for one trace: a trace along a line of units
// asks about each of them again at every sweep, and each answer looks the unit up. The world
// does not change during a search.
class GivesWay {
  public:
    bool operator()(const PathContext& c, std::uint32_t id) {
        // An entry is the id, a bit that it is known and the answer, in one word: the
        // search's other fields need not be read again after it is written.
        const std::uint64_t key = std::uint64_t{id} << 2 | kKnown;
        std::uint64_t& e = entries_[id % kEntries];
        if ((e & ~kGivesWay) != key)
            e = key | (movement::occupant_gives_way(c.world, c.mover, id) ? kGivesWay : 0);
        return (e & kGivesWay) != 0;
    }

  private:
    static constexpr std::uint64_t kKnown = 2;
    static constexpr std::uint64_t kGivesWay = 1;
    static constexpr std::uint32_t kEntries = 128;
    std::array<std::uint64_t, kEntries> entries_{};
};

// The grids a search reads, taken from the world once: the tile tests run for every
// direction a sweep tries and every rewrite the smoothing weighs, so each is a few loads.
// A tile off the query's map or the terrain's is blocked. Small enough to copy, so that a
// loop of tests can keep it where stores through other pointers cannot reach it.
class Grid {
  public:
    Grid(const PathQuery& q, const PathContext& c)
        : flags_(c.world.terrain.flags.data()),
          holders_(c.mover.layer == world::Layer::Air ? c.world.air_occupants.data()
                                                      : c.world.ground_occupants.data()),
          others_(c.mover.layer == world::Layer::Air ? c.world.ground_occupants.data()
                                                     : c.world.air_occupants.data()),
          stride_(c.world.terrain.width),
          rows_(c.world.terrain.height),
          width_(bound(q.width, c.world.terrain.width)),
          height_(bound(q.height, c.world.terrain.height)),
          mask_(c.mask),
          own_bit_(c.mover.layer == world::Layer::Air ? terrain::kAirUnit : terrain::kGroundUnit),
          other_bit_(c.mover.layer == world::Layer::Air ? terrain::kGroundUnit : terrain::kAirUnit),
          mover_(c.mover.id) {
        if ((mask_ & other_bit_) == 0) others_ = nullptr;  // their bit does not count
    }

    // Whether p lies on both the query's map and the terrain's, and its index in the grids.
    bool on_map(Point p) const {
        return static_cast<std::uint32_t>(p.x) < width_ &&
               static_cast<std::uint32_t>(p.y) < height_;
    }
    std::size_t index(Point p) const {
        return static_cast<std::size_t>(p.y) * stride_ + static_cast<std::size_t>(p.x);
    }
    // The number of indices a tile on the map can have.
    std::size_t cells() const { return stride_ * rows_; }
    // How far the index moves with a step of `to`.
    std::ptrdiff_t offset(Point to) const {
        return std::ptrdiff_t{to.y} * static_cast<std::ptrdiff_t>(stride_) + to.x;
    }
    // How many steps of `to` from `from`, a tile on the map, stay on it.
    std::size_t steps_on_map(Point from, Point to) const {
        // Steps are of one or two tiles along an axis: no division for those.
        auto along = [](std::int64_t at, std::int64_t by, std::int64_t size) {
            if (by == 0) return std::numeric_limits<std::int64_t>::max();
            const std::int64_t room = by > 0 ? size - 1 - at : at;
            const std::int64_t length = by > 0 ? by : -by;
            return length == 1 ? room : length == 2 ? room >> 1 : room / length;
        };
        return static_cast<std::size_t>(
            std::min(along(from.x, to.x, width_), along(from.y, to.y, height_)));
    }

    // A tile a rewrite may lead through, before the test against the path itself.
    bool free(Point p) const { return on_map(p) && free_at(index(p)); }
    bool free_at(std::size_t i) const {
        const std::optional<std::uint32_t> holder = holders_[i];
        if (blocked(i, holder.has_value())) return false;
        return !holder || *holder == mover_;
    }

  protected:
    // A unit's own bit in the flags is left to the test of the unit that holds the tile;
    // `held`: a unit of the mover's layer holds it. The other layer's grid is read only when
    // the mask has its unit bit.
    bool blocked(std::size_t i, bool held) const {
        std::uint16_t f = flags_[i] & mask_;
        if (held) f &= static_cast<std::uint16_t>(~own_bit_);
        if (others_ && others_[i]) f &= static_cast<std::uint16_t>(~other_bit_);
        return f != 0;
    }
    const std::optional<std::uint32_t>* holders() const { return holders_; }

  private:
    static std::uint32_t bound(std::int32_t query, std::uint16_t terrain) {
        return static_cast<std::uint32_t>(std::clamp<std::int32_t>(query, 0, terrain));
    }

    const std::uint16_t* flags_;
    const std::optional<std::uint32_t>* holders_;  // the mover's layer
    const std::optional<std::uint32_t>* others_;   // the other layer's, or none
    std::size_t stride_;
    std::size_t rows_;
    std::uint32_t width_;
    std::uint32_t height_;
    std::uint16_t mask_;
    std::uint16_t own_bit_;
    std::uint16_t other_bit_;
    std::uint32_t mover_;
};

// The grids with the trace's test of a step, which asks whether the units met give way.
class Tiles : public Grid {
  public:
    Tiles(const PathQuery& q, const PathContext& c) : Grid(q, c), context_(c) {
        for (std::uint8_t code = 0; code < 8; ++code) {
            steps_[code] = advance({}, code, q.step);
            step_offsets_[code] = static_cast<std::size_t>(offset(steps_[code]));
        }
    }

    // Each code's step at the query's step length, and how far it moves a tile's index: taken
    // once for the search's two traces.
    const std::array<Point, 8>& steps() const { return steps_; }
    const std::array<std::size_t, 8>& step_offsets() const { return step_offsets_; }

    // A step onto `p` is refused: off the map, impassable under the mask, or held by a unit
    // that does not give way.
    bool refused(Point p) { return !on_map(p) || refused_at(index(p)); }
    bool refused_at(std::size_t i) {
        const std::optional<std::uint32_t> holder = holders()[i];
        if (blocked(i, holder.has_value())) return true;
        return holder && !gives_way_(context_, *holder);
    }

  private:
    const PathContext& context_;
    std::array<Point, 8> steps_;
    std::array<std::size_t, 8> step_offsets_;
    GivesWay gives_way_;
};

template <class List>
bool contains(const List& points, Point p) {
    return std::find(points.begin(), points.end(), p) != points.end();
}

// The cells of the tile windows, kept from one search to the next: a cell reads as 0 unless
// its stamp is the current window's, so that a new window clears nothing but takes a new
// stamp. One set per thread, for the one window a search holds at a time. A cell's stamp
// and value lie side by side in four bytes; values are 16 bits wide, so that writing one
// is not taken to change the window's own fields.
using WindowValue = std::uint16_t;
struct WindowCell {
    std::uint16_t stamp = 0;
    WindowValue value = 0;
};
struct WindowCells {
    std::vector<WindowCell> cells;
    std::uint16_t stamp = 0;
    bool in_use = false;

    // A new window's stamp over at least `size` cells; new cells carry no stamp in use, and
    // every stamp is cleared when they run out.
    void next_stamp(std::size_t size) {
        if (cells.size() < size) cells.resize(size);
        if (++stamp == 0) {
            std::fill(cells.begin(), cells.end(), WindowCell{});
            stamp = 1;
        }
    }
};

// One value for each tile of the map, by the tile's index in the map's grids: the searches
// keep their bookkeeping of the tiles on the path here rather than searching the path, and
// find a tile's cell by the index its tests already computed. A map of more than kMaxCells
// tiles gets no window, and its searches search their lists.
class TileWindow {
  public:
    static constexpr std::size_t kMaxCells = std::size_t{256} * 256;

    explicit TileWindow(std::size_t cells) {
        KH_VERIFY(cells <= kMaxCells);
        thread_local const std::unique_ptr<WindowCells> shared = std::make_unique<WindowCells>();
        if (shared->in_use) {
            own_ = std::make_unique<WindowCells>();  // a second window at once has its own
            owner_ = own_.get();
        } else {
            owner_ = shared.get();
        }
        owner_->in_use = true;
        size_ = cells;
        clear();
    }
    TileWindow(const TileWindow&) = delete;
    TileWindow& operator=(const TileWindow&) = delete;
    ~TileWindow() { owner_->in_use = false; }

    WindowValue& at(std::size_t index) { return view_.at(index); }
    // Every cell reads 0 again, under a new stamp.
    void clear() {
        owner_->next_stamp(size_);
        view_ = {owner_->cells.data(), owner_->stamp};
    }

    // The cells and the stamp, for a loop to hold where writes to the cells cannot reach.
    struct View {
        WindowCell* cells = nullptr;
        std::uint16_t stamp = 0;

        WindowValue& at(std::size_t index) const {
            WindowCell& cell = cells[index];
            if (cell.stamp != stamp) cell = {stamp, 0};
            return cell.value;
        }
    };
    View view() const { return view_; }

  private:
    WindowCells* owner_ = nullptr;
    std::unique_ptr<WindowCells> own_;
    std::size_t size_ = 0;
    View view_;
};

// How many times each tile occurs on a path, for the smoothing's test of whether a rewrite
// would lead through a tile already on it: counted in a window over the map, or, without
// one, searched for. A window that held other marks (the trace's) is cleared first; a
// tile of the path keeps its cell, so that a rewrite moves its count without looking the
// tile up again.
template <class PointList>
class PathTiles {
  public:
    static constexpr std::size_t kMaxTiles = kTraceCodes + 1;

    // With a window, every point lies on the map and there are at most kMaxTiles.
    PathTiles(const Tiles& tiles, TileWindow* window, const PointList& points)
        : points_(points), window_(window) {
        if (!window_) return;
        KH_VERIFY(points.size() <= kMaxTiles);
        window_->clear();
        for (const Point p : points) {
            KH_VERIFY(tiles.on_map(p));
            WindowValue& cell = window_->at(tiles.index(p));
            ++cell;
            cells_.push_back_within(&cell);  // as many as the points
        }
    }

    // Whether p, of index i, is on the path, and where a window keeps its count.
    struct Lookup {
        bool on_path = false;
        WindowValue* cell = nullptr;
    };
    Lookup find(Point p, std::size_t i) {
        if (!window_) return {path::contains(points_, p), nullptr};
        WindowValue& cell = window_->at(i);
        return {cell != 0, &cell};
    }
    // The path's tile `at` becomes the tile `found` was looked up for, or leaves the path.
    void move(std::size_t at, const Lookup& found) {
        if (!window_) return;
        --*cells_[at];
        ++*found.cell;
        cells_[at] = found.cell;
    }
    // Points first, first + 1, … before `end` move in turn to via + to, via + 2 × to, …,
    // each while its new tile is on the map, free and off the path: how many moved, and
    // whether the first that did not stayed for a tile on the path.
    struct Moved {
        std::size_t count = 0;
        bool met_path = false;
    };
    // Kept out of the smoothing's loop, whose registers it would otherwise share.
    [[gnu::noinline]] Moved move_run(const Grid& grid, PointList& points, std::size_t first,
                                     std::size_t end, Point via, Point to) {
        std::size_t k = first;
        if (!window_) {
            for (; k < end; ++k) {
                via = {via.x + to.x, via.y + to.y};
                if (!grid.free(via)) break;
                if (path::contains(points_, via)) return {k - first, true};
                points[k] = via;
            }
            return {k - first, false};
        }
        // The tiles by their index alone, the run cut where it would leave the map.
        const Grid g = grid;
        const TileWindow::View window = window_->view();
        const std::size_t stop = first + std::min(end - first, g.steps_on_map(via, to));
        const std::ptrdiff_t by = g.offset(to);
        auto i = static_cast<std::ptrdiff_t>(g.index(via));
        bool met_path = false;
        for (; k < stop; ++k) {
            i += by;
            if (!g.free_at(static_cast<std::size_t>(i))) break;
            WindowValue& cell = window.at(static_cast<std::size_t>(i));
            if (cell != 0) {
                met_path = true;
                break;
            }
            --*cells_[k];
            ++cell;
            cells_[k] = &cell;
        }
        for (std::size_t m = first; m < k; ++m) points[m] = via = {via.x + to.x, via.y + to.y};
        return {k - first, met_path};
    }
    void drop(std::size_t at) {
        if (!window_) return;
        --*cells_[at];
        cells_.erase_at(at);
    }

  private:
    const PointList& points_;
    TileWindow* window_;
    FixedList<WindowValue*, kMaxTiles> cells_;  // in step with the points
};

// The pairs a smoothing pass still has to look at. Looking again at a pair whose codes and
// first tile are as they were when a pass last left it unchanged leaves it unchanged again,
// unless the pass refused it only because the rewrite led through a tile then on the path,
// which later rewrites may have freed. So a rewrite marks only the pairs around it, a pair
// refused for the path stays marked, and the passes visit the marked pairs: the same
// rewrites in the same order as passes over the whole list, without the walks over the long
// unchanged stretches of a trace.
class PairMarks {
  public:
    // Up to two words in place, for the lists of a search; a longer list's words are kept
    // aside.
    explicit PairMarks(std::size_t pairs) : count_(pairs / 64 + 1) {
        if (count_ > kInPlace) {
            aside_.assign(count_, ~std::uint64_t{0});
            words_ = aside_.data();
        } else {
            in_place_.fill(~std::uint64_t{0});
            words_ = in_place_.data();
        }
    }
    PairMarks(const PairMarks&) = delete;
    PairMarks& operator=(const PairMarks&) = delete;

    void mark(std::size_t i) { words_[i / 64] |= bit(i % 64); }
    // Pairs first to last, both included.
    void mark_range(std::size_t first, std::size_t last) {
        for (std::size_t w = first / 64; w <= last / 64; ++w) {
            const std::size_t lo = w == first / 64 ? first % 64 : 0;
            const std::size_t hi = w == last / 64 ? last % 64 : 63;
            words_[w] |= (~std::uint64_t{0} >> (63 - hi)) & (~std::uint64_t{0} << lo);
        }
    }
    // The first marked pair from i on, its mark cleared, or `end` when none is before it.
    std::size_t take(std::size_t i, std::size_t end) {
        std::size_t w = i / 64;
        if (w >= count_) return end;
        std::uint64_t bits = words_[w] & (~std::uint64_t{0} << (i % 64));
        while (bits == 0) {
            if (++w >= count_) return end;
            bits = words_[w];
        }
        const std::size_t found = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
        if (found >= end) return end;
        words_[w] &= ~(bits & (~bits + 1));  // its lowest bit
        return found;
    }
    // Pair i leaves the list: the marks above it move down by one.
    void erase(std::size_t i) {
        const std::size_t w0 = i / 64;
        const std::size_t b = i % 64;
        const std::uint64_t below = words_[w0] & (bit(b) - 1);
        const std::uint64_t above = b == 63 ? 0 : (words_[w0] >> (b + 1)) << b;
        words_[w0] = below | above;
        for (std::size_t w = w0 + 1; w < count_; ++w) {
            words_[w - 1] |= (words_[w] & 1) << 63;
            words_[w] >>= 1;
        }
    }

  private:
    static constexpr std::uint64_t bit(std::size_t b) { return std::uint64_t{1} << b; }
    static constexpr std::size_t kInPlace = 2;

    std::size_t count_;
    std::array<std::uint64_t, kInPlace> in_place_;
    std::vector<std::uint64_t> aside_;
    std::uint64_t* words_;
};

// A swap of the pair (E, F) at i moves E one code on, and the pairs that follow are (E, F)
// again for as long as F repeats: E moves on through the run, each step leading through the
// tile one F further along, until the run ends or a tile is refused. These are the steps a
// pass would take one pair at a time, without looking up the rewrite or the marks between
// them: how many pairs from i were swapped, and whether the first that was not stayed for a
// tile on the path. The pass visits the pair after the last one swapped as usual. A tile a
// step leads through is never one an earlier step of the run left or took (E is neither F
// nor its opposite), so each is tested against the path as it stood, and the run's codes
// change only at its two ends.
template <class CodeList, class PointList>
typename PathTiles<PointList>::Moved swap_through_run(const PathQuery& q, const Tiles& tiles,
                                                      CodeList& codes, PointList& points,
                                                      PathTiles<PointList>& on_path, std::size_t i,
                                                      std::size_t pairs) {
    const std::uint8_t e = codes[i];
    const std::uint8_t f = codes[i + 1];
    std::size_t end = i + 1;  // the pairs (E, F) are i .. end − 1; pair j moves point j + 1
    while (end < pairs && codes[end + 1] == f) ++end;
    const Point by = advance({}, f, q.step);
    // Most swaps are refused at their first tile: that one is tested here, where the test
    // costs no call.
    if (const Point via = {points[i].x + by.x, points[i].y + by.y};
        !tiles.on_map(via) || !tiles.free_at(tiles.index(via))) {
        return {};
    }
    const auto moved = on_path.move_run(tiles, points, i + 1, end + 1, points[i], by);
    if (moved.count > 0) {
        codes[i] = f;
        codes[i + moved.count] = e;
    }
    return moved;
}

// The smoothing of `codes`, in place; false when it rejects the path. `points` holds the
// tiles the codes visit, the start first, and is kept in step with every rewrite: a swap or
// a doubled code changes only the tile between the pair, a merge drops it.
template <class CodeList, class PointList>
bool smooth_list(const PathQuery& q, const Tiles& tiles, CodeList& codes, PointList& points,
                 TileWindow* window) {
    PathTiles<PointList> on_path(tiles, window, points);
    std::size_t pairs = codes.size() < 2 ? 0 : codes.size() - 1;
    PairMarks marks(pairs);
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = marks.take(0, pairs); i < pairs; i = marks.take(i + 1, pairs)) {
            const std::uint8_t e = codes[i];
            const std::uint8_t f = codes[i + 1];
            const PairRewrite rw = kSmoothing[e][f];
            if (rw.action == Rewrite::Keep) continue;
            if (rw.action == Rewrite::Reject) return false;
            if (rw.action == Rewrite::One) {
                codes[i] = rw.code;
                codes.erase_at(i + 1);
                --pairs;
                on_path.drop(i + 1);
                points.erase_at(i + 1);
                marks.erase(i + 1);
            } else if (rw.action == Rewrite::Swap) {
                // A swap leads through the tile of F.
                const auto moved = swap_through_run(q, tiles, codes, points, on_path, i, pairs);
                if (moved.count == 0) {
                    if (moved.met_path) marks.mark(i);  // the tile may leave the path first
                    continue;
                }
                const std::size_t last = i + moved.count - 1;
                changed = true;
                marks.mark_range(i > 0 ? i - 1 : 0, last);   // the next pass
                if (last + 1 < pairs) marks.mark(last + 1);  // still in this pass
                i = last;
                continue;
            } else {
                // Two codes G lead through the tile of G.
                const Point via = advance(points[i], rw.code, q.step);
                if (!tiles.on_map(via)) continue;
                const std::size_t at = tiles.index(via);
                if (!tiles.free_at(at)) continue;
                const auto found = on_path.find(via, at);
                if (found.on_path) {
                    marks.mark(i);  // the tile may leave the path before the next pass
                    continue;
                }
                codes[i] = rw.code;
                codes[i + 1] = rw.code;
                on_path.move(i + 1, found);
                points[i + 1] = via;
                if (i + 1 < pairs) marks.mark(i + 1);  // still in this pass
            }
            changed = true;
            if (i > 0) marks.mark(i - 1);  // the next pass
            marks.mark(i);
        }
    }
    return true;
}

// A vector seen as the lists above.
template <class T>
struct VectorList {
    std::vector<T>& v;
    std::size_t size() const { return v.size(); }
    T& operator[](std::size_t i) { return v[i]; }
    const T& operator[](std::size_t i) const { return v[i]; }
    const T& back() const { return v.back(); }
    auto begin() const { return v.begin(); }
    auto end() const { return v.end(); }
    void push_back(const T& x) { v.push_back(x); }
    void resize_down(std::size_t n) { v.resize(std::min(v.size(), n)); }
    void erase_at(std::size_t i) { v.erase(v.begin() + static_cast<std::ptrdiff_t>(i)); }
};

// The trace into `codes` and `stack` (empty), which hold the prefix and up to one more
// code per sweep, and its cost; `codes` ends as the trace's codes. None as well when its cost
// could not come below `below`, which the caller has from a trace it already holds. With
// `seen`, a window over the map (every tile of the prefix on it), each tile of the stack
// holds its index + 1 there, so that a trace coming back to a tile finds where it was;
// without one the stack is searched.
//
// A sweep looks round the tile last reached for the first step it may take, keeping the
// obstacle on `hand`. A trace that comes back to a tile it had left drops the loop: each
// sweep is decided by the tile and the direction it starts from alone, so the loop is
// dropped as the tile is reached again rather than when the next sweep leaves it (a trace
// that ends in between fails either way).
template <bool Windowed, class CodeList, class StackList>
std::optional<std::int64_t> trace_list(const PathQuery& q, Tiles& tiles,
                                       std::span<const std::uint8_t> prefix, std::uint8_t blocked,
                                       const LineTiles& line, int hand, std::int64_t below,
                                       CodeList& codes, StackList& stack, TileWindow* seen) {
    KH_VERIFY(hand == -1 || hand == 1);
    const GoalBox box(q);
    stack.push_back(q.start);
    for (const std::uint8_t code : prefix) {
        codes.push_back(code);
        stack.push_back(advance(stack.back(), code, q.step));
    }
    const Point origin = stack.back();
    // Where each tile first lies in the stack, one more than its index (0: not on it): kept in
    // the window, or searched for.
    auto first_index = [&](Point p, std::size_t tile) -> std::size_t {
        if constexpr (Windowed) return seen->at(tile);
        const auto at = std::find(stack.begin(), stack.end(), p);
        return at == stack.end() ? 0 : static_cast<std::size_t>(at - stack.begin()) + 1;
    };
    // Back on the stack's tile first − 1: the loop after it is dropped.
    auto drop_after = [&](std::size_t first) {
        for (std::size_t k = first; Windowed && k < stack.size(); ++k) {
            if (WindowValue& cell = seen->at(tiles.index(stack[k])); cell == k + 1) cell = 0;
        }
        stack.resize_down(first);
        codes.resize_down(first - 1);
    };
    for (std::size_t k = 0; Windowed && k < stack.size(); ++k) {
        if (WindowValue& cell = seen->at(tiles.index(stack[k])); cell == 0)
            cell = static_cast<WindowValue>(k + 1);
    }
    // A prefix that came back to its last tile drops that loop as well.
    if (const std::size_t first = first_index(origin, tiles.index(origin));
        first != 0 && first < stack.size()) {
        drop_after(first);
    }
    const std::array<Point, 8> steps = tiles.steps();  // copied where stores cannot reach them
    const std::array<std::size_t, 8> step_offsets = tiles.step_offsets();
    const auto turn = static_cast<unsigned>(hand);  // a turn of one code, wrapping mod 8

    std::optional<Point> end;
    Point cur = origin;
    std::size_t cur_index = tiles.index(origin);
    unsigned base = blocked + turn;
    for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
        // The eight directions from the sweep's first, turning by hand; none free fails it.
        const unsigned first_code = base & 7;
        unsigned d = first_code;
        Point cand;
        std::size_t cand_index = 0;
        for (;;) {
            cand = {cur.x + steps[d].x, cur.y + steps[d].y};
            // The terrain's map lies within the query's: a tile off it is refused, or ends
            // the trace when it is off the query's map as well.
            if (tiles.on_map(cand)) {
                // Indices wrap as the coordinates' casts do, so a step moves one by its offset.
                cand_index = cur_index + step_offsets[d];
                if (!tiles.refused_at(cand_index)) break;
            } else if (!q.on_map(cand)) {
                return std::nullopt;
            }
            d = (d + turn) & 7;
            if (d == first_code) return std::nullopt;
        }
        if (cand == origin) return std::nullopt;
        const auto code = static_cast<std::uint8_t>(d);
        if (box.contains(cand) || line.contains(cand)) {
            codes.push_back(code);
            stack.push_back(cand);  // the stack stays the tiles of the codes, for the smoothing
            end = cand;
            break;
        }
        if (const Point past = steps[(d + turn) & 7], ahead = {cur.x + past.x, cur.y + past.y};
            box.contains(ahead) || line.contains(ahead)) {
            end = cur;
            break;
        }
        if constexpr (Windowed) {
            if (WindowValue& first = seen->at(cand_index); first != 0) {
                drop_after(first);
            } else {
                codes.push_back_within(code);  // a code a sweep: within the prefix's and 50
                stack.push_back_within(cand);
                first = static_cast<WindowValue>(stack.size());
            }
        } else if (const std::size_t first = first_index(cand, cand_index); first != 0) {
            drop_after(first);
        } else {
            codes.push_back(code);
            stack.push_back(cand);
        }
        cur = cand;
        cur_index = cand_index;
        base = d - 2 * turn;
    }
    if (!end || *end == q.start) return std::nullopt;
    const Progress progress = progress_toward(q, *end);
    if (!progress.ok) return std::nullopt;
    // The smoothing keeps the end, and no code moves more than a step: the cost cannot fall
    // below the distance and the steps to the end, and a trace that cannot beat the one held
    // is not smoothed.
    const std::int64_t steps_to_end = (chebyshev(q.start, *end) + q.step - 1) / q.step;
    if (progress.distance + steps_to_end >= below) return std::nullopt;
    // The stack's window counts the smoothing's tiles.
    if (!smooth_list(q, tiles, codes, stack, seen)) return std::nullopt;
    return progress.distance + static_cast<std::int64_t>(codes.size());
}

// Whether a window can hold the tiles of a path from the start: the map is small enough
// and every tile lies on it.
bool window_fits(const PathQuery& q, const Tiles& tiles, std::span<const std::uint8_t> codes) {
    if (tiles.cells() > TileWindow::kMaxCells) return false;
    Point at = q.start;
    if (!tiles.on_map(at)) return false;
    for (const std::uint8_t code : codes) {
        if (!tiles.on_map(at = advance(at, code, q.step))) return false;
    }
    return true;
}

// A trace after a prefix of at most 20 codes, in lists kept in place: its cost, its codes
// in `codes` (empty); none when it fails or its cost could not come below `below`. `fits`:
// what window_fits gives for the prefix, taken once for both hands.
std::optional<std::int64_t> trace_fixed(const PathQuery& q, Tiles& tiles,
                                        std::span<const std::uint8_t> prefix, std::uint8_t blocked,
                                        const LineTiles& line, int hand, std::int64_t below,
                                        bool fits, TraceCodes& codes) {
    KH_VERIFY(prefix.size() <= kMaxCodes);
    TraceStack stack;
    if (!fits) {
        return trace_list<false>(q, tiles, prefix, blocked, line, hand, below, codes, stack,
                                 nullptr);
    }
    TileWindow seen(tiles.cells());
    return trace_list<true>(q, tiles, prefix, blocked, line, hand, below, codes, stack, &seen);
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

Line::Line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t step) {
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
    error_ = start_error_ = major_ / 2 < 2 ? 1 : major_ / 2;
}

std::pair<std::int64_t, std::int64_t> Line::offset_after(std::int64_t k) const {
    KH_VERIFY(k >= 0 && k <= count_);
    if (k == 0) return {0, 0};
    // In unsigned 64 bits: k and minor are below 2^32, so their product and the rounding
    // term fit.
    const auto kk = static_cast<std::uint64_t>(k);
    const auto major = static_cast<std::uint64_t>(major_);
    const std::uint64_t run = kk * static_cast<std::uint64_t>(minor_) + 1;
    const auto e0 = static_cast<std::uint64_t>(start_error_);
    const std::uint64_t diagonals = run <= e0 ? 0 : (run - e0 + major - 1) / major;
    const auto d = static_cast<std::int64_t>(diagonals);
    const Point s = kCodeSteps[straight_];
    const Point g = kCodeSteps[diagonal_];
    return {(k - d) * s.x + d * g.x, (k - d) * s.y + d * g.y};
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

FoundCodes find_codes(const PathQuery& query, const PathContext& context) {
    FoundCodes found;
    const auto take = [&found](std::span<const std::uint8_t> codes) {
        found.size = std::min(codes.size(), kMaxCodes);  // a trace's first codes
        std::copy_n(codes.begin(), found.size, found.codes.begin());
        return found;
    };
    // A mover off the map has nowhere to step from.
    if (!query.on_map(query.start)) return found;
    Line line(query.start.x, query.start.y, query.goal.x, query.goal.y, query.step);
    Tiles tiles(query, context);
    FixedList<std::uint8_t, kMaxCodes> prefix;
    Point cur = query.start;
    for (std::int64_t i = 0; i < line.count(); ++i) {
        if (i == static_cast<std::int64_t>(kMaxCodes)) return take(prefix.span());
        const std::uint8_t code = line.next();
        const Point next = advance(cur, code, query.step);
        if (!tiles.refused(next)) {
            prefix.push_back(code);
            cur = next;
            continue;
        }
        // The rest of the line past the refused step, its far end left out.
        LineTiles line_tiles(cur, query.step, major_step(query.start, query.goal));
        const std::int64_t left = line.count() - i;  // codes from the refused one on
        line.walk(cur, code, std::min<std::int64_t>(left - 1, LineTiles::kCapacity), query.step,
                  [&](Point p) { line_tiles.push_line_tile(p); });
        TraceCodes a_codes, b_codes;
        const bool fits = window_fits(query, tiles, prefix.span());
        const auto a =
            trace_fixed(query, tiles, prefix.span(), code, line_tiles, -1, kAnyCost, fits, a_codes);
        if (a && *a < 8) return take(a_codes.span());
        // The other hand's trace is of use only where it costs less.
        const auto b = trace_fixed(query, tiles, prefix.span(), code, line_tiles, 1,
                                   a.value_or(kAnyCost), fits, b_codes);
        if (a && b) return take(*b < *a ? b_codes.span() : a_codes.span());
        if (a) return take(a_codes.span());
        if (b) return take(b_codes.span());
        return take(prefix.span());
    }
    return take(prefix.span());
}

Codes find_path(const PathQuery& query, const PathContext& context) {
    const FoundCodes found = find_codes(query, context);
    return Codes(found.span().begin(), found.span().end());
}

std::optional<Trace> trace(const PathQuery& query, const PathContext& context,
                           std::span<const std::uint8_t> prefix, std::uint8_t blocked,
                           std::span<const Point> line_tiles, int hand) {
    Point origin = query.start;
    for (const std::uint8_t code : prefix) origin = advance(origin, code, query.step);
    const std::size_t kept = std::min(line_tiles.size(), LineTiles::kCapacity);
    // Tiles of a line are looked up by how far along it they lie; others are searched.
    LineTiles tiles(origin, query.step,
                    major_step(origin, kept == 0 ? origin : line_tiles[kept - 1]));
    for (const Point p : line_tiles.first(kept)) tiles.push_back(p);
    tiles.set_rest(line_tiles.subspan(kept));
    Tiles grid(query, context);
    if (prefix.size() <= kMaxCodes) {
        TraceCodes codes;
        const auto cost = trace_fixed(query, grid, prefix, blocked, tiles, hand, kAnyCost,
                                      window_fits(query, grid, prefix), codes);
        if (!cost) return std::nullopt;
        return Trace{Codes(codes.begin(), codes.end()), *cost};
    }
    // A longer prefix than a search makes: lists that grow with it.
    Codes codes;
    std::vector<Point> stack;
    VectorList<std::uint8_t> code_list{codes};
    VectorList<Point> stack_list{stack};
    const auto cost = trace_list<false>(query, grid, prefix, blocked, tiles, hand, kAnyCost,
                                        code_list, stack_list, nullptr);
    if (!cost) return std::nullopt;
    return Trace{std::move(codes), *cost};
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
    std::vector<Point> points = path_points(query, codes);
    VectorList<std::uint8_t> code_list{codes};
    VectorList<Point> point_list{points};
    const Tiles tiles(query, context);
    std::optional<TileWindow> window;
    if (points.size() <= PathTiles<VectorList<Point>>::kMaxTiles &&
        window_fits(query, tiles, codes)) {
        window.emplace(tiles.cells());
    }
    if (!smooth_list(query, tiles, code_list, point_list, window ? &*window : nullptr)) {
        return std::nullopt;
    }
    return codes;
}

bool swap_point_free(const PathQuery& query, const PathContext& context, std::int32_t x,
                     std::int32_t y, std::span<const std::uint8_t> codes) {
    return Tiles(query, context).free({x, y}) && !contains(path_points(query, codes), Point{x, y});
}

// ---- Default area codes

namespace {

// Bits of a tile group's flag word.
constexpr std::uint16_t kGroupWater = 0x0040;
constexpr std::uint16_t kGroupWall = 0x0008;
constexpr std::uint16_t kGroupLand = 0x0001;
constexpr std::uint16_t kGroupMixed = 0x0081;  // both bits: a tile of two kinds
// Kind bytes of a mixed group.
constexpr std::uint8_t kKindTree = 7;
constexpr std::uint8_t kKindRock = 8;

bool has_kind(const tileset::TileGroup& g, std::uint8_t kind) {
    return std::ranges::any_of(
        g.extra, [kind](std::uint16_t w) { return (w & 0xff) == kind || (w >> 8) == kind; });
}

std::uint16_t cost_of(std::span<const tileset::TileGroup> groups, std::uint16_t tile) {
    const std::size_t group = tile >> 4;
    if (group >= groups.size()) return terrain::kNoArea;
    const tileset::TileGroup& g = groups[group];
    if (g.flags & kGroupWater) return terrain::kWaterArea;
    if (g.flags & kGroupWall) return terrain::kWallArea;
    if ((g.flags & kGroupMixed) != kGroupMixed)
        return (g.flags & kGroupLand) ? terrain::kLandArea : terrain::kNoArea;
    if (has_kind(g, kKindTree)) return terrain::kTreeArea;
    if (has_kind(g, kKindRock)) return terrain::kRockArea;
    return terrain::kNoArea;
}

}  // namespace

std::vector<std::uint16_t> tile_costs(std::span<const std::uint16_t> tiles,
                                      std::span<const tileset::TileGroup> groups) {
    std::vector<std::uint16_t> out;
    out.reserve(tiles.size());
    for (const std::uint16_t t : tiles) out.push_back(cost_of(groups, t));
    return out;
}

}  // namespace kh::path

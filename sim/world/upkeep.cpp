#include "sim/world/upkeep.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <span>
#include <utility>

namespace kh::world {

namespace {

using IdDepth = std::pair<std::uint32_t, std::int32_t>;
using DepthId = std::pair<std::int32_t, std::uint32_t>;

// Every unit's depth by id. Ids are handed out in turn and never reused, so the live ones
// usually fill a narrow range: then a table indexed by id, else one sort and a binary
// search per id (much cheaper than a lookup through the id map for each entry).
class Depths {
  public:
    explicit Depths(const World& world) {
        const std::size_t n = world.units.size();
        // Usually every id is below the next one handed out: then the table starts at 0 and
        // needs no pass for the lowest and highest.
        if (world.next_unit_id < 8 * n + 1024 && fill_from_zero(world)) return;
        std::uint32_t low = std::numeric_limits<std::uint32_t>::max();
        std::uint32_t high = 0;
        for (const Unit& u : world.units) {
            low = std::min(low, u.id);
            high = std::max(high, u.id);
        }
        if (n != 0 && high - low < 8 * n + 1024) {
            first_ = low;
            table_.assign(std::size_t{high - low} + 1, kBackDepth);
            for (const Unit& u : world.units) table_[u.id - low] = draw_row(u);
            return;
        }
        sorted_.reserve(n);
        for (const Unit& u : world.units) sorted_.emplace_back(u.id, draw_row(u));
        std::ranges::sort(sorted_, {}, &IdDepth::first);
    }

    std::int32_t of(std::uint32_t id) const {
        if (!table_.empty()) {
            const std::uint32_t at = id - first_;  // wraps past the end for ids below
            return at < table_.size() ? table_[at] : kBackDepth;
        }
        const auto it = std::ranges::lower_bound(sorted_, id, {}, &IdDepth::first);
        return it != sorted_.end() && it->first == id ? it->second : kBackDepth;
    }

  private:
    // False, with the table left empty, when an id lies at or past the next one.
    bool fill_from_zero(const World& world) {
        first_ = 0;
        table_.assign(world.next_unit_id, kBackDepth);
        for (const Unit& u : world.units) {
            if (u.id >= table_.size()) {
                table_.clear();
                return false;
            }
            table_[u.id] = draw_row(u);
        }
        return true;
    }

    std::uint32_t first_ = 0;
    std::vector<std::int32_t> table_;
    std::vector<IdDepth> sorted_;
};

// Sorts by depth keeping the order of equal depths, in two passes of a byte of the depth
// each, when the depths span at most 65,536 rows (as a map's do, the back row with them);
// false, sorting nothing, when they span more.
bool radix_sort_by_depth(std::vector<DepthId>& keyed) {
    const auto [low, high] = std::ranges::minmax(keyed, {}, &DepthId::first);
    if (std::int64_t{high.first} - low.first >= 65536) return false;
    const std::int32_t base = low.first;
    const auto digit = [base](const DepthId& v, int shift) {
        return static_cast<std::size_t>((static_cast<std::uint32_t>(v.first - base) >> shift) &
                                        0xff);
    };
    std::vector<DepthId> other(keyed.size());
    for (const int shift : {0, 8}) {
        std::array<std::size_t, 257> at{};
        for (const DepthId& v : keyed) ++at[digit(v, shift) + 1];
        for (std::size_t d = 1; d < at.size(); ++d) at[d] += at[d - 1];
        for (const DepthId& v : keyed) other[at[digit(v, shift)]++] = v;
        keyed.swap(other);
    }
    return true;
}

// A stable sort of the whole by depth.
void sort_whole_by_depth(std::vector<DepthId>& keyed) {
    if (!radix_sort_by_depth(keyed)) std::ranges::stable_sort(keyed, {}, &DepthId::first);
}

// Sorts by depth keeping the order of equal depths. From one tick to the next only a few
// units change rows, so an insertion sort does it in about one pass; past a budget of
// moves a stable sort of the whole takes over (it gives the same order: the sorted prefix
// keeps the order of its equal depths, and it stays ahead of the rest).
void stable_sort_by_depth(std::vector<DepthId>& keyed) {
    const std::size_t n = keyed.size();
    std::size_t budget = 4 * n + 64;
    // Read once: the stores of the pairs would have the vector's place read again.
    DepthId* const at = keyed.data();
    for (std::size_t i = 1; i < n; ++i) {
        // Most pairs already stand after their predecessor.
        if (at[i - 1].first <= at[i].first) continue;
        const DepthId v = at[i];
        std::size_t j = i;
        for (; j > 0 && at[j - 1].first > v.first; --j) at[j] = at[j - 1];
        at[j] = v;
        const std::size_t moved = i - j;
        if (moved > budget) return sort_whole_by_depth(keyed);
        budget -= moved;
    }
}

}  // namespace

bool sort_ids_by_depth(std::vector<std::uint32_t>& ids, const World& world) {
    const Depths depths(world);
    // Most ticks no unit changes its place in the order: the list is read for a descent
    // before anything is built.
    std::size_t descent = 1;
    for (std::int32_t last = ids.empty() ? 0 : depths.of(ids[0]); descent < ids.size(); ++descent) {
        const std::int32_t depth = depths.of(ids[descent]);
        if (last > depth) break;
        last = depth;
    }
    if (descent >= ids.size()) return false;
    // The list is nearly sorted from one tick to the next; one far out of order is sorted as
    // a whole at once. The descents are counted as the keys are taken.
    std::vector<DepthId> keyed(ids.size());
    std::size_t descents = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        keyed[i] = {depths.of(ids[i]), ids[i]};
        descents += i > 0 && keyed[i - 1].first > keyed[i].first ? 1 : 0;
    }
    sort_keyed_by_depth(keyed, descents);
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = keyed[i].second;
    return true;
}

void sort_keyed_by_depth(std::vector<DepthId>& keyed, std::size_t descents) {
    if (descents > keyed.size() / 8) {
        sort_whole_by_depth(keyed);
    } else {
        stable_sort_by_depth(keyed);
    }
}

void tick_down_counters(std::map<std::uint32_t, std::uint8_t>& counters) {
    for (auto it = counters.begin(); it != counters.end();) {
        --it->second;
        it = it->second == 0 ? counters.erase(it) : std::next(it);
    }
}

bool push_ruin_mark(std::array<std::optional<RememberedRuin>, kRememberedRuins>& table,
                    const RememberedRuin& ruin) {
    const auto free = std::ranges::find_if(table, [](const auto& slot) { return !slot; });
    if (free == table.end()) return false;
    *free = ruin;
    return true;
}

}  // namespace kh::world

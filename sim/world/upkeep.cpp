#include "sim/world/upkeep.h"

#include <algorithm>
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
        std::uint32_t low = std::numeric_limits<std::uint32_t>::max();
        std::uint32_t high = 0;
        for (const Unit& u : world.units) {
            low = std::min(low, u.id);
            high = std::max(high, u.id);
        }
        const std::size_t n = world.units.size();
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
    std::uint32_t first_ = 0;
    std::vector<std::int32_t> table_;
    std::vector<IdDepth> sorted_;
};

// Sorts by depth keeping the order of equal depths. From one tick to the next only a few
// units change rows, so an insertion sort does it in about one pass; past a budget of
// moves the stable sort takes over (it gives the same order: the sorted prefix keeps the
// order of its equal depths, and it stays ahead of the rest).
void stable_sort_by_depth(std::vector<DepthId>& keyed) {
    std::size_t budget = 4 * keyed.size() + 64;
    for (std::size_t i = 1; i < keyed.size(); ++i) {
        const DepthId v = keyed[i];
        std::size_t j = i;
        for (; j > 0 && keyed[j - 1].first > v.first; --j) keyed[j] = keyed[j - 1];
        keyed[j] = v;
        const std::size_t moved = i - j;
        if (moved > budget) {
            std::ranges::stable_sort(keyed, {}, &DepthId::first);
            return;
        }
        budget -= moved;
    }
}

}  // namespace

bool sort_ids_by_depth(std::vector<std::uint32_t>& ids, const World& world) {
    const Depths depths(world);
    std::vector<DepthId> keyed;
    keyed.reserve(ids.size());
    for (const std::uint32_t id : ids) keyed.emplace_back(depths.of(id), id);
    // The list is nearly sorted from one tick to the next; only a changed one is sorted.
    if (std::ranges::is_sorted(keyed, {}, &DepthId::first)) return false;
    stable_sort_by_depth(keyed);
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = keyed[i].second;
    return true;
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

#include "sim/world/upkeep.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <utility>

namespace kh::world {

namespace {

using IdDepth = std::pair<std::uint32_t, std::int32_t>;

// Every unit's depth by id: one walk and one sort, then a binary search per id is much
// cheaper than a lookup through the id map for each entry of a long list.
std::vector<IdDepth> depths_by_id(const World& world) {
    std::vector<IdDepth> out;
    out.reserve(world.units.size());
    for (const Unit& u : world.units) out.emplace_back(u.id, u.dying ? kBackDepth : u.pixel.y);
    std::ranges::sort(out, {}, &IdDepth::first);
    return out;
}

std::int32_t depth_of(std::span<const IdDepth> depths, std::uint32_t id) {
    const auto it = std::ranges::lower_bound(depths, id, {}, &IdDepth::first);
    return it != depths.end() && it->first == id ? it->second : kBackDepth;
}

}  // namespace

void sort_ids_by_depth(std::vector<std::uint32_t>& ids, const World& world) {
    const std::vector<IdDepth> depths = depths_by_id(world);
    std::vector<std::pair<std::int32_t, std::uint32_t>> keyed;
    keyed.reserve(ids.size());
    for (const std::uint32_t id : ids) keyed.emplace_back(depth_of(depths, id), id);
    const auto by_depth = [](const auto& p, const auto& q) { return p.first < q.first; };
    // The list is nearly sorted from one tick to the next; only a changed one is sorted.
    if (std::ranges::is_sorted(keyed, by_depth)) return;
    std::ranges::stable_sort(keyed, by_depth);
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = keyed[i].second;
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

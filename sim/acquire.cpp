/*
 * Finds the matching stretch of an ascending list by two binary searches; an unsorted list would
 * give meaningless bounds.
 */
#include "sim/acquire.h"

#include <algorithm>

namespace kh::acquire {

std::optional<std::pair<std::size_t, std::size_t>> index_range(std::span<const std::int32_t> v,
                                                               std::int32_t low,
                                                               std::int32_t high) {
    if (v.empty() || high < v.front() || v.back() < low) return std::nullopt;
    const auto first = std::lower_bound(v.begin(), v.end(), low);
    // Catches a gap inside the list: for {1, 9} and [3, 5] the search lands on 9, beyond high.
    if (first == v.end() || *first > high) return std::nullopt;
    const auto past = std::upper_bound(v.begin(), v.end(), high);
    if (past <= first) return std::nullopt;
    return std::pair{static_cast<std::size_t>(first - v.begin()),
                     static_cast<std::size_t>(past - v.begin() - 1)};
}

}  // namespace kh::acquire

// Target acquisition helpers the order rules and combat share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace kh::acquire {

// The inclusive index range of the values within [low, high] of an ascending list; none
// when no value lies within it.
std::optional<std::pair<std::size_t, std::size_t>> index_range(std::span<const std::int32_t> values,
                                                               std::int32_t low, std::int32_t high);

}  // namespace kh::acquire

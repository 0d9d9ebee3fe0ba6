// The world's one random generator. Every machine of a game draws from it in the same
// order, so who draws, when and how often is part of the game rules.
#pragma once

#include <cstdint>
#include <utility>

#include "base/codec.h"

namespace kh::world {

class Rng {
  public:
    constexpr Rng() = default;
    constexpr explicit Rng(std::uint32_t state) : state_(state) {}

    // One draw in 0..32767.
    constexpr std::uint32_t next() {
        state_ = state_ * kMultiplier + kIncrement;
        return output(state_);
    }

    // Two draws in one, the same values as two calls of next().
    constexpr std::pair<std::uint32_t, std::uint32_t> next_pair() {
        const std::uint32_t first = state_ * kMultiplier + kIncrement;
        // Two steps folded into one: a·(a·s + c) + c = a²·s + (a·c + c).
        state_ = state_ * kMultiplierTwice + kIncrementTwice;
        return {output(first), output(state_)};
    }

    constexpr std::uint32_t state() const { return state_; }

    friend constexpr bool operator==(const Rng&, const Rng&) = default;

    KH_RECORD(state_)

  private:
    static constexpr std::uint32_t kMultiplier = 22695477u;
    static constexpr std::uint32_t kIncrement = 1u;
    static constexpr std::uint32_t kMultiplierTwice = kMultiplier * kMultiplier;  // 2133350137
    static constexpr std::uint32_t kIncrementTwice = kMultiplier * kIncrement + kIncrement;

    static constexpr std::uint32_t output(std::uint32_t state) { return (state >> 16) & 0x7fff; }

    std::uint32_t state_ = 0;
};

static_assert(Rng{}.next() == 0);
static_assert(22695477u * 22695477u == 2133350137u);

}  // namespace kh::world

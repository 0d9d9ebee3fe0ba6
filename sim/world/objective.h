// The victory rule a game is judged by, as the world record holds it.
#pragma once

#include <cstdint>

namespace kh::victory {

// The victory rule in force.
struct Objective {
    enum Kind : std::int32_t {
        None = -1,
        Defeat = 0,          // the generic defeat rule
        CountingDefeat = 1,  // the generic defeat rule with its counting flag
        Mission = 2,         // a campaign mission rule, `b` names it
        Melee = 3,
        Decided = 4,  // the outcome in the low byte of `a`
    };

    std::int32_t kind = None;
    std::uint32_t a = 0;
    std::uint8_t b = 0;

    friend bool operator==(const Objective&, const Objective&) = default;
};

}  // namespace kh::victory

// The unit animation interpreter: one call advances one unit's animation script by one
// tick. It moves the unit by pixels, sets its sprite frame, decides how long it waits, and
// reports the markers the rules react to (strikes, sounds, the end of a cycle, the stop
// marker, the switch to the neutral owner). It reads nothing but its arguments.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "formats/script.h"

namespace kh::animation {

// The part of a unit the interpreter changes.
struct AnimationState {
    std::uint16_t anim_pos = 0;  // offset of the next op in the script bytes
    std::uint8_t anim_wait = 0;  // ticks left before the next step; 0 acts as 256
    std::uint8_t frame = 0;      // sprite frame, set by ops 4, 6 and 14

    friend bool operator==(const AnimationState&, const AnimationState&) = default;
};

// What one step did; all zero when no op ran.
struct AnimationStep {
    std::int32_t dx = 0;  // pixels moved
    std::int32_t dy = 0;
    std::uint8_t strikes = 0;   // op 11
    bool end_of_cycle = false;  // op 0
    bool to_neutral = false;    // op 15
    bool stop_marker = false;   // op 2
    bool sound = false;         // op 10

    friend bool operator==(const AnimationStep&, const AnimationStep&) = default;
};

// One tick of the animation (also called script::run_animation). `jitter` is the unit's speed
// modifier (positive under haste, negative under slow); `carrying` (0 or 1) lengthens each op 12 by
// one tick.
AnimationStep run_animation(AnimationState& state, std::span<const std::uint8_t> scripts,
                            std::uint8_t facing, std::int16_t jitter, std::uint8_t carrying);

// Ticks between two strikes of the type's attack animation (or between two ends of it
// when it never strikes); 0 when that cannot be measured.
std::uint16_t attack_interval(const script::UnitScripts& scripts, std::uint8_t unit_type);

// The tiles one cycle of each type's move animation advances, 0 to 2, for the types in
// [first, last) (also called script::collect_animation_steps).
std::vector<std::uint8_t> collect_animation_steps(const script::UnitScripts& scripts,
                                                  std::uint32_t first, std::uint32_t last);

}  // namespace kh::animation

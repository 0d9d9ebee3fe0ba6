// The unit animation interpreter: one call advances one unit's animation script by one
// tick. It moves the unit by pixels, sets its sprite frame, decides how long it waits, and
// reports the markers the rules react to (strikes, sounds, the end of a cycle, the stop
// marker, the switch to the neutral owner). It reads nothing but its arguments.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/point.h"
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

namespace detail {

// One pixel step along each facing 0–7, clockwise from north.
inline constexpr std::array<Point, 8> kFacingSteps = {
    {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}}};

inline constexpr int kOpCap = 256;

// A wait scaled by haste (halved, at least 1) and slow (doubled, modulo 256).
inline std::uint8_t halved_by_haste(std::uint8_t t, std::int16_t jitter) {
    return jitter > 0 ? std::max<std::uint8_t>(1, t / 2) : t;
}
inline std::uint8_t doubled_by_slow(std::uint8_t t, std::int16_t jitter) {
    return jitter < 0 ? static_cast<std::uint8_t>(t * 2) : t;
}
inline std::uint8_t speed_scaled(std::uint8_t t, std::int16_t jitter) {
    return doubled_by_slow(halved_by_haste(t, jitter), jitter);
}

}  // namespace detail

// One tick of the animation (also called script::run_animation). `jitter` is the unit's speed
// modifier (positive under haste, negative under slow); `carrying` (0 or 1) lengthens each op 12 by
// one tick. In the header: nearly every unit runs an op or two of its animation on every tick
// of a battle.
inline AnimationStep run_animation(AnimationState& state, std::span<const std::uint8_t> scripts,
                                   std::uint8_t facing, std::int16_t jitter,
                                   std::uint8_t carrying) {
    AnimationStep out;
    state.anim_wait = static_cast<std::uint8_t>(state.anim_wait - 1);
    if (state.anim_wait != 0) return out;
    const Point along = detail::kFacingSteps[facing & 7];
    for (int n = 0; n < detail::kOpCap; ++n) {
        const std::size_t pos = state.anim_pos;
        const script::OpBytes op = script::op_bytes(scripts, pos);
        if (op.length == 0) return out;
        state.anim_pos = static_cast<std::uint16_t>(pos + op.length);
        switch (op.code()) {
            case 0:
                state.anim_wait = 1;
                out.end_of_cycle = true;
                return out;
            case 1:
                state.anim_wait = op.first();
                return out;
            case 2:
                state.anim_wait = 0;
                out.stop_marker = true;
                return out;
            case 3:
                state.anim_pos = op.target();
                break;
            case 4:
                state.frame = op.first();
                break;
            case 6:
                state.frame = op.second();
                [[fallthrough]];
            case 5:
                out.dx += op.distance() * along.x;
                out.dy += op.distance() * along.y;
                break;
            case 7:
                state.anim_wait = detail::speed_scaled(op.first(), jitter);
                return out;
            case 8:
                state.anim_wait = detail::halved_by_haste(op.first(), jitter);
                return out;
            case 9:
                state.anim_wait = detail::doubled_by_slow(op.first(), jitter);
                return out;
            case 10:
                out.sound = true;
                break;
            case 11:
                out.strikes = static_cast<std::uint8_t>(out.strikes + 1);
                break;
            case 12:
                state.anim_wait =
                    detail::speed_scaled(static_cast<std::uint8_t>(carrying + op.first()), jitter);
                return out;
            case 14:
                state.frame = op.second();
                [[fallthrough]];
            case 13:
                out.dx += 2 * op.distance() * along.x;
                out.dy += 2 * op.distance() * along.y;
                break;
            case 15:
                out.to_neutral = true;
                break;
            default:  // an unknown byte: stepped over
                break;
        }
    }
    return out;
}

// Ticks between two strikes of the type's attack animation (or between two ends of it
// when it never strikes); 0 when that cannot be measured.
std::uint16_t attack_interval(const script::UnitScripts& scripts, std::uint8_t unit_type);

// The tiles one cycle of each type's move animation advances, 0 to 2, for the types in
// [first, last) (also called script::collect_animation_steps).
std::vector<std::uint8_t> collect_animation_steps(const script::UnitScripts& scripts,
                                                  std::uint32_t first, std::uint32_t last);

}  // namespace kh::animation

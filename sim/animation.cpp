#include "sim/animation.h"

#include <algorithm>
#include <array>

#include "base/point.h"

namespace kh::animation {
namespace {

// One pixel step along each facing 0–7, clockwise from north.
constexpr std::array<Point, 8> kFacingSteps = {
    {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}}};

constexpr int kOpCap = 256;

// A wait scaled by haste (halved, at least 1) and slow (doubled, modulo 256).
std::uint8_t halved_by_haste(std::uint8_t t, std::int16_t jitter) {
    return jitter > 0 ? std::max<std::uint8_t>(1, t / 2) : t;
}
std::uint8_t doubled_by_slow(std::uint8_t t, std::int16_t jitter) {
    return jitter < 0 ? static_cast<std::uint8_t>(t * 2) : t;
}
std::uint8_t speed_scaled(std::uint8_t t, std::int16_t jitter) {
    return doubled_by_slow(halved_by_haste(t, jitter), jitter);
}

AnimationState start_of(std::uint16_t pos) { return {pos, 1, 0}; }

std::uint8_t move_step(const script::UnitScripts& scripts, std::uint32_t unit_type) {
    if (unit_type >= script::kUnitTypes) return 0;
    const auto start = script::animation_entry(
        scripts.bytes(), static_cast<std::uint8_t>(unit_type), script::kMoveAnimation);
    if (!start) return 0;
    AnimationState state = start_of(*start);
    int ends = 0;
    std::int32_t pixels = 0;
    for (int i = 0; i < 1024; ++i) {
        const AnimationStep step = run_animation(state, scripts.bytes(), 2, 0, 0);
        if (ends == 1) pixels += step.dx;
        if (!step.end_of_cycle) continue;
        if (++ends == 2) return static_cast<std::uint8_t>(std::clamp(pixels / 32, 0, 2));
    }
    return 0;
}

}  // namespace

AnimationStep run_animation(AnimationState& state, std::span<const std::uint8_t> scripts,
                            std::uint8_t facing, std::int16_t jitter, std::uint8_t carrying) {
    AnimationStep out;
    state.anim_wait = static_cast<std::uint8_t>(state.anim_wait - 1);
    if (state.anim_wait != 0) return out;
    const Point along = kFacingSteps[facing & 7];
    for (int n = 0; n < kOpCap; ++n) {
        const script::Op op = script::decode_op(scripts, state.anim_pos);
        if (op.kind == script::kEndMarker) return out;
        state.anim_pos = static_cast<std::uint16_t>(state.anim_pos + script::op_length(op.kind));
        const std::int32_t d = op.distance();
        switch (op.kind) {
            case 0:
                state.anim_wait = 1;
                out.end_of_cycle = true;
                return out;
            case 1:
                state.anim_wait = op.a;
                return out;
            case 2:
                state.anim_wait = 0;
                out.stop_marker = true;
                return out;
            case 3:
                state.anim_pos = op.target();
                break;
            case 4:
                state.frame = op.a;
                break;
            case 6:
                state.frame = op.b;
                [[fallthrough]];
            case 5:
                out.dx += d * along.x;
                out.dy += d * along.y;
                break;
            case 7:
                state.anim_wait = speed_scaled(op.a, jitter);
                return out;
            case 8:
                state.anim_wait = halved_by_haste(op.a, jitter);
                return out;
            case 9:
                state.anim_wait = doubled_by_slow(op.a, jitter);
                return out;
            case 10:
                out.sound = true;
                break;
            case 11:
                out.strikes = static_cast<std::uint8_t>(out.strikes + 1);
                break;
            case 12:
                state.anim_wait = speed_scaled(static_cast<std::uint8_t>(carrying + op.a), jitter);
                return out;
            case 14:
                state.frame = op.b;
                [[fallthrough]];
            case 13:
                out.dx += 2 * d * along.x;
                out.dy += 2 * d * along.y;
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

std::uint16_t attack_interval(const script::UnitScripts& scripts, std::uint8_t unit_type) {
    const auto start =
        script::animation_entry(scripts.bytes(), unit_type, script::kAttackAnimation);
    if (!start) return 0;
    AnimationState state = start_of(*start);
    std::vector<int> strikes;
    std::vector<int> ends;
    for (int i = 0; i < 2048; ++i) {
        const AnimationStep step = run_animation(state, scripts.bytes(), 0, 0, 0);
        if (step.strikes > 0) strikes.push_back(i);
        if (step.end_of_cycle && ends.size() < 2) ends.push_back(i);
        if (strikes.size() == 2) return static_cast<std::uint16_t>(strikes[1] - strikes[0]);
    }
    if (strikes.empty() && ends.size() >= 2) return static_cast<std::uint16_t>(ends[1] - ends[0]);
    return 0;
}

std::vector<std::uint8_t> collect_animation_steps(const script::UnitScripts& scripts,
                                                  std::uint32_t first, std::uint32_t last) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t t = first; t < last; ++t) out.push_back(move_step(scripts, t));
    return out;
}

}  // namespace kh::animation

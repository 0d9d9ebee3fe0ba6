/*
 * Measures animation scripts by playing them through run_animation on a local state and counting
 * ticks or pixels, so no unit is touched. Both loops are capped, since a script may never reach
 * the marker they look for.
 */
#include "sim/animation.h"

#include <algorithm>

namespace kh::animation {
namespace {

// A wait of 1 runs out on the first call, so ops run at once; 0 would act as 256.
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
        // Facing 2 has the step {1, 0}, so dx alone carries the distance.
        const AnimationStep step = run_animation(state, scripts.bytes(), 2, 0, 0);
        // This stands before the end check, so the step that closes the measured cycle counts and
        // the one that closes the first does not.
        if (ends == 1) pixels += step.dx;
        if (!step.end_of_cycle) continue;
        if (++ends == 2) return static_cast<std::uint8_t>(std::clamp(pixels / 32, 0, 2));
    }
    return 0;
}

}  // namespace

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
        // Ticks before the first strike do not matter: strikes at calls 3 and 15 give 12.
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

#include "client/core/speed.h"

#include <algorithm>
#include <cmath>

#include "base/result.h"
#include "client/game/session.h"  // upward: a replay's playback divisor
#include "sim/setup.h"
#include "sim/world/world.h"

namespace kh::speed {

namespace {

double millis_at(const world::World& world) {
    if (world.rules.enhanced) return static_cast<double>(sim::tick_millis(world.game_speed));
    const auto& row = CLASSIC_FRAME_TIMES[CLASSIC_SPEED_ROW[std::min<std::uint8_t>(
        world.game_speed, CLASSIC_SPEED_ROW.size() - 1)]];
    // The mean is taken in floating point: 160 / 3 ms is 53,333,333 ns, not 53 ms.
    return static_cast<double>(row[0] + row[1] + row[2]) / 3.0;
}

clock::Duration from_seconds(double seconds) {
    // Rounding to nearest with ties to even is the default floating-point mode.
    const double nanos = std::nearbyint(seconds * 1e9);
    KH_VERIFY_THAT(nanos >= 0 && nanos < 1.8e19, "a step length that is no duration");
    return clock::Duration::from_nanos(static_cast<std::uint64_t>(nanos));
}

}  // namespace

clock::Duration step_length(const world::World& world, const game::Session& session) {
    const double seconds = millis_at(world) / 1000.0 / session.speed_divisor();
    return from_seconds(seconds);
}

void set_step(clock::Clock& clock, clock::Duration step) {
    if (step == clock.step) return;
    KH_VERIFY_THAT(!step.is_zero(), "a step of zero");
    clock.step = step;
}

}  // namespace kh::speed

#include "client/core/clock.h"

#include <cmath>

#include "base/result.h"

namespace kh::clock {

Duration add(Duration a, Duration b) {
    std::uint32_t nanos = a.nanos + b.nanos;
    std::uint64_t carry = nanos >= kNanosPerSecond ? 1 : 0;
    if (carry) nanos -= kNanosPerSecond;
    std::uint64_t seconds = 0;
    bool overflow = __builtin_add_overflow(a.seconds, b.seconds, &seconds) ||
                    __builtin_add_overflow(seconds, carry, &seconds);
    KH_VERIFY_THAT(!overflow, "overflow when adding durations");
    return {seconds, nanos};
}

Duration subtract(Duration a, Duration b) {
    KH_VERIFY(b <= a);
    if (a.nanos >= b.nanos) return {a.seconds - b.seconds, a.nanos - b.nanos};
    return {a.seconds - b.seconds - 1, a.nanos + kNanosPerSecond - b.nanos};
}

void Clock::create(double rate) {
    // Only here does floating point meet the clock: 1/rate seconds to the nearest
    // nanosecond, saturating for rates too small to give a step in range.
    double nanos = std::round(1e9 / rate);
    KH_VERIFY_THAT(nanos >= 1, "a step of zero");
    std::uint64_t n = nanos >= 1.8e19 ? UINT64_MAX : static_cast<std::uint64_t>(nanos);
    step = Duration::from_nanos(n);
    lag = {};
}

void Clock::add_frame(Duration dt) {
    total = add(total, dt);
    frame_time = dt;
    anim_time = dt <= kAnimationCap ? dt : kAnimationCap;
}

}  // namespace kh::clock

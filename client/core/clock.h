// The fixed-step game clock: real time between frames becomes whole game steps of one
// length. Durations are exact: whole seconds and nanoseconds with carries; floating point
// only where a step rate is turned into a step.
#pragma once

#include <compare>
#include <cstdint>
#include <span>

#include "client/core/game_step.h"
#include "client/host/frame_stats.h"  // upward: the frame statistics' clock

namespace kh::core {
class Core;
}
namespace kh::view {
struct ColourPass;
struct MapCanvas;
}  // namespace kh::view
namespace kh::fog {
struct FogPieces;
}

namespace kh::clock {

inline constexpr std::uint32_t kNanosPerSecond = 1'000'000'000;

struct Duration {
    std::uint64_t seconds = 0;
    std::uint32_t nanos = 0;  // below one second

    static constexpr Duration from_nanos(std::uint64_t n) {
        return {n / kNanosPerSecond, static_cast<std::uint32_t>(n % kNanosPerSecond)};
    }
    bool is_zero() const { return seconds == 0 && nanos == 0; }
    // In whole milliseconds, rounded down.
    std::uint64_t whole_ms() const { return seconds * 1000 + nanos / 1'000'000; }
    friend auto operator<=>(const Duration&, const Duration&) = default;
};

// Stops the program with "overflow when adding durations" when the sum does not fit.
Duration add(Duration a, Duration b);
// a − b for a ≥ b.
Duration subtract(Duration a, Duration b);

inline constexpr Duration kAnimationCap = Duration::from_nanos(250'000'000);
inline constexpr Duration kBacklogLimit = Duration::from_nanos(500'000'000);
inline constexpr Duration kStartStep = Duration::from_nanos(15'625'000);  // 1/64 s
inline constexpr std::uint32_t kMostStepsPerFrame = 3;

struct Clock {
    Duration total;       // every frame time since the core was built
    Duration frame_time;  // the latest frame time
    Duration anim_time;   // the latest frame time, at most 0.25 s
    Duration step = kStartStep;
    Duration lag;               // real time not yet turned into steps
    std::uint32_t steps = 0;    // taken by the latest run
    bool stepped = false;       // the latest run took a step
    bool ever_stepped = false;  // some run took a step; never cleared

    // Sets the step to 1/rate seconds (rounded to the nearest nanosecond) and drops the
    // lag; a game start calls it with 25.0. A step of zero stops the program.
    void create(double rate);

    // The frame step's bookkeeping of a frame time.
    void add_frame(Duration dt);
};

using Tick = bool (*)(core::Core&);

// Runs the steps due this frame (at most three), ticking the game only while it is live;
// a tick that answers true gives its step back and ends the run. The time it takes goes
// to frame statistics slot `slot` while statistics are on.
void run_steps(std::uint8_t slot, core::Core& core, Tick tick = game::tick);

// What the clock of frame statistics reads; the core's own can be replaced.
using ReadClock = frame_stats::Clock::time_point (*)();

// Runs `work`; while statistics are on, adds the time it took to the slot. The switch is
// read first, so with statistics off the clock is not read at all.
template <class Work>
void timed(std::uint8_t slot, ReadClock now, Work&& work) {
    if (!frame_stats::on()) {
        work();
        return;
    }
    auto start = now();
    work();
    frame_stats::add(static_cast<frame_stats::FramePhase>(slot), now() - start);
}

}  // namespace kh::clock

namespace kh::core {

// The timed passes of the game screen, each into the statistics slot its caller gives:
// the world updates (terrain, view, step updates), the view, the fog over the view's
// canvas, the view's colour pass over a prepared target and over one it first grows, and
// the game's draw pass.
void timed_world_updates(std::uint8_t slot, Core& core);
void timed_view_draw(std::uint8_t slot, Core& core);
void timed_fog_draw(std::uint8_t slot, Core& core, view::MapCanvas& canvas,
                    std::uint32_t row_length, std::span<const std::uint8_t> list,
                    const fog::FogPieces& pieces);
void timed_view_scroll(std::uint8_t slot, const view::ColourPass& pass);
void timed_view_pass(std::uint8_t slot, const view::ColourPass& pass);
void timed_game_draw(std::uint8_t slot, Core& core);

}  // namespace kh::core

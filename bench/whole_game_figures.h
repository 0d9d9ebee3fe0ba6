// What the whole-game benchmarks measure besides their own figures: tick times, live
// missiles and peak memory.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/world/world.h"

namespace kh::bench {

// The peak resident memory of the process, in MB.
inline double peak_megabytes() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return static_cast<double>(r.ru_maxrss) / 1024.0;
}

// The missiles in flight.
inline std::size_t live_missiles(const world::World& w) {
    return static_cast<std::size_t>(std::count_if(
        w.missiles.begin(), w.missiles.end(),
        [](const world::Missile& m) { return m.state != world::MissileState::Free; }));
}

// The mean, the 99th percentile and the largest of tick times in nanoseconds, in µs.
struct TickFigures {
    double mean = 0, p99 = 0, largest = 0;

    explicit TickFigures(std::vector<std::int64_t> times) {
        if (times.empty()) return;
        std::sort(times.begin(), times.end());
        std::int64_t sum = 0;
        for (const std::int64_t t : times) sum += t;
        mean = static_cast<double>(sum) / static_cast<double>(times.size()) / 1000.0;
        p99 = static_cast<double>(times[times.size() * 99 / 100]) / 1000.0;
        largest = static_cast<double>(times.back()) / 1000.0;
    }
};

}  // namespace kh::bench

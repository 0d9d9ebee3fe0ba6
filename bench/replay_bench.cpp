// Writing a long recording: Replay::to_bytes with its check sum for 200,000 cycles with
// commands on nine cycles in ten, as the recorder rewrites it on the main thread every
// 1,000 cycles (aim: at most 5 ms).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "base/fnv.h"
#include "replay/replay.h"

namespace {

using namespace kh;
using world::Command;

constexpr std::uint32_t kCycles = 200000;

// A mix of what players send: orders to a few units, selections, production.
Command command_for(std::uint32_t draw) {
    const auto player = static_cast<std::uint8_t>(draw % 4);
    const Point at{static_cast<std::int32_t>(draw % 128),
                   static_cast<std::int32_t>(draw / 7 % 128)};
    std::vector<std::uint32_t> units;
    for (std::uint32_t i = 0; i <= draw % 6; ++i) units.push_back(1 + (draw >> 3) % 1500 + i);
    switch (draw % 5) {
        case 0:
            return Command::Move{player, units, at};
        case 1:
            return Command::Attack{player, units,
                                   (draw & 8) ? std::optional(draw % 1500) : std::nullopt, at};
        case 2:
            return Command::Select{player, {static_cast<std::uint16_t>(draw % 1600)}};
        case 3:
            return Command::Train{player, 1 + draw % 1500, static_cast<std::uint8_t>(draw % 60)};
        default:
            return Command::SmartOrder{player, std::nullopt, at};
    }
}

replay::Replay long_recording() {
    auto r = replay::Replay::create("Garden of War.pud", 0x0123456789abcdef, 7,
                                    setup::GameSpec::custom_default(), std::nullopt, world::Rules{},
                                    0, 0);
    std::uint32_t state = 1;
    for (std::uint32_t cycle = 0; cycle < kCycles; ++cycle) {
        state = state * 1103515245u + 12345u;
        const std::uint32_t draw = state >> 8;
        std::vector<Command> commands;
        if (draw % 10 != 0) commands.push_back(command_for(draw));
        if (draw % 10 == 1) commands.push_back(command_for(draw * 3));
        r.record_commands(cycle, commands);
        if (cycle % 100 == 0 && cycle != 0) r.record_hash(cycle, state * 0x9e3779b97f4a7c15ull);
    }
    return r;
}

void BM_ReplayToBytes(benchmark::State& state) {
    const auto recording = long_recording();
    std::size_t size = 0;
    for (auto _ : state) {
        const auto bytes = replay::Replay::to_bytes(recording);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["file_bytes"] = static_cast<double>(size);
    state.counters["groups"] = static_cast<double>(recording.groups.size());
}
BENCHMARK(BM_ReplayToBytes)->Unit(benchmark::kMillisecond);

// What the recorder does every 1,000 cycles at cycle 200,000: the earlier groups come
// from its cache, so only the check sum still walks the whole file.
void BM_RecorderRewrite(benchmark::State& state) {
    const auto recording = long_recording();
    replay::PayloadCache cache;
    replay::Replay::to_bytes(recording, cache);
    for (auto _ : state) {
        const auto bytes = replay::Replay::to_bytes(recording, cache);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_RecorderRewrite)->Unit(benchmark::kMillisecond);

void BM_ReplayChecksum(benchmark::State& state) {
    const auto bytes = replay::Replay::to_bytes(long_recording());
    for (auto _ : state) benchmark::DoNotOptimize(fnv::fnv1a64(bytes));
}
BENCHMARK(BM_ReplayChecksum)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The start of a game on the synthetic 128 × 128 map, headless: session start (the game
// data, the map, the tables, the world, the terrain picture, the sprites, the HUD art) and
// the install handler with its deferred tasks. Aim: 200 ms or less, the 64 MiB terrain
// picture built once and moved into the picture table; the peak resident size is printed.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/synthetic_core.h"
#include "bench/whole_game_figures.h"
#include "client/core/core.h"
#include "client/core/screen.h"
#include "client/frontend/flow.h"
#include "client/game/game_start.h"
#include "testkit/game_data.h"

namespace {

using namespace kh;

void SessionStartAndInstall(benchmark::State& state) {
    bench::SyntheticCore game;
    core::Core& core = *game.core;
    for (auto _ : state) {
        if (auto failed = game::session_start(core, testkit::kLargeMapName, std::nullopt)) {
            state.SkipWithError(failed->full_text().c_str());
            return;
        }
        game::enter_install(core);
        core::drain_deferred(core);
        benchmark::DoNotOptimize(core.game);
        state.PauseTiming();
        game::leave_game(core);
        core::drain_deferred(core);
        state.ResumeTiming();
    }
    std::printf("peak memory %.1f MB\n", bench::peak_megabytes());
}
BENCHMARK(SessionStartAndInstall)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

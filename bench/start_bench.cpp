// host::start to the end of the first frame of a headless scripted run, over the synthetic
// game data: the folders, the storage, the game data, the preload and the core. Aim: 100 ms
// or less.
#include <benchmark/benchmark.h>

#include "client/core/core.h"
#include "client/frontend/flow.h"
#include "client/host/headless.h"
#include "client/host/start.h"
#include "testkit/game_data.h"
#include "testkit/temp_dir.h"

namespace {

using namespace kh;

void StartToFirstFrame(benchmark::State& state) {
    testkit::TempDir dir;
    testkit::write_game_folder(dir / "data" / "game");
    host::StartEnv env;
    env.env = [](std::string_view) { return std::optional<std::string>(); };
    env.scenes = [] {
        std::vector<script::Scene> table(1);
        table[0].name = "bench";
        table[0].steps = {script::step::Wait{1}};
        return table;
    };
    const std::vector<std::string> argv = {
        "keelhaven", "--data-dir",   (dir / "data").string(), "--script",
        "bench",     "--script-out", (dir / "out").string(),  "--headless"};
    const cli::Args args = *cli::try_parse(argv);
    for (auto _ : state) {
        auto launch = host::start(args, env);
        if (!launch) {
            state.SkipWithError(launch.error().report().c_str());
            return;
        }
        host::HeadlessShell shell;
        launch->core->frame(sdl::Nanos{0}, shell);
        benchmark::DoNotOptimize(launch->core->picture.ready);
    }
}
BENCHMARK(StartToFirstFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

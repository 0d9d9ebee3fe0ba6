// The folder search of source detection, as the first-run scan runs it over a player's
// folders: a tree of more than 20,000 folders in seven levels with no archive, searched to the
// cap, and the same tree with a game folder two levels down, where the search stops early.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "import/detect.h"
#include "testkit/temp_dir.h"

namespace {

using namespace kh;
namespace fs = std::filesystem;

// Six folders below the top, five below each of those: 23,437 folders on seven levels.
void make_level(const fs::path& folder, int depth) {
    if (depth == 7) return;
    const int width = depth == 1 ? 6 : 5;
    for (int i = 0; i < width; ++i) {
        const fs::path child = folder / ("folder" + std::to_string(i));
        fs::create_directory(child);
        make_level(child, depth + 1);
    }
}

struct Trees {
    testkit::TempDir dir;
    fs::path empty = dir / "empty";
    fs::path game = dir / "game";

    Trees() {
        fs::create_directories(empty);
        make_level(empty, 1);
        fs::create_directories(game);
        make_level(game, 1);
        std::ofstream(game / "folder3" / "folder2" / "War2Dat.mpq").put('x');
    }
};

const Trees& trees() {
    static const Trees made;
    return made;
}

void BM_SearchToTheCap(benchmark::State& state) {
    const fs::path& top = trees().empty;
    for (auto _ : state) {
        auto result = import::detect_source_quiet(top);
        if (result) state.SkipWithError("found a source in a tree without archives");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_SearchToTheCap)->Unit(benchmark::kMillisecond);

void BM_SearchStopsEarly(benchmark::State& state) {
    const fs::path& top = trees().game;
    for (auto _ : state) {
        auto result = import::detect_source_quiet(top);
        if (!result) state.SkipWithError("the game folder was not found");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_SearchStopsEarly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

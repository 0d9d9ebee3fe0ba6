// storage::list_maps over a game folder of 10,000 files in 110 folders, as the scenario
// picker asks for it on every request (nothing is cached). Aim: 50 ms or less.
#include <benchmark/benchmark.h>

#include <fmt/core.h>
#include <filesystem>

#include "client/host/storage.h"
#include "testkit/temp_dir.h"

namespace {

using namespace kh;
namespace fs = std::filesystem;

// Maps/SetN/GroupM/ with 100 files each, every fourth one not a map.
struct MapTree {
    testkit::TempDir dir;
    host::Folders folders;

    MapTree() {
        folders.game = dir / "game";
        folders.save = dir / "save";
        folders.user = dir / "user";
        for (int set = 0; set < 10; ++set) {
            for (int group = 0; group < 10; ++group) {
                const fs::path folder = folders.game / "Maps" / fmt::format("Set {}", set) /
                                        fmt::format("Group{}", group);
                fs::create_directories(folder);
                for (int i = 0; i < 100; ++i) {
                    const char* ending = i % 4 == 3 ? ".txt" : (i % 2 ? ".PUD" : ".pud");
                    dir.write(fs::relative(folder / fmt::format("map {}{}", i, ending), dir.path())
                                  .string(),
                              "m");
                }
            }
        }
    }
};

void BM_ListMaps(benchmark::State& state) {
    static const MapTree tree;
    const storage::DiskStorage storage(tree.folders);
    std::size_t listed = 0;
    for (auto _ : state) {
        const auto maps = storage.list_maps();
        listed = maps.size();
        benchmark::DoNotOptimize(maps.data());
    }
    state.counters["maps"] = static_cast<double>(listed);
}
BENCHMARK(BM_ListMaps)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The folder search of source detection, as the first-run scan runs it over a player's
// folders: a tree of more than 20,000 folders in seven levels with no archive, searched to the
// cap, and the same tree with a game folder two levels down, where the search stops early.
// Beside the search to the cap, the bare listing of the same 20,000 folders, level by level,
// with the system's calls alone: the least such a search can cost on this machine. Each row
// prints the processor time it spent in the program and in the system.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// The processor time of this process so far, in the program and in the system.
struct ProcessorTime {
    double user = 0;
    double system = 0;
};

ProcessorTime processor_time() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

// Prints the processor time spent since `start`, per iteration, split in program and system.
void count_processor_time(benchmark::State& state, const ProcessorTime& start) {
    const ProcessorTime end = processor_time();
    state.counters["user_ms"] =
        benchmark::Counter((end.user - start.user) * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["sys_ms"] =
        benchmark::Counter((end.system - start.system) * 1e3, benchmark::Counter::kAvgIterations);
}

void BM_SearchToTheCap(benchmark::State& state) {
    const fs::path& top = trees().empty;
    const ProcessorTime start = processor_time();
    for (auto _ : state) {
        auto result = import::detect_source_quiet(top);
        if (result) state.SkipWithError("found a source in a tree without archives");
        benchmark::DoNotOptimize(result);
    }
    count_processor_time(state, start);
}
BENCHMARK(BM_SearchToTheCap)->Unit(benchmark::kMillisecond);

// Lists `limit` folders level by level from `top` with open, readdir and close alone,
// keeping only the subfolders' paths; the number of folders listed.
std::size_t list_bare(const std::string& top, std::size_t limit) {
    std::vector<std::string> level{top};
    std::size_t listed = 0;
    while (!level.empty()) {
        std::vector<std::string> next;
        for (const std::string& folder : level) {
            if (listed++ == limit) return listed - 1;
            DIR* dir = ::opendir(folder.c_str());
            if (dir == nullptr) continue;
            while (const dirent* entry = ::readdir(dir)) {
                if (entry->d_type == DT_DIR && entry->d_name[0] != '.')
                    next.push_back(folder + "/" + entry->d_name);
            }
            ::closedir(dir);
        }
        level = std::move(next);
    }
    return listed;
}

void BM_ListFoldersBare(benchmark::State& state) {
    const std::string top = trees().empty.string();
    const ProcessorTime start = processor_time();
    for (auto _ : state) benchmark::DoNotOptimize(list_bare(top, 20'000));
    count_processor_time(state, start);
}
BENCHMARK(BM_ListFoldersBare)->Unit(benchmark::kMillisecond);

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

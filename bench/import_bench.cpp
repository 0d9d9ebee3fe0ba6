// The import copier on a generated 700 MB game folder (archives of 300 and 350 MB, 50 MB of
// maps in 100 files), beside `cp -r` of the same files followed by a sync of the target file
// system: both on one file system, with a warm cache. The copier hashes every byte and
// flushes every file; its peak memory must not grow with the archives' size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "import/copy.h"
#include "testkit/temp_dir.h"

namespace {

using namespace kh;
namespace fs = std::filesystem;

constexpr std::size_t kMiB = 1 << 20;

// Writes `mib` MiB of varied bytes, a MiB at a time.
void write_file(const fs::path& path, std::size_t mib) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(kMiB);
    for (std::size_t m = 0; m < mib; ++m) {
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>((i * 31 + m * 7) >> 3);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

struct Game {
    testkit::TempDir dir;
    fs::path source = dir / "source";

    Game() {
        write_file(source / "Install.mpq", 350);
        write_file(source / "War2Dat.mpq", 300);
        for (int i = 0; i < 100; ++i) {
            // 100 maps of half a MiB each: 50 MB.
            fs::create_directories(source / "Maps");
            std::ofstream(source / "Maps" / ("map" + std::to_string(i) + ".pud"), std::ios::binary)
                << std::string(kMiB / 2, static_cast<char>(i));
        }
    }
};

const Game& game() {
    static const Game made;
    return made;
}

long peak_rss_kb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_Import(benchmark::State& state) {
    const Game& g = game();
    import::Source source{g.source,          import::SourceKind::MpqFolder,
                          g.source,          {g.source / "Install.mpq", g.source / "War2Dat.mpq"},
                          g.source / "Maps", {}};
    import::CheckReport report;
    const fs::path data = g.dir / "data";
    const long before = peak_rss_kb();
    for (auto _ : state) {
        auto manifest = import::run_import(source, report, data, [](const auto&) {});
        if (!manifest) state.SkipWithError(manifest.error().fmt().c_str());
        state.PauseTiming();
        fs::remove_all(data);
        state.ResumeTiming();
    }
    state.counters["peak_rss_growth_kb"] = static_cast<double>(peak_rss_kb() - before);
    state.SetBytesProcessed(state.iterations() * 700 * static_cast<std::int64_t>(kMiB));
}
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CopyAndSync(benchmark::State& state) {
    const Game& g = game();
    const fs::path target = g.dir / "copy";
    const std::string command = "cp -r '" + g.source.string() + "' '" + target.string() +
                                "' && sync -f '" + target.string() + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("cp -r failed");
        state.PauseTiming();
        fs::remove_all(target);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * 700 * static_cast<std::int64_t>(kMiB));
}
BENCHMARK(BM_CopyAndSync)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

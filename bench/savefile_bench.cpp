// Listing the save folder for the save and load dialogs: 100 saves of 2 MB each on disk;
// the listing reads only their headers (aim: at most 50 ms).
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "client/host/folders.h"
#include "client/host/storage.h"
#include "client/savefile/savefile.h"
#include "testkit/folders.h"
#include "testkit/temp_dir.h"

namespace {

using namespace kh;

void BM_ListSaves(benchmark::State& state) {
    testkit::TempDir dir;
    const storage::DiskStorage folder(testkit::folders_in(dir.path()));
    savefile::SaveSession session;
    session.world.assign(2 << 20, 0x5a);
    for (int i = 0; i < 100; ++i) {
        savefile::SaveHeader header;
        header.name = fmt::format("Saved game number {}", i);
        header.saved_at = 1700000000 + static_cast<std::uint64_t>(i * 37 % 100);
        header.map = "Maps\\Garden of War.pud";
        savefile::write_file(folder, fmt::format("save{:03}", i),
                             savefile::encode(header, session));
    }
    std::size_t listed = 0;
    for (auto _ : state) {
        const auto saves = savefile::list_saves(folder, savefile::SaveKind::Single, true);
        listed = saves.size();
        benchmark::DoNotOptimize(saves.data());
    }
    state.counters["saves"] = static_cast<double>(listed);
}
BENCHMARK(BM_ListSaves)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

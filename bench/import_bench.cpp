// The import copier on a generated 700 MB game folder (archives of 300 and 350 MB, 50 MB of
// maps in 100 files), beside `cp -r` of the same files followed by a sync of the target file
// system: both on one file system, with a warm cache. The copier hashes every byte and
// flushes the copies once they are all written. Aim: at most 1.2 times `cp -r` and its
// flush; its peak memory must not grow with the archives' size.
//
// The CD image half: the same files on a raw image of 2352-byte sectors, extracted into an
// unpack folder beside `cp` of the image and beside the extraction followed by a sync, and
// the whole import of the image (extraction, check, hashed copy and its flush). Aim: at most
// 1.2 times the extraction and its flush. Also the peak memory of planning a disc whose
// installer's archive holds the game.
//
// Every side starts from a settled disk: what an iteration removes is synced before the next
// is timed, so that none pays for the journal of another's removal.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fcntl.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "import/check.h"
#include "import/copy.h"
#include "import/detect.h"
#include "import/disc/plan.h"
#include "testkit/disc_image.h"
#include "testkit/mpq_builder.h"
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
        // The generated files go to the disk before anything is timed: otherwise the first
        // side timed pays for writing them back as well as for its own copy.
        ::sync();
    }
};

const Game& game() {
    static const Game made;
    return made;
}

// Removes what an iteration made and waits until its removal is on the disk.
void remove_settled(const fs::path& path) {
    fs::remove_all(path);
    ::sync();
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
        remove_settled(data);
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
        remove_settled(target);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * 700 * static_cast<std::int64_t>(kMiB));
}
BENCHMARK(BM_CopyAndSync)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

using testkit::Bytes;
using testkit::IsoBuilder;

// The heap bytes held through operator new, now and at their peak since reset_heap_peak:
// what a step holds, whatever pages the allocator kept resident from earlier steps.
std::atomic<std::size_t> heap_now{0};
std::atomic<std::size_t> heap_peak{0};

void reset_heap_peak() { heap_peak = heap_now.load(); }

}  // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    const std::size_t now = heap_now += ::malloc_usable_size(p);
    std::size_t peak = heap_peak.load();
    while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

// This is the replacement of operator delete: its free matches the malloc above.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    heap_now -= ::malloc_usable_size(p);
    std::free(p);
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

constexpr std::uint32_t kSector = 2048;

// Writes logical sectors from `lba` on as raw Mode 1 sectors.
void put_sectors(std::ofstream& out, std::span<const std::uint8_t> bytes, std::uint32_t lba) {
    const Bytes raw = testkit::store_sectors(bytes, testkit::SectorForm::Mode1Raw, lba);
    out.write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
}

struct DiscGame {
    testkit::TempDir dir;
    fs::path image = dir / "game.bin";
};

// WAR2DAT.MPQ (300 MiB), INSTALL.MPQ (350 MiB) and MAPS with 100 maps of half a MiB, as a raw
// image written a piece at a time, so that it never sits in memory.
const DiscGame& disc_game() {
    static const auto made = [] {
        auto game = std::make_unique<DiscGame>();
        constexpr std::uint32_t kFirstFile = 64;  // past the directories
        std::uint32_t next = kFirstFile;
        const auto place = [&](std::uint64_t bytes) {
            const IsoBuilder::Extent extent{next, static_cast<std::uint32_t>(bytes)};
            next += static_cast<std::uint32_t>((bytes + kSector - 1) / kSector);
            return extent;
        };
        std::vector<std::pair<IsoBuilder::Extent, std::uint8_t>> contents;
        std::vector<IsoBuilder::Record> maps;
        for (int i = 0; i < 100; ++i) {
            const auto extent = place(kMiB / 2);
            contents.emplace_back(extent, static_cast<std::uint8_t>(i));
            maps.push_back(IsoBuilder::file(fmt::format("MAP{:03}.PUD;1", i), extent));
        }
        const auto install = place(350 * kMiB);
        const auto war2dat = place(300 * kMiB);
        contents.emplace_back(install, 1);
        contents.emplace_back(war2dat, 2);
        IsoBuilder b;
        const auto maps_folder = b.add_directory(maps);
        const std::vector<IsoBuilder::Record> root = {IsoBuilder::file("INSTALL.MPQ;1", install),
                                                      IsoBuilder::directory("MAPS", maps_folder),
                                                      IsoBuilder::file("WAR2DAT.MPQ;1", war2dat)};
        b.add_primary(b.add_directory(root));
        Bytes head = b.finish();
        if (head.size() > kFirstFile * kSector) std::abort();
        head.resize(kFirstFile * kSector);
        std::ofstream out(game->image, std::ios::binary);
        put_sectors(out, head, 0);
        Bytes chunk(16 * kMiB);
        for (const auto& [extent, seed] : contents) {
            for (std::size_t i = 0; i < chunk.size(); ++i)
                chunk[i] = static_cast<std::uint8_t>((i * 31 + seed * 7) >> 3);
            for (std::uint64_t done = 0; done < extent.length; done += chunk.size()) {
                const auto piece = std::min<std::uint64_t>(chunk.size(), extent.length - done);
                put_sectors(out, std::span(chunk).first(piece),
                            static_cast<std::uint32_t>(extent.sector + done / kSector));
            }
        }
        return game;
    }();
    return *made;
}

// The image planned and extracted into an unpack folder, or the benchmark skipped with the
// error.
std::expected<import::Source, import::ImportError> extract(benchmark::State& state,
                                                           const DiscGame& g) {
    auto plan = disc::plan_image(g.image);
    if (!plan) {
        state.SkipWithError(plan.error().fmt().c_str());
        return std::unexpected(plan.error());
    }
    auto source = disc::extract_image(*plan, g.image, [](const auto&) {});
    if (!source) state.SkipWithError(source.error().fmt().c_str());
    return source;
}

void BM_ExtractDiscImage(benchmark::State& state) {
    const DiscGame& g = disc_game();
    reset_heap_peak();
    const std::size_t before = heap_now;
    for (auto _ : state) {
        auto source = extract(state, g);
        if (!source) break;  // the timing may not be paused after an error
        state.PauseTiming();
        source = std::unexpected(import::ImportError::DosEdition{});  // removes the folder
        ::sync();
        state.ResumeTiming();
    }
    state.counters["peak_heap_kb"] = static_cast<double>(heap_peak - before) / 1024.0;
    state.SetBytesProcessed(state.iterations() * 700 * static_cast<std::int64_t>(kMiB));
}
BENCHMARK(BM_ExtractDiscImage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The extraction followed by one flush of the file system that holds the unpack folder, as
// BM_CopyAndSync follows `cp -r`: what the CD import's aim is measured against.
void BM_ExtractAndSync(benchmark::State& state) {
    const DiscGame& g = disc_game();
    for (auto _ : state) {
        auto source = extract(state, g);
        if (!source) break;  // the timing may not be paused after an error
        const int folder = ::open(source->unpack_folder->path().c_str(), O_RDONLY | O_DIRECTORY);
        const bool flushed = folder >= 0 && ::syncfs(folder) == 0;
        if (folder >= 0) ::close(folder);
        if (!flushed) {
            state.SkipWithError("the unpack folder could not be flushed");
            break;  // the timing may not be paused after an error
        }
        state.PauseTiming();
        source = std::unexpected(import::ImportError::DosEdition{});  // removes the folder
        ::sync();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * 700 * static_cast<std::int64_t>(kMiB));
}
BENCHMARK(BM_ExtractAndSync)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CpOfDiscImage(benchmark::State& state) {
    const DiscGame& g = disc_game();
    const fs::path target = g.dir / "cp.bin";
    const std::string command = "cp '" + g.image.string() + "' '" + target.string() + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("cp failed");
            break;  // the timing may not be paused after an error
        }
        state.PauseTiming();
        remove_settled(target);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(g.image)));
}
BENCHMARK(BM_CpOfDiscImage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// What `--import` of the image does: detection with its extraction, the check and the
// hashed copy (the generated archives fail the check; the copy is timed all the same).
void BM_ImportDiscImage(benchmark::State& state) {
    const DiscGame& g = disc_game();
    const fs::path data = g.dir / "data";
    for (auto _ : state) {
        auto source = import::detect_source_quiet(g.image);
        if (!source) {
            state.SkipWithError(source.error().fmt().c_str());
            break;  // the timing may not be paused after an error
        }
        const import::CheckReport report = import::check_source(*source);
        auto manifest = import::run_import(*source, report, data, [](const auto&) {});
        if (!manifest) {
            state.SkipWithError(manifest.error().fmt().c_str());
            break;  // the timing may not be paused after an error
        }
        state.PauseTiming();
        source = std::unexpected(import::ImportError::DosEdition{});
        remove_settled(data);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * 700 * static_cast<std::int64_t>(kMiB));
}
BENCHMARK(BM_ImportDiscImage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A disc with only its setup program, whose archive holds a 64 MiB War2Dat.mpq: planning
// reads 4 MiB of it and the archive's tables, never the member.
void BM_PlanInstallerArchive(benchmark::State& state) {
    static testkit::TempDir dir;
    static const fs::path image = [] {
        testkit::MpqArchiveSpec spec;
        Bytes member(64 * kMiB);
        for (std::size_t i = 0; i < member.size(); ++i)
            member[i] = static_cast<std::uint8_t>(i >> 5);
        spec.files = {{"Files\\War2Dat.mpq", std::move(member)}};
        spec.prefix = Bytes(kMiB, 0);
        spec.prefix[0] = 'M';
        spec.prefix[1] = 'Z';
        fs::create_directories(dir / "tree");
        testkit::write_mpq(dir / "tree" / "SETUP.EXE", spec);
        testkit::xorriso_image(dir / "tree", dir / "setup.iso", false);
        fs::remove_all(dir / "tree");
        return dir / "setup.iso";
    }();
    reset_heap_peak();
    const std::size_t before = heap_now;
    for (auto _ : state) {
        auto plan = disc::plan_image(image);
        if (!plan || plan->kind != disc::PlanKind::InstallerArchive) {
            state.SkipWithError("no plan");
            break;  // the timing may not be paused after an error
        }
        benchmark::DoNotOptimize(plan);
    }
    state.counters["peak_heap_kb"] = static_cast<double>(heap_peak - before) / 1024.0;
}
BENCHMARK(BM_PlanInstallerArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

// After the usual table, each import's time over what its aim measures it against.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (!r.error_occurred) times_[r.run_name.function_name] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        print("folder import", "BM_Import", "cp -r and a flush", "BM_CopyAndSync");
        print("CD import", "BM_ImportDiscImage", "the extraction and a flush", "BM_ExtractAndSync");
    }

  private:
    static constexpr double kAim = 1.2;

    void print(const char* row, const char* name, const char* against,
               const char* reference) const {
        const auto time = times_.find(name);
        const auto base = times_.find(reference);
        if (time == times_.end() || base == times_.end()) return;
        const double ratio = time->second / base->second;
        std::printf("%-13s %.2f times %s (aim at most %.2f)%s\n", row, ratio, against, kAim,
                    ratio > kAim ? "  MISSED" : "");
    }

    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}

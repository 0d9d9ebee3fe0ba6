// Reading whole archives as the game reads them (GameData::read over the game folder) and
// with our Mpq alone, against StormLib in the same run, one archive of the game's mix and one
// per kind of file, and the throughput of the explode and Huffman decoders.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/stream.h"
#include "formats/install.h"
#include "formats/mpq.h"
#include "formats/mpq_codec/explode.h"
#include "formats/mpq_codec/huffman.h"
#include "testkit/mpq_builder.h"
#include "testkit/sample_data.h"
#include "testkit/temp_dir.h"

namespace {

using namespace kh;
using testkit::MpqPacking;
using Bytes = std::vector<std::uint8_t>;

// An archive written by StormLib, and the names and total size of its files.
struct Archive {
    testkit::TempDir dir;
    std::filesystem::path path = dir / "bench.mpq";
    std::vector<std::string> names;
    std::uint64_t total = 0;
    testkit::MpqArchiveSpec contents;

    void add(std::string name, Bytes data, MpqPacking packing, bool encrypted = false) {
        total += data.size();
        names.push_back(name);
        contents.files.push_back(
            {std::move(name), std::move(data), packing, encrypted, encrypted, false});
    }
};

std::string numbered(std::string_view stem, std::uint32_t i, std::string_view extension) {
    return std::string(stem) + std::to_string(i) + std::string(extension);
}

// About 9 MB of files in the mix of the game's archives: text and tables imploded, sounds
// in ADPCM with Huffman, some Huffman alone, some stored, some encrypted.
void fill_mixed(Archive& a) {
    for (std::uint32_t i = 0; i < 40; ++i) {
        a.add(numbered("rez\\text", i, ".tbl"), testkit::sample_text(20000 + 1000 * i, i),
              MpqPacking::Pkware, i % 4 == 0);
        a.add(numbered("rez\\table", i, ".dat"), testkit::sample_binary(30000 + 500 * i, i),
              MpqPacking::Pkware);
        a.add(numbered("art\\picture", i, ".pcx"), testkit::sample_binary(40000, 100 + i),
              MpqPacking::Imploded, i % 3 == 0);
    }
    for (std::uint32_t i = 0; i < 20; ++i) {
        a.add(numbered("sound\\mono", i, ".wav"), testkit::sample_pcm(40000, 1, i),
              MpqPacking::AdpcmMono);
        a.add(numbered("sound\\stereo", i, ".wav"), testkit::sample_pcm(30000, 2, i),
              MpqPacking::AdpcmStereo, i % 2 == 0);
        a.add(numbered("misc\\huffman", i, ".txt"), testkit::sample_text(30000, 50 + i),
              MpqPacking::Huffman);
        a.add(numbered("misc\\stored", i, ".bin"), testkit::sample_noise(20000, i),
              MpqPacking::Stored, i % 2 == 1);
    }
}

// The archives of one kind each hold 40 files of 100 kB, about 4 MB.
constexpr std::uint32_t kKindFiles = 40;
constexpr std::size_t kKindFileSize = 100000;

void fill_stored(Archive& a) {
    for (std::uint32_t i = 0; i < kKindFiles; ++i) {
        a.add(numbered("data\\stored", i, ".bin"),
              testkit::sample_binary(kKindFileSize * (1 + i % 20), i), MpqPacking::Stored);
    }
}

void fill_encrypted(Archive& a) {
    for (std::uint32_t i = 0; i < kKindFiles; ++i) {
        a.add(numbered("data\\encrypted", i, ".bin"), testkit::sample_binary(kKindFileSize, i),
              MpqPacking::Stored, true);
    }
}

void fill_pkware(Archive& a) {
    for (std::uint32_t i = 0; i < kKindFiles; ++i) {
        a.add(numbered("rez\\pkware", i, ".dat"),
              i % 2 ? testkit::sample_binary(kKindFileSize, i)
                    : testkit::sample_text(kKindFileSize, i),
              MpqPacking::Pkware);
    }
}

void fill_huffman(Archive& a) {
    for (std::uint32_t i = 0; i < kKindFiles; ++i) {
        a.add(numbered("misc\\huffman", i, ".txt"), testkit::sample_text(kKindFileSize, i),
              MpqPacking::Huffman);
    }
}

// Half the sounds of one channel, half of two.
void fill_sounds(Archive& a, MpqPacking mono, MpqPacking stereo) {
    for (std::uint32_t i = 0; i < kKindFiles; ++i) {
        const bool two = i % 2 == 1;
        a.add(numbered("sound\\sound", i, ".wav"),
              testkit::sample_pcm(kKindFileSize / (two ? 4 : 2), two ? 2 : 1, i),
              two ? stereo : mono);
    }
}

void fill_adpcm(Archive& a) {
    fill_sounds(a, MpqPacking::AdpcmMonoAlone, MpqPacking::AdpcmStereoAlone);
}

void fill_adpcm_huffman(Archive& a) {
    fill_sounds(a, MpqPacking::AdpcmMono, MpqPacking::AdpcmStereo);
}

void fill_huffman_pkware(Archive& a) {
    for (std::uint32_t i = 0; i < kKindFiles; ++i) {
        a.add(numbered("rez\\records", i, ".dat"), testkit::sample_records(kKindFileSize, i),
              MpqPacking::HuffmanPkware);
    }
}

struct Kind {
    const char* name;
    void (*fill)(Archive&);
    double aim;  // the most game/StormLib time ratio allowed, StormLib reading into one buffer
};
constexpr Kind kKinds[] = {
    {"mixed", fill_mixed, 0.35},
    {"stored", fill_stored, 0.9},
    {"encrypted", fill_encrypted, 0.9},
    {"pkware", fill_pkware, 1.0},
    {"huffman", fill_huffman, 1.0},
    {"adpcm", fill_adpcm, 1.0},
    {"adpcm+huffman", fill_adpcm_huffman, 1.0},
    {"huffman+pkware", fill_huffman_pkware, 1.0},
};

constexpr double kOpenAim = 1.0;

// Each kind's archive is written once, when its first benchmark runs.
const Archive& archive_of(const Kind& kind) {
    static std::map<std::string, std::unique_ptr<Archive>> archives;
    auto& a = archives[kind.name];
    if (!a) {
        a = std::make_unique<Archive>();
        kind.fill(*a);
        testkit::write_mpq(a->path, a->contents);
        a->contents = {};
    }
    return *a;
}

// The time the calling thread spends on the CPU, in seconds: the machine may be shared, so
// this is steadier than the wall clock.
double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <class Read>
double timed_pass(const Archive& a, Read read) {
    const double start = thread_seconds();
    for (const auto& name : a.names) benchmark::DoNotOptimize(read(name));
    return thread_seconds() - start;
}

// The processor time of each way of reading, summed over the iterations.
struct ReadTimes {
    double game = 0;           // as the game reads them: GameData::read in a game folder
    double archives_only = 0;  // GameData::read with no folder to look for loose files in
    double ours = 0;           // a fresh vector per file
    double ours_reused = 0;    // one storage for every file
    double storm = 0;          // a fresh vector per file
    double storm_reused = 0;   // one buffer for every file
};

// The game data of a game folder that holds the archive as War2Dat.mpq, as the program
// opens it: every read looks for a loose file of the name first.
std::optional<install::GameData> game_data_of(const Archive& a) {
    const std::filesystem::path folder = a.dir / "game";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    if (!std::filesystem::exists(folder / "War2Dat.mpq"))
        std::filesystem::create_hard_link(a.path, folder / "War2Dat.mpq", ignored);
    auto data = install::GameData::open(std::make_unique<install::FolderSource>(folder));
    if (!data) return std::nullopt;
    return std::move(*data);
}

// The archive as the one file of a source, without a folder: reads look for no loose file.
class ArchiveOnly final : public install::FileSource {
  public:
    explicit ArchiveOnly(std::filesystem::path path) : path_(std::move(path)) {}
    IoResult<std::unique_ptr<Stream>> open(std::string_view name) const override {
        if (name != "War2Dat.mpq") return nullptr;
        return KH_TRY(FileStream::open(path_));
    }

  private:
    std::filesystem::path path_;
};

// Every file of a kind's archive read by ours and by StormLib in turn, each iteration, so
// that both see the same load: by the game's own path, once into a fresh vector per file,
// and once into one buffer kept for all files, as a program reading many files does. The
// aim compares the game's path with StormLib's kept buffer; beside it are the ratios of the
// game data without a folder (what the look for a loose file costs shows against it), of
// the kept storage and of the fresh vectors.
void read_both(benchmark::State& state, const Kind& kind) {
    const Archive& a = archive_of(kind);
    auto mpq = mpq::Mpq::open(std::move(*FileStream::open(a.path)));
    auto data = game_data_of(a);
    auto archives_only = install::GameData::open(std::make_unique<ArchiveOnly>(a.path));
    if (!mpq || !data || !archives_only) {
        state.SkipWithError(mpq ? "the game folder does not open"
                                : mpq::message(mpq.error()).c_str());
        return;
    }
    const testkit::StormArchive storm(a.path);
    mpq::FileStorage ours_storage;
    Bytes storm_buffer;
    ReadTimes t;
    for (auto _ : state) {
        t.game +=
            timed_pass(a, [&](const std::string& name) { return data->read(name).has_value(); });
        t.archives_only += timed_pass(
            a, [&](const std::string& name) { return archives_only->read(name).has_value(); });
        t.ours += timed_pass(a, [&](const std::string& name) { return mpq->read(name); });
        t.ours_reused += timed_pass(
            a, [&](const std::string& name) { return mpq->read(name, ours_storage).has_value(); });
        t.storm += timed_pass(a, [&](const std::string& name) { return storm.read(name); });
        t.storm_reused += timed_pass(
            a, [&](const std::string& name) { return storm.read_into(name, storm_buffer); });
    }
    const auto per_pass = [&](double seconds) {
        return benchmark::Counter(seconds * 1e3, benchmark::Counter::kAvgIterations);
    };
    state.counters["game_ms"] = per_pass(t.game);
    state.counters["StormLib_ms"] = per_pass(t.storm_reused);
    state.counters["ratio"] = t.game / t.storm_reused;
    state.counters["archives_only_ratio"] = t.archives_only / t.storm_reused;
    state.counters["kept_ratio"] = t.ours_reused / t.storm_reused;
    state.counters["fresh_ratio"] = t.ours / t.storm;
    state.counters["MB"] = static_cast<double>(a.total) / 1e6;
}

// Reading every file of each kind's archive.
void register_reads() {
    for (const Kind& kind : kKinds) {
        benchmark::RegisterBenchmark((std::string("BM_Read/") + kind.name).c_str(), read_both, kind)
            ->Unit(benchmark::kMillisecond);
    }
}

// Opening the archive of the game's mix, ours and StormLib's in turn: the file, the header
// and the two tables (StormLib reads neither the list of names nor the attributes).
void BM_Open(benchmark::State& state) {
    const Archive& a = archive_of(kKinds[0]);
    double ours = 0;
    double theirs = 0;
    constexpr int kOpens = 64;
    for (auto _ : state) {
        double start = thread_seconds();
        for (int i = 0; i < kOpens; ++i) {
            auto mpq = mpq::Mpq::open(std::move(*FileStream::open(a.path)));
            if (!mpq) state.SkipWithError(mpq::message(mpq.error()).c_str());
            benchmark::DoNotOptimize(mpq);
        }
        ours += thread_seconds() - start;
        start = thread_seconds();
        for (int i = 0; i < kOpens; ++i) {
            const testkit::StormArchive storm(a.path);
            benchmark::DoNotOptimize(&storm);
        }
        theirs += thread_seconds() - start;
    }
    const auto per_open = [&](double seconds) {
        return benchmark::Counter(seconds * 1e6 / kOpens, benchmark::Counter::kAvgIterations);
    };
    state.counters["ours_us"] = per_open(ours);
    state.counters["StormLib_us"] = per_open(theirs);
    state.counters["ratio"] = ours / theirs;
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond);

constexpr std::size_t kNoArchiveSize = std::size_t{64} << 20;

void open_expecting_no_header(benchmark::State& state, std::unique_ptr<Stream> stream) {
    auto mpq = mpq::Mpq::open(std::move(stream));
    if (mpq || mpq.error().kind != mpq::MpqErrorKind::NoHeader) {
        state.SkipWithError("expected no header");
    }
}

// Opening a 64 MiB file that holds no archive: the header scan reads it in large pieces.
// The file stays in the kernel's page cache, so this is mostly the cost of the reads.
void BM_OpenNoArchive(benchmark::State& state) {
    const testkit::TempDir dir;
    Bytes zeros(1 << 20);
    for (std::size_t i = 0; i < kNoArchiveSize >> 20; ++i) {
        std::ofstream(dir / "big.bin", std::ios::binary | std::ios::app)
            .write(reinterpret_cast<const char*>(zeros.data()),
                   static_cast<std::streamsize>(zeros.size()));
    }
    for (auto _ : state)
        open_expecting_no_header(state, std::move(*FileStream::open(dir / "big.bin")));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kNoArchiveSize));
}
BENCHMARK(BM_OpenNoArchive)->Unit(benchmark::kMillisecond);

// A stream over bytes it does not own, so every iteration scans the same buffer uncopied.
class BorrowedStream final : public Stream {
  public:
    explicit BorrowedStream(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    IoResult<std::size_t> read(std::span<std::uint8_t> out) override {
        const std::size_t n = std::min<std::uint64_t>(
            out.size(), bytes_.size() - std::min<std::uint64_t>(pos_, bytes_.size()));
        if (n > 0) std::memcpy(out.data(), bytes_.data() + pos_, n);
        pos_ += n;
        return n;
    }
    IoResult<void> seek(std::uint64_t position) override {
        pos_ = position;
        return {};
    }
    IoResult<std::uint64_t> size() override { return bytes_.size(); }

  private:
    std::span<const std::uint8_t> bytes_;
    std::uint64_t pos_ = 0;
};

// The same header scan over 64 MiB in memory: the scan itself, without the system calls.
void BM_OpenNoArchiveInMemory(benchmark::State& state) {
    const Bytes zeros(kNoArchiveSize);
    for (auto _ : state) open_expecting_no_header(state, std::make_unique<BorrowedStream>(zeros));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kNoArchiveSize));
}
BENCHMARK(BM_OpenNoArchiveInMemory)->Unit(benchmark::kMillisecond);

// Output bytes per second of one large stream.
void BM_Explode(benchmark::State& state) {
    const bool coded = state.range(0) != 0;
    const Bytes data = testkit::sample_text(1 << 20);
    const Bytes stream = testkit::storm_implode(data, coded, 6);
    for (auto _ : state) benchmark::DoNotOptimize(explode::decode(stream, data.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
    state.SetLabel(coded ? "coded literals" : "plain literals");
}
BENCHMARK(BM_Explode)->Arg(0)->Arg(1);

// Output bytes per second over 4 KiB sectors: adaptive text (data type 0) and the WAV
// stage (Huffman over ADPCM codes, data type 1 or higher).
void BM_Huffman(benchmark::State& state) {
    const bool wav = state.range(0) != 0;
    std::vector<Bytes> streams;
    std::size_t out = 0;
    for (std::uint32_t i = 0; i < 64; ++i) {
        const Bytes sector =
            wav ? testkit::storm_compress(0x41, testkit::sample_pcm(2048, 1, i), 0, 1)
                : testkit::storm_compress(0x01, testkit::sample_text(4096, i));
        streams.emplace_back(sector.begin() + 1, sector.end());
        out += huffman::decode(streams.back(), 4096).value().size();
    }
    for (auto _ : state) {
        for (const Bytes& s : streams) benchmark::DoNotOptimize(huffman::decode(s, 4096));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out));
    state.SetLabel(wav ? "WAV stage" : "text, type 0");
}
BENCHMARK(BM_Huffman)->Arg(0)->Arg(1);

// After the usual table, the ratio game/StormLib of each kind's read times and ours/StormLib
// of opening, with their aims.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Plain text, counters beside the times, as the other benchmarks print.
    RatioReporter() : ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const auto ratio = r.counters.find("ratio");
            if (!r.error_occurred && ratio != r.counters.end()) {
                ratios_[r.benchmark_name()] = ratio->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const Kind& kind : kKinds)
            print(std::string("BM_Read/") + kind.name, kind.name, "game", kind.aim);
        print("BM_Open", "opening", "ours", kOpenAim);
    }

  private:
    void print(const std::string& benchmark, const char* row, const char* ours, double aim) const {
        const auto ratio = ratios_.find(benchmark);
        if (ratio == ratios_.end()) return;
        std::printf("%-15s %s/StormLib time ratio %.2f (aim at most %.2f)%s\n", row, ours,
                    ratio->second, aim, ratio->second > aim ? "  MISSED" : "");
    }

    std::map<std::string, double> ratios_;
};

}  // namespace

int main(int argc, char** argv) {
    register_reads();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}

// Reading a whole archive with our Mpq against StormLib in the same run, and the throughput
// of the explode and Huffman decoders.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/stream.h"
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

// About 9 MB of files in the mix of the game's archives: text and tables imploded, sounds
// in ADPCM with Huffman, some Huffman alone, some stored, some encrypted.
struct Fixture {
    testkit::TempDir dir;
    std::filesystem::path path = dir / "bench.mpq";
    std::vector<std::string> names;
    std::uint64_t total = 0;

    Fixture() {
        testkit::MpqArchiveSpec contents;
        auto add = [&](std::string name, Bytes data, MpqPacking packing, bool encrypted = false) {
            total += data.size();
            names.push_back(name);
            contents.files.push_back(
                {std::move(name), std::move(data), packing, encrypted, encrypted, false});
        };
        for (std::uint32_t i = 0; i < 40; ++i) {
            add("rez\\text" + std::to_string(i) + ".tbl", testkit::sample_text(20000 + 1000 * i, i),
                MpqPacking::Pkware, i % 4 == 0);
            add("rez\\table" + std::to_string(i) + ".dat",
                testkit::sample_binary(30000 + 500 * i, i), MpqPacking::Pkware);
            add("art\\picture" + std::to_string(i) + ".pcx", testkit::sample_binary(40000, 100 + i),
                MpqPacking::Imploded, i % 3 == 0);
        }
        for (std::uint32_t i = 0; i < 20; ++i) {
            add("sound\\mono" + std::to_string(i) + ".wav", testkit::sample_pcm(40000, 1, i),
                MpqPacking::AdpcmMono);
            add("sound\\stereo" + std::to_string(i) + ".wav", testkit::sample_pcm(30000, 2, i),
                MpqPacking::AdpcmStereo, i % 2 == 0);
            add("misc\\huffman" + std::to_string(i) + ".txt", testkit::sample_text(30000, 50 + i),
                MpqPacking::Huffman);
            add("misc\\stored" + std::to_string(i) + ".bin", testkit::sample_noise(20000, i),
                MpqPacking::Stored, i % 2 == 1);
        }
        testkit::write_mpq(path, contents);
    }
};

const Fixture& fixture() {
    static const Fixture f;
    return f;
}

void BM_ReadArchiveOurs(benchmark::State& state) {
    const Fixture& f = fixture();
    auto mpq = mpq::Mpq::open(std::move(*FileStream::open(f.path)));
    if (!mpq) {
        state.SkipWithError(mpq::message(mpq.error()).c_str());
        return;
    }
    for (auto _ : state) {
        for (const auto& name : f.names) benchmark::DoNotOptimize(mpq->read(name));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.total));
}
BENCHMARK(BM_ReadArchiveOurs)->Unit(benchmark::kMillisecond);

void BM_ReadArchiveStormLib(benchmark::State& state) {
    const Fixture& f = fixture();
    const testkit::StormArchive storm(f.path);
    for (auto _ : state) {
        for (const auto& name : f.names) benchmark::DoNotOptimize(storm.read(name));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.total));
}
BENCHMARK(BM_ReadArchiveStormLib)->Unit(benchmark::kMillisecond);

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

// Prints the ratio of the two archive reads after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Plain text, counters beside the times, as the other benchmarks print.
    RatioReporter() : ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto ours = times_.find("BM_ReadArchiveOurs");
        const auto storm = times_.find("BM_ReadArchiveStormLib");
        if (ours != times_.end() && storm != times_.end()) {
            std::printf("reading the archive, ours/StormLib time ratio: %.2f\n",
                        ours->second / storm->second);
        }
    }

  private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}

// CD images: listing a disc of 200,000 files, the costliest NRG footer (a full 1 MiB of
// track records, some 370,000 probes), and copying a 650 MB file out of a raw 2352-byte image
// beside cp of the image. KH_DISC_BENCH_MB sets the copied file's size.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "import/disc/iso.h"
#include "testkit/disc_image.h"
#include "testkit/temp_dir.h"

namespace {

using namespace kh;
using testkit::Bytes;
using testkit::IsoBuilder;

// Linux reports ru_maxrss in KiB, so this gives MiB. It is the highest value the process has
// reached and never falls.
double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Built on the first call and kept until the process exits. `dir` has to stand before `path`,
// whose initialiser writes into it. Each file has an empty extent, so the image's bulk is
// directory records.
const std::filesystem::path& many_files_image() {
    static testkit::TempDir dir;
    static const auto path = [] {
        IsoBuilder b;
        std::vector<IsoBuilder::Record> records;
        for (std::size_t i = 0; i < 200'000; ++i) {
            records.push_back(IsoBuilder::file("FILE" + std::to_string(i) + ".DAT;1", {0, 0}));
        }
        b.add_primary(b.add_directory(records));
        const auto p = dir / "many.iso";
        testkit::write_file(p, b.finish());
        return p;
    }();
    return path;
}

void BM_OpenManyFiles(benchmark::State& state) {
    const auto& path = many_files_image();
    // Read after the image is built, so that rss_growth_mb leaves out the builder's own peak and
    // shows only what opening adds above it.
    const double rss_before = peak_rss_mb();
    for (auto _ : state) {
        auto image = disc::open_image(path);
        if (!image || image->entries.size() != 200'000) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(image);
    }
    state.counters["peak_rss_mb"] = peak_rss_mb();
    state.counters["rss_growth_mb"] = peak_rss_mb() - rss_before;
}
BENCHMARK(BM_OpenManyFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::filesystem::path& worst_nrg() {
    static testkit::TempDir dir;
    static const auto path = [] {
        // 1 MiB of chunk area: one ETNF chunk of 20-byte records all at offset 0, and END!.
        const std::size_t records = (1'048'576 - 16) / 20;
        // (1,048,576 - 16) / 20 gives 52,428 records, all pointing at the same zero-filled data,
        // so no probe succeeds and the search cannot end early.
        const std::vector<std::uint64_t> offsets(records, 0);
        const auto p = dir / "worst.nrg";
        testkit::write_file(
            p, testkit::nrg_image(Bytes(100 * 2448, 0), offsets, testkit::NrgFooter::Ner5,
                                  testkit::NrgChunk::Etnf));
        return p;
    }();
    return path;
}

void BM_WorstNrgFooter(benchmark::State& state) {
    const auto& path = worst_nrg();
    for (auto _ : state) {
        auto found = disc::locate_data_track(path);
        if (found) state.SkipWithError("a probe matched");
        benchmark::DoNotOptimize(found);
    }
    // Worked out, not measured: (52,428 + 1) * 7 = 367,003.
    state.counters["probes"] = static_cast<double>((1'048'576 - 16) / 20 + 1) * 7;
}
BENCHMARK(BM_WorstNrgFooter)->Unit(benchmark::kMillisecond)->UseRealTime();

// Decimal megabytes, 650 when the variable is unset. The size is later narrowed to 32 bits for the
// directory record, so values up to 4,294 fit.
std::uint64_t copied_file_size() {
    const char* mb = std::getenv("KH_DISC_BENCH_MB");
    return (mb ? std::strtoull(mb, nullptr, 10) : 650) * 1'000'000;
}

// Keeps the temporary folder together with the image opened from it. `path` is initialised from
// `dir`, so their order matters.
struct RawImage {
    testkit::TempDir dir;
    std::filesystem::path path = dir / "big.bin";
    disc::DiscImage image;
};

// A raw Mode 1 image with one large file, written in pieces so that it never sits in memory.
const RawImage& big_raw_image() {
    static const auto raw = [] {
        auto r = std::make_unique<RawImage>();
        const auto size = copied_file_size();
        IsoBuilder b;
        // The extent is fixed before any file data exists. The file's bytes are appended straight
        // after the builder's output, so that output must end just where this sector begins.
        const IsoBuilder::Extent file{IsoBuilder::kFirstDataSector + 1,
                                      static_cast<std::uint32_t>(size)};
        const std::vector<IsoBuilder::Record> root = {IsoBuilder::file("BIG.MPQ;1", file)};
        b.add_primary(b.add_directory(root));
        std::ofstream out(r->path, std::ios::binary);
        auto put = [&](const Bytes& bytes) {
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        };
        put(testkit::store_sectors(b.finish(), testkit::SectorForm::Mode1Raw));
        // 16 MiB is exactly 8,192 sectors of 2,048 bytes, so each full piece ends on a sector
        // boundary and the next starts at file.sector + 8,192, then + 16,384. A size that is no
        // multiple of 2,048 would make `lba` below wrong.
        Bytes chunk(16 * 1024 * 1024);
        for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i * 31);
        for (std::uint64_t done = 0; done < size; done += chunk.size()) {
            const auto lba = static_cast<std::uint32_t>(file.sector + done / 2048);
            const auto piece = std::min<std::uint64_t>(chunk.size(), size - done);
            put(testkit::store_sectors(std::span(chunk).first(piece), testkit::SectorForm::Mode1Raw,
                                       lba));
        }
        // Closing flushes the stream, so open_image sees the complete file.
        out.close();
        r->image = *disc::open_image(r->path);
        return r;
    }();
    return *raw;
}

// Every iteration opens a new reader and truncates the target, so each one copies the whole file
// from the start, 64 KiB at a time.
void BM_CopyOutOfRawImage(benchmark::State& state) {
    const auto& raw = big_raw_image();
    const auto target = raw.dir / "copy.out";
    std::vector<std::uint8_t> buffer(64 * 1024);
    for (auto _ : state) {
        auto reader = disc::DiscFileReader::open(raw.image, raw.image.entries[0]);
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (;;) {
            const auto n = reader->read(buffer);
            if (!n || *n == 0) break;
            if (::write(fd, buffer.data(), *n) != static_cast<ssize_t>(*n)) break;
        }
        ::close(fd);
    }
    // Counts the file's own bytes, not the raw sectors read to get them.
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * raw.image.entries[0].size));
}
BENCHMARK(BM_CopyOutOfRawImage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// cp runs in a child process whose processor time is not the benchmark's own, so wall time is the
// figure to compare.
void BM_CpOfTheImage(benchmark::State& state) {
    const auto& raw = big_raw_image();
    const auto command = "cp '" + raw.path.string() + "' '" + (raw.dir / "cp.out").string() + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
    }
    // Counts all 2,352 bytes of each sector, against 2,048 in the copy above: for the same file
    // about 1.15 times as many bytes, so compare times as well as rates.
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(raw.path)));
}
BENCHMARK(BM_CpOfTheImage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

// Text layout measures every caption with Font::text_width many times per frame: it must
// cost one table lookup per byte and allocate nothing.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "formats/font.h"
#include "formats/pcx.h"
#include "testkit/art_files.h"

namespace {

std::atomic<std::uint64_t> allocations{0};

}  // namespace

// Counts every allocation, so that the benchmark can show text_width makes none. GCC takes
// the malloc/free pair behind a replaced new/delete for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using kh::font::Font;

std::string caption(std::size_t length) {
    const std::string words = "Train a Peasant to harvest gold and lumber. \xE9\xFC 1234567890 ";
    std::string out;
    while (out.size() < length) out += words;
    out.resize(length);
    return out;
}

void BM_TextWidth(benchmark::State& state) {
    const Font font = kh::testkit::game_like_font();
    const std::string text = caption(static_cast<std::size_t>(state.range(0)));
    const std::uint64_t before = allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(text.data());
        benchmark::DoNotOptimize(font.text_width(text));
    }
    const std::uint64_t during = allocations.load() - before;
    if (during != 0) state.SkipWithError("text_width allocated");
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["chars"] = static_cast<double>(state.range(0));  // read by the reporter
    state.counters["allocs"] = static_cast<double>(during);
}
BENCHMARK(BM_TextWidth)->Arg(16)->Arg(64)->Arg(1024);

// A 640 × 480 background, coded as the game's pictures are: runs and literals mixed.
std::vector<std::uint8_t> background_pcx() {
    std::vector<std::uint8_t> out(128, 0);
    out[0] = 0x0A;
    out[2] = 1;
    out[3] = 8;
    out[8] = 639 & 0xFF;
    out[9] = 639 >> 8;
    out[10] = 479 & 0xFF;
    out[11] = 479 >> 8;
    out[65] = 1;
    out[66] = 640 & 0xFF;
    out[67] = 640 >> 8;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640;) {
            if ((x / 40 + y) % 3 == 0) {
                out.insert(out.end(), {0xC0 | 40, static_cast<std::uint8_t>(y)});
                x += 40;
            } else {
                out.push_back(static_cast<std::uint8_t>((x * 7 + y) % 0xC0));
                x += 1;
            }
        }
    }
    out.push_back(12);
    out.resize(out.size() + 768, 0x55);
    return out;
}

void BM_PcxDecode640x480(benchmark::State& state) {
    const auto bytes = background_pcx();
    for (auto _ : state) benchmark::DoNotOptimize(kh::pcx::Pcx::decode(bytes));
    state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_PcxDecode640x480);

// After the usual table, the time per character of each run that counts characters, in
// nanoseconds (the table's counters would print it with whatever SI prefix fits).
class PerCharReporter : public benchmark::ConsoleReporter {
  public:
    // Plain text, counters beside the times, as the other benchmarks print.
    PerCharReporter() : ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const auto chars = r.counters.find("chars");
            if (chars == r.counters.end() || r.error_occurred) continue;
            // The adjusted time is per iteration, in the run's time unit.
            const double ns = r.GetAdjustedRealTime() * 1e9 /
                              benchmark::GetTimeUnitMultiplier(r.time_unit) / chars->second.value;
            lines_.push_back(fmt::format("{}: {:.2f} ns per character", r.benchmark_name(), ns));
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const std::string& line : lines_) std::printf("%s\n", line.c_str());
    }

  private:
    std::vector<std::string> lines_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    PerCharReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}

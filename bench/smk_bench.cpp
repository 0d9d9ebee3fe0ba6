// Smacker decoding against libavcodec's decoder on the same files, one row per kind of
// video: "ratio" is our time over libavcodec's. Aims: every video row at most 0.5 and the
// video whose symbol frequencies are skewed as real videos' are at most 0.3; audio at most
// 0.9 of libavcodec's decoding alone and at most 1.0 with its demuxer; and at most 1.5 ms
// per 640 x 480 frame even when every block is full and every value has a 16-bit code.
// Also the build of the largest tree a file may hold.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/smk.h"
#include "testkit/smk_libav.h"
#include "testkit/smk_writer.h"

namespace {

using namespace kh;
namespace tk = kh::testkit;

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kFrames = 16;

tk::SmkVideoRecipe frames_640x480() {
    tk::SmkVideoRecipe r;
    r.width = 640;
    r.height = 480;
    r.frames = kFrames;
    return r;
}

// Blocks of every kind and mode, short and long runs, the trees' caches, palette updates,
// and a soundtrack that the screen leaves to a worker.
tk::SmkVideoRecipe realistic() {
    auto r = frames_640x480();
    r.kind_weights = {3, 4, 3, 2};
    r.full_values = 4096;
    r.mclr_values = 1024;
    r.mmap_values = 4096;
    r.tracks = {{.index = 0, .rate = 22050, .channels = 2, .samples_per_frame = 1470}};
    return r;
}

tk::SmkVideoRecipe mostly_skip() {
    auto r = frames_640x480();
    r.kind_weights = {1, 1, 60, 2};
    r.run_codes = {0, 3, 20, 58, 59, 60, 61};
    return r;
}

// Only full blocks of sixteen colours, one per Type symbol: the most bits per block.
tk::SmkVideoRecipe all_full(std::uint32_t values) {
    auto r = frames_640x480();
    r.kind_weights = {0, 1, 0, 0};
    r.mode_weights = {1, 0, 0};
    r.run_codes = {0};
    r.full_values = values;
    r.caches = false;
    r.palettes = false;
    return r;
}

// The realistic mix with the symbol frequencies of a real video: a few values of each tree,
// a few block kinds, runs and colours are drawn most of the time, and each tree is the
// Huffman tree of its symbols' counts, so the common symbols have short codes.
tk::SmkVideoRecipe skewed() {
    auto r = realistic();
    r.skewed = true;
    return r;
}

// Ten seconds of 16-bit or 8-bit stereo at 22,050 Hz behind a still picture.
tk::SmkVideoRecipe soundtrack(bool sixteen) {
    auto r = frames_640x480();
    r.frames = 150;
    r.kind_weights = {0, 0, 1, 1};
    r.run_codes = {63};
    r.palettes = false;
    r.tracks = {
        {.index = 0, .rate = 22050, .channels = 2, .sixteen = sixteen, .samples_per_frame = 1470}};
    return r;
}

struct Timed {
    double ours = 0;
    double libav = 0;
};

// The machine is shared, so each side is charged the processor time of this thread only.
double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Runs `mine` and `theirs` once per iteration; the row's time is ours.
template <class Mine, class Theirs>
void compare(benchmark::State& state, double per, Mine mine, Theirs theirs) {
    Timed total;
    for (auto _ : state) {
        const double start = thread_seconds();
        mine();
        const double middle = thread_seconds();
        theirs();
        total.libav += thread_seconds() - middle;
        const double ours = middle - start;
        total.ours += ours;
        state.SetIterationTime(ours);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = 1e3 * total.ours / n / per;
    state.counters["libav_ms"] = 1e3 * total.libav / n / per;
    state.counters["ratio"] = total.ours / total.libav;
}

// Every frame from the file's bytes: the header and trees, then the pictures. The per-frame
// audio is off, as on the video screen.
void video_row(benchmark::State& state, const tk::SmkVideoRecipe& recipe) {
    const auto bytes = std::make_shared<const Bytes>(tk::build_smk(tk::smk_made_up_video(recipe)));
    const tk::LibavSmk theirs(*bytes);
    compare(
        state, kFrames,
        [&] {
            auto smk = smk::Smk::open(bytes);
            if (!smk) throw std::runtime_error("bench video does not open");
            smk->decode_audio_chunks = false;
            for (;;) {
                auto frame = smk->decode_frame();
                if (!frame) throw std::runtime_error("bench frame fails");
                if (!*frame) break;
                benchmark::DoNotOptimize(**frame);
            }
        },
        [&] {
            theirs.decode_video([](std::span<const std::uint8_t> pixels, const auto&) {
                benchmark::DoNotOptimize(pixels.data());
            });
        });
}

void BM_VideoRealistic(benchmark::State& state) { video_row(state, realistic()); }
void BM_VideoSkewed(benchmark::State& state) { video_row(state, skewed()); }
void BM_VideoMostlySkip(benchmark::State& state) { video_row(state, mostly_skip()); }
void BM_VideoAllFull12BitCodes(benchmark::State& state) { video_row(state, all_full(4096)); }
void BM_VideoAllFull16BitCodes(benchmark::State& state) { video_row(state, all_full(65'533)); }
BENCHMARK(BM_VideoRealistic)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VideoSkewed)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VideoMostlySkip)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VideoAllFull12BitCodes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VideoAllFull16BitCodes)->UseManualTime()->Unit(benchmark::kMillisecond);

// The whole soundtrack from the file's bytes, as the worker makes it: ours opens the file
// for audio only and decodes the track; libav either demuxes the file and decodes the
// track, or only decodes the packets it demuxed beforehand.
void audio_row(benchmark::State& state, bool sixteen, bool with_demuxer) {
    const auto bytes =
        std::make_shared<const Bytes>(tk::build_smk(tk::smk_made_up_video(soundtrack(sixteen))));
    const tk::LibavSmk demuxed(*bytes);
    compare(
        state, 1,
        [&] {
            auto smk = smk::Smk::open(bytes, smk::SmkOpen::AudioOnly);
            if (!smk) throw std::runtime_error("bench video does not open");
            auto samples = smk->decode_audio(0);
            if (samples.empty()) throw std::runtime_error("bench audio fails");
            benchmark::DoNotOptimize(samples);
        },
        [&] {
            if (with_demuxer) {
                const tk::LibavSmk theirs(*bytes);
                benchmark::DoNotOptimize(theirs.decode_audio(0));
            } else {
                benchmark::DoNotOptimize(demuxed.decode_audio(0));
            }
        });
}

void BM_Audio16WithDemuxer(benchmark::State& state) { audio_row(state, true, true); }
void BM_Audio16DecodingAlone(benchmark::State& state) { audio_row(state, true, false); }
void BM_Audio8WithDemuxer(benchmark::State& state) { audio_row(state, false, true); }
void BM_Audio8DecodingAlone(benchmark::State& state) { audio_row(state, false, false); }
BENCHMARK(BM_Audio16WithDemuxer)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Audio16DecodingAlone)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Audio8WithDemuxer)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Audio8DecodingAlone)->UseManualTime()->Unit(benchmark::kMillisecond);

// A big tree at the node limit (262,145 nodes) whose leaves carry 16 payload bits each.
void BM_ReadLargestTree(benchmark::State& state) {
    std::vector<std::uint16_t> leaves;
    for (std::uint32_t i = 0; i < 131'073; ++i)
        leaves.push_back(static_cast<std::uint16_t>(i % 0xFFF0));
    tk::BitWriter w;
    const auto head = tk::write_big_tree_head(w, leaves, {0xFFFF, 0xFFFE, 0xFFFD});
    tk::write_balanced_shape(w, leaves.size(),
                             [&](std::size_t i, tk::BitWriter& out) { head.leaf(out, leaves[i]); });
    w.bit(false);
    const std::vector<std::uint8_t> bytes = w.bytes();
    for (auto _ : state) {
        smk::SmkBits in(bytes);
        auto tree = smk::SmkTree::read(in);
        if (!tree || tree->nodes().size() != 262'145) state.SkipWithError("tree failed");
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_ReadLargestTree)->Unit(benchmark::kMillisecond);

// Each row's aim: the most a counter of it may be.
struct Aim {
    const char* row;
    const char* counter;
    double most;
};
constexpr Aim kAims[] = {
    {"BM_VideoRealistic/manual_time", "ratio", 0.5},
    {"BM_VideoSkewed/manual_time", "ratio", 0.3},
    {"BM_VideoMostlySkip/manual_time", "ratio", 0.5},
    {"BM_VideoAllFull12BitCodes/manual_time", "ratio", 0.5},
    {"BM_VideoAllFull16BitCodes/manual_time", "ratio", 0.5},
    {"BM_VideoAllFull16BitCodes/manual_time", "ours_ms", 1.5},  // per frame
    {"BM_Audio16WithDemuxer/manual_time", "ratio", 1.0},
    {"BM_Audio16DecodingAlone/manual_time", "ratio", 0.9},
    {"BM_Audio8WithDemuxer/manual_time", "ratio", 1.0},
    {"BM_Audio8DecodingAlone/manual_time", "ratio", 0.9},
};

// After the usual table, each aim with the figure it is held against.
class AimReporter : public benchmark::ConsoleReporter {
  public:
    AimReporter() : ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            for (const auto& [name, counter] : r.counters)
                figures_[r.benchmark_name() + " " + name] = counter.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const Aim& aim : kAims) {
            const auto f = figures_.find(std::string(aim.row) + " " + aim.counter);
            if (f == figures_.end()) continue;
            std::printf("%-40s %-8s %.3f (aim at most %.2f)%s\n", aim.row, aim.counter, f->second,
                        aim.most, f->second > aim.most ? "  MISSED" : "");
        }
    }

  private:
    std::map<std::string, double> figures_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    AimReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}

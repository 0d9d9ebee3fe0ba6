// Smacker decoding against the frame period: at 15 frames a second a 640 x 480 frame
// should decode in 2 ms or less. Also the build of the largest tree a file may hold.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "formats/smk.h"
#include "testkit/smk_writer.h"

namespace {

using namespace kh;
namespace tk = kh::testkit;

constexpr std::uint32_t kWidth = 640;
constexpr std::uint32_t kHeight = 480;
constexpr std::uint32_t kBlocks = kWidth / 4 * (kHeight / 4);

struct Lcg {
    std::uint32_t state = 1;
    std::uint32_t next(std::uint32_t n) {
        state = state * 22695477 + 1;
        return (state >> 16) % n;
    }
};

std::vector<std::uint16_t> pairs(std::size_t n) {
    std::vector<std::uint16_t> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint16_t>(i * 40503u));
    return out;
}

struct Picture {
    std::vector<std::uint16_t> full;
    std::vector<std::uint16_t> type;
    std::vector<std::uint16_t> mclr = pairs(256);
    std::vector<std::uint16_t> mmap = pairs(1024);
};

// One 640 x 480 frame: `full_only` gives only full blocks of mode N (the most bits per
// block); otherwise kinds, modes and runs are mixed.
smk::Smk video(const Picture& pic, bool full_only) {
    const auto trees = tk::write_video_trees(pic.mmap, pic.mclr, pic.full, pic.type);
    tk::BitWriter w;
    Lcg rng;
    const auto any = [&](const std::vector<std::uint16_t>& v) {
        return v[rng.next(static_cast<std::uint32_t>(v.size()))];
    };
    std::uint32_t b = 0;
    while (b < kBlocks) {
        const std::uint16_t t = full_only ? tk::smk_type(1, 0) : any(pic.type);
        trees.type.put(w, t);
        const std::uint32_t run = (t >> 2 & 63) + 1;
        const unsigned kind = t & 3;
        const unsigned mode = kind != 1 ? 0 : full_only ? 0 : rng.next(3);  // N, D, P
        if (kind == 1) {
            w.bit(mode == 1);
            if (mode != 1) w.bit(mode == 2);
        }
        for (std::uint32_t i = 0; i < run && b < kBlocks; ++i, ++b) {
            if (kind == 0) {
                trees.mclr.put(w, any(pic.mclr));
                trees.mmap.put(w, any(pic.mmap));
            } else if (kind == 1) {
                const unsigned values = mode == 0 ? 8 : mode == 1 ? 2 : 4;
                for (unsigned k = 0; k < values; ++k) trees.full.put(w, any(pic.full));
            }
        }
    }
    tk::SmkFileSpec movie;
    movie.width = kWidth;
    movie.height = kHeight;
    movie.trees = trees.bytes;
    movie.frames.push_back({0, true, w.bytes()});
    auto smk =
        smk::Smk::open(std::make_shared<const std::vector<std::uint8_t>>(tk::build_smk(movie)));
    if (!smk) throw std::runtime_error("bench video does not open");
    return std::move(*smk);
}

void decode(benchmark::State& state, const smk::Smk& opened) {
    for (auto _ : state) {
        state.PauseTiming();
        smk::Smk smk = opened;
        state.ResumeTiming();
        auto frame = smk.decode_frame();
        if (!frame || !*frame) state.SkipWithError("frame failed");
        benchmark::DoNotOptimize(frame);
    }
    state.SetItemsProcessed(state.iterations());
}

std::vector<std::uint16_t> mixed_types() {
    std::vector<std::uint16_t> out;
    for (unsigned kind = 0; kind < 4; ++kind) {
        for (unsigned run = 0; run < 8; ++run) out.push_back(tk::smk_type(kind, run, run * 17));
    }
    return out;
}

// Full blocks only, from a Full tree of 4096 pairs (12-bit codes) or 256 pairs (8-bit).
void BM_DecodeFrameFullBlocks(benchmark::State& state) {
    Picture pic;
    pic.full = pairs(static_cast<std::size_t>(state.range(0)));
    pic.type = {tk::smk_type(1, 0), tk::smk_type(2, 0)};
    decode(state, video(pic, true));
}
BENCHMARK(BM_DecodeFrameFullBlocks)->Arg(4096)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_DecodeFrameMixedBlocks(benchmark::State& state) {
    Picture pic;
    pic.full = pairs(4096);
    pic.type = mixed_types();
    decode(state, video(pic, false));
}
BENCHMARK(BM_DecodeFrameMixedBlocks)->Unit(benchmark::kMillisecond);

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

}  // namespace

BENCHMARK_MAIN();

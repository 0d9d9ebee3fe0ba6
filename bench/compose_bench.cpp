// The CPU picture path per frame: one opaque and one half-transparent full-screen layer
// composed (aim: at most 0.8 ms for 640x480, 5 % of a 60 Hz frame), and the display filter
// over a 1280x480 picture (aim: at most 0.3 ms).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "client/compose/cpu.h"
#include "client/palette.h"

namespace {

using namespace kh::compose;

std::vector<std::uint8_t> noise(std::uint32_t w, std::uint32_t h, std::uint8_t alpha) {
    std::vector<std::uint8_t> bytes(std::size_t{w} * h * 4);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        seed = seed * 1103515245 + 12345;
        bytes[i] = (i % 4 == 3) ? alpha : static_cast<std::uint8_t>(seed >> 16);
    }
    return bytes;
}

void BM_ComposeTwoLayers(benchmark::State& state) {
    auto w = static_cast<std::uint32_t>(state.range(0));
    const std::uint32_t h = 480;
    std::vector<std::uint8_t> opaque = noise(w, h, 255), half = noise(w, h, 128);
    std::vector<std::uint8_t> canvas(std::size_t{w} * h * 4);
    Rect clip{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
    for (auto _ : state) {
        cpu::compose({canvas, w, h}, {{opaque, w, h}, 0, 0, 1, 1, clip});
        cpu::compose({canvas, w, h}, {{half, w, h}, 0, 0, 1, 1, clip});
        benchmark::DoNotOptimize(canvas.data());
    }
}
BENCHMARK(BM_ComposeTwoLayers)->Arg(640)->Arg(1280)->Unit(benchmark::kMillisecond);

void BM_ComposeScaledLayer(benchmark::State& state) {
    const std::uint32_t w = 640, h = 480;
    std::vector<std::uint8_t> half = noise(w / 2, h / 2, 128);
    std::vector<std::uint8_t> canvas(std::size_t{w} * h * 4);
    for (auto _ : state) {
        cpu::compose({canvas, w, h}, {{half, w / 2, h / 2}, 0, 0, 2, 2, {0, 0, 640, 480}});
        benchmark::DoNotOptimize(canvas.data());
    }
}
BENCHMARK(BM_ComposeScaledLayer)->Unit(benchmark::kMillisecond);

void BM_FilterBytes(benchmark::State& state) {
    std::vector<std::uint8_t> src = noise(1280, 480, 255), dst(src.size());
    kh::palette::DisplayFilter filter{.dim = true, .a = 3, .b = 4, .grey = true};
    for (auto _ : state) {
        kh::palette::filter_bytes(dst, src, filter);
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_FilterBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

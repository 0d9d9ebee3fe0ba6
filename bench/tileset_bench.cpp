// Drawing the map view: one 640 x 480 frame is 20 x 15 = 300 megatiles.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "formats/tileset.h"

namespace {

using namespace kh;

// A tileset of 512 megatiles over 1024 minitiles, with minitile words of every mirror and
// flip combination, as the game's tilesets have.
tileset::Tileset sample_tileset() {
    std::vector<std::uint8_t> vx4;
    // The fixed seed gives the same minitile words on every run, so timings of different builds
    // compare like with like.
    std::uint32_t x = 12345;
    for (int i = 0; i < 512 * 16; ++i) {
        x = x * 22695477 + 1;
        // The high bits are taken because the low bits of such a generator repeat after short
        // periods. The 4096 values are 1024 minitiles times four mirror and flip combinations.
        const std::uint16_t word = static_cast<std::uint16_t>((x >> 16) % 4096);
        // Low byte first: the word 0x0A3C is stored as 0x3C, 0x0A.
        vx4.push_back(word & 0xff);
        vx4.push_back(word >> 8);
    }
    std::vector<std::uint8_t> vr4(1024 * 64);
    for (std::size_t i = 0; i < vr4.size(); ++i) vr4[i] = static_cast<std::uint8_t>(i * 7);
    return *tileset::Tileset::build(std::vector<std::uint8_t>(768), {}, vx4, vr4);
}

void BM_DrawMegatileView(benchmark::State& state) {
    const tileset::Tileset set = sample_tileset();
    constexpr std::size_t kWidth = 640;
    constexpr std::size_t kHeight = 480;
    std::vector<std::uint8_t> frame(kWidth * kHeight);
    std::size_t first = 0;
    for (auto _ : state) {
        // Row 1, column 2 starts at pixel 32 * 640 + 64 = 20544 and draws megatile (first + 22) %
        // 512.
        for (std::size_t row = 0; row < kHeight / 32; ++row)
            for (std::size_t col = 0; col < kWidth / 32; ++col)
                set.draw_megatile((first + row * 20 + col) % 512,
                                  std::span(frame).subspan(row * 32 * kWidth + col * 32), kWidth);
        // Moving the start changes which 300 of the 512 megatiles the next frame draws.
        first += 7;
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 300);
    state.SetLabel("one 640x480 frame per iteration");
}
BENCHMARK(BM_DrawMegatileView);

void BM_RenderTiles128(benchmark::State& state) {
    const tileset::Tileset set = [] {
        tileset::Tileset t = sample_tileset();
        tileset::TileGroup g;
        // The largest entry is 15 * 31 = 465, still inside the 512 megatiles.
        for (std::uint16_t v = 0; v < 16; ++v) g.megatiles[v] = v * 31;
        // 32 groups of 16 entries make 512 tile values, the range that i % 512 below runs through
        // 32 times.
        t.groups.assign(32, g);
        return t;
    }();
    std::vector<std::uint16_t> values(128 * 128);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint16_t>(i % 512);
    for (auto _ : state) {
        auto picture = set.render_tiles(values, 128, 128);
        benchmark::DoNotOptimize(picture.pixels.data());
    }
    state.SetLabel("a whole 128x128 map");
}
BENCHMARK(BM_RenderTiles128);

}  // namespace

BENCHMARK_MAIN();

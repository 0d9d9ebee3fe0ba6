// The drawing helpers every screen paints with: a whole-picture fill, a line of text, the
// minimap's palette conversion (every repaint of the minimap region) and a megatile picture
// (once per re-rendered terrain tile).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/picture.h"
#include "client/game/hud_draw.h"
#include "formats/font.h"
#include "formats/tileset.h"
#include "testkit/art_files.h"

namespace {

using kh::RgbaPicture;

RgbaPicture picture_of(std::uint32_t w, std::uint32_t h) {
    // Widening w first keeps the whole product in size_t instead of 32 bits. Four zeroed bytes go
    // to each pixel.
    return {std::vector<std::uint8_t>(std::size_t{w} * h * 4, 0), w, h};
}

std::array<std::uint8_t, 768> grey_palette() {
    std::array<std::uint8_t, 768> p{};
    // Dividing by three gives the three bytes of an entry one value: bytes 765 to 767 all become
    // 255.
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i / 3);
    return p;
}

void BM_FillWholePicture(benchmark::State& state) {
    RgbaPicture picture = picture_of(864, 480);
    for (auto _ : state) {
        kh::hud::fill_rect(picture, {0, 0, 864, 480}, 0x204060);
        // The pixels are never read here, so the pointer escape and the clobber together keep the
        // fill's writes from being dropped as dead.
        benchmark::DoNotOptimize(picture.pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(picture.pixels.size()));
}
BENCHMARK(BM_FillWholePicture);

void BM_TextLine60(benchmark::State& state) {
    RgbaPicture picture = picture_of(864, 480);
    const kh::font::Font font = kh::testkit::game_like_font();
    std::string line = "Train a Peasant to harvest gold and lumber for your town. ";
    // The sentence has 58 characters, so two x's bring it to exactly 60.
    line.resize(60, 'x');
    for (auto _ : state) {
        benchmark::DoNotOptimize(kh::hud::draw_text(picture, font, 8, 100, line, {}));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TextLine60);

void BM_BlitMinimap(benchmark::State& state) {
    std::vector<std::uint8_t> indexes(128 * 128);
    // As 31 is odd, any 256 consecutive pixels use every palette index once; pixel 9 gets 279 %
    // 256 = 23.
    for (std::size_t i = 0; i < indexes.size(); ++i)
        indexes[i] = static_cast<std::uint8_t>(i * 31 % 256);
    const auto palette = grey_palette();
    for (auto _ : state)
        benchmark::DoNotOptimize(kh::hud::blit_picture(indexes, palette, false, true, 1));
}
BENCHMARK(BM_BlitMinimap);

void BM_MegatilePicture(benchmark::State& state) {
    kh::tileset::Tileset tiles;
    tiles.minitiles.resize(64 * 64);
    for (std::size_t i = 0; i < tiles.minitiles.size(); ++i)
        tiles.minitiles[i] = static_cast<std::uint8_t>(i * 13);
    kh::tileset::Megatile words{};
    // i * 12 leaves the low two bits clear for i % 4, so they take every value from 0 to 3. Word 5
    // is 60 + 1 = 61, and the largest, word 15, is 183.
    for (std::uint16_t i = 0; i < 16; ++i) words[i] = static_cast<std::uint16_t>(i * 4 * 3 + i % 4);
    // The picture drawn below is number 2, so at least three entries must exist.
    tiles.megatiles.assign(4, words);
    const auto palette = grey_palette();
    for (auto _ : state) benchmark::DoNotOptimize(kh::hud::megatile_picture(tiles, 2, palette));
}
BENCHMARK(BM_MegatilePicture);

}  // namespace

BENCHMARK_MAIN();

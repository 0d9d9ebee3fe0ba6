// The CPU picture path per frame: one opaque and one half-transparent full-screen layer
// composed (aim: at most 0.8 ms for 640x480, 5 % of a 60 Hz frame), the picture presented
// sharp-bilinear into a 1920x1080 window by SDL's software renderer (aim: at most 2.5 ms),
// and the display filter over a 1280x480 picture (aim: at most 0.3 ms).
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "client/compose/cpu.h"
#include "client/palette.h"
#include "client/shell/fit.h"
#include "client/shell/sdl.h"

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

// Sharp bilinear: 640x480 at scale 2.25, enlarged 3 times, reduced linearly to 1440x1080.
void BM_PresentSharpBilinear(benchmark::State& state) {
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "dummy", SDL_HINT_OVERRIDE);
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_OVERRIDE);
    auto platform = kh::sdl::make_platform();
    if (!platform->init(false, 512) || !platform->create_window("bench", {1920, 1080}, 0) ||
        !platform->create_renderer({640, 480}, false)) {
        state.SkipWithError("no SDL window");
        return;
    }
    kh::sdl::FramePicture picture{{noise(640, 480, 255), 640, 480}, true};
    kh::sdl::PictureFit fit =
        kh::sdl::fit_picture(1920, 1080, {0, 0, 1920, 1080}, kh::sdl::kScaleAutomatic, 640, 480);
    auto sharp = kh::sdl::sharp_factor(fit);
    platform->draw_picture(picture, kh::sdl::screen_rect(fit), sharp);  // makes the sharp target
    platform->present();
    for (auto _ : state) {
        platform->draw_picture(picture, kh::sdl::screen_rect(fit), sharp);
        platform->present();
    }
    state.counters["sharp"] = static_cast<double>(sharp.value_or(0));
    platform->destroy_renderer();
    platform->destroy_window();
    platform->quit();
}
BENCHMARK(BM_PresentSharpBilinear)->Unit(benchmark::kMillisecond);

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

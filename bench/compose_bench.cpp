// The CPU picture path per frame: one opaque and one half-transparent full-screen layer
// composed (aim: at most 0.8 ms for 640x480, 5 % of a 60 Hz frame), the picture presented
// sharp-bilinear into a 1920x1080 window by SDL's software renderer (aim: at most 2.5 ms),
// the display filter over a 1280x480 picture (aim: at most 0.3 ms), the view and cursor
// update composing an 864x480 game frame from 50 placed pictures with a filtered game cursor
// (aim: at most 2 ms), and screenshots of such a frame in the palette's colours (aim: at
// most 10 ms) and with every pixel a colour of its own (aim: at most 500 ms). Also the GPU
// path (the shell's own compositor drawing the same two layers with the renderer, one of
// them changed every frame, then presented the same way) for comparison. The window system
// is reached only through the shell's platform; the drivers are chosen the way a user would,
// by SDL's environment variables.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "client/compose/cpu.h"
#include "client/core/core.h"
#include "client/core/screenshot.h"
#include "client/core/test_core.h"
#include "client/core/view_cursor.h"
#include "client/game/view.h"
#include "client/palette/palette.h"
#include "client/shell/fit.h"
#include "client/shell/gpu.h"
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

// A 1920x1080 window with a renderer for a 640x480 picture, on the given video driver and
// SDL's software renderer unless SDL_VIDEO_DRIVER and SDL_RENDER_DRIVER name others (say,
// x11 and opengl on a machine with a GPU); none when the platform refuses.
std::unique_ptr<kh::sdl::Platform> headless_platform(const char* video_driver) {
    static const bool own_video = std::getenv("SDL_VIDEO_DRIVER") == nullptr;
    static const bool own_renderer = std::getenv("SDL_RENDER_DRIVER") == nullptr;
    if (own_video) setenv("SDL_VIDEO_DRIVER", video_driver, 1);
    if (own_renderer) setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);  // the window's own surface
    auto platform = kh::sdl::make_platform();
    if (!platform->init(false, 512) || !platform->create_window("bench", {1920, 1080}, 0) ||
        !platform->create_renderer({640, 480}, false)) {
        return nullptr;
    }
    return platform;
}

void close_platform(kh::sdl::Platform& platform) {
    platform.destroy_renderer();
    platform.destroy_window();
    platform.quit();
}

// Sharp bilinear: 640x480 at scale 2.25, enlarged 3 times, reduced linearly to 1440x1080.
kh::sdl::PictureFit full_hd_fit() {
    return kh::sdl::fit_picture(1920, 1080, {0, 0, 1920, 1080}, kh::sdl::kScaleAutomatic, 640, 480);
}

void BM_PresentSharpBilinear(benchmark::State& state) {
    auto platform = headless_platform("dummy");
    if (!platform) {
        state.SkipWithError("no SDL window");
        return;
    }
    kh::sdl::FramePicture picture{{noise(640, 480, 255), 640, 480}, true};
    const kh::sdl::PictureFit fit = full_hd_fit();
    auto sharp = kh::sdl::sharp_factor(fit);
    platform->draw_picture(picture, kh::sdl::screen_rect(fit), sharp);  // makes the sharp target
    platform->present();
    for (auto _ : state) {
        platform->draw_picture(picture, kh::sdl::screen_rect(fit), sharp);
        platform->present();
    }
    state.counters["sharp"] = static_cast<double>(sharp.value_or(0));
    close_platform(*platform);
}
BENCHMARK(BM_PresentSharpBilinear)->Unit(benchmark::kMillisecond);

// The GPU path: an opaque full-screen layer whose pixels change every frame (uploaded again)
// under a half-transparent one that stays (kept in its texture), composed by the renderer
// into the target, which is presented sharp-bilinear as above.
void BM_PresentGpuLayers(benchmark::State& state) {
    auto platform = headless_platform("offscreen");
    if (!platform) {
        state.SkipWithError("no SDL window");
        return;
    }
    kh::core::PictureTable pictures;
    pictures.insert(1, {{noise(640, 480, 255), 640, 480}, 0, std::nullopt, 1});
    pictures.insert(2, {{noise(640, 480, 128), 640, 480}, 0, std::nullopt, 1});
    kh::gpu::LayerList list;
    list.layers = {
        {kh::gpu::LayerKind::Picture, 1, 1, 0, 0, 1, 1, {0, 0, 640, 480}, 1},
        {kh::gpu::LayerKind::Picture, 2, 1, 0, 0, 1, 1, {0, 0, 640, 480}, 1},
    };
    kh::gpu::LayerCache cache;
    const kh::sdl::PictureFit fit = full_hd_fit();
    const auto sharp = kh::sdl::sharp_factor(fit);
    for (auto _ : state) {
        pictures.get(1);  // redrawn whole, so uploaded whole
        ++list.layers[0].version;
        if (!kh::gpu::compose(cache, platform->layer_renderer(), list, pictures)) {
            state.SkipWithError("no render target");
            break;
        }
        platform->draw_composed(kh::sdl::screen_rect(fit), sharp);
        platform->present();
    }
    kh::gpu::evict(cache, platform->layer_renderer());
    close_platform(*platform);
}
BENCHMARK(BM_PresentGpuLayers)->Unit(benchmark::kMillisecond);

void BM_FilterBytes(benchmark::State& state) {
    std::vector<std::uint8_t> src = noise(1280, 480, 255), dst(src.size());
    kh::palette::DisplayFilter filter{.dim = true, .a = 3, .b = 4, .grey = true};
    for (auto _ : state) {
        kh::palette::filter_bytes(dst, src, filter);
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_FilterBytes)->Unit(benchmark::kMillisecond);

// A game in play at 864x480: the game picture, 49 sprites on the map and above it, all game
// cursors, the dim and grey filter.
std::unique_ptr<kh::core::Core> game_frame_core() {
    using namespace kh::core;
    auto core = testing::make_core();
    core->current_screen = Screen::Game;
    core->not_in_game = false;
    core->picture_width = 864;
    core->hud.emplace();
    core->view = kh::game::MapView{512, 512, 1};
    core->view->state = kh::game::kMapAreaKnown;
    core->view->area_x = 176, core->view->area_y = 16, core->view->area_w = 688,
    core->view->area_h = 448;
    auto add = [&](std::uint32_t w, std::uint32_t h, std::uint8_t alpha, std::uint8_t anchor,
                   float x, float y) {
        std::uint64_t id = core->pictures.add({noise(w, h, alpha), w, h});
        PlacedPicture p;
        p.picture = id;
        p.anchor = anchor;
        p.x = x;
        p.y = y;
        p.depth = y;
        core->placed.push_back(p);
        return id;
    };
    core->hud->picture = add(864, 480, 255, 1, 0, 0);
    for (int i = 0; i < 45; ++i) add(72, 72, i % 2 ? 255 : 0, 0, 300.f + 13 * i, 300.f + 11 * i);
    for (int i = 0; i < 4; ++i) add(120, 60, 200, 2, -300.f + 150 * i, 200);
    kh::hud::CursorPicture cursor{{noise(32, 32, 255), 32, 32}, 4, 4};
    core->hud->art.emplace();
    for (Cursor c : Cursor::all())
        core->hud->art->cursors[std::string(kh::hud::cursor_file(c, false))] = cursor;
    core->hud->cursor = kh::game::GameCursor{Cursor::all()[4], 400, 300};
    core->display.emplace();
    core->display->filter = {.dim = true, .a = 3, .b = 4, .grey = true};
    return core;
}

void BM_ViewCursorUpdate(benchmark::State& state) {
    auto core = game_frame_core();
    for (auto _ : state) {
        kh::core::view_cursor_update(*core);
        benchmark::DoNotOptimize(core->picture.pixels.data());
    }
    state.counters["layers"] = static_cast<double>(core->layers.layers.size());
}
BENCHMARK(BM_ViewCursorUpdate)->Unit(benchmark::kMillisecond);

// Screenshots written to a storage that keeps nothing; arg 0: the palette's colours, 1:
// every pixel a colour of its own.
void BM_Screenshot(benchmark::State& state) {
    class Discard : public kh::core::testing::FakeStorage {
        kh::IoResult<void> write_user_file(std::string_view,
                                           std::span<const std::uint8_t>) const override {
            return {};
        }
    };
    kh::core::testing::CoreInputs in;
    in.storage = std::make_shared<Discard>();
    auto core = kh::core::testing::make_core(std::move(in));
    kh::pcx::Palette palette{};
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i * 7);
    const std::uint32_t w = 864, h = 480;
    kh::RgbaPicture frame{std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255), w, h};
    for (std::uint32_t i = 0; i < w * h; ++i) {
        std::uint8_t* p = &frame.pixels[std::size_t{i} * 4];
        if (state.range(0) == 0) {
            std::uint32_t k = (i / 5 + i / w * 3) % 256 * 3;
            p[0] = palette[k], p[1] = palette[k + 1], p[2] = palette[k + 2];
        } else {
            std::uint32_t c = i * 40;  // 414,720 colours of their own
            p[0] = static_cast<std::uint8_t>(c >> 16), p[1] = static_cast<std::uint8_t>(c >> 8),
            p[2] = static_cast<std::uint8_t>(c);
        }
    }
    core->picture = kh::sdl::FramePicture(frame, true);
    for (auto _ : state) {
        core->screenshot = kh::screenshot::ScreenshotRequest{"screen000.pcx", w, h, palette};
        kh::screenshot::write_pending(*core);
    }
}
BENCHMARK(BM_Screenshot)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

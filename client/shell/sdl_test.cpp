// The real loop and the SDL backend, headless: SDL's dummy video driver (a real window
// object with the software renderer) and dummy audio driver, with the tests' fake core; the
// GPU path and the overlay under the offscreen driver, whose window pixels can be read back.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "client/compose/cpu.h"
#include "client/shell/fake_core.h"
#include "client/shell/sdl.h"

namespace kh::sdl {
namespace {

using testing::FakeCore;

class Headless : public ::testing::Test {
  protected:
    void SetUp() override {
        // Over the environment's drivers (SDL_VIDEO_DRIVER and the like), which plain hints
        // do not override.
        ASSERT_TRUE(SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "dummy", SDL_HINT_OVERRIDE));
        ASSERT_TRUE(SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "dummy", SDL_HINT_OVERRIDE));
        ASSERT_TRUE(SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_OVERRIDE));
        unsetenv("KEELHAVEN_SCRIPT_WINDOW");
        unsetenv("KEELHAVEN_COMPOSITOR");
    }
};

class CountingMixer : public SoundSource {
  public:
    void mix_locked(std::span<std::int16_t> samples) override {
        std::lock_guard lock(mutex);
        mixes += 1;
        for (std::int16_t& s : samples) s = 1000;
    }
    void set_muted(bool) override {}
    std::mutex mutex;
    std::atomic<int> mixes{0};
};

TEST_F(Headless, TheLoopRunsAWindowAndPullsTheAudioStream) {
    std::vector<std::string> log;
    auto core = std::make_unique<FakeCore>(&log, 1000);
    auto mixer = std::make_shared<CountingMixer>();
    core->mixer = mixer;
    core->settings.mouse_lock = false;
    int frames = 0;
    std::optional<WindowMetrics> metrics;
    core->on_frame = [&](FakeCore& c) {
        frames = c.frames + 1;
        metrics = c.input.metrics;
        // Until the device has pulled a few buffers, within a few seconds.
        if (mixer->mixes >= 3 || frames >= 400) c.quit_requested = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    auto result = run(std::move(core), "Keelhaven smoke", 1);
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_GE(mixer->mixes, 3);
    EXPECT_LT(frames, 400);
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->window_w, 640u);  // --ui-scale 1: not enlarged to the desktop
    EXPECT_EQ(metrics->window_h, 480u);
    EXPECT_EQ(log.back(), "core dropped");
}

TEST_F(Headless, AScriptedRunOpensTheScriptedSizeAndShowsThePicture) {
    setenv("KEELHAVEN_SCRIPT_WINDOW", "800x600", 1);
    struct ShotCore : FakeCore {
        using FakeCore::FakeCore;
        std::optional<WindowPixels>* out = nullptr;
        void capture_shot(std::string_view, const std::optional<WindowPixels>& p) override {
            *out = p;
        }
    };
    std::optional<WindowPixels> shot;
    auto shooting = std::make_unique<ShotCore>(nullptr, 1000);
    shooting->scripted = true;
    shooting->scene_steps = {{{}, false}, {{}, false}, {{"end"}, true}};
    shooting->on_frame = [](FakeCore& c) {
        for (std::size_t i = 0; i < c.picture.pixels.size(); ++i)
            c.picture.pixels[i] = i % 4 == 3 ? 255 : 200;
    };
    shooting->out = &shot;
    auto result = run(std::move(shooting), "Keelhaven scene", std::nullopt);
    unsetenv("KEELHAVEN_SCRIPT_WINDOW");
    ASSERT_TRUE(result) << result.error().text;
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width, 800u);
    EXPECT_EQ(shot->height, 600u);
    // The 640 by 480 picture at scale 1.25 fills the window: its centre pixel is the picture's.
    std::size_t centre = (300 * 800 + 400) * 4;
    EXPECT_EQ(shot->rgba[centre], 200);
    EXPECT_EQ(shot->rgba[centre + 3], 255);
}

TEST_F(Headless, AFailingWindowSystemIsAnError) {
    ASSERT_TRUE(
        SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "no-such-driver", SDL_HINT_OVERRIDE));
    auto result = run(std::make_unique<FakeCore>(), "Keelhaven", 1);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().text.starts_with("SDL_Init: ")) << result.error().text;
}

TEST_F(Headless, TranslatesSdlEvents) {
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) << SDL_GetError();
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.scancode = SDL_SCANCODE_F13;
    auto key = std::get<event::Key>(translate(e));
    EXPECT_EQ(key.scancode, 104u);
    EXPECT_TRUE(key.down);

    e = {};
    e.type = SDL_EVENT_TEXT_INPUT;
    e.text.text = "a\xff";
    EXPECT_EQ(std::get<event::Text>(translate(e)).text, "a\xEF\xBF\xBD");
    e.text.text = nullptr;
    EXPECT_TRUE(std::holds_alternative<event::Ignored>(translate(e)));

    e = {};
    e.type = SDL_EVENT_WINDOW_CLOSE_REQUESTED;
    EXPECT_TRUE(std::holds_alternative<event::Quit>(translate(e)));
    e.type = SDL_EVENT_MOUSE_WHEEL;
    e.wheel.y = -2;
    EXPECT_EQ(std::get<event::Wheel>(translate(e)).y, -2);
    e = {};
    e.type = SDL_EVENT_FINGER_DOWN;  // touch id 0 is no direct touch screen
    EXPECT_TRUE(std::holds_alternative<event::Ignored>(translate(e)));
    e = {};
    e.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
    e.gaxis.which = 7;
    e.gaxis.axis = 2;
    e.gaxis.value = -32768;
    auto axis = std::get<event::PadAxis>(translate(e));
    EXPECT_EQ(axis.pad, 7u);
    EXPECT_EQ(axis.value, -32768);
    e = {};
    e.type = SDL_EVENT_GAMEPAD_ADDED;
    e.gdevice.which = 12345;  // no such pad: it cannot open
    EXPECT_TRUE(std::holds_alternative<event::Ignored>(translate(e)));
    SDL_Quit();
}

TEST_F(Headless, CallbacksHandOverTheirResults) {
    SDL_Event e{};
    for (auto type : {SDL_EVENT_TERMINATING, SDL_EVENT_LOW_MEMORY, SDL_EVENT_WILL_ENTER_BACKGROUND,
                      SDL_EVENT_DID_ENTER_BACKGROUND, SDL_EVENT_WILL_ENTER_FOREGROUND,
                      SDL_EVENT_DID_ENTER_FOREGROUND}) {
        e.type = type;
        EXPECT_TRUE(event_watch(nullptr, &e));
    }
    EXPECT_EQ(take_lifecycle(), (std::vector<bool>{true, true, false}));
    EXPECT_TRUE(take_lifecycle().empty());

    const char* none[] = {nullptr};
    const char* chosen[] = {"/games/war2\xff", "/second", nullptr};
    dialog_done(nullptr, nullptr, 0);  // an error
    dialog_done(nullptr, none, 0);     // cancelled
    dialog_done(nullptr, chosen, 1);
    EXPECT_EQ(
        take_dialog_results(),
        (std::vector<DialogResult>{{std::nullopt}, {std::nullopt}, {"/games/war2\xEF\xBF\xBD"}}));
}

TEST_F(Headless, ScancodeNamesGiveOtherKeys) {
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    auto platform = make_platform();
    EXPECT_EQ(platform->scancode_name(SDL_SCANCODE_NONUSBACKSLASH),
              SDL_GetScancodeName(SDL_SCANCODE_NONUSBACKSLASH));
    EXPECT_EQ(platform->scancode_name(SDL_SCANCODE_INSERT), "Insert");
    SDL_Quit();
}

std::vector<std::uint8_t> noise(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        seed = seed * 1103515245 + 12345;
        bytes[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(seed >> 16);
    }
    return bytes;
}

// A 640 by 480 window of the offscreen video driver, whose pixels can be read back, with its
// renderer; none when a step fails. It draws into the window's own surface, not a GL
// texture standing in for it (GL's unloaded modules would trip the leak checker).
std::unique_ptr<Platform> offscreen_window(const std::string& title) {
    if (!SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "offscreen", SDL_HINT_OVERRIDE) ||
        !SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE))
        return nullptr;
    auto platform = make_platform();
    if (!platform->init(false, 512) || !platform->create_window(title, {640, 480}, 0) ||
        !platform->create_renderer({640, 480}, false))
        return nullptr;
    return platform;
}

// The offscreen video driver with the software renderer: the layers drawn by the renderer
// and read back from the window are the CPU compositor's picture to the byte. The scaled
// layer's clip falls on the edges of its enlarged pixels: the software renderer cuts a
// clipped, scaled draw by moving its source rectangle, which rounds differently from
// sampling at pixel centres (a GPU's scissor does not).
TEST_F(Headless, TheGpuPathDrawsWhatTheCpuCompositorDraws) {
    auto platform = offscreen_window("gpu");
    ASSERT_TRUE(platform);

    core::PictureTable pictures;
    pictures.insert(1, {{noise(640, 480, 1), 640, 480}, 0, std::nullopt, 1});
    pictures.insert(2, {{noise(100, 60, 2), 100, 60}, 0, std::nullopt, 1});
    gpu::LayerList list;
    list.layers = {
        {gpu::LayerKind::Picture, 1, 1, 0, 0, 1, 1, {0, 0, 640, 480}, 1},
        {gpu::LayerKind::Picture, 2, 1, 37, 21, 2, 2, {51, 31, 400, 300}, 1},
        {gpu::LayerKind::Picture, 2, 1, 300, 320, 1, 1, {0, 0, 640, 480}, 0.5f},
    };
    gpu::LayerCache cache;
    ASSERT_TRUE(gpu::compose(cache, platform->layer_renderer(), list, pictures));
    platform->draw_composed({0, 0, 640, 480}, std::nullopt);
    auto shot = platform->read_back();

    std::vector<std::uint8_t> canvas(640 * 480 * 4, 0);
    for (std::size_t i = 3; i < canvas.size(); i += 4) canvas[i] = 255;
    for (const gpu::Layer& l : list.layers) {
        const RgbaPicture& p = *pictures.peek(l.id);
        compose::cpu::compose(
            {canvas, 640, 480},
            {{p.pixels, p.width, p.height}, l.x, l.y, l.scale_x, l.scale_y, l.clip, l.brightness});
    }
    platform->destroy_renderer();
    platform->destroy_window();
    platform->quit();

    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->width, 640u);
    ASSERT_EQ(shot->height, 480u);
    std::size_t differ = 0;
    std::size_t first = canvas.size();
    for (std::size_t i = 0; i < canvas.size(); ++i)
        if (shot->rgba[i] != canvas[i]) differ += 1, first = std::min(first, i);
    EXPECT_EQ(differ, 0u) << "first at pixel " << first / 4 % 640 << ", " << first / 4 / 640;
}

// The overlay goes over the whole window after the picture, on the CPU path and on the GPU
// path: where it is clear the picture shows, where it is opaque its own colour, and a half
// transparent pixel blends the two. Removed, it shows no more; a picture of the wrong byte
// count changes nothing.
TEST_F(Headless, TheOverlayIsDrawnOverThePictureOnBothPaths) {
    auto platform = offscreen_window("overlay");
    ASSERT_TRUE(platform);

    FramePicture picture;  // opaque grey
    for (std::size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = i % 4 == 3 ? 255 : 200;
    Image overlay{640, 480, std::vector<std::uint8_t>(640 * 480 * 4, 0)};
    auto paint = [&](std::uint32_t x, std::uint32_t y, std::uint8_t alpha) {
        std::uint8_t* p = &overlay.rgba[(std::size_t{y} * 640 + x) * 4];
        p[0] = 255, p[1] = 0, p[2] = 0, p[3] = alpha;
    };
    paint(10, 20, 255);
    paint(11, 20, 128);
    core::PictureTable pictures;
    pictures.insert(1, {{picture.pixels, 640, 480}, 0, std::nullopt, 1});
    gpu::LayerList list;
    list.layers = {{gpu::LayerKind::Picture, 1, 1, 0, 0, 1, 1, {0, 0, 640, 480}, 1}};
    gpu::LayerCache cache;

    enum Path { Cpu, Gpu };
    auto shot = [&](Path path) {
        if (path == Cpu) {
            platform->draw_picture(picture, {0, 0, 640, 480}, std::nullopt);
        } else {
            EXPECT_TRUE(gpu::compose(cache, platform->layer_renderer(), list, pictures));
            platform->draw_composed({0, 0, 640, 480}, std::nullopt);
        }
        return platform->read_back().value_or(WindowPixels{});
    };
    auto pixel = [](const WindowPixels& w, std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = &w.rgba.at((std::size_t{y} * w.width + x) * 4);
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const std::array<int, 3> grey{200, 200, 200}, red{255, 0, 0};
    for (Path path : {Cpu, Gpu}) {
        SCOPED_TRACE(path == Cpu ? "cpu" : "gpu");
        platform->set_overlay(overlay);
        WindowPixels with = shot(path);
        ASSERT_EQ(with.width, 640u);
        EXPECT_EQ(pixel(with, 10, 20), red);
        EXPECT_EQ(pixel(with, 12, 20), grey);
        std::array<int, 3> half = pixel(with, 11, 20);
        EXPECT_NEAR(half[0], 228, 2);
        EXPECT_NEAR(half[1], 100, 2);

        platform->set_overlay(Image{640, 480, std::vector<std::uint8_t>(7)});  // ignored
        EXPECT_EQ(pixel(shot(path), 10, 20), red);
        platform->set_overlay(std::nullopt);
        EXPECT_EQ(pixel(shot(path), 10, 20), grey);
    }
    platform->destroy_renderer();
    platform->destroy_window();
    platform->quit();
}

}  // namespace
}  // namespace kh::sdl

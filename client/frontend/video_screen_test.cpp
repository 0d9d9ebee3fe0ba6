// The video screen over testkit's Smacker videos, frame by frame through the core's frame:
// the frame due on the video's own clock, the capped frame time, the pictures of the line
// modes, the soundtrack started where the picture is, skipping and leaving.
#include "client/frontend/video_screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "client/core/screen.h"
#include "client/core/test_core.h"
#include "client/frontend/flow.h"
#include "client/frontend/pictures.h"
#include "client/frontend/screens.h"
#include "client/script/scene_run.h"  // upward: the scene run the core holds
#include "testkit/smk_libav.h"
#include "testkit/smk_writer.h"

namespace kh::frontend {
namespace {

namespace tk = kh::testkit;
using core::Screen;
using Bytes = std::vector<std::uint8_t>;

smk::SharedBytes share(Bytes bytes) { return std::make_shared<const Bytes>(std::move(bytes)); }

// A made-up video of `frames` frames of 16 × 8 at the rate field, with a soundtrack of
// 2205 samples a frame when asked.
Bytes made_up_video(std::uint32_t frames, std::int32_t rate, bool soundtrack = false,
                    std::uint32_t flags = 0) {
    tk::SmkVideoRecipe recipe;
    recipe.width = 16;
    recipe.height = 8;
    recipe.frames = frames;
    if (soundtrack) recipe.tracks = {{.samples_per_frame = 2205}};
    tk::SmkFileSpec movie = tk::smk_made_up_video(recipe);
    movie.frame_rate = rate;
    movie.flags = flags;
    return tk::build_smk(movie);
}

LineMode mode_of(std::uint32_t flags) {
    if (flags & smk::kFlagInterlaced) return LineMode::Interlaced;
    if (flags & smk::kFlagDoubled) return LineMode::Doubled;
    return LineMode::Normal;
}

// A core on the Video screen with the state its enter handler makes, and the title next.
struct VideoRun {
    std::unique_ptr<core::Core> core;
    core::testing::HeadlessHost host;

    explicit VideoRun(const Bytes& file, bool soundtrack = true, bool scripted = false) {
        core = core::testing::make_core();
        if (scripted) core->scene.emplace();
        const smk::SharedBytes bytes = share(file);
        auto opened = smk::Smk::open(bytes);
        if (!opened) throw std::runtime_error("the test video does not open");
        VideoState v;
        v.decoder = std::move(*opened);
        v.frame_rate = v.decoder.frame_rate;
        v.width = v.decoder.width;
        v.height = v.decoder.height;
        v.line_mode = mode_of(v.decoder.flags);
        if (soundtrack) v.audio = std::make_unique<video::SoundtrackReader>(bytes);
        v.audio_pending = soundtrack;
        v.picture = core->pictures.add(blank_picture());
        core->screens.video = std::move(v);
        core->current_screen = Screen::Video;
        core->flow.queue.steps = {step::Title{}};
    }
    void frame(double ms) {
        core->frame(sdl::Nanos{static_cast<std::int64_t>(std::llround(ms * 1e6))}, host);
    }
    VideoState& video() { return *core->screens.video; }
    std::vector<audio::Voice> voices() {
        return core->audio.mixer().locked([](audio::Mixer& m) { return m.voices(); });
    }
};

TEST(VideoScreen, FramesPerSecondAndTheFrameDue) {
    struct Case {
        std::int32_t rate;
        double elapsed;
        std::uint64_t frame;
    };
    const Case cases[] = {
        {100, 2500, 25},    // ms per frame: 10 a second
        {100, 2499.9, 24},  //
        {-6667, 1000, 14},  // units of 10 us: about 15 a second
        {-6667, 2000, 29},  //
        {0, 1500, 15},      // no rate: 10 a second
        {66, -50, 0},       // before the start
        {1, 1e300, ~0ull},  // saturates
    };
    for (const Case& c : cases) {
        EXPECT_EQ(target_frame(c.elapsed, frames_per_second(c.rate)), c.frame)
            << c.rate << " " << c.elapsed;
    }
    EXPECT_NEAR(frames_per_second(-6667), 15.0, 0.01);
}

TEST(VideoScreen, PlaysOnItsOwnClockFromTheFirstShownFrame) {
    VideoRun run(made_up_video(40, 100), false);
    run.frame(16.67);
    EXPECT_EQ(run.video().shown, 1);  // frame 0 at once; the time starts with it
    EXPECT_EQ(run.video().frame_number, 0u);
    EXPECT_EQ(run.video().elapsed, 0);
    while (run.video().elapsed < 2500) run.frame(16.67);
    EXPECT_EQ(run.video().frame_number,
              static_cast<std::uint64_t>(std::floor(run.video().elapsed / 100)));
    EXPECT_EQ(run.video().frame_number, 25u);

    // A frame that took 2 s moves the video on by a quarter of a second.
    const double before = run.video().elapsed;
    run.frame(2000);
    EXPECT_DOUBLE_EQ(run.video().elapsed, before + 250);
    EXPECT_EQ(run.video().frame_number, 27u);
    EXPECT_EQ(run.core->requested_screen, Screen::None);

    // The end of the video closes it and the flow goes on.
    while (run.core->screens.video && run.core->requested_screen == Screen::None) run.frame(100);
    EXPECT_EQ(run.core->requested_screen, Screen::Title);
    EXPECT_FALSE(run.core->screens.video);
}

TEST(VideoScreen, ThePictureIsLibavcodecsFrameInItsPalette) {
    const Bytes file = made_up_video(6, 100, false);
    std::vector<Bytes> theirs;
    tk::LibavSmk(file).decode_video([&](std::span<const std::uint8_t> indexes,
                                        const tk::LibavSmk::Palette& palette) {
        Bytes rgba;
        for (std::uint8_t i : indexes) {
            rgba.insert(rgba.end(), {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2], 255});
        }
        theirs.push_back(std::move(rgba));
    });
    ASSERT_EQ(theirs.size(), 6u);
    VideoRun run(file, false);
    for (int frame = 0; frame < 6; ++frame) {
        run.frame(frame == 0 ? 16 : 100);
        ASSERT_EQ(run.video().frame_number, std::uint64_t(frame));
        const RgbaPicture* shown = run.core->pictures.peek(run.video().picture);
        ASSERT_EQ(shown->width, 16u);
        ASSERT_EQ(shown->height, 8u);
        // The palettes' 6-bit colours may widen to 8 bits one apart.
        ASSERT_EQ(shown->pixels.size(), theirs[frame].size());
        for (std::size_t i = 0; i < shown->pixels.size(); ++i) {
            ASSERT_LE(std::abs(shown->pixels[i] - theirs[frame][i]), i % 4 == 3 ? 0 : 1)
                << "frame " << frame << " byte " << i;
        }
    }
}

TEST(VideoScreen, LineModesFillTwicePictureLines) {
    smk::SmkFrame frame;
    frame.pixels.resize(640 * 200);
    for (std::size_t i = 0; i < frame.pixels.size(); ++i)
        frame.pixels[i] = static_cast<std::uint8_t>(1 + i / 640 % 200);  // row y: index y + 1
    for (std::size_t i = 0; i < 768; ++i) frame.palette[i] = static_cast<std::uint8_t>(i % 251);
    const auto rgba_at = [](const RgbaPicture& p, std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* q = p.pixels.data() + (std::size_t{y} * p.width + x) * 4;
        return std::array<std::uint8_t, 4>{q[0], q[1], q[2], q[3]};
    };
    const auto colour = [&](std::uint32_t row) {
        const std::size_t i = 3 * (row + 1);
        return std::array<std::uint8_t, 4>{frame.palette[i], frame.palette[i + 1],
                                           frame.palette[i + 2], 255};
    };
    const std::array<std::uint8_t, 4> black = {0, 0, 0, 255};

    const RgbaPicture normal = video_picture(frame, 640, 200, LineMode::Normal);
    EXPECT_EQ(normal.height, 200u);
    EXPECT_EQ(rgba_at(normal, 639, 7), colour(7));

    const RgbaPicture interlaced = video_picture(frame, 640, 200, LineMode::Interlaced);
    const RgbaPicture doubled = video_picture(frame, 640, 200, LineMode::Doubled);
    for (const RgbaPicture* p : {&interlaced, &doubled}) {
        EXPECT_EQ(p->width, 640u);
        EXPECT_EQ(p->height, 400u);
    }
    for (std::uint32_t y : {0u, 1u, 99u, 199u}) {
        for (std::uint32_t x : {0u, 333u, 639u}) {
            EXPECT_EQ(rgba_at(interlaced, x, 2 * y), colour(y)) << x << "," << y;
            EXPECT_EQ(rgba_at(interlaced, x, 2 * y + 1), black) << x << "," << y;
            EXPECT_EQ(rgba_at(doubled, x, 2 * y), colour(y)) << x << "," << y;
            EXPECT_EQ(rgba_at(doubled, x, 2 * y + 1), colour(y)) << x << "," << y;
        }
    }
    // A frame the file's flags double is shown doubled.
    VideoRun run(made_up_video(2, 100, false, smk::kFlagDoubled), false);
    run.frame(16);
    EXPECT_EQ(run.core->pictures.peek(run.video().picture)->height, 16u);
}

TEST(VideoScreen, SoundtrackStartsWhereThePictureIs) {
    const Bytes file = made_up_video(30, 100, true);
    VideoRun run(file, false);
    run.frame(16);
    while (run.video().elapsed < 1000) run.frame(50);
    ASSERT_EQ(run.video().elapsed, 1000);
    // The soundtrack arrives now: frames of no time poll until it comes.
    run.video().audio = std::make_unique<video::SoundtrackReader>(share(file));
    run.video().audio_pending = true;
    for (int i = 0; i < 2000 && run.video().audio_pending; ++i) {
        run.frame(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(run.video().audio_pending);
    EXPECT_FALSE(run.video().audio);
    const auto voices = run.voices();
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_EQ(voices[0].kind, audio::kVideoKind);
    EXPECT_EQ(voices[0].position, 22050u);
    ASSERT_EQ(run.core->audio.log().size(), 1u);
    EXPECT_EQ(run.core->audio.log()[0].mode, audio::PlayMode::Other);
}

TEST(VideoScreen, AScriptedSceneWaitsForTheSoundtrack) {
    const Bytes file = made_up_video(4, 100, true);
    VideoRun run(file, true, true);
    run.frame(16);  // the first frame waits for the worker: the sound starts at once
    EXPECT_FALSE(run.video().audio_pending);
    const auto voices = run.voices();
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_EQ(voices[0].position, 0u);

    // A video without a soundtrack has the worker's word too, and plays silent.
    VideoRun silent(made_up_video(4, 100, false), true, true);
    silent.frame(16);
    EXPECT_FALSE(silent.video().audio_pending);
    EXPECT_TRUE(silent.voices().empty());
}

TEST(VideoScreen, SkipsAndEndsAtTheFirstFrame) {
    using input::InputKey;
    using input::KeyKind;
    struct Case {
        const char* what;
        std::optional<KeyKind> key;  // none: a click
        bool held_ctrl;
        Screen next;
    };
    const Case cases[] = {
        {"click", std::nullopt, false, Screen::Act},
        {"escape", KeyKind::Escape, false, Screen::Act},
        {"return", KeyKind::Return, false, Screen::Act},
        {"keypad enter", KeyKind::KeypadEnter, false, Screen::Act},
        {"space", KeyKind::Space, false, Screen::Act},
        {"space with ctrl held", KeyKind::Space, true, Screen::Game},
    };
    const auto press = [](core::Core& core, KeyKind k) {
        core.input.push_key({std::nullopt, InputKey::of(k), true});
    };
    for (const Case& c : cases) {
        VideoRun run(made_up_video(20, 100, false), false);
        run.core->flow.queue.steps = {step::Act{kActs[1]}, step::Briefing{8},
                                      step::Game{"x.pud", std::nullopt}};
        if (c.key) {
            press(*run.core, *c.key);
        } else {
            run.core->input.push_button(0, 0, true);
        }
        if (c.held_ctrl) press(*run.core, KeyKind::LeftCtrl);
        run.frame(16);
        EXPECT_EQ(run.core->requested_screen, c.next) << c.what;
        EXPECT_FALSE(run.core->screens.video) << c.what;
    }
    // The skip's frame shows the first frame only.
    const Bytes file = made_up_video(20, 100, false);
    VideoRun run(file, false);
    const std::uint64_t picture = run.video().picture;
    press(*run.core, KeyKind::Escape);
    run.frame(16);
    EXPECT_EQ(run.core->requested_screen, Screen::Title);
    auto first = smk::Smk::open(share(file));
    ASSERT_TRUE(first);
    const auto frame0 = first->decode_frame();
    ASSERT_TRUE(frame0 && *frame0);
    EXPECT_EQ(run.core->pictures.peek(picture)->pixels,
              video_picture(**frame0, 16, 8, LineMode::Normal).pixels);

    // No state (a video that did not open) ends at the first frame.
    auto core = core::testing::make_core();
    core::testing::HeadlessHost host;
    core->current_screen = Screen::Video;
    core->flow.queue.steps = {step::Title{}};
    core->frame(sdl::Nanos{16'000'000}, host);
    EXPECT_EQ(core->requested_screen, Screen::Title);
}

TEST(VideoScreen, DamagedDataEndsTheVideo) {
    Bytes file = made_up_video(10, 100, false);
    // Everything after the trees of the first frames is noise.
    for (std::size_t i = file.size() / 2; i < file.size(); ++i)
        file[i] = static_cast<std::uint8_t>(i * 37);
    VideoRun run(file, true);
    for (int i = 0; i < 200 && run.core->requested_screen == Screen::None; ++i) run.frame(100);
    EXPECT_EQ(run.core->requested_screen, Screen::Title);
}

}  // namespace
}  // namespace kh::frontend

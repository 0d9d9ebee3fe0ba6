// The scene runner's work after every frame of a scripted run: the picture hash and that
// frame's share of the mixed sound, mixed from eight playing voices and pushed into the
// sound fingerprint. Aim: at most 1 ms at 864 × 480, since it runs on every frame of every
// scripted run and so sets the headless runs' time. One frame's PNG encoding beside it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "client/audio/mixer.h"
#include "client/script/runner.h"
#include "client/script/shots.h"
#include "testkit/temp_dir.h"

namespace {

using namespace kh;

// A frame with the variety of a drawn one: gradients and small repeating details.
RgbaPicture frame_picture(std::uint32_t width) {
    const std::uint32_t height = 480;
    RgbaPicture p{std::vector<std::uint8_t>(std::size_t{width} * height * 4), width, height};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* px = &p.pixels[(std::size_t{y} * width + x) * 4];
            px[0] = static_cast<std::uint8_t>(x / 3 + (y & 7) * 9);
            px[1] = static_cast<std::uint8_t>(y / 2 + (x & 15));
            px[2] = static_cast<std::uint8_t>((x ^ y) & 0x3f);
            px[3] = 255;
        }
    return p;
}

audio::Sound noise(std::size_t frames, unsigned seed) {
    audio::Frames f(frames);
    for (std::size_t i = 0; i < frames; ++i)
        f[i] = {std::int16_t((i * (seed + 3) * 37) % 20000 - 10000),
                std::int16_t((i * (seed + 5) * 41) % 20000 - 10000)};
    return audio::Sound::from_frames(std::move(f), seed);
}

void BM_FrameFingerprint(benchmark::State& state) {
    const RgbaPicture picture = frame_picture(static_cast<std::uint32_t>(state.range(0)));
    audio::SharedMixer mixer;
    std::vector<audio::Sound> sounds;
    for (unsigned v = 0; v < 8; ++v) sounds.push_back(noise(22050, v));
    mixer.locked([&](audio::Mixer& m) {
        for (const audio::Sound& sound : sounds)
            m.play(sound, {.volume = audio::kUnity / 4, .looping = true, .kind = 17});
    });
    script::SceneRun run;
    run.windowed = false;
    for (auto _ : state) {
        ++run.frame;
        script::FrameOutcome outcome = script::run_frame(run, &picture, &mixer, false);
        benchmark::DoNotOptimize(outcome);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameFingerprint)->Arg(640)->Arg(864)->Unit(benchmark::kMicrosecond);

// The picture hash alone.
void BM_FrameHash(benchmark::State& state) {
    const RgbaPicture picture = frame_picture(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(script::frame_hash(picture.pixels));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * picture.pixels.size()));
}
BENCHMARK(BM_FrameHash)->Arg(640)->Arg(864)->Unit(benchmark::kMicrosecond);

// A frame picture written as a PNG file, as the headless frame pictures and shots are.
void BM_FramePng(benchmark::State& state) {
    const RgbaPicture picture = frame_picture(static_cast<std::uint32_t>(state.range(0)));
    const testkit::TempDir dir;
    const auto path = dir / "frame.png";
    for (auto _ : state) script::write_png(path, picture.width, picture.height, picture.pixels);
}
BENCHMARK(BM_FramePng)->Arg(640)->Arg(864)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

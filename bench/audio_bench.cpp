// The audio callback in steady state: 512 stereo frames pulled from a mixer of 32 voices.
// Aim: at most 0.1 ms per pull, no allocation (the buffer is reused), the mixer's lock
// held only while mixing.
#include <benchmark/benchmark.h>

#include <memory>

#include "client/audio/mixer.h"
#include "client/shell/audio.h"

namespace {

// A mixer of looping voices at a quarter volume each.
std::shared_ptr<kh::audio::SharedMixer> mixer_of(int voices) {
    auto mixer = std::make_shared<kh::audio::SharedMixer>();
    mixer->locked([&](kh::audio::Mixer& m) {
        for (int v = 0; v < voices; ++v) {
            kh::audio::Frames frames(22050);
            for (std::size_t i = 0; i < frames.size(); ++i) {
                const auto level = static_cast<std::int16_t>((i * (v + 3) * 37) % 20000 - 10000);
                frames[i] = {level, static_cast<std::int16_t>(-level)};
            }
            m.play(kh::audio::Sound::from_frames(std::move(frames), std::uint64_t(v)),
                   {.volume = kh::audio::kUnity / 4, .looping = true, .kind = 17});
        }
    });
    return mixer;
}

void BM_AudioPull512Frames(benchmark::State& state) {
    auto mixer = mixer_of(static_cast<int>(state.range(0)));
    auto stats = std::make_shared<kh::sdl::AudioStats>();
    kh::sdl::AudioPull pull(mixer, stats);
    std::uint64_t now = 0;
    // The first pull sizes the buffer; later pulls must reuse it (the pull's only storage).
    const std::int16_t* buffer = pull.pull(512 * 4, now).data();
    std::uint64_t reallocations = 0;
    for (auto _ : state) {
        now += 23'219'955;
        auto samples = pull.pull(512 * 4, now);
        reallocations += samples.data() != buffer;
        benchmark::DoNotOptimize(samples.data());
    }
    state.counters["buffer_reallocations"] = double(reallocations);
    state.counters["frames"] = 512;
}
// 32 voices, and none: the pull's own share (counters, zeroing, the loudest sample).
BENCHMARK(BM_AudioPull512Frames)->Arg(32)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

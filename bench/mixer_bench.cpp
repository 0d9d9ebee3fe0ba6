// The mixer as the audio thread sees it, and the decoding of a music-sized WAV file.
// Aims: 32 voices × 512 frames in at most 0.1 ms (the lock is held throughout); a 3-minute
// 44.1 kHz stereo file decoded and resampled in at most 50 ms.
#include <benchmark/benchmark.h>

#include <vector>

#include "client/audio/mixer.h"
#include "testkit/wav_writer.h"

namespace {

using namespace kh::audio;

Sound noise(std::size_t frames, unsigned seed) {
    Frames f(frames);
    for (std::size_t i = 0; i < frames; ++i)
        f[i] = {std::int16_t((i * (seed + 3) * 37) % 20000 - 10000),
                std::int16_t((i * (seed + 5) * 41) % 20000 - 10000)};
    return Sound::from_frames(std::move(f), seed);
}

void BM_Mix32Voices512Frames(benchmark::State& state) {
    SharedMixer mixer;
    std::vector<Sound> sounds;
    for (unsigned v = 0; v < 32; ++v) sounds.push_back(noise(22050, v));
    mixer.locked([&](Mixer& m) {
        for (unsigned v = 0; v < 32; ++v)
            m.play(sounds[v], {.volume = kUnity / 4, .looping = true, .kind = 17});
    });
    std::vector<std::int16_t> buffer(512 * 2);
    for (auto _ : state) {
        mixer.mix_locked(buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_Mix32Voices512Frames)->Unit(benchmark::kMicrosecond);

std::vector<std::uint8_t> three_minutes_44100_stereo() {
    std::vector<std::int16_t> samples(44100 * 180 * 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t((i * 7919) % 65536 - 32768);
    return kh::testkit::WavWriter()
        .fmt({.channels = 2, .rate = 44100, .bits = 16})
        .samples16(samples)
        .bytes();
}

// Decoding and resampling alone: the aim.
void BM_DecodeThreeMinutes44100Stereo(benchmark::State& state) {
    auto bytes = three_minutes_44100_stereo();
    for (auto _ : state) {
        auto frames = wav_frames(bytes);
        benchmark::DoNotOptimize(frames);
    }
}
BENCHMARK(BM_DecodeThreeMinutes44100Stereo)->Unit(benchmark::kMillisecond);

// The whole sound, with the FNV-1a hash of the file's bytes that the play log carries.
void BM_SoundFromThreeMinuteWav(benchmark::State& state) {
    auto bytes = three_minutes_44100_stereo();
    for (auto _ : state) {
        auto sound = Sound::from_wav(bytes);
        benchmark::DoNotOptimize(sound);
    }
}
BENCHMARK(BM_SoundFromThreeMinuteWav)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

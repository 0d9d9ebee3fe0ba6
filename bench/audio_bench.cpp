// The audio callback in steady state: 512 stereo frames pulled from a mixer of 32 voices.
// Aim: at most 0.1 ms per pull, no allocation (the buffer is reused), the mixer's lock
// held only while mixing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "client/shell/audio.h"

namespace {

// Stand-in: a mixer of looping voices with 16.16 volumes, adding with saturation, as the
// sound issue's mixer will.
class VoiceMixer : public kh::sdl::SoundSource {
  public:
    explicit VoiceMixer(int voices) {
        for (int v = 0; v < voices; ++v) {
            Voice voice;
            voice.samples.resize(22050 * 2);
            for (std::size_t i = 0; i < voice.samples.size(); ++i)
                voice.samples[i] = static_cast<std::int16_t>((i * (v + 3) * 37) % 20000 - 10000);
            voice.volume = 65536 / 4;
            voices_.push_back(std::move(voice));
        }
    }

    void mix_locked(std::span<std::int16_t> out) override {
        std::lock_guard lock(mutex_);
        for (Voice& voice : voices_) {
            std::size_t at = voice.at;
            for (std::int16_t& sample : out) {
                std::int32_t mixed = sample + ((voice.samples[at] * voice.volume) >> 16);
                sample = static_cast<std::int16_t>(std::clamp(mixed, -32768, 32767));
                if (++at == voice.samples.size()) at = 0;
            }
            voice.at = at;
        }
    }
    void set_muted(bool) override {}

  private:
    struct Voice {
        std::vector<std::int16_t> samples;
        std::size_t at = 0;
        std::int32_t volume = 65536;
    };
    std::mutex mutex_;
    std::vector<Voice> voices_;
};

void BM_AudioPull512Frames(benchmark::State& state) {
    auto mixer = std::make_shared<VoiceMixer>(static_cast<int>(state.range(0)));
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

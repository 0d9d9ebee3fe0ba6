// The audio device's side of the seam: the pull that SDL's audio thread makes for each
// buffer, and the counters it keeps. No SDL: the backend hands the bytes on.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kh::sdl {

inline constexpr std::uint32_t kSampleRate = 22050;
inline constexpr std::uint32_t kDeviceSampleFrames = 512;

// What the device pulls samples from: the mixer. Both calls take the mixer's own lock;
// `mix_locked` runs on the audio thread, `set_muted` on the main thread.
class SoundSource {
  public:
    virtual ~SoundSource() = default;
    // Mixes into `samples` (stereo, interleaved, already zeroed).
    virtual void mix_locked(std::span<std::int16_t> samples) = 0;
    virtual void set_muted(bool muted) = 0;
};

// Written by the audio thread, read by the run loop.
struct AudioStats {
    std::atomic<std::uint64_t> callbacks{0};
    std::atomic<std::uint64_t> sample_frames{0};
    std::atomic<std::uint64_t> first_ns{0};  // since the stream opened
    std::atomic<std::uint64_t> latest_ns{0};
    std::atomic<std::uint64_t> longest_gap_ns{0};
    std::atomic<std::uint64_t> loudest{0};  // 0..32768
};

// "audio: N callbacks, F sample frames at 22,050 Hz, mean period P ms, longest gap G ms,
// loudest sample L"
std::string audio_stats_line(const AudioStats& stats);

// The callback's record: its buffer is kept between calls, so a steady stream allocates
// nothing.
class AudioPull {
  public:
    AudioPull(std::shared_ptr<SoundSource> mixer, std::shared_ptr<AudioStats> stats)
        : mixer_(std::move(mixer)), stats_(std::move(stats)) {}

    // One callback asking for `additional_bytes` at `now_ns` since the stream opened: the
    // samples to hand to the device (whole stereo frames; empty when none fit).
    std::span<const std::int16_t> pull(std::int32_t additional_bytes, std::uint64_t now_ns);

    const AudioStats& stats() const { return *stats_; }

  private:
    std::shared_ptr<SoundSource> mixer_;
    std::shared_ptr<AudioStats> stats_;
    std::vector<std::int16_t> buffer_;
};

}  // namespace kh::sdl

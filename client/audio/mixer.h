// The one mixer every sound plays through, and the main thread's handle on it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "client/audio/wav.h"
#include "client/shell/audio.h"

namespace kh::audio {

enum class SoundCategory : std::uint8_t { Voices = 0, Effects = 1, Music = 2 };

// The channel a voice belongs to, for stopping voices in groups. 0-15 are the screens'
// own sounds (the `Screen` value of the screen playing them).
using SoundKind = std::uint8_t;
inline constexpr SoundKind kVideoKind = 2;
inline constexpr SoundKind kActScreenKind = 10;
inline constexpr SoundKind kBriefingKind = 11;
inline constexpr SoundKind kMusicKind = 16;  // at most one voice
inline constexpr SoundKind kGameKind = 17;   // unit voices and effects of a running game
inline constexpr SoundKind kActTitleKind = 19;

inline constexpr std::int32_t kUnity = 65536;  // 16.16 fixed point

struct Voice {
    std::optional<std::uint64_t> loop_start;
    std::shared_ptr<const Frames> frames;
    std::uint64_t id = 0;
    std::uint64_t position = 0;
    std::int32_t volume = kUnity;
    SoundCategory category = SoundCategory::Voices;
    SoundKind kind = 0;

    std::uint64_t end() const { return frames->size(); }
};

struct PlayRequest {
    std::int32_t volume = kUnity;
    bool looping = false;
    std::uint64_t loop_start = 0;
    std::uint64_t start = 0;
    SoundKind kind = 0;
    SoundCategory category = SoundCategory::Voices;
};

// Not thread-safe by itself: `SharedMixer` holds it behind its lock.
class Mixer {
  public:
    // Always consumes an id, also when the start is past the end and nothing plays.
    std::uint64_t play(const Sound& sound, const PlayRequest& request);
    // `samples` is interleaved left/right; an odd last sample is left silent.
    void mix(std::span<std::int16_t> samples);

    void stop_kind(SoundKind kind);
    void keep_music_only();
    void drop_finished();
    void stop_voice(std::uint64_t id);
    void set_voice_volume(std::uint64_t id, std::int32_t volume);
    // Percentages, each clamped to 0-100.
    void set_category_volumes(int voices, int effects, int music);
    void set_muted(bool muted) { muted_ = muted; }

    const std::vector<Voice>& voices() const { return voices_; }
    std::int32_t category_volume(SoundCategory c) const { return category_volumes_[int(c)]; }
    bool muted() const { return muted_; }

  private:
    void add_voice(Voice& voice, std::span<std::int64_t> sums);

    std::vector<Voice> voices_;
    std::uint64_t next_id_ = 0;
    std::array<std::int32_t, 3> category_volumes_{kUnity, kUnity, kUnity};
    bool muted_ = false;
    std::vector<std::int64_t> sums_;  // kept between calls so mixing allocates nothing
};

// The mixer shared by the main thread and the audio device's thread; every operation runs
// whole under the one lock, so a play or stop takes effect at a buffer boundary.
class SharedMixer : public sdl::SoundSource {
  public:
    void mix_locked(std::span<std::int16_t> samples) override;
    void set_muted(bool muted) override;

    template <class F>
    decltype(auto) locked(F&& f) {
        std::lock_guard lock(mutex_);
        return f(mixer_);
    }

  private:
    std::mutex mutex_;
    Mixer mixer_;
};

void mix_locked(SharedMixer& mixer, std::span<std::int16_t> samples);

enum class PlayMode : std::uint8_t { LoopingMusic = 0, MusicOnce = 1, Other = 2 };

struct SoundLogEntry {
    std::uint64_t hash = 0;
    float volume = 0;
    SoundKind kind = 0;
    PlayMode mode = PlayMode::Other;
    friend bool operator==(const SoundLogEntry&, const SoundLogEntry&) = default;
};

// The main thread's handle: logs every play (scripted runs read the log frame by frame),
// then calls the mixer under its lock.
class Audio {
  public:
    explicit Audio(std::shared_ptr<SharedMixer> mixer) : mixer_(std::move(mixer)) {}

    std::uint64_t play_music(const Sound& sound, float volume, std::int32_t gain, bool looping,
                             std::uint64_t loop_start);
    // Unit voices (category Voices).
    std::uint64_t play(const Sound& sound, float volume, std::int32_t gain, PlayMode mode,
                       SoundKind kind, std::uint64_t start);
    // Effects and front-end sounds; kind 16 replaces the music, once through.
    std::uint64_t play_from(const Sound& sound, float volume, std::int32_t gain, PlayMode mode,
                            SoundKind kind, std::uint64_t start);
    void stop_kind(SoundKind kind);
    void stop_all_but_music();
    // The sounds of the screen being left; the Act screen takes the act title with it.
    void stop_channel(SoundKind kind);

    const std::vector<SoundLogEntry>& log() const { return log_; }
    std::vector<SoundLogEntry> take_log() { return std::exchange(log_, {}); }
    SharedMixer& mixer() { return *mixer_; }
    const std::shared_ptr<SharedMixer>& shared_mixer() const { return mixer_; }

  private:
    std::uint64_t play_logged(const Sound& sound, float volume, PlayMode mode,
                              const PlayRequest& request);

    std::shared_ptr<SharedMixer> mixer_;
    std::vector<SoundLogEntry> log_;
};

// The in-game sound player's gain for a volume byte.
constexpr std::int32_t gain_of_byte(std::uint8_t v) { return (v * kUnity + 127) / 255; }

}  // namespace kh::audio

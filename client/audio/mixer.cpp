/*
 * Mixes the playing voices into 16-bit stereo and gives the game its calls to start, stop and log
 * sounds. `Audio` logs a play, then runs it on the one `Mixer` under the lock of `SharedMixer`;
 * the output side enters by `mix_locked` under the same lock. A mix sums the voices in 64 bits,
 * advances their positions, drops the finished ones and only then narrows to 16 bits.
 */
#include "client/audio/mixer.h"

#include <algorithm>
#include <utility>

namespace kh::audio {

namespace {

// The 50 rounds to nearest: 1% gives (65536 + 50) / 100 = 655.
std::int32_t percent_volume(int p) { return (std::clamp(p, 0, 100) * kUnity + 50) / 100; }

// Narrowing waits until the voices are summed, so loud ones may cancel out and an excess saturates
// instead of wrapping.
std::int16_t clamp16(std::int64_t sum) {
    return std::int16_t(std::clamp<std::int64_t>(sum >> 16, -32768, 32767));
}

}  // namespace

std::uint64_t Mixer::play(const Sound& sound, const PlayRequest& request) {
    // Runs before the start is checked, so a music request that plays nothing still ends the old
    // music.
    if (request.kind == kMusicKind) stop_kind(kMusicKind);
    std::uint64_t id = next_id_++;
    const std::uint64_t end = sound.frame_count();
    const bool loops = request.looping && request.loop_start < end;
    std::uint64_t start = request.start;
    // `loops` guarantees `loop_start < end`, which keeps the divisor above zero.
    if (loops && start >= end)
        start = request.loop_start + (start - end) % (end - request.loop_start);
    if (start >= end) return id;
    Voice voice;
    if (loops) voice.loop_start = request.loop_start;
    voice.frames = sound.frames;
    voice.id = id;
    voice.position = start;
    voice.volume = request.volume;
    voice.category = request.category;
    voice.kind = request.kind;
    voices_.push_back(std::move(voice));
    return id;
}

void Mixer::add_voice(Voice& voice, std::span<std::int64_t> sums) {
    // Both factors are 16.16, so unity times unity is 2^32 and needs 64 bits; two halves give
    // 32768 * 32768 >> 16 = 16384.
    const std::int64_t gain = (std::int64_t{voice.volume} * category_volume(voice.category)) >> 16;
    const Frame* frames = voice.frames->data();
    const std::uint64_t end = voice.end();
    std::uint64_t at = voice.position;
    for (std::size_t i = 0; i < sums.size(); i += 2) {
        // Tested before the read, so a voice ending mid-buffer adds nothing more.
        if (at >= end) {
            if (!voice.loop_start) break;
            at = *voice.loop_start;
        }
        sums[i] += frames[at].left * gain;
        sums[i + 1] += frames[at].right * gain;
        ++at;
    }
    // Without this wrap a loop that ends exactly with the buffer would look finished to
    // `drop_finished`.
    if (voice.loop_start && at >= end) at = *voice.loop_start;
    voice.position = at;
}

void Mixer::mix(std::span<std::int16_t> samples) {
    std::fill(samples.begin(), samples.end(), std::int16_t{0});
    // Leaves before any voice advances, so sounds resume where they were.
    if (muted_) return;
    // Rounded down to even because `add_voice` writes pairs.
    sums_.assign(samples.size() & ~std::size_t{1}, 0);
    for (Voice& voice : voices_) add_voice(voice, sums_);
    drop_finished();
    for (std::size_t i = 0; i < sums_.size(); ++i) samples[i] = clamp16(sums_[i]);
}

void Mixer::stop_kind(SoundKind kind) {
    std::erase_if(voices_, [&](const Voice& v) { return v.kind == kind; });
}

void Mixer::keep_music_only() {
    std::erase_if(voices_, [](const Voice& v) { return v.kind != kMusicKind; });
}

void Mixer::drop_finished() {
    std::erase_if(voices_, [](const Voice& v) { return v.position >= v.end(); });
}

void Mixer::stop_voice(std::uint64_t id) {
    std::erase_if(voices_, [&](const Voice& v) { return v.id == id; });
}

void Mixer::set_voice_volume(std::uint64_t id, std::int32_t volume) {
    for (Voice& v : voices_)
        if (v.id == id) v.volume = volume;
}

void Mixer::set_category_volumes(int voices, int effects, int music) {
    // The order must match the values of `SoundCategory`, which index this array.
    category_volumes_ = {percent_volume(voices), percent_volume(effects), percent_volume(music)};
}

void SharedMixer::mix_locked(std::span<std::int16_t> samples) {
    locked([&](Mixer& m) { m.mix(samples); });
}

void SharedMixer::set_muted(bool muted) {
    locked([&](Mixer& m) { m.set_muted(muted); });
}

void mix_locked(SharedMixer& mixer, std::span<std::int16_t> samples) { mixer.mix_locked(samples); }

std::uint64_t Audio::play_logged(const Sound& sound, float volume, PlayMode mode,
                                 const PlayRequest& request) {
    // Logged outside the mixer's lock, and even if the play adds no voice.
    log_.push_back({sound.hash, volume, request.kind, mode});
    return mixer_->locked([&](Mixer& m) { return m.play(sound, request); });
}

std::uint64_t Audio::play_music(const Sound& sound, float volume, std::int32_t gain, bool looping,
                                std::uint64_t loop_start) {
    PlayMode mode = looping ? PlayMode::LoopingMusic : PlayMode::MusicOnce;
    return play_logged(sound, volume, mode,
                       {gain, looping, loop_start, 0, kMusicKind, SoundCategory::Music});
}

std::uint64_t Audio::play(const Sound& sound, float volume, std::int32_t gain, PlayMode mode,
                          SoundKind kind, std::uint64_t start) {
    return play_logged(sound, volume, mode, {gain, false, 0, start, kind, SoundCategory::Voices});
}

std::uint64_t Audio::play_from(const Sound& sound, float volume, std::int32_t gain, PlayMode mode,
                               SoundKind kind, std::uint64_t start) {
    auto category = kind == kMusicKind ? SoundCategory::Music : SoundCategory::Effects;
    return play_logged(sound, volume, mode, {gain, false, 0, start, kind, category});
}

void Audio::stop_kind(SoundKind kind) {
    mixer_->locked([&](Mixer& m) { m.stop_kind(kind); });
}

void Audio::stop_all_but_music() {
    mixer_->locked([](Mixer& m) { m.keep_music_only(); });
}

void Audio::stop_channel(SoundKind kind) {
    mixer_->locked([&](Mixer& m) {
        // Both stops share one lock, so no buffer is mixed between them.
        m.stop_kind(kind);
        if (kind == kActScreenKind) m.stop_kind(kActTitleKind);
    });
}

}  // namespace kh::audio

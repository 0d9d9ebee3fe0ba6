// Decoded sounds: WAV files turned into stereo 16-bit frames at the mixer's 22050 Hz.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kh::audio {

inline constexpr std::uint32_t kRate = 22050;

// The longest sound we build (20 minutes): a tiny source rate would otherwise ask for
// 22,050 output frames per input frame.
inline constexpr std::uint64_t kMaxFrames = std::uint64_t{kRate} * 60 * 20;

struct Frame {
    std::int16_t left = 0;
    std::int16_t right = 0;
    friend bool operator==(const Frame&, const Frame&) = default;
};

using Frames = std::vector<Frame>;

// The most frames at `rate` that make a sound of `max_frames` at 22050 Hz, with the two after
// them that the last output frames may interpolate towards.
std::uint64_t max_source_frames(std::uint32_t rate, std::uint64_t max_frames = kMaxFrames);

// The stereo frames of a PCM WAV file (8 or 16 bits, any channel count from 1, any rate),
// at 22050 Hz, at most kMaxFrames of them (a longer file is cut); nothing when the bytes are
// not a WAV file we can read.
std::optional<Frames> wav_frames(std::span<const std::uint8_t> bytes);

// Linear resampling from `rate` to 22050 Hz, in integers. `rate` is not 0.
Frames resample_22050(std::span<const Frame> frames, std::uint32_t rate);

// A decoded sound, shared by the caller's cache and every voice playing it.
struct Sound {
    std::shared_ptr<const Frames> frames;
    std::uint64_t hash = 0;  // FNV-1a 64 of the source file's bytes

    std::uint64_t frame_count() const { return frames ? frames->size() : 0; }

    static std::optional<Sound> from_wav(std::span<const std::uint8_t> bytes);
    static Sound from_frames(Frames frames, std::uint64_t hash);
};

}  // namespace kh::audio

/*
 * Turns the bytes of a WAV file into stereo 16-bit frames at 22050 Hz. wav_frames() finds the
 * format and data chunks, refuses formats it cannot decode, builds the frames and resamples them
 * if the rate differs. Sound wraps the result with a hash of the file. The length cap is applied
 * while building the frames and again while resampling, so a small file with a tiny rate cannot
 * ask for a huge buffer.
 */
#include "client/audio/wav.h"

#include <algorithm>

#include "base/fnv.h"
#include "base/le.h"
#include "client/audio/riff.h"

namespace kh::audio {

namespace {

using Bytes = std::span<const std::uint8_t>;

// Unchecked: callers read inside spans they have sized (the decoding loop is hot).
std::uint16_t u16(Bytes b, std::size_t at) { return std::uint16_t(b[at] | b[at + 1] << 8); }

struct Format {
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t bits = 0;
};

struct Chunks {
    std::optional<Format> format;
    std::optional<Bytes> data;
};

// Walks the chunks until both a format and a data chunk were seen; nothing when a format
// chunk is too short.
std::optional<Chunks> read_chunks(RiffChunks walk) {
    Chunks found;
    // The two chunks may come in either order, with others between them.
    while (!(found.format && found.data)) {
        auto chunk = walk.next();
        if (!chunk) break;
        if (chunk->id == "fmt ") {
            Bytes body = chunk->data;
            if (body.size() < 16) return std::nullopt;
            // Bytes 8 to 13 are skipped: the frame size is worked out later from bits and
            // channels.
            found.format = Format{u16(body, 0), u16(body, 2), le::u32(body, 4), u16(body, 14)};
        } else if (chunk->id == "data") {
            found.data = chunk->data;
        }
    }
    return found;
}

std::int16_t sample_at(Bytes data, std::size_t at, std::uint16_t bits) {
    // Flipping the top bit moves the unsigned midpoint to zero: 0x80 gives 0, 0xFF gives 32512 and
    // 0x00 gives -32768.
    if (bits == 8) return std::int16_t((data[at] << 8) ^ 0x8000);
    return std::int16_t(u16(data, at));
}

Frames stereo_frames(Bytes data, const Format& format) {
    // wav_frames() has already refused other depths and zero channels, so the frame size is not 0.
    std::size_t sample_bytes = format.bits / 8;
    std::size_t frame_bytes = sample_bytes * format.channels;
    // Mono reads the same sample for both sides; channels after the second are ignored.
    std::size_t right = format.channels >= 2 ? sample_bytes : 0;
    // Frames past the cap would only be cut after resampling: they are never built.
    Frames frames(
        std::min<std::uint64_t>(data.size() / frame_bytes, max_source_frames(format.rate)));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        std::size_t at = i * frame_bytes;
        frames[i] = {sample_at(data, at, format.bits), sample_at(data, at + right, format.bits)};
    }
    return frames;
}

std::int16_t between(std::int16_t a, std::int16_t b, std::int32_t phase) {
    // Phase stays below kRate, so the product is at most 65535 * 22049, which fits in 32 bits.
    return std::int16_t(a + (std::int32_t(b) - a) * phase / std::int32_t{kRate});
}

}  // namespace

std::uint64_t max_source_frames(std::uint32_t rate, std::uint64_t max_frames) {
    if (rate == kRate) return max_frames;
    return max_frames * rate / kRate + 2;
}

std::optional<Frames> wav_frames(Bytes bytes) {
    auto walk = RiffChunks::open(bytes);
    if (!walk) return std::nullopt;
    auto chunks = read_chunks(*walk);
    if (!chunks || !chunks->format || !chunks->data) return std::nullopt;
    const Format& format = *chunks->format;
    // These checks come before the divisions by frame size and rate below.
    if (format.channels == 0 || format.rate == 0 || format.tag != 1) return std::nullopt;
    if (format.bits != 8 && format.bits != 16) return std::nullopt;
    Frames frames = stereo_frames(*chunks->data, format);
    if (format.rate == kRate) return frames;
    return resample_22050(frames, format.rate);
}

Frames resample_22050(std::span<const Frame> frames, std::uint32_t rate) {
    // Also keeps `last` from wrapping below zero.
    if (frames.empty()) return {};
    std::uint64_t count = std::min(frames.size() * std::uint64_t{kRate} / rate, kMaxFrames);
    // Position advances by rate / kRate in whole frames plus a remainder: 44100 steps 2 and 0,
    // 11025 steps 0 and 11025. The remainder is below kRate, so one carry per step is enough.
    const std::uint64_t whole = rate / kRate, fraction = rate % kRate;
    const std::size_t last = frames.size() - 1;
    Frames out(count);
    std::uint64_t i = 0, phase = 0;
    for (Frame& frame : out) {
        const Frame a = frames[i], b = frames[std::min<std::uint64_t>(i + 1, last)];
        auto p = std::int32_t(phase);
        frame = {between(a.left, b.left, p), between(a.right, b.right, p)};
        phase += fraction;
        i += whole;
        if (phase >= kRate) {
            phase -= kRate;
            i += 1;
        }
    }
    return out;
}

std::optional<Sound> Sound::from_wav(Bytes bytes) {
    auto frames = wav_frames(bytes);
    if (!frames) return std::nullopt;
    return from_frames(std::move(*frames), fnv::fnv1a64(bytes));
}

Sound Sound::from_frames(Frames frames, std::uint64_t hash) {
    return Sound{std::make_shared<const Frames>(std::move(frames)), hash};
}

}  // namespace kh::audio

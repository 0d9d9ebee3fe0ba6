// Smacker videos (.smk, versions 2 and 4): the header, the frame table, the palette, the
// 4 x 4 video blocks and the audio chunks. Frames come out strictly in order as 8-bit
// palette indices with the palette in force.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "formats/smk_codec.h"

namespace kh::smk {

// The whole file, shared read-only between the video and a soundtrack worker.
using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

using Palette = std::array<std::uint8_t, 768>;  // 256 x (red, green, blue)

struct SmkAudioTrack {
    std::uint64_t index = 0;  // 0-6
    std::uint32_t rate = 0;   // Hz
    std::uint32_t size = 0;   // the largest unpacked chunk, in bytes
    std::uint8_t channels = 1;
    std::uint8_t bits = 8;
    bool compressed = false;
    bool other_codec = false;  // coded by a method this reader does not decode
};

struct SmkFrameAudio {
    std::vector<std::int16_t> samples;  // channels interleaved
    std::uint64_t track = 0;
};

struct SmkFrame {
    std::vector<std::uint8_t> pixels;  // width x height, row-major
    std::vector<SmkFrameAudio> audio;  // empty while `decode_audio_chunks` is off
    std::uint64_t index = 0;
    Palette palette{};  // after this frame's palette chunk
    bool keyframe = false;
};

inline constexpr std::uint32_t kFlagLoopFrame = 1;
inline constexpr std::uint32_t kFlagInterlaced = 2;
inline constexpr std::uint32_t kFlagDoubled = 4;

// The most samples one track gives, in one chunk or over the whole video: over 12 minutes
// of 44.1 kHz stereo. Silent chunks cost almost no bytes, so only a fixed bound keeps a
// tiny file from asking for gigabytes.
inline constexpr std::uint32_t kMaxTrackSamples = std::uint32_t{1} << 26;

// What `Smk::open` prepares: a soundtrack worker needs no video trees.
enum class SmkOpen : std::uint8_t { Everything, AudioOnly };

class Smk {
  public:
    // AudioOnly skips the trees (a file whose trees are broken still opens) and allows only
    // `decode_audio`.
    static Result<Smk> open(SharedBytes data, SmkOpen what = SmkOpen::Everything);

    // The next frame; nothing once every frame is out. After an error the same frame is
    // tried again next time, on a palette and frame buffer that may carry part of it.
    Result<std::optional<SmkFrame>> decode_frame();

    // The samples of one track over the whole video; empty when there is no such track.
    // Decodes up to the first fault and keeps what came before it.
    // The walk ends early, as on a bad chunk, before the track would pass `max_samples`
    // (never above kMaxTrackSamples): a caller may hold a track to less.
    std::vector<std::int16_t> decode_audio(std::uint64_t track,
                                           std::uint64_t max_samples = kMaxTrackSamples) const;

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t frame_count = 0;
    std::int32_t frame_rate = 0;  // > 0 ms per frame, < 0 units of 10 us, 0 = 10 per second
    std::uint32_t flags = 0;      // kFlag...; interlacing and doubling are for the caller
    std::uint8_t version = '2';
    std::vector<SmkAudioTrack> tracks;  // the tracks present, in track order
    bool decode_audio_chunks = true;

  private:
    struct FrameEntry {
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        std::uint8_t type = 0;  // bit 0 palette, bit k audio of track k - 1
        bool keyframe = false;
    };
    struct FrameChunks {
        std::optional<std::span<const std::uint8_t>> palette;  // the codes after the count
        std::array<std::optional<std::span<const std::uint8_t>>, 7> audio;
        std::span<const std::uint8_t> video;
    };
    enum Tree { MMap, MClr, Full, Type };
    enum class FullMode : std::uint8_t { N, D, P };

    static Result<FrameChunks> split(std::span<const std::uint8_t> frame, std::uint8_t type);
    std::span<const std::uint8_t> frame_bytes(const FrameEntry& f) const;
    const SmkAudioTrack* decodable_track(std::uint64_t index) const;
    std::size_t stated_samples(const SmkAudioTrack& t, std::uint64_t bound) const;
    Result<void> apply_palette(std::span<const std::uint8_t> codes);
    Result<void> decode_video(std::span<const std::uint8_t> video);
    FullMode full_mode(SmkBits& in) const;
    void full_block(SmkBits& in, FullMode mode, std::uint32_t* p);

    SharedBytes data_;
    std::vector<FrameEntry> frames_;
    std::array<SmkTree, 4> trees_;
    std::uint32_t buffer_width_ = 0;  // width rounded up to a multiple of 4
    std::uint32_t buffer_height_ = 0;
    // Four pixels of a row per word, the leftmost in the low byte: the video's stores are
    // words, which cannot alias the reader's and trees' state (so it stays in registers).
    std::vector<std::uint32_t> buffer_;
    Palette palette_{};
    std::uint64_t next_frame_ = 0;
    AudioTrees audio_trees_;  // storage reused by every frame's chunks
    bool audio_only_ = false;
};

}  // namespace kh::smk

// Smacker videos decoded by an independent decoder, libavcodec's (through libavformat's
// demuxer), and WAV files written and read by libavformat, for tests and benchmarks to
// compare with.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace kh::testkit {

// A Smacker file demuxed into memory by libavformat. Throws std::runtime_error with
// libav's message when it refuses the file.
class LibavSmk {
  public:
    using Palette = std::array<std::uint8_t, 768>;  // 256 x (red, green, blue)
    // One decoded picture: width x height palette indices, row-major, and its palette.
    using OnFrame = std::function<void(std::span<const std::uint8_t>, const Palette&)>;

    explicit LibavSmk(std::span<const std::uint8_t> file);
    ~LibavSmk();
    LibavSmk(const LibavSmk&) = delete;
    LibavSmk& operator=(const LibavSmk&) = delete;

    // Decodes every video frame from the first with a fresh decoder, `on_frame` for each.
    void decode_video(const OnFrame& on_frame) const;
    // The samples of audio track `track` (0-6) as signed 16-bit values, channels
    // interleaved (8-bit samples b become (b - 128) * 256); empty without such a track.
    std::vector<std::int16_t> decode_audio(unsigned track) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// A PCM WAV file written by libavformat's muxer: 8-bit unsigned or 16-bit little-endian
// samples, channels interleaved, one or two channels. The muxer writes to a stream it
// cannot seek back in, so the RIFF and data sizes stay 0xFFFFFFFF, and it adds its
// LIST chunk before the data.
std::vector<std::uint8_t> libav_wav(std::span<const std::uint8_t> samples, int channels, int rate,
                                    int bits);

// A 16-bit PCM WAV file read by libavformat's demuxer.
struct LibavWav {
    int channels = 0;
    int rate = 0;
    std::vector<std::int16_t> samples;  // interleaved
};
LibavWav libav_read_wav(std::span<const std::uint8_t> file);

}  // namespace kh::testkit

// The chunk walk of RIFF/WAVE files, shared by the decoder, the length readers and the
// music tracks' data size.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kh::audio {

struct RiffChunk {
    std::string_view id;                 // the 4-byte tag ("fmt ", "data", ...)
    std::uint32_t size = 0;              // as the header declares it
    std::uint64_t start = 0;             // where the data begins in the file
    std::span<const std::uint8_t> data;  // the declared span, cut at the end of the file
};

// The chunks after the 12-byte RIFF/WAVE header, in order. A chunk is read while its
// 8-byte header fits in the file; the next one starts after the data and its pad byte.
class RiffChunks {
  public:
    // Nothing when the bytes are shorter than 20 or do not begin "RIFF" ... "WAVE".
    static std::optional<RiffChunks> open(std::span<const std::uint8_t> bytes);

    std::optional<RiffChunk> next();

  private:
    explicit RiffChunks(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::span<const std::uint8_t> bytes_;
    std::uint64_t at_ = 12;
};

}  // namespace kh::audio

// The MPQ format's IMA ADPCM decoder for 16-bit sound of one or two channels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

namespace kh::adpcm {

enum class AdpcmError : std::uint8_t {
    InputTooShort,
};

std::string_view message(AdpcmError e);

// Decodes into 16-bit little-endian samples, channels interleaved, stopping before the
// output would pass `limit` bytes (the first sample of each channel is always written).
// `channels` is 1 or 2.
std::expected<std::vector<std::uint8_t>, AdpcmError> decode(std::span<const std::uint8_t> in,
                                                            std::size_t limit, int channels);

}  // namespace kh::adpcm

// IMA ADPCM decoding of arbitrary bytes: no crash, and the output stays within the limit
// beyond the first samples. Input: a byte whose low bit picks one or two channels, a 16-bit
// little-endian output limit, then the stream.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/mpq_codec/adpcm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const int channels = (data[0] & 1) + 1;
    const std::size_t limit = data[1] | (data[2] << 8);
    const auto out = kh::adpcm::decode(std::span(data + 3, size - 3), limit, channels);
    if (out && out->size() > limit && out->size() != 2u * static_cast<std::size_t>(channels)) {
        __builtin_trap();
    }
    return 0;
}

// MPQ Huffman decoding of arbitrary bytes: no crash, no hang, and never more output than
// the limit. Input: a 16-bit little-endian output limit, then the stream.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/mpq_codec/huffman.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t limit = data[0] | (data[1] << 8);
    const auto out = kh::huffman::decode(std::span(data + 2, size - 2), limit);
    if (out && out->size() > limit) __builtin_trap();
    return 0;
}

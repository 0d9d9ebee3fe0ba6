// The PCX reader over arbitrary bytes: no crash, no allocation sized by the header alone,
// and a decoded picture holds exactly width × height pixels.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/pcx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto pcx = kh::pcx::Pcx::decode(std::span<const std::uint8_t>(data, size));
    if (pcx) {
        if (pcx->pixels.size() != std::size_t{pcx->width} * pcx->height) __builtin_trap();
        if (pcx->width == 0 || pcx->height == 0) __builtin_trap();
        if (pcx->palette && size < 897) __builtin_trap();
    }
    return 0;
}

// Both sprite readers over arbitrary bytes: no crash, no unbounded allocation, and every
// frame's buffer has the size its record gives.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/grp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kh::grp::SpriteSheet;
    const std::span<const std::uint8_t> bytes(data, size);
    if (const auto sheet = SpriteSheet::from_grp(bytes)) {
        for (const auto& f : sheet->frames) {
            if (f.pixels.size() != std::size_t{f.width} * f.height) __builtin_trap();
        }
    }
    if (const auto sheet = SpriteSheet::from_raw_frames(bytes)) {
        for (const auto& f : sheet->frames) {
            const std::size_t narrow = std::size_t{f.width} * f.height;
            const std::size_t wide = (std::size_t{f.width} + 256) * f.height;
            if (f.pixels.size() != narrow && f.pixels.size() != wide) __builtin_trap();
        }
    }
    return 0;
}

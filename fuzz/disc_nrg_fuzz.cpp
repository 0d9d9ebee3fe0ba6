// Bytes as an NRG image: its footer and chunk table give the offsets that are probed, then
// the image is listed and read.
#include <cstddef>
#include <cstdint>

#include "fuzz/disc_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kh::fuzz::exercise_image(kh::fuzz::write_scratch("fuzz.nrg", {data, size}));
    return 0;
}

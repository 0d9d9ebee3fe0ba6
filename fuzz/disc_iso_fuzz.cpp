// Bytes as a CD image file of any sector form: its data track is located, its tree listed
// and every file read.
#include <cstddef>
#include <cstdint>

#include "fuzz/disc_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kh::fuzz::exercise_image(kh::fuzz::write_scratch("fuzz.iso", {data, size}));
    return 0;
}

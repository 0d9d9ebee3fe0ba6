// An .mds descriptor beside its .mdf data file: the first input byte says how many of the
// following bytes form the .mds (which is never read), the rest is the .mdf.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/disc_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    const std::size_t mds_size = std::min<std::size_t>(data[0], rest.size());
    kh::fuzz::write_scratch("GAME.MDS", rest.first(mds_size));
    kh::fuzz::write_scratch("game.mdf", rest.subspan(mds_size));
    kh::fuzz::exercise_image(kh::fuzz::scratch_folder() / "GAME.MDS");
    return 0;
}

// Opens arbitrary bytes as an MPQ archive and reads everything in it: the names the seeds
// use and every block (up to a bound, so that work stays proportional to the input).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/stream.h"
#include "formats/mpq.h"

namespace {

constexpr std::array<std::string_view, 6> kNames = {"a.txt", "dir\\b.bin", "sound\\c.wav",
                                                    "d.dat", "dir\\e.txt", "(listfile)"};
constexpr std::size_t kMaxBlocks = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto stream = std::make_unique<kh::MemoryStream>(std::vector<std::uint8_t>(data, data + size));
    auto mpq = kh::mpq::Mpq::open(std::move(stream));
    if (!mpq) return 0;
    kh::mpq::FileStorage storage;  // reused, as the fresh reads are not
    for (std::string_view name : kNames) {
        if (!mpq->contains(name)) continue;
        (void)mpq->read(name);
        (void)mpq->read(name, storage);
    }
    const std::size_t blocks = std::min(mpq->blocks().size(), kMaxBlocks);
    for (std::size_t i = 0; i < blocks; ++i) {
        std::string_view key_name = kNames[i % kNames.size()];
        key_name.remove_prefix(key_name.find_last_of('\\') + 1);
        (void)mpq->read_block(static_cast<std::uint32_t>(i), key_name);
    }
    return 0;
}

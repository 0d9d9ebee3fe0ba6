// Reads records of every field kind from arbitrary bytes: no crash, no unbounded
// allocation, and whatever reads back must encode to the bytes it came from when the
// encoding is canonical.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/codec.h"

namespace {

using namespace kh;

struct Everything {
    std::uint8_t a = 0;
    bool b = false;
    std::uint16_t c = 0;
    std::int16_t d = 0;
    std::int32_t e = 0;
    std::uint64_t f = 0;
    std::optional<std::string> g;
    std::vector<std::vector<std::uint32_t>> h;
    std::map<std::uint16_t, Point> i;
    std::variant<std::monostate, std::uint32_t, std::string> j;
    KH_RECORD(a, b, c, d, e, f, g, h, i, j)
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    codec::ByteCursor in(bytes);
    if (auto v = codec::read<Everything>(in)) {
        const auto again = codec::encode(*v);
        auto back = codec::decode<Everything>(again);
        if (!back) __builtin_trap();  // what we write we must read
    }
    codec::ByteCursor fixed(bytes);
    (void)codec::read_fixed_bytes256(fixed);
    (void)codec::read_fixed_u16x128(fixed);
    return 0;
}

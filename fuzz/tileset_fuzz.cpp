// Builds a tileset from arbitrary bytes and draws with it: no crash, no write outside the
// picture. The input is split by three u16 lengths at its start into the palette, group,
// megatile and minitile files; the whole input is also read as a change table.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/tileset.h"

using namespace kh;

namespace {

std::span<const std::uint8_t> take(std::span<const std::uint8_t>& in, std::size_t n) {
    n = std::min(n, in.size());
    const auto out = in.first(n);
    in = in.subspan(n);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (const auto table = tileset::read_change_table(bytes); !table) (void)message(table.error());
    if (size < 6) return 0;
    std::span<const std::uint8_t> rest = bytes.subspan(6);
    const auto ppl = take(rest, data[0] | data[1] << 8);
    const auto cv4 = take(rest, data[2] | data[3] << 8);
    const auto vx4 = take(rest, data[4] | data[5] << 8);
    const auto set = tileset::Tileset::build(ppl, cv4, vx4, rest);
    if (!set) {
        (void)message(set.error());
        return 0;
    }
    // A 4 x 3 grid of tile values from the input's first bytes.
    std::vector<std::uint16_t> values(12);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::uint16_t>(data[i % size] | data[(i + 1) % size] << 8);
    const auto picture = set->render_tiles(values, 4, 3);
    if (picture.pixels.size() != 4u * 3 * 1024 || picture.undrawn > 12) __builtin_trap();
    for (const std::uint16_t v : values) (void)set->tile_flags(v);
    std::vector<std::uint8_t> square(32 * 32);
    for (std::size_t m = 0; m <= std::min<std::size_t>(set->megatiles.size(), 64); ++m)
        set->draw_megatile(m, square, 32);
    return 0;
}

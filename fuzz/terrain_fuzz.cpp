// Runs arbitrary sequences of terrain changes over a small map with arbitrary change tables
// and grids: no crash, no read or write outside the grids, grids keep their size, and the
// changed list names only tiles of the map.
//
// Input: width and height (1-16 each), then for each of the wall, tree and rock tables a
// column count (0-11), a row count (0-63) and its values; then the four grids; the rest are
// operations of four bytes (kind, x, y, argument), coordinates biased to reach off the map.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sim/terrain.h"

using namespace kh;

namespace {

class Input {
  public:
    explicit Input(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool empty() const { return pos_ >= bytes_.size(); }
    std::uint8_t u8() { return empty() ? 0 : bytes_[pos_++]; }
    std::uint16_t u16() {
        const std::uint16_t lo = u8();
        return static_cast<std::uint16_t>(lo | u8() << 8);
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

tileset::ChangeTable read_table(Input& in) {
    tileset::ChangeTable t;
    t.columns = in.u8() % 12;
    t.rows = in.u8() % 64;
    t.values.resize(std::size_t{t.columns} * t.rows);
    for (auto& v : t.values) v = in.u16();
    return t;
}

// Small graphic numbers hit the wall, tree and rock ranges; some are anything.
std::uint16_t graphic(Input& in) {
    const std::uint8_t b = in.u8();
    return b < 0xf0 ? b : in.u16();
}

// Area codes from the few classes the rules tell apart.
std::uint16_t area(Input& in) {
    static constexpr std::uint16_t kCodes[] = {0x0000, 0x4000, 0x4001, 0x4002, 0xfffa,
                                               0xfffb, 0xfffc, 0xfffd, 0xfffe, 0x8000};
    return kCodes[in.u8() % std::size(kCodes)];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in({data, size});
    const std::uint16_t width = 1 + in.u8() % 16;
    const std::uint16_t height = 1 + in.u8() % 16;
    terrain::Terrain t = terrain::Terrain::blank(width, height);
    const tileset::ChangeTable wall = read_table(in);
    const tileset::ChangeTable tree = read_table(in);
    const tileset::ChangeTable rock = read_table(in);
    t.tables = std::make_shared<const terrain::TileTables>(terrain::TileTables{wall, tree, rock});
    for (std::size_t i = 0; i < t.flags.size(); ++i) {
        t.flags[i] = in.u16();
        t.graphics[i] = graphic(in);
        t.areas[i] = area(in);
        t.wall_damage[i] = in.u8() % 20;
    }
    const std::size_t n = t.flags.size();
    while (!in.empty()) {
        const std::uint8_t kind = in.u8();
        const std::int32_t x = static_cast<std::int8_t>(in.u8()) % 24;
        const std::int32_t y = static_cast<std::int8_t>(in.u8()) % 24;
        const std::uint8_t arg = in.u8();
        switch (kind % 9) {
            case 0:
                t.build_wall(x, y, arg & 1, arg & 2);
                break;
            case 1:
                (void)t.damage_wall(x, y, arg);
                break;
            case 2:
                t.break_wall(x, y);
                break;
            case 3:
                t.replace_tile(x, y, arg & 1, area(in));
                break;
            case 4:
                t.demolish_around(x, y, area(in));
                break;
            case 5:
                t.merge_areas_at(x, y);
                break;
            case 6:
                t.release_tree(x, y);
                break;
            case 7:
                (void)terrain::free_side_in_area(t, x, y, area(in), static_cast<std::int8_t>(arg));
                (void)terrain::edge_in_area(t, x, y, x + arg % 5, y + arg / 51, area(in), y);
                for (const std::uint16_t a : terrain::next_region_in_row(t, x, y, 0, -arg, arg))
                    if (!terrain::is_land_region(a)) __builtin_trap();
                break;
            default:
                (void)t.wall_kind_at(x, y);
                break;
        }
        if (t.flags.size() != n || t.graphics.size() != n || t.areas.size() != n ||
            t.wall_damage.size() != n)
            __builtin_trap();
    }
    for (const Point p : t.changed)
        if (!t.on_map(p.x, p.y)) __builtin_trap();
    if (terrain::collect_cells(t, t.changed).size() != t.changed.size()) __builtin_trap();
    fnv::Hasher h;
    t.hash_grids(h);
    return 0;
}

// Site checks and placement searches on a world made from arbitrary bytes: no crash, no
// overflow, and every tile a search returns passes its own test.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "sim/placement.h"
#include "sim/tech.h"
#include "sim/terrain.h"
#include "sim/units.h"
#include "sim/world/world.h"

namespace {

using namespace kh;

// Deals the input out as numbers. Reading past the end gives zeros instead of failing, so an input
// of any length makes a complete world, and callers that want to stop must ask more().
class Bytes {
  public:
    explicit Bytes(std::span<const std::uint8_t> b) : b_(b) {}
    std::uint8_t u8() { return at_ < b_.size() ? b_[at_++] : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | (u8() << 8)); }
    // Mostly small coordinates, now and then an extreme one.
    std::int32_t coord() {
        // Five of the eight cases give 0 to 39, which also overshoots the widest map of 32. Once
        // the input has run out, u8() gives 0 and this returns the lowest value.
        switch (u8() % 8) {
            case 0:
                return std::numeric_limits<std::int32_t>::min();
            case 1:
                return std::numeric_limits<std::int32_t>::max();
            case 2:
                return -static_cast<std::int32_t>(u8());
            default:
                return u8() % 40;
        }
    }
    bool more() const { return at_ < b_.size(); }

  private:
    std::span<const std::uint8_t> b_;
    std::size_t at_ = 0;
};

world::World make_world(Bytes& in) {
    // Sides run from 1 to 32. They must not be zero, because the unit positions below are taken
    // modulo w and h.
    const std::uint16_t w = static_cast<std::uint16_t>(1 + in.u8() % 32);
    const std::uint16_t h = static_cast<std::uint16_t>(1 + in.u8() % 32);
    terrain::Terrain t = terrain::Terrain::blank(w, h);
    for (auto& f : t.flags) f = in.u16();
    // Just three area numbers, the same range check_searches draws its wanted area from, so that
    // matches are common.
    for (auto& a : t.areas) a = in.u8() % 3;
    std::vector<world::UnitType> types(110);
    for (std::uint8_t k = 0; k < 8; ++k) {
        world::UnitType& type = types[in.u8() % 110];
        // A 16-bit value moved up by 0 to 16 places can reach every bit of the 32; 0xffff shifted
        // by 16 gives 0xffff0000.
        type.flags = static_cast<std::uint32_t>(in.u16()) << (in.u8() % 17);
        // Any side: the site checks hold a broken table's side to the largest footprint.
        type.size_w = in.u16();
        type.size_h = in.u16();
        type.movement_class = in.u8() % 4;
        type.missile = in.u8() % 32;
    }
    world::World world = world::World::with_tables(std::move(t), std::move(types), nullptr, 1);
    for (auto& p : world.players) p.owner_code = in.u8() % 2 ? world::kPerson : world::kComputer;
    for (auto& v : world.vision.unseen_by) v = in.u8();
    for (auto& e : world.vision.explored) e = in.u8() % 2 ? 15 : 0;
    world.rules.enhanced = in.u8() % 2;
    const std::uint8_t units = in.u8() % 24;
    for (std::uint8_t k = 0; k < units; ++k) {
        // The modulus matches the 110 entries of the type table, so each spawned unit has a type
        // that exists.
        const std::uint8_t type = in.u8() % 110;
        const std::uint8_t owner = in.u8() % 16;
        (void)units::spawn_unit(world, type, owner, in.u8() % w, in.u8() % h, 0);
    }
    return world;
}

// The type is a raw byte and may lie beyond the 110 table entries, and the builder number may
// belong to no unit; the calls must cope with both.
void check_sites(const world::World& world, Bytes& in) {
    const std::uint8_t type = in.u8();
    const std::int32_t x = in.coord(), y = in.coord();
    const std::uint32_t builder = in.u8() % 30;
    const std::uint8_t status = tech::site_status(world, type, x, y, builder, in.u8() % 2);
    if (status > tech::kSiteBlocked) __builtin_trap();
    const auto cells = tech::site_cells_for_cursor(world, type, x, y, builder);
    const world::UnitType& t = world.unit_type(type);
    // Mirrors the limit put on a broken table's sides. Sides of 2 and 3 within the limit need 6
    // cells, and a zero side needs none.
    const auto side = [](std::uint16_t s) {
        return std::min<std::size_t>(s, world::kMaxFootprintSide);
    };
    if (cells.size() != side(t.size_w) * side(t.size_h)) __builtin_trap();
    (void)tech::tile_blocks_site(world, type, x, y, builder);
    (void)tech::snap_to_mover_grid(world, type, x, y);
    if (const world::Unit* u = world.find_unit(builder))
        (void)tech::can_follow_target(world, *u, in.u8());
}

void check_searches(const world::World& world, Bytes& in) {
    const terrain::Terrain& t = world.terrain;
    const placement::Rect r{in.coord(), in.coord(), in.u8() % 6, in.u8() % 6};
    const Point ref{in.coord(), in.coord()};
    const std::int32_t limit = in.u8() % 30;
    // The bound may be 0 or larger than the map, so a found tile is tested against both. With 0,
    // finding any tile at all is a failure.
    const std::int32_t bound = in.u8() % 40;
    const std::uint8_t kind = in.u8() % 6;
    const std::optional<std::uint16_t> area =
        in.u8() % 2 ? std::optional<std::uint16_t>(in.u8() % 3) : std::nullopt;
    // Finding nothing is accepted. The position is tested before the flags are read there. With
    // mask 0x0943 and want 0x0040, flags 0x0050 pass because 0x0010 is outside the mask, while
    // 0x0042 traps.
    auto check = [&](std::optional<Point> p, std::uint16_t mask, std::uint16_t want) {
        if (!p) return;
        if (p->x < 0 || p->y < 0 || p->x >= bound || p->y >= bound || !t.on_map(p->x, p->y)) {
            __builtin_trap();
        }
        if ((t.flags_at(p->x, p->y) & mask) != want) __builtin_trap();
    };
    // A zero mask matches any flags, so only the position is tested for this search.
    check(placement::search_ring(world, r, ref, limit, bound, kind, area), 0, 0);
    check(placement::search_ring_water(t, r, ref, limit, bound), 0x0943, 0x0040);
    check(placement::search_ring_land(t, r, ref, limit, bound), 0x09cf, 0x0001);
    check(placement::search_ring_transport(world, r, ref, limit, bound, area), 0x0903, 0x0002);
    check(placement::search_ring_attack(t, r, ref, limit, bound, area), 0x09cf, 0x0001);

    // The corners are not sorted, so the box may be inverted; then no point counts as inside and
    // the test below passes.
    const placement::Box box = {
        static_cast<std::int8_t>(in.u8()), static_cast<std::int8_t>(in.u8()),
        static_cast<std::int8_t>(in.u8()), static_cast<std::int8_t>(in.u8())};
    const std::int32_t px = static_cast<std::int8_t>(in.u8()),
                       py = static_cast<std::int8_t>(in.u8());
    const Point out = placement::in_rect_step(px, py, in.coord(), in.coord(), box);
    const bool inside = px >= box[0] && px <= box[2] && py >= box[1] && py <= box[3];
    const bool out_inside =
        out.x >= box[0] && out.x <= box[2] && out.y >= box[1] && out.y <= box[3];
    // A step that starts inside the box must leave it. For box 0, 0, 3, 3 and start 1, 1, a result
    // of 2, 1 traps and 4, 1 passes. A start outside is not judged.
    if (inside && out_inside) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One reader feeds the world and then the checks, so the bytes left over from the world decide
    // how many rounds run, eight at most. A round begun on the last bytes finishes on zeros.
    Bytes in({data, size});
    const world::World world = make_world(in);
    for (int k = 0; k < 8 && in.more(); ++k) {
        check_sites(world, in);
        check_searches(world, in);
    }
    return 0;
}

/*
 * Keeps the tile grids of a map and changes them when walls are built or broken and when trees and
 * rocks are cleared. Flags, graphics, areas and wall damage are parallel vectors with one entry
 * per tile, and a change to the ground has to keep them in step. Graphics go through set_graphic,
 * which notes the tile in changed so that collect_cells can hand it on. The change tables say
 * which graphic follows which, and merge_areas_at joins the land regions that an opened tile
 * connects. The row queries at the end only read.
 */
#include "sim/terrain.h"

#include <algorithm>
#include <array>
#include <bit>
#include <span>

#include "base/result.h"
#include "sim/path.h"

namespace kh::terrain {
namespace {

using tileset::ChangeTable;

// Above, right, below, left: the order a destroyed wall breaks its neighbours in.
constexpr std::array<Point, 4> kSides = {{{0, -1}, {1, 0}, {0, 1}, {-1, 0}}};
// The tiles whose wall shape a new wall piece redraws, in order.
constexpr std::array<Point, 5> kWallShapeTiles = {{{0, -1}, {-1, 0}, {0, 0}, {1, 0}, {0, 1}}};
// The tiles a demolition blast clears, in order.
constexpr std::array<Point, 12> kBlastTiles = {{{1, 1},
                                                {1, -1},
                                                {-1, 1},
                                                {-1, -1},
                                                {0, 1},
                                                {0, -1},
                                                {1, 0},
                                                {-1, 0},
                                                {2, 0},
                                                {-2, 0},
                                                {0, 2},
                                                {0, -2}}};

// Every neighbourhood the rules look at lies within this many tiles of its centre, so a
// centre farther off the map touches nothing (and its neighbour sums cannot overflow).
constexpr std::int32_t kReach = 3;

// On a map 32 wide, columns -3 to 34 pass.
bool near_map(const Terrain& t, std::int32_t x, std::int32_t y) {
    return x >= -kReach && y >= -kReach && x < t.width + kReach && y < t.height + kReach;
}

// Table cell (row, column); none when the table has no such cell.
std::optional<std::uint16_t> cell_at(const ChangeTable& t, std::uint32_t row,
                                     std::uint32_t column) {
    if (row >= t.rows || column >= t.columns) return std::nullopt;
    const std::size_t i = std::size_t{row} * t.columns + column;
    // The vector is checked as well as the two bounds, because it may hold fewer values than rows
    // times columns promise.
    if (i >= t.values.size()) return std::nullopt;
    return t.values[i];
}

// Graphics are 16 bits; a table that points past them gives the last one.
std::uint16_t to_graphic(std::uint32_t g) {
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(g, 0xffff));
}

// The upper 12 bits choose the group and the low 4 the entry: 0x0123 is group 18, entry 3. An
// unknown group or megatile gives graphic 0, so the result can be used as an index wherever
// megatile 0 exists.
std::uint16_t megatile_of(const tileset::Tileset& set, std::uint16_t value) {
    const std::size_t group = value / 16u;
    if (group >= set.groups.size()) return 0;
    const std::uint16_t m = set.groups[group].megatiles[value % 16u];
    return m < set.megatiles.size() ? m : 0;
}

// A map's walls built before the game are never a person's.
std::uint16_t without_person_wall(std::uint16_t f) {
    // The mask clears bits 0x000c before kWall goes in; tiles without the person mark pass
    // unchanged.
    return (f & kPersonWall) ? static_cast<std::uint16_t>((f & 0xfff3) | kWall) : f;
}

template <class T>
void hash_grid(fnv::Hasher& h, const std::vector<T>& grid) {
    // The length goes in first, so values cannot move from the end of one grid to the start of the
    // next without changing the hash.
    h.u64(grid.size());
    // Each value low byte first: on a little-endian machine, the bytes as they lie.
    if constexpr (sizeof(T) == 1 || std::endian::native == std::endian::little) {
        h.bytes({reinterpret_cast<const std::uint8_t*>(grid.data()), grid.size() * sizeof(T)});
    } else {
        for (const T v : grid) h.u16(v);
    }
}

}  // namespace

TileTables TileTables::of(const tileset::Tileset& set) {
    return {set.wall.value_or(ChangeTable{}), set.tree.value_or(ChangeTable{}),
            set.rock.value_or(ChangeTable{})};
}

std::shared_ptr<const TileTables> Terrain::no_tables() {
    // Built on the first call and shared by later ones. It is const, so no holder can change the
    // tables of another.
    static const auto none = std::make_shared<const TileTables>();
    return none;
}

Terrain Terrain::create(const tileset::Tileset& set, std::span<const std::uint16_t> tiles,
                        std::optional<std::span<const std::uint16_t>> flags,
                        std::optional<std::span<const std::uint16_t>> areas, std::uint16_t width,
                        std::uint16_t height, bool has_oilm) {
    // The spans may be longer than the map; the first n values count and the rest is ignored. A
    // shorter span stops the program here, before any grid is read.
    const std::size_t n = std::size_t{width} * height;
    KH_VERIFY(tiles.size() >= n);
    KH_VERIFY(!flags || flags->size() >= n);
    KH_VERIFY(!areas || areas->size() >= n);
    Terrain t;
    t.width = width;
    t.height = height;
    t.graphics.resize(n);
    t.flags.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        t.graphics[i] = megatile_of(set, tiles[i]);
        // Flags stored with the map win over those the tileset gives for the tile. The person
        // walls are turned afterwards, so this applies to both sources.
        t.flags[i] = flags ? (*flags)[i] : set.tile_flags(tiles[i]);
        if (has_oilm) t.flags[i] = without_person_wall(t.flags[i]);
    }
    t.areas = areas ? std::vector<std::uint16_t>(areas->begin(), areas->begin() + n)
                    : path::tile_costs(tiles.first(n), set.groups);
    t.wall_damage.assign(n, 0);
    t.tables = std::make_shared<const TileTables>(TileTables::of(set));
    return t;
}

Terrain Terrain::blank(std::uint16_t width, std::uint16_t height) {
    const std::size_t n = std::size_t{width} * height;
    Terrain t;
    t.flags.assign(n, 0);
    t.graphics.assign(n, 0);
    t.areas.assign(n, 0);
    t.wall_damage.assign(n, 0);
    t.width = width;
    t.height = height;
    return t;
}

// Either mark is enough. break_piece clears the wall bits first and the area follows in
// settle_broken_wall, so in between a destroyed piece still counts as a wall tile.
bool Terrain::is_wall_tile(std::int32_t x, std::int32_t y) const {
    if (!on_map(x, y)) return false;
    const std::size_t i = index(x, y);
    return areas[i] == kWallArea || (flags[i] & kWallBits) != 0;
}

// Reads the state from the graphic: 0 intact, 1 damaged, 2 destroyed, 255 no wall. This works
// because the graphics are ordered with the intact blocks of both races first.
std::uint8_t Terrain::wall_kind_at(std::int32_t x, std::int32_t y) const {
    if (!is_wall_tile(x, y)) return 255;
    const std::uint16_t g = graphics[index(x, y)];
    if (g < kDamagedWall[0]) return 0;
    return g < kDestroyedWall ? 1 : 2;
}

// The tile must be on the map. An unchanged graphic is not noted, but a tile changed twice is
// noted twice.
void Terrain::set_graphic(std::int32_t x, std::int32_t y, std::uint16_t graphic) {
    std::uint16_t& g = graphics[index(x, y)];
    if (g == graphic) return;
    g = graphic;
    changed.push_back({x, y});
}

// Graphics lie one after another: walls from 16, then trees, then rocks, and table row 1 is the
// first graphic of its kind. With 40 wall rows and 30 tree rows the walls end at 54, trees take
// 55-83 and rocks start at 84.
std::uint32_t Terrain::tree_base() const {
    return std::max<std::uint32_t>(tables->wall.rows, 1) + 15;
}

std::uint32_t Terrain::rock_base() const {
    return std::max<std::uint32_t>(tables->wall.rows, 1) +
           std::max<std::uint32_t>(tables->tree.rows, 1) + 14;
}

// ---- Walls

void Terrain::build_wall(std::int32_t x, std::int32_t y, bool race1, bool person) {
    if (!on_map(x, y)) return;
    const std::size_t i = index(x, y);
    // The plain piece has to be in place before the reshaping, which reads the race from the
    // graphic and leaves tiles outside the wall ranges alone.
    set_graphic(x, y, kIntactWall[race1 ? 1 : 0]);
    wall_damage[i] = 0;
    flags[i] |= kObstacle | kCircleMarker | kLand | (person ? kPersonWall : kWall);
    // Runs after the flags are set, since the neighbours connect by the wall bits. The middle tile
    // gets its own final shape in the same pass.
    for (const Point d : kWallShapeTiles) reshape_wall(x + d.x, y + d.y);
}

// Gives a wall tile the piece that connects it to the walls below, right, above and left.
void Terrain::reshape_wall(std::int32_t x, std::int32_t y) {
    if (!has_wall_bits(x, y)) return;
    // The four sides form a number from 0 to 15. The offset skips 6 and 12, so 5 stays 5, 6
    // becomes 7, 10 becomes 11, 11 becomes 13 and 15 becomes 17, the last piece of an 18-piece
    // block. A damaged graphic, 52-87, maps to the intact block of its race.
    const int v = (has_wall_bits(x, y + 1) ? 1 : 0) + (has_wall_bits(x + 1, y) ? 2 : 0) +
                  (has_wall_bits(x, y - 1) ? 4 : 0) + (has_wall_bits(x - 1, y) ? 8 : 0);
    const std::uint16_t g = graphics[index(x, y)];
    std::uint16_t base = 0;
    if ((g >= 16 && g <= 33) || (g >= 52 && g <= 69))
        base = kIntactWall[0];
    else if ((g >= 34 && g <= 51) || (g >= 70 && g <= 87))
        base = kIntactWall[1];
    else
        return;
    // Offsets 6 and 12 of a block are never used.
    set_graphic(x, y, static_cast<std::uint16_t>(base + v + (v >= 6) + (v >= 11)));
    wall_damage[index(x, y)] = 0;
}

bool Terrain::damage_wall(std::int32_t x, std::int32_t y, std::uint8_t amount) {
    if (!is_wall_tile(x, y)) return false;
    std::uint8_t& damage = wall_damage[index(x, y)];
    // Hits add up until they reach 20. An amount of 40 adds 10, so the second such hit breaks the
    // piece; amounts below 8 add 1 and need twenty hits.
    const int c = damage + std::max(amount / 4, 1);
    if (c <= 19) {
        damage = static_cast<std::uint8_t>(c);
        return false;
    }
    break_wall(x, y);
    return true;
}

// Moves a piece one stage on and returns true when that stage is the destroyed one. The caller
// must then settle the area, which is left as it was. A graphic below 16 or without a table cell
// goes straight to destroyed.
bool Terrain::break_piece(std::int32_t x, std::int32_t y) {
    const std::size_t i = index(x, y);
    const std::uint16_t g = graphics[i];
    std::uint32_t next = kDestroyedWall;
    if (g >= 16) {
        // Graphic 16 is table row 1, hence the 15 taken off here and added again to the number
        // found: a cell of 37 gives graphic 52.
        if (const auto c = cell_at(tables->wall, g - 15u, 1))
            next = std::max<std::uint32_t>(*c, 1) + 15;
    }
    set_graphic(x, y, to_graphic(next));
    wall_damage[i] = 0;
    if (next < kDestroyedWall) return false;
    flags[i] &= static_cast<std::uint16_t>(~(kObstacle | kCircleMarker | kWallBits));
    return true;
}

void Terrain::settle_broken_wall(std::int32_t x, std::int32_t y) {
    std::optional<std::uint16_t> area;
    for (std::int32_t dy = -1; dy <= 1 && !area; ++dy) {
        // The first land region found counts, searching the upper row first and each row from the
        // left. With none around, the tile becomes kLandArea.
        const RegionsInRow row = next_region_in_row(*this, x, y, dy, -1, 1);
        if (row.begin() != row.end()) area = *row.begin();
    }
    areas[index(x, y)] = area.value_or(kLandArea);
    merge_areas_at(x, y);
}

// A destroyed piece breaks each intact neighbour, and a neighbour destroyed in turn breaks
// its own before the first piece settles: depth first, as a recursion would, on a stack
// of its own so that a long wall cannot exhaust the call stack.
void Terrain::break_wall(std::int32_t x, std::int32_t y) {
    if (!is_wall_tile(x, y) || !break_piece(x, y)) return;
    struct Frame {
        std::int32_t x;
        std::int32_t y;
        std::uint8_t side;  // the next of kSides to visit
    };
    std::vector<Frame> stack{{x, y, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.side == kSides.size()) {
            settle_broken_wall(top.x, top.y);
            stack.pop_back();
            continue;
        }
        // The side moves on before the neighbour is handled, so this frame resumes with the next
        // one when it is on top again.
        const Point d = kSides[top.side++];
        const std::int32_t nx = top.x + d.x;
        const std::int32_t ny = top.y + d.y;
        // push_back may move the frames and leave top dangling, so nothing may use top after it. A
        // destroyed piece no longer has kind 0, so no tile is pushed by two neighbours and the
        // loop ends.
        if (wall_kind_at(nx, ny) == 0 && break_piece(nx, ny)) stack.push_back({nx, ny, 0});
    }
}

// ---- Trees, rocks and regions

void Terrain::replace_area(std::uint16_t from, std::uint16_t to) {
    // Whole blocks of a fixed size and no branch per tile, so that the compiler rewrites
    // many tiles at once.
    constexpr std::size_t kBlock = 32;
    const auto swap = [from, to](std::uint16_t a) { return a == from ? to : a; };
    std::size_t i = 0;
    for (; i + kBlock <= areas.size(); i += kBlock)
        for (std::size_t j = i; j < i + kBlock; ++j) areas[j] = swap(areas[j]);
    // The tiles left after the last whole block: a grid of 1000 has 31 blocks, 992 tiles, and 8
    // more here.
    for (; i < areas.size(); ++i) areas[i] = swap(areas[i]);
}

// Spreads the region of the centre tile, so that area must be set before the call. A neighbour
// without an area passes the region on to the tiles without one around it, which reaches two tiles
// from the centre.
void Terrain::merge_areas_at(std::int32_t x, std::int32_t y) {
    if (!on_map(x, y)) return;
    const std::uint16_t a = areas[index(x, y)];
    for (std::int32_t ny = y - 1; ny <= y + 1; ++ny) {
        for (std::int32_t nx = x - 1; nx <= x + 1; ++nx) {
            if (!on_map(nx, ny)) continue;
            // Read anew for each neighbour, because an earlier step of this loop may have filled
            // or renamed it.
            const std::uint16_t c = areas[index(nx, ny)];
            if (c == kNoArea) {
                for (std::int32_t by = ny - 1; by <= ny + 1; ++by)
                    for (std::int32_t bx = nx - 1; bx <= nx + 1; ++bx)
                        if (on_map(bx, by) && areas[index(bx, by)] == kNoArea)
                            areas[index(bx, by)] = a;
            } else if (c != a && is_land_region(c)) {
                // Renames over the whole map: if the centre is region 5 and the neighbour 9, every
                // tile of region 9 becomes 5.
                replace_area(c, a);
            }
        }
    }
}

void Terrain::replace_tile(std::int32_t x, std::int32_t y, bool rock, std::uint16_t new_area) {
    if (!near_map(*this, x, y)) return;
    const ChangeTable& table = rock ? tables->rock : tables->tree;
    const std::uint32_t base = rock ? rock_base() : tree_base();
    for (std::int32_t dy = -1; dy <= 1; ++dy) {
        for (std::int32_t dx = -1; dx <= 1; ++dx) {
            const std::int32_t tx = x + dx;
            const std::int32_t ty = y + dy;
            if (!on_map(tx, ty)) continue;
            const std::size_t i = index(tx, ty);
            const std::uint16_t area = areas[i];
            if (rock ? area != kRockArea : area != kTreeArea && area != kReservedTree) continue;
            const std::uint16_t g = graphics[i];
            if (g < base) continue;
            const std::uint32_t row = g - base + 1;
            const auto head = cell_at(table, row, 0);
            if (!head || *head >= 0x1000) continue;  // a graphic left alone
            // Column 0 is the head and columns 1-9 are the tile's place around the cleared one:
            // upper left is 1, the centre 5, lower right 9.
            const auto v = cell_at(table, row, static_cast<std::uint32_t>(3 * dy + dx + 5));
            if (!v) continue;
            set_graphic(tx, ty, to_graphic(base + std::max<std::uint32_t>(*v & 0x0fff, 1) - 1));
            // The low 12 bits are a row number counted from 1, and a value from 0x1000 up also
            // opens the tile: 0x1003 gives graphic base + 2 and passable ground in new_area.
            if (*v >= 0x1000) {  // open ground
                flags[i] &= static_cast<std::uint16_t>(~kObstacle);
                areas[i] = new_area;
                merge_areas_at(tx, ty);
            }
        }
    }
}

void Terrain::demolish_around(std::int32_t x, std::int32_t y, std::uint16_t area) {
    if (!near_map(*this, x, y)) return;
    // Areas are looked up again at each step, because replace_tile also changes the tiles around
    // its centre and may already have opened this one.
    for (const Point d : kBlastTiles)
        if (area_at(x + d.x, y + d.y) == kRockArea) replace_tile(x + d.x, y + d.y, true, area);
    for (const Point d : kBlastTiles) {
        const auto a = area_at(x + d.x, y + d.y);
        if (a == kReservedTree || a == kTreeArea) replace_tile(x + d.x, y + d.y, false, area);
    }
    for (std::int32_t dy = -1; dy <= 1; ++dy) {
        for (std::int32_t dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0) continue;
            // One call moves a standing piece a single stage, so the second one is needed to bring
            // down a wall that the first only damaged. If the first destroyed it, the tile is no
            // longer a wall and the second does nothing.
            break_wall(x + dx, y + dy);
            break_wall(x + dx, y + dy);
        }
    }
}

void Terrain::release_tree(std::int32_t x, std::int32_t y) {
    if (area_at(x, y) == kReservedTree) areas[index(x, y)] = kTreeArea;
}

// ---- Changed tiles and the hash

void Terrain::mark_all_changed() {
    // Emptied first, so that each tile is listed once, row by row.
    changed.clear();
    changed.reserve(std::size_t{width} * height);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) changed.push_back({x, y});
}

void Terrain::hash_grids(fnv::Hasher& h) const {
    // The order is part of the hash. The changed list is left out, so a hash does not depend on
    // what has been collected for drawing.
    hash_grid(h, flags);
    hash_grid(h, graphics);
    hash_grid(h, areas);
    hash_grid(h, wall_damage);
}

std::vector<Cell> collect_cells(const Terrain& t, std::span<const Point> changed) {
    std::vector<Cell> cells;
    cells.reserve(changed.size());
    // The graphic is read now and not when the change was noted, so a tile listed twice gives two
    // cells with the same final graphic.
    for (const Point p : changed)
        if (t.on_map(p.x, p.y)) cells.push_back({p.x, p.y, t.graphics[t.index(p.x, p.y)]});
    return cells;
}

// ---- Row queries

void RegionsInRow::iterator::skip() {
    for (; x_ <= last_; ++x_) {
        const auto a = terrain_->area_at(x_, y_);
        if (a && is_land_region(*a)) return;
    }
}

RegionsInRow next_region_in_row(const Terrain& t, std::int32_t x, std::int32_t y, std::int32_t dy,
                                std::int32_t dx_from, std::int32_t dx_to) {
    // Columns off the map hold no region: clamp the walk to the map plus one column.
    const auto clamp = [&t](std::int64_t v) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -1, t.width));
    };
    // Sums are made in 64 bits, so a far-off start or a large step cannot overflow before it is
    // clamped.
    const std::int64_t row = std::int64_t{y} + dy;
    const std::int32_t safe_row = row < 0 || row >= t.height ? -1 : static_cast<std::int32_t>(row);
    return RegionsInRow(t, safe_row, clamp(std::int64_t{x} + dx_from),
                        clamp(std::int64_t{x} + dx_to));
}

bool free_side_in_area(const Terrain& t, std::int32_t x, std::int32_t y, std::uint16_t area,
                       std::int32_t dy) {
    const std::int64_t row = std::int64_t{y} + dy;
    // The near_map test comes before the loop because x - 1 and x + 1 are plain 32-bit sums. The
    // three tiles from x - 1 to x + 1 in the chosen row are then tried, and one in the area that a
    // land mover can enter is enough.
    if (!near_map(t, x, y) || row < 0 || row >= t.height) return false;
    for (std::int32_t tx = x - 1; tx <= x + 1; ++tx) {
        if (!t.on_map(tx, static_cast<std::int32_t>(row))) continue;
        const std::size_t i = t.index(tx, static_cast<std::int32_t>(row));
        if (t.areas[i] == area && (t.flags[i] & kLandMoverBlocks) == 0) return true;
    }
    return false;
}

bool edge_in_area(const Terrain& t, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                  std::int32_t y1, std::uint16_t area, std::int32_t y) {
    const auto in_area = [&](std::int32_t x) { return t.area_at(x, y) == area; };
    // Between the top and bottom rows the edge of the rectangle is its two side columns: for
    // columns 2-5 those are 2 and 5. The top and bottom rows are searched over their whole width.
    if (y != y0 && y != y1) return in_area(x0) || in_area(x1);
    // Columns off the map never match: walk only those on it.
    const std::int32_t from = std::max(x0, 0);
    const std::int32_t to = std::min<std::int32_t>(x1, t.width - 1);
    for (std::int32_t x = from; x <= to; ++x)
        if (in_area(x)) return true;
    return false;
}

}  // namespace kh::terrain

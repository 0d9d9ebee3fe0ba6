// The map part of the world: per tile a flag word, the megatile drawn, an area code and
// a wall damage counter, the tiles whose graphic changed, and the tileset's wall, tree
// and rock change tables. Walls break, trees and rocks are cleared, and the regions of
// open ground join here; every step runs in a fixed order, because the order decides
// which tiles change and how the changed list fills.
//
// Queries off the map never fail: the flag word is 0xffff (every mover blocked), the
// area is none, the wall kind 255. Writes off the map do nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/fnv.h"
#include "base/point.h"
#include "formats/tileset.h"

namespace kh::terrain {

// ---- Flag word bits
inline constexpr std::uint16_t kLand = 0x0001;          // blocks sea movers
inline constexpr std::uint16_t kShore = 0x0002;         // blocks land and sea movers
inline constexpr std::uint16_t kPersonWall = 0x0004;    // wall built in play by a person's unit
inline constexpr std::uint16_t kWall = 0x0008;          // any other wall
inline constexpr std::uint16_t kCircleMarker = 0x0010;  // under walls built in play and type 100
inline constexpr std::uint16_t kWater = 0x0040;
inline constexpr std::uint16_t kObstacle = 0x0080;  // tree, rock or wall
inline constexpr std::uint16_t kGroundUnit = 0x0100;
inline constexpr std::uint16_t kAirUnit = 0x0200;
inline constexpr std::uint16_t kBuilding = 0x0800;
inline constexpr std::uint16_t kWallBits = kPersonWall | kWall;
inline constexpr std::uint16_t kOffMap = 0xffff;  // every bit: blocks every mover

// What blocks each movement class; the fourth class is blocked by nothing.
inline constexpr std::uint16_t kLandMoverBlocks = 0x09ce;
inline constexpr std::uint16_t kSeaMoverBlocks = 0x0903;
inline constexpr std::uint16_t kAirMoverBlocks = 0x0200;

// Free dry land: of these bits only kLand is set.
inline constexpr std::uint16_t kFreeLandBits = kLandMoverBlocks | kLand;
constexpr bool is_free_land(std::uint16_t flags) { return (flags & kFreeLandBits) == kLand; }
constexpr bool is_open_water(std::uint16_t flags) { return (flags & 0x0943) == kWater; }

// ---- Area codes
inline constexpr std::uint16_t kWaterArea = 0x0000;
inline constexpr std::uint16_t kLandArea = 0x4000;  // the region code of generated grids
inline constexpr std::uint16_t kNoArea = 0xfffa;    // impassable or unclassified
inline constexpr std::uint16_t kWallArea = 0xfffb;
inline constexpr std::uint16_t kReservedTree = 0xfffc;  // a tree a worker is felling
inline constexpr std::uint16_t kRockArea = 0xfffd;
inline constexpr std::uint16_t kTreeArea = 0xfffe;

// Tiles of one land region code form one stretch of ground.
constexpr bool is_land_region(std::uint16_t code) { return (code & 0x4000) != 0 && code < kNoArea; }

// ---- Wall graphics: blocks of 18 connection shapes per race, intact then damaged.
inline constexpr std::uint16_t kIntactWall[2] = {16, 34};
inline constexpr std::uint16_t kDamagedWall[2] = {52, 70};
inline constexpr std::uint16_t kDestroyedWall = 88;

// The tileset's change tables; a table the tileset lacks has 0 columns and 0 rows.
struct TileTables {
    tileset::ChangeTable wall;
    tileset::ChangeTable tree;
    tileset::ChangeTable rock;

    static TileTables of(const tileset::Tileset& set);
};

// One tile to redraw, with the megatile to draw.
struct Cell {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint16_t graphic = 0;
    friend bool operator==(const Cell&, const Cell&) = default;
};

struct Terrain {
    std::vector<std::uint16_t> flags;
    std::vector<std::uint16_t> graphics;  // megatile per tile
    std::vector<std::uint16_t> areas;
    std::vector<std::uint8_t> wall_damage;  // since the wall tile's last change
    std::vector<Point> changed;             // graphic changes in order, drained by the client
    std::shared_ptr<const TileTables> tables = no_tables();  // shared by every copy of a world
    std::uint16_t width = 0;
    std::uint16_t height = 0;

    // The terrain of a map: `tiles` is its MTXM grid, `flags` its SQM grid and `areas` its
    // REGM grid, each at least width × height values when present; without them the
    // tileset's group flags give the flag words and the area codes.
    static Terrain create(const tileset::Tileset& set, std::span<const std::uint16_t> tiles,
                          std::optional<std::span<const std::uint16_t>> flags,
                          std::optional<std::span<const std::uint16_t>> areas, std::uint16_t width,
                          std::uint16_t height, bool has_oilm);
    // A map of open tiles: every grid zero, no change tables.
    static Terrain blank(std::uint16_t width, std::uint16_t height);

    bool on_map(std::int32_t x, std::int32_t y) const {
        return x >= 0 && y >= 0 && x < width && y < height;
    }
    // The grid index of a tile on the map.
    std::size_t index(std::int32_t x, std::int32_t y) const {
        return static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x);
    }

    // ---- Queries
    std::uint16_t flags_at(std::int32_t x, std::int32_t y) const {
        return on_map(x, y) ? flags[index(x, y)] : kOffMap;
    }
    std::optional<std::uint16_t> area_at(std::int32_t x, std::int32_t y) const {
        if (!on_map(x, y)) return std::nullopt;
        return areas[index(x, y)];
    }
    // 0 intact, 1 damaged, 2 destroyed; 255 for a tile that is no wall or off the map.
    std::uint8_t wall_kind_at(std::int32_t x, std::int32_t y) const;
    bool is_wall_tile(std::int32_t x, std::int32_t y) const;

    // ---- Flag bits kept by the occupant rules
    void set_flags(std::int32_t x, std::int32_t y, std::uint16_t bits) {
        if (on_map(x, y)) flags[index(x, y)] |= bits;
    }
    void clear_flags(std::int32_t x, std::int32_t y, std::uint16_t bits) {
        if (on_map(x, y)) flags[index(x, y)] &= static_cast<std::uint16_t>(~bits);
    }

    // ---- Walls

    // A finished wall piece on the tile; `race1` when the builder's race is 1, `person`
    // when its owner is a person. The neighbours take the connecting shapes.
    void build_wall(std::int32_t x, std::int32_t y, bool race1, bool person);
    // Adds a hit to a wall tile; true when the wall broke one step.
    bool damage_wall(std::int32_t x, std::int32_t y, std::uint8_t amount);
    // The wall piece goes one step along the wall table; a destroyed piece breaks its
    // intact neighbours once and becomes ground of a neighbouring region.
    void break_wall(std::int32_t x, std::int32_t y);

    // ---- Trees, rocks and regions

    // Clears the tree (rock false) or rock (rock true) at (x, y) and reshapes the 3 × 3
    // block around it; tiles that become open ground take `new_area`.
    void replace_tile(std::int32_t x, std::int32_t y, bool rock, std::uint16_t new_area);
    // The terrain part of a demolition blast at (x, y).
    void demolish_around(std::int32_t x, std::int32_t y, std::uint16_t area);
    // Joins the regions around a tile that just became open ground into its own.
    void merge_areas_at(std::int32_t x, std::int32_t y);
    // A reserved tree becomes a tree again; anything else is left.
    void release_tree(std::int32_t x, std::int32_t y);

    // ---- Changed tiles

    // The changed list, emptied.
    std::vector<Point> take_changed() { return std::exchange(changed, {}); }
    // After a restore: every tile, row by row, so that the whole map is redrawn.
    void mark_all_changed();

    // Feeds the four grids to the state hash: each grid's element count as 8 bytes, then
    // its contents, a 16-bit value low byte first.
    void hash_grids(fnv::Hasher& h) const;

    friend bool operator==(const Terrain&, const Terrain&) = default;

  private:
    static std::shared_ptr<const TileTables> no_tables();

    // Stores a graphic and records the tile when it differs.
    void set_graphic(std::int32_t x, std::int32_t y, std::uint16_t graphic);
    std::uint32_t tree_base() const;
    std::uint32_t rock_base() const;
    // One step of a wall piece; true when the piece is destroyed.
    bool break_piece(std::int32_t x, std::int32_t y);
    void settle_broken_wall(std::int32_t x, std::int32_t y);
    void reshape_wall(std::int32_t x, std::int32_t y);
    bool has_wall_bits(std::int32_t x, std::int32_t y) const {
        return on_map(x, y) && (flags[index(x, y)] & kWallBits) != 0;
    }
    void replace_area(std::uint16_t from, std::uint16_t to);
};

// The land region codes of the tiles (x + dx, y + dy) for dx from `dx_from` to `dx_to`,
// left to right; tiles off the map and other codes are skipped.
class RegionsInRow {
  public:
    class iterator {
      public:
        using value_type = std::uint16_t;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        std::uint16_t operator*() const { return terrain_->areas[terrain_->index(x_, y_)]; }
        iterator& operator++() {
            ++x_;
            skip();
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const iterator& o) const { return x_ == o.x_; }

      private:
        friend class RegionsInRow;
        iterator(const Terrain* t, std::int32_t y, std::int32_t x, std::int32_t last)
            : terrain_(t), y_(y), x_(x), last_(last) {
            skip();
        }
        void skip();
        const Terrain* terrain_ = nullptr;
        std::int32_t y_ = 0;
        std::int32_t x_ = 0;
        std::int32_t last_ = 0;
    };

    RegionsInRow(const Terrain& t, std::int32_t y, std::int32_t x_first, std::int32_t x_last)
        : terrain_(&t), y_(y), first_(x_first), last_(x_last) {}
    iterator begin() const { return {terrain_, y_, first_, last_}; }
    iterator end() const { return {terrain_, y_, last_ < first_ ? first_ : last_ + 1, last_}; }

  private:
    const Terrain* terrain_;
    std::int32_t y_;
    std::int32_t first_;
    std::int32_t last_;
};

RegionsInRow next_region_in_row(const Terrain& t, std::int32_t x, std::int32_t y, std::int32_t dy,
                                std::int32_t dx_from, std::int32_t dx_to);
// The client's redraw list from a drained changed list: the points on the map with their
// current graphic.
std::vector<Cell> collect_cells(const Terrain& t, std::span<const Point> changed);

// Harvesting's row test: one of (x − 1, y + dy), (x, y + dy), (x + 1, y + dy), in this
// order, is on the map, in `area` and free of land-mover blocks.
bool free_side_in_area(const Terrain& t, std::int32_t x, std::int32_t y, std::uint16_t area,
                       std::int32_t dy);
// Harvesting's border test of the rectangle x0..x1, y0..y1 on row y: every column on the
// rows y0 and y1, only x0 and x1 on the others; true when a tested tile on the map is in
// `area`.
bool edge_in_area(const Terrain& t, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                  std::int32_t y1, std::uint16_t area, std::int32_t y);

}  // namespace kh::terrain

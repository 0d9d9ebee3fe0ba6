#include "sim/vision.h"

#include <algorithm>
#include <climits>

#include "base/result.h"

#include "sim/world/world.h"

namespace kh::vision {
namespace {

using world::Unit;
using world::World;

constexpr std::size_t kRevealMapSwitch = 1;  // cheat bit 5, the second of the switches
constexpr std::uint32_t kInsideBuildingTag = 19;
constexpr std::uint8_t kSiteSight = 3;  // a building under construction

// Fog picture by the corner bits of a tile.
constexpr std::array<std::uint8_t, 16> kFogPictures = {0,  10, 11, 2, 12, 4, 15, 1,
                                                       13, 14, 6,  3, 8,  7, 9,  16};

// Shapes reach at most this far from their centre.
constexpr int kShapeReach = 10;

// How far a tile edge lies from the centre, counted so that both edges of the centre
// tile give 1: t1 for the top or left edge, t2 for the bottom or right one.
constexpr int t1(int d) { return std::max(d, 1 - d); }
constexpr int t2(int d) { return std::max(d + 1, -d); }

constexpr bool corner_inside(int r, int tx, int ty) {
    if (r <= 1) return tx <= 1 && ty <= 1;
    if (r <= 4) return tx <= r && ty <= r && tx + ty < 2 * r;
    return tx <= r && ty <= r && tx + ty <= 2 * r - 2;
}

}  // namespace

std::vector<SightEntry> sight_shape(std::uint8_t r) {
    std::vector<SightEntry> shape;
    for (int dy = -kShapeReach; dy <= kShapeReach; ++dy) {
        for (int dx = -kShapeReach; dx <= kShapeReach; ++dx) {
            const int corners = (corner_inside(r, t1(dx), t1(dy)) ? 1 : 0) |
                                (corner_inside(r, t2(dx), t1(dy)) ? 2 : 0) |
                                (corner_inside(r, t1(dx), t2(dy)) ? 4 : 0) |
                                (corner_inside(r, t2(dx), t2(dy)) ? 8 : 0);
            if (corners != 0)
                shape.push_back({static_cast<std::int8_t>(dx), static_cast<std::int8_t>(dy),
                                 static_cast<std::uint8_t>(corners)});
        }
    }
    return shape;
}

const std::array<std::vector<SightEntry>, kMaxRadius + 1>& collect_sight_shapes() {
    // A function-local static: built once, by whichever thread asks first.
    static const auto shapes = [] {
        std::array<std::vector<SightEntry>, kMaxRadius + 1> all;
        for (std::uint8_t r = 0; r <= kMaxRadius; ++r) all[r] = sight_shape(r);
        return all;
    }();
    return shapes;
}

VisionGrid VisionGrid::create(std::uint64_t width, std::uint64_t height) {
    VisionGrid v;
    v.width = width;
    v.height = height;
    const std::size_t n = static_cast<std::size_t>(width * height);
    v.explored.assign(n, kDark);
    v.visible.assign(n, kDark);
    v.previous_visible.assign(n, kDark);
    v.unseen_by.assign(n, 0xff);
    return v;
}

bool VisionGrid::is_unexplored(std::int32_t x, std::int32_t y) const {
    return !on_grid(x, y) || explored[index(x, y)] == kDark;
}

std::uint8_t VisionGrid::state_at(std::uint8_t layer, std::int32_t x, std::int32_t y) const {
    if (!on_grid(x, y)) return kNoPicture;
    const std::uint8_t corners = (layer == 1 ? visible : explored)[index(x, y)];
    return kFogPictures[corners & 15];
}

bool VisionGrid::all_explored(std::int32_t x, std::int32_t y, std::int32_t w,
                              std::int32_t h) const {
    // The walk ends at the first tile off the map, so it never runs past the grid.
    for (std::int64_t ty = y; ty < std::int64_t{y} + h; ++ty)
        for (std::int64_t tx = x; tx < std::int64_t{x} + w; ++tx)
            if (!on_grid(tx, ty) || explored[index(tx, ty)] == kDark) return false;
    return true;
}

namespace {

// A sight shape as runs of one row each, for reveals that clip a whole run at once.
struct ShapeRun {
    std::int32_t dy = 0;
    std::int32_t dx_first = 0;
    std::int32_t count = 0;
    std::vector<std::uint8_t> corners;  // by dx from dx_first
};
using ShapeRuns = std::vector<ShapeRun>;

// The entries of a row are one unbroken run of dx: the lit area widens towards the
// centre row.
ShapeRuns runs_of(const std::vector<SightEntry>& shape) {
    ShapeRuns runs;
    for (const SightEntry& e : shape) {
        if (runs.empty() || runs.back().dy != e.dy) runs.push_back({e.dy, e.dx, 0, {}});
        ShapeRun& run = runs.back();
        KH_VERIFY(e.dx == run.dx_first + run.count);
        run.corners.push_back(e.corners);
        ++run.count;
    }
    return runs;
}

const std::array<ShapeRuns, kMaxRadius + 1>& shape_runs() {
    static const auto runs = [] {
        std::array<ShapeRuns, kMaxRadius + 1> all;
        for (std::uint8_t r = 0; r <= kMaxRadius; ++r) all[r] = runs_of(collect_sight_shapes()[r]);
        return all;
    }();
    return runs;
}

}  // namespace

void VisionGrid::reveal(std::int32_t x, std::int32_t y, std::uint8_t r, std::uint8_t seers) {
    const auto unseen_mask = static_cast<std::uint8_t>(~seers);
    const bool lights_viewer = viewer < 8 && ((seers >> viewer) & 1) != 0;
    const auto w = static_cast<std::int64_t>(std::min<std::uint64_t>(width, INT64_MAX));
    std::uint32_t changed = 0;  // a local: byte stores could alias a member
    for (const ShapeRun& run : shape_runs()[std::min(r, kMaxRadius)]) {
        const std::int64_t ty = std::int64_t{y} + run.dy;
        if (!on_grid(0, ty)) continue;
        const std::int64_t x0 = std::int64_t{x} + run.dx_first;
        const std::int64_t lo = std::max<std::int64_t>(x0, 0);
        const std::int64_t hi = std::min<std::int64_t>(x0 + run.count, w);
        if (lo >= hi) continue;
        const std::size_t row = index(0, ty);
        const std::uint8_t* corners = run.corners.data() + (lo - x0);
        const auto n = static_cast<std::size_t>(hi - lo);
        std::uint8_t* unseen = unseen_by.data() + row + lo;
        for (std::size_t k = 0; k < n; ++k) unseen[k] &= unseen_mask;
        if (!lights_viewer) continue;
        std::uint8_t* ex = explored.data() + row + lo;
        std::uint8_t* vis = visible.data() + row + lo;
        for (std::size_t k = 0; k < n; ++k) {
            const auto dark = static_cast<std::uint8_t>(~corners[k]);
            const auto e = static_cast<std::uint8_t>(ex[k] & dark);
            const auto v = static_cast<std::uint8_t>(vis[k] & dark);
            changed += (e != ex[k] || v != vis[k]) ? 1 : 0;
            ex[k] = e;
            vis[k] = v;
        }
    }
    generation += changed;
}

void VisionGrid::count_down_refresh(bool enhanced, bool fog_of_war) {
    const std::uint32_t c = refresh_countdown;
    refresh_countdown = c > 0 ? c - 1 : 0;
    refresh_now = c < 2;
    if (!refresh_now) return;
    refresh_countdown = enhanced ? kEnhancedRefresh : kClassicRefresh;
    previous_visible = visible;
    if (fog_of_war) {
        std::ranges::fill(visible, kDark);
        std::ranges::fill(unseen_by, 0xff);
    }
    ++generation;
}

void VisionGrid::show_explored() {
    visible = explored;
    ++generation;
}

bool tile_seen(const VisionGrid& grid, const ViewBounds& bounds, std::uint8_t viewer,
               std::int32_t x, std::int32_t row) {
    const auto in_bounds = [&bounds](std::int64_t tx, std::int64_t ty) {
        return tx >= bounds.x && ty >= bounds.y && tx < std::int64_t{bounds.x} + bounds.width &&
               ty < std::int64_t{bounds.y} + bounds.height;
    };
    for (std::int64_t tx = std::int64_t{x} - 1; tx <= std::int64_t{x} + 1; ++tx) {
        if (!in_bounds(tx, row) || !grid.on_grid(tx, row)) continue;
        if (viewer >= 8 || ((grid.unseen_by[grid.index(tx, row)] >> viewer) & 1) == 0) return true;
    }
    return false;
}

// ---- The world's side

std::uint8_t vision_mask_of(const World& world, std::uint8_t player) {
    if (player >= 8) return 0;
    const auto own = static_cast<std::uint8_t>(1u << player);
    if (!world.rules.enhanced) return own;
    const bool withdrawn = ((world.vision_bits >> player) & 1) != 0;
    return static_cast<std::uint8_t>(world.players[player].vision_mask | (withdrawn ? 0 : own));
}

bool reveal_map_on(const World& world) { return world.cheat_switches[kRevealMapSwitch]; }

bool rect_explored(const World& world, std::int32_t x, std::int32_t y, std::int32_t w,
                   std::int32_t h) {
    return reveal_map_on(world) || world.vision.all_explored(x, y, w, h);
}

}  // namespace kh::vision

namespace kh::world {
namespace {

// The container a carried unit looks out of, when it may.
const Unit* view_container(const World& world, const Unit& unit) {
    const Order& o = unit.order;
    if (o.tag != vision::kInsideBuildingTag || o.a != 1) return nullptr;
    const Unit* container = world.find_unit(o.b);
    if (!container) return nullptr;
    // A worker looks out of a gold mine.
    if ((world.unit_type(unit.unit_type).flags & udta::kFlagWorker) == 0) return nullptr;
    if ((world.unit_type(container->unit_type).flags & udta::kFlagGoldMine) == 0) return nullptr;
    return container;
}

std::uint8_t capped_sight(const UnitType& type) {
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(type.sight, vision::kMaxRadius));
}

}  // namespace

void World::reveal_around(std::uint8_t player, std::int32_t x, std::int32_t y,
                          std::uint8_t radius) {
    vision.reveal(x, y, radius, vision::vision_mask_of(*this, player));
}

void World::update_vision(std::size_t index) {
    const Unit& unit = units[index];
    if (unit.is_removed() || unit.owner >= 8) return;
    const Player& owner = players[unit.owner];
    // Computer players' units reveal nothing here.
    if (owner.owner_code != kPerson && owner.owner_code < 8) return;
    const Unit* centre = &unit;
    std::uint8_t sight = 0;
    if (unit.inside) {
        centre = view_container(*this, unit);
        if (!centre) return;
        sight = capped_sight(unit_type(centre->unit_type));
    } else if (unit.is_building && unit.construction) {
        sight = vision::kSiteSight;
    } else if ((unit.unit_type == udta::kTypeRanger && owner.derived.sight_flag_18) ||
               (unit.unit_type == udta::kTypeBerserker && owner.derived.sight_flag_19)) {
        // Their research lets them see as far as any unit.
        sight = vision::kMaxRadius;
    } else {
        sight = capped_sight(unit_type(unit.unit_type));
    }
    reveal_around(unit.owner, centre->tile.x + centre->width / 2,
                  centre->tile.y + centre->height / 2, sight);
}

bool World::set_fog_of_war(bool on) {
    const bool was = fog_of_war;
    fog_of_war = on;
    // Only the viewer's picture changes: unseen_by stays as the units made it, so that
    // every machine keeps the same rule state whoever it shows.
    if (was && !on) vision.show_explored();
    return was;
}

std::optional<std::uint32_t> World::visible_target(std::optional<std::uint32_t> id,
                                                   std::uint8_t player) const {
    if (!id) return std::nullopt;
    const Unit* unit = find_unit(*id);
    if (!unit || unit->dying || unit->inside) return std::nullopt;
    const bool seen =
        player < 8 ? ((unit->seen_by >> player) & 1) != 0 : rules.enhanced && unit->seen_by != 0;
    return seen ? id : std::nullopt;
}

}  // namespace kh::world

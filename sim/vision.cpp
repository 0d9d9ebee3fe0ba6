#include "sim/vision.h"

#include <algorithm>

#include "base/result.h"
#include "sim/world/world.h"

namespace kh::vision {
namespace {

using world::Order;
using world::Unit;
using world::World;

constexpr std::size_t kRevealMapSwitch = 1;  // cheat bit 5, the second of the switches
constexpr std::uint32_t kInsideBuildingTag = 19;
constexpr std::uint8_t kSiteSight = 3;  // a building under construction

}  // namespace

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

namespace {

// The container a carried unit looks out of, when it may.
const Unit* view_container(const World& world, const Unit& unit) {
    const Order& o = unit.order;
    if (o.tag != kInsideBuildingTag || o.a != 1) return nullptr;
    const Unit* container = world.find_unit(o.b);
    if (!container) return nullptr;
    // A worker looks out of a gold mine.
    if ((world.unit_type(unit.unit_type).flags & udta::kFlagWorker) == 0) return nullptr;
    if ((world.unit_type(container->unit_type).flags & udta::kFlagGoldMine) == 0) return nullptr;
    return container;
}

std::uint8_t capped_sight(const world::UnitType& type) {
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(type.sight, kMaxRadius));
}

}  // namespace

void reveal_around(World& world, std::uint8_t player, std::int32_t x, std::int32_t y,
                   std::uint8_t radius) {
    world.vision.reveal(x, y, radius, vision_mask_of(world, player));
}

void update_vision(World& world, std::size_t index) {
    const Unit& unit = world.units[index];
    if (unit.is_removed() || unit.owner >= 8) return;
    const world::Player& owner = world.players[unit.owner];
    // Computer players' units reveal nothing here.
    if (owner.owner_code != world::kPerson && owner.owner_code < 8) return;
    const Unit* centre = &unit;
    std::uint8_t sight = 0;
    if (unit.inside) {
        centre = view_container(world, unit);
        if (!centre) return;
        sight = capped_sight(world.unit_type(centre->unit_type));
    } else if (unit.is_building && unit.construction) {
        sight = kSiteSight;
    } else if ((unit.unit_type == udta::kTypeRanger && owner.derived.sight_flag_18) ||
               (unit.unit_type == udta::kTypeBerserker && owner.derived.sight_flag_19)) {
        // Their research lets them see as far as any unit.
        sight = kMaxRadius;
    } else {
        sight = capped_sight(world.unit_type(unit.unit_type));
    }
    reveal_around(world, unit.owner, centre->tile.x + centre->width / 2,
                  centre->tile.y + centre->height / 2, sight);
}

bool set_fog_of_war(World& world, bool on) {
    const bool was = world.fog_of_war;
    world.fog_of_war = on;
    // Only the viewer's picture changes: unseen_by stays as the units made it, so that
    // every machine keeps the same rule state whoever it shows.
    if (was && !on) world.vision.show_explored();
    return was;
}

std::optional<std::uint32_t> visible_target(const World& world, std::optional<std::uint32_t> id,
                                            std::uint8_t player) {
    if (!id) return std::nullopt;
    const Unit* unit = world.find_unit(*id);
    if (!unit || unit->dying || unit->inside) return std::nullopt;
    const bool seen = player < 8 ? ((unit->seen_by >> player) & 1) != 0
                                 : world.rules.enhanced && unit->seen_by != 0;
    return seen ? id : std::nullopt;
}

void update_seen_by(World&) {}
void update_hidden_from(World&) {}

}  // namespace kh::vision

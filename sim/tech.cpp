#include "sim/tech.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <span>

#include "base/result.h"
#include "sim/terrain.h"
#include "sim/vision.h"
#include "sim/world/queries.h"
#include "sim/world/world.h"

namespace kh::tech {

std::bitset<256> finished_buildings(const world::World& world, std::uint8_t player) {
    std::bitset<256> owned;
    for (const world::Unit& u : world.units) {
        if (u.owner == player && u.is_building && !u.dying && !u.construction) {
            owned.set(u.unit_type);
        }
    }
    return owned;
}

namespace {

constexpr std::uint8_t kNone = 0xff;

// Building upgrades: the type and the types it may become.
struct UpgradePair {
    std::uint8_t from;
    std::uint8_t to_count;
    std::array<std::uint8_t, 2> to;
    bool allows(std::uint8_t type) const {
        return std::find(to.begin(), to.begin() + to_count, type) != to.begin() + to_count;
    }
};
constexpr UpgradePair kUpgrades[] = {
    {64, 2, {96, 98}}, {65, 2, {97, 99}}, {74, 1, {88}},
    {75, 1, {89}},     {88, 1, {90}},     {89, 1, {91}},
};

// What else a prerequisite row asks of the player's research.
enum class Research : std::uint8_t {
    Any,
    SpellBit20Clear,  // bit 20 of the known spells
    SpellBit20Set,
    Level7Zero,  // upgrade level entry 7
    Level7Set,
};

// A building prerequisite: the target types, the building types the player must own
// finished (X stands for X or X + 1), and a research condition. The counts say how many
// entries are used, so no type number doubles as a filler.
struct Prerequisite {
    std::uint8_t target_count;
    std::array<std::uint8_t, 4> targets;
    std::uint8_t need_count;
    std::array<std::uint8_t, 3> needs;
    Research research;
    bool applies_to(std::uint8_t type) const {
        return std::find(targets.begin(), targets.begin() + target_count, type) !=
               targets.begin() + target_count;
    }
};
// What upgrading into a type needs.
constexpr Prerequisite kUpgradeNeeds[] = {
    {2, {88, 89}, 1, {60}, Research::Any},
    {2, {90, 91}, 3, {66, 76, 82}, Research::Any},
    {2, {96, 97}, 1, {76}, Research::Any},
    {2, {98, 99}, 1, {82}, Research::Any},
};
// What training a type needs; any other type needs nothing.
constexpr Prerequisite kTrainNeeds[] = {
    {2, {4, 5}, 2, {76, 82}, Research::Any},
    {2, {6, 7}, 2, {82, 66}, Research::SpellBit20Clear},
    {2, {12, 13}, 2, {82, 66}, Research::SpellBit20Set},
    {2, {8, 9}, 1, {76}, Research::Level7Zero},
    {2, {18, 19}, 1, {76}, Research::Level7Set},
    {4, {14, 15, 38, 39}, 1, {68}, Research::Any},
    {2, {40, 41}, 2, {68, 76}, Research::Any},
    {4, {28, 29, 32, 33}, 1, {78}, Research::Any},
};

// The building type that trains each unit type 0-43, kNone for those trained nowhere.
constexpr std::array<std::uint8_t, 44> kTrainers = {
    60, 61,    74,    75, 60,    61,    60,    61,    60,    61,    80,    81, 60, 61, 68,
    69, kNone, kNone, 60, 61,    kNone, kNone, kNone, kNone, kNone, kNone, 72, 73, 72, 73,
    72, 73,    72,    73, kNone, kNone, kNone, kNone, 72,    73,    68,    69, 70, 71,
};

// The building type that offers each research item 0-51.
constexpr std::array<std::uint8_t, 52> kResearchAt = {
    82, 82, 83, 83, 76, 76, 77, 77, 82, 82, 83, 83, 78, 78, 79, 79, 78, 78,
    79, 79, 83, 83, 82, 82, 76, 76, 76, 76, 77, 77, 77, 77, 63, 62, 62, 62,
    62, 80, 80, 80, 80, 80, 80, 63, 63, 81, 81, 81, 81, 81, 63, 81,
};

// Leveled research (items 0-23) comes in groups of four; the upgrade level entry of each.
constexpr std::uint8_t kLevelEntry[6] = {1, 0, 2, 3, 4, 6};
constexpr std::uint8_t kLeveledItems = 24;

constexpr std::uint32_t kSpellBit20 = 1u << 20;
constexpr std::size_t kLevel7 = 7;

const world::Player& player_of(const world::World& world, std::uint8_t player) {
    KH_VERIFY(player < world::kPlayerSlots);
    return world.players[player];
}

const Prerequisite* prerequisite_of(std::span<const Prerequisite> rows, std::uint8_t target) {
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const Prerequisite& p) { return p.applies_to(target); });
    return row == rows.end() ? nullptr : &*row;
}

bool research_met(const world::Player& p, Research r) {
    switch (r) {
        case Research::Any:
            return true;
        case Research::SpellBit20Clear:
            return (p.alow_known_spells & kSpellBit20) == 0;
        case Research::SpellBit20Set:
            return (p.alow_known_spells & kSpellBit20) != 0;
        case Research::Level7Zero:
            return p.upgrade_levels[kLevel7] == 0;
        case Research::Level7Set:
            return p.upgrade_levels[kLevel7] != 0;
    }
    return false;
}

// The upgraded halls read as the first hall of their race.
std::uint8_t as_first_hall(std::uint8_t building) {
    switch (building) {
        case udta::kTypeKeep:
        case udta::kTypeCastle:
            return udta::kTypeTownHall;
        case udta::kTypeStronghold:
        case udta::kTypeFortress:
            return udta::kTypeGreatHall;
        default:
            return building;
    }
}

// The player meets a prerequisite row; no row, nothing is needed.
bool requirements_met(const world::World& world, std::uint8_t player, const Prerequisite* row) {
    const world::Player& p = player_of(world, player);
    if (!row) return true;
    if (!research_met(p, row->research)) return false;
    const std::bitset<256> owned = finished_buildings(world, player);
    return std::all_of(row->needs.begin(), row->needs.begin() + row->need_count,
                       [&](std::uint8_t need) { return owned[need] || owned[need + 1u]; });
}

}  // namespace

bool unit_requirements_met(const world::World& world, std::uint8_t player, std::uint8_t unit_type) {
    return requirements_met(world, player, prerequisite_of(kTrainNeeds, unit_type));
}

bool can_upgrade_building(const world::World& world, std::uint8_t player, std::uint8_t from,
                          std::uint8_t to) {
    const bool allowed = std::any_of(std::begin(kUpgrades), std::end(kUpgrades),
                                     [&](auto& u) { return u.from == from && u.allows(to); });
    if (!allowed) return false;
    return !world.tech_requirements ||
           requirements_met(world, player, prerequisite_of(kUpgradeNeeds, to));
}

bool offers_research(std::uint8_t building, std::uint8_t item) {
    return item < kResearchAt.size() && kResearchAt[item] == building;
}

bool upgrade_level_ok(const world::World& world, std::uint8_t player, std::uint8_t item) {
    const world::Player& p = player_of(world, player);
    if (item >= kLeveledItems) return true;
    const std::uint8_t wanted = item % 2;  // a second step needs the first done
    return p.upgrade_levels[kLevelEntry[item / 4]] == wanted;
}

bool trains(std::uint8_t building, std::uint8_t unit_type) {
    if (unit_type >= kTrainers.size() || kTrainers[unit_type] == kNone) return false;
    return kTrainers[unit_type] == as_first_hall(building);
}

bool trains_units(std::uint8_t building) {
    for (std::uint8_t t = 0; t < kTrainers.size(); ++t) {
        if (trains(building, t)) return true;
    }
    return false;
}

bool can_train(const world::World& world, std::uint8_t player, std::uint8_t building,
               std::uint8_t unit_type) {
    if (!trains(building, unit_type)) return false;
    return !world.tech_requirements || unit_requirements_met(world, player, unit_type);
}

// ---- Site checks

namespace {

using world::Layer;
using world::Unit;
using world::UnitType;
using world::World;

constexpr std::uint16_t kUnitBits = terrain::kGroundUnit | terrain::kAirUnit | terrain::kBuilding;

// The flag word bits that refuse a footprint tile, by building kind.
constexpr std::uint16_t kOilSiteRefuses = 0x0913;  // land, shore, marker, ground unit, building
constexpr std::uint16_t kCoastalRefuses = 0x0911;  // land, marker, ground unit, building
constexpr std::uint16_t kLandRefuses = 0x09de;

constexpr std::uint8_t kAirPierced = 29;  // the missile that cannot hit flyers

// Some standing unit of a type with a `mask` flag has its footprint within `distance`
// tiles of the w × h site at (x, y).
bool unit_near(const World& world, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
               std::uint32_t mask, std::int64_t distance) {
    for (const Unit& u : world.units) {
        if (u.dying || u.inside || u.unit_type >= world.unit_types.size()) continue;
        if ((world.unit_types[u.unit_type].flags & mask) == 0) continue;
        const std::int64_t ux = u.tile.x, uy = u.tile.y;
        if (ux - distance < x + w && y - distance < uy + u.height && uy - distance < y + h &&
            x - distance < ux + u.width) {
            return true;
        }
    }
    return false;
}

bool footprint_touches_shore(const World& world, std::int32_t x, std::int32_t y, std::int32_t w,
                             std::int32_t h) {
    for (std::int32_t ty = y; ty < y + h; ++ty) {
        for (std::int32_t tx = x; tx < x + w; ++tx) {
            if (!world.terrain.on_map(tx, ty) ||
                (world.terrain.flags_at(tx, ty) & terrain::kShore)) {
                return true;
            }
        }
    }
    return false;
}

// How close a coastal building may come to oil, or none when that is not checked: a
// foundry serves the oil, so it may stand one tile off it (and anywhere under Classic
// rules) when the builder's race builds that foundry.
std::optional<std::int64_t> coastal_distance(const World& world, std::uint8_t t,
                                             const Unit* builder) {
    if (!builder) return 4;
    const bool even_builder = builder->unit_type % 2 == 0;
    const bool foundry = (t == udta::kTypeHumanFoundry && even_builder) ||
                         (t == udta::kTypeOrcFoundry && !even_builder);
    if (!foundry) return 4;
    if (!world.rules.enhanced) return std::nullopt;
    return 1;
}

// A footprint side as the site checks read it: a broken table's side is held to the largest
// footprint a unit can spawn with, so the cursor never asks for gigabytes of cells. A side of
// 0 stays 0.
std::int32_t site_side(std::uint16_t size) {
    return std::min<std::int32_t>(size, world::kMaxFootprintSide);
}

}  // namespace

std::uint8_t site_status(const World& world, std::uint8_t t, std::int32_t x, std::int32_t y,
                         std::uint32_t builder_id, bool check_explored) {
    const terrain::Terrain& map = world.terrain;
    const UnitType& type = world.unit_type(t);
    const std::int32_t w = site_side(type.size_w);
    const std::int32_t h = site_side(type.size_h);
    const std::uint32_t flags = type.flags;

    // 1. The footprint lies on the map.
    if (x < 0 || y < 0) return kSiteOffMap;
    const std::int64_t ex = std::int64_t{x} + w - 1;
    const std::int64_t ey = std::int64_t{y} + h - 1;
    if (ex < 0 || ey < 0 || ex >= map.width || ey >= map.height) return kSiteOffMap;
    if (x >= map.width || y >= map.height) return kSiteOffMap;

    // 2. A coastal building touches the shore.
    if (flags & udta::kFlagShoreBuilding) {
        if (w == 0 || h == 0 || !footprint_touches_shore(world, x, y, w, h)) {
            return kSiteNoShore;
        }
    }

    // 3. The viewer's own builder places only where the viewer has explored.
    const Unit* builder = world.find_unit(builder_id);
    if (check_explored && builder && builder->owner == world.viewer() &&
        !vision::rect_explored(world, x, y, w, h)) {
        return kSiteUnexplored;
    }

    // 4. Halls keep off gold mines, coastal buildings off oil; a platform needs its patch.
    if (flags & udta::kFlagHall) {
        if (unit_near(world, x, y, w, h, udta::kFlagGoldMine, 3)) return kSiteNearMine;
    } else if (flags & udta::kFlagShoreBuilding) {
        const std::optional<std::int64_t> d = coastal_distance(world, t, builder);
        if (d && unit_near(world, x, y, w, h, udta::kFlagOilPlatform | udta::kFlagOilPatch, *d)) {
            return kSiteNearOil;
        }
    } else if (flags & udta::kFlagOilPlatform) {
        std::size_t cursor = 0;
        if (!world::next_unit_at(world, cursor, x, y)) return kSiteNoOilPatch;
    }

    // 5. Every footprint tile is free.
    for (std::int32_t ty = y; ty < y + h; ++ty) {
        for (std::int32_t tx = x; tx < x + w; ++tx) {
            if (tile_blocks_site(world, t, tx, ty, builder_id)) return kSiteBlocked;
        }
    }
    return kSiteFits;
}

std::uint8_t site_status_for_cursor(const World& world, std::uint8_t t, std::int32_t x,
                                    std::int32_t y, std::uint32_t builder) {
    return site_status(world, t, x, y, builder, true);
}

bool tile_blocks_site(const World& world, std::uint8_t t, std::int32_t x, std::int32_t y,
                      std::uint32_t builder_id) {
    const vision::VisionGrid& grid = world.vision;
    std::uint16_t word = world.terrain.flags_at(x, y);
    if (const Unit* builder = world.find_unit(builder_id)) {
        const bool person = builder->owner < world::kPlayerSlots &&
                            world.players[builder->owner].owner_code == world::kPerson;
        const bool unseen = grid.on_grid(x, y) && builder->owner < 8 &&
                            ((grid.unseen_by[grid.index(x, y)] >> builder->owner) & 1);
        const std::uint32_t builder_flags = world.unit_type(builder->unit_type).flags;
        if (person && (unseen || !world.terrain.on_map(x, y))) {
            // Units the player does not see do not refuse the site.
            word &= static_cast<std::uint16_t>(~kUnitBits);
        } else if ((builder_flags & (udta::kFlagWorker | udta::kFlagTanker)) &&
                   builder->tile == Point{x, y}) {
            word &= static_cast<std::uint16_t>(~terrain::kGroundUnit);  // the worker's own place
        }
    }
    const std::uint32_t flags = world.unit_type(t).flags;
    const std::uint16_t refuses = (flags & udta::kFlagOilPlatform)     ? kOilSiteRefuses
                                  : (flags & udta::kFlagShoreBuilding) ? kCoastalRefuses
                                                                       : kLandRefuses;
    return (word & refuses) != 0;
}

std::vector<std::uint8_t> collect_site_cells(const World& world, std::uint8_t t, std::int32_t x,
                                             std::int32_t y, std::int32_t w, std::int32_t h,
                                             std::uint32_t builder, bool fog) {
    std::vector<std::uint8_t> cells;
    if (w <= 0 || h <= 0) return cells;
    cells.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    // Tiles beyond 32 bits lie off every map.
    for (std::int64_t ty = y; ty < std::int64_t{y} + h; ++ty) {
        for (std::int64_t tx = x; tx < std::int64_t{x} + w; ++tx) {
            const bool off =
                tx != static_cast<std::int32_t>(tx) || ty != static_cast<std::int32_t>(ty);
            const auto cx = static_cast<std::int32_t>(tx), cy = static_cast<std::int32_t>(ty);
            const bool refused = off || (fog && world.vision.is_unexplored(cx, cy)) ||
                                 tile_blocks_site(world, t, cx, cy, builder);
            cells.push_back(refused ? 1 : 0);
        }
    }
    return cells;
}

std::vector<std::uint8_t> site_cells_for_cursor(const World& world, std::uint8_t t, std::int32_t x,
                                                std::int32_t y, std::uint32_t builder_id) {
    const std::int32_t w = site_side(world.unit_type(t).size_w);
    const std::int32_t h = site_side(world.unit_type(t).size_h);
    const std::uint8_t status = site_status_for_cursor(world, t, x, y, builder_id);
    const bool whole_site_refused =
        status != kSiteFits && status != kSiteUnexplored && status != kSiteBlocked;
    if (whole_site_refused) {
        return std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h, 1);
    }
    const Unit* builder = world.find_unit(builder_id);
    const bool fog = builder && builder->owner == world.viewer() && !vision::reveal_map_on(world);
    return collect_site_cells(world, t, x, y, w, h, builder_id, fog);
}

Point snap_to_mover_grid(const World& world, std::uint8_t t, std::int32_t x, std::int32_t y) {
    if (t >= world.unit_types.size() || world.unit_types[t].movement_class != 2) return {x, y};
    auto snap = [](std::int32_t v) {
        const std::int64_t s = std::int64_t{v | 1} - 2;
        return s < 2 ? 1 : static_cast<std::int32_t>(s);
    };
    return {snap(x), snap(y)};
}

bool can_follow_target(const World& world, const Unit& unit, std::uint32_t target_id) {
    const Unit* target = world.find_unit(target_id);
    if (!target || target->id == unit.id || unit.unit_type >= world.unit_types.size()) return false;
    const UnitType& type = world.unit_types[unit.unit_type];
    if (!(type.flags & udta::kFlagCanAttack)) return false;
    if (target->layer == Layer::Air && type.missile == kAirPierced) return false;
    if (target->dying || target->inside) return false;
    return target->owner != world::kNeutralSlot && target->owner != unit.owner;
}

}  // namespace kh::tech

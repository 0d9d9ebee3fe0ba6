#include "sim/vision.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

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

void reveal_strike(World& world, std::uint16_t striker_key, std::uint8_t player, std::int32_t x,
                   std::int32_t y, std::uint8_t radius) {
    world.vision.reveal_by(RevealKind::Strike, striker_key, x, y, radius,
                           vision_mask_of(world, player));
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
    world.vision.reveal_by(RevealKind::Sight, unit.key, centre->tile.x + centre->width / 2,
                           centre->tile.y + centre->height / 2, sight,
                           vision_mask_of(world, unit.owner));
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

// ---- The tick's visibility passes

namespace {

constexpr std::int32_t kDetectRange = 7;  // tiles, exclusive, on both axes

bool off_the_map(const Unit& u) { return u.remains_stage || u.is_removed() || u.inside; }

std::uint8_t bit_of(std::uint8_t player) {
    return player < world::kPlayableSlots ? static_cast<std::uint8_t>(1u << player) : 0;
}

// The players whose hidden_from bit follows the fog, and those always hidden from: nobody of
// either with the whole map revealed.
struct FogRule {
    std::uint8_t by_fog = 0;
    std::uint8_t always = 0;
};

FogRule fog_rule(const World& world) {
    FogRule rule;
    if (reveal_map_on(world)) return rule;
    for (std::uint8_t p = 0; p < world::kPlayableSlots; ++p) {
        switch (world.players[p].owner_code) {
            case world::kComputer:
            case world::kRescuableActive:
                break;
            case 0:
            case 1:
            case world::kNobody:
                rule.always |= bit_of(p);
                break;
            default:
                rule.by_fog |= bit_of(p);
                break;
        }
    }
    return rule;
}

// The unseen grid, read once for a pass over the units: the pass's byte stores would have
// the grid's fields read again for each unit.
struct UnseenGrid {
    const std::uint8_t* unseen;
    std::uint64_t width;
    std::uint64_t height;

    explicit UnseenGrid(const VisionGrid& grid)
        : unseen(grid.unseen_by.data()), width(grid.width), height(grid.height) {}
    bool on_grid(std::int64_t x, std::int64_t y) const {
        return static_cast<std::uint64_t>(x) < width && static_cast<std::uint64_t>(y) < height;
    }
    std::uint8_t at(std::int64_t x, std::int64_t y) const {
        return unseen[static_cast<std::uint64_t>(y) * width + static_cast<std::uint64_t>(x)];
    }
};

// The players for whom every footprint tile inside the grid lies in the fog: all of them for
// a footprint of no tiles.
std::uint8_t fogged_for(const UnseenGrid& grid, const Unit& u) {
    // The footprint clipped to the grid once, rather than each tile tested.
    const std::int64_t x0 = u.pixel.x() >> 5;
    const std::int64_t y0 = u.pixel.y() >> 5;
    // Most units stand on one tile, too few for the loops' setting up.
    if (u.width == 1 && u.height == 1)
        return grid.on_grid(x0, y0) ? grid.at(x0, y0) : std::uint8_t{0xff};
    std::int64_t xa = x0, ya = y0, xb = x0 + u.width, yb = y0 + u.height;
    // Most footprints lie wholly on the grid, with nothing to clip.
    if (!grid.on_grid(xa, ya) || !grid.on_grid(xb - 1, yb - 1)) {
        xa = std::max<std::int64_t>(xa, 0);
        ya = std::max<std::int64_t>(ya, 0);
        xb = std::min(xb, static_cast<std::int64_t>(grid.width));
        yb = std::min(yb, static_cast<std::int64_t>(grid.height));
    }
    std::uint8_t fogged = 0xff;
    for (std::int64_t y = ya; y < yb; ++y) {
        for (std::int64_t x = xa; x < xb; ++x) fogged &= grid.at(x, y);
    }
    return fogged;
}

std::uint8_t shown_type(const Unit& u) {
    if (u.appearance && u.appearance->kind == world::ProductionKind::UpgradeBuilding) {
        return u.appearance->item;
    }
    return u.unit_type;
}

// A remembered outline goes once the viewer sees any of its tiles.
bool outline_seen(const VisionGrid& grid, const world::RememberedRuin& ruin, std::uint8_t viewer) {
    for (std::int32_t y = ruin.tile.y; y < ruin.tile.y + ruin.height; ++y) {
        for (std::int32_t x = ruin.tile.x; x < ruin.tile.x + ruin.width; ++x) {
            if (grid.on_grid(x, y) && ((grid.unseen_by[grid.index(x, y)] >> viewer) & 1) == 0) {
                return true;
            }
        }
    }
    return false;
}

bool outline_kept(const World& world, const world::RememberedRuin& ruin) {
    const bool reveal = reveal_map_on(world);
    const std::uint8_t viewer = world.viewer();
    if (viewer >= world::kPlayableSlots) return !reveal;  // an observer
    if (reveal) return false;
    switch (world.players[viewer].owner_code) {
        case world::kComputer:
        case world::kRescuableActive:
            return false;
        case 0:
        case 1:
        case world::kNobody:
            return true;
        default:
            return !outline_seen(world.vision, ruin, viewer);
    }
}

// A building the viewer sees is remembered as it looks now.
// `viewer_bit` is the viewer's bit of the masks, none for an observer.
void remember_look(Unit& u, std::uint8_t viewer_bit) {
    if (!u.is_building || (u.hidden_from & viewer_bit) != 0) return;
    u.fog_look = world::FogLook{shown_type(u), u.progress_flag, u.facing};
}

// A flash runs down while the viewer sees the unit and stops when it does not; an observer
// sees none.
void count_down_flash(Unit& u, std::uint8_t viewer_bit) {
    if (u.flash_timer == 0) return;
    const bool seen = (u.seen_by & viewer_bit) != 0;
    u.flash_timer = seen ? u.flash_timer - 1 : 0;
}

// Whether the unit, of a type with these flags, works as a detector under the enhanced
// rules or the classic ones.
bool detects(bool enhanced, const Unit& u, std::uint32_t type_flags) {
    if ((type_flags & udta::kFlagDetector) == 0) return false;
    if (u.dying || u.remains_stage || u.is_removed() || u.owner >= world::kPlayableSlots)
        return false;
    return !(enhanced && u.construction);
}

// The players that see a unit of a type only detectors find, beside its own.
std::uint8_t seen_through_detectors(const World& world, const Unit& u,
                                    std::span<const Detector> detectors,
                                    const std::array<std::uint8_t, world::kPlayableSlots>& shared) {
    const bool enhanced = world.rules.enhanced;
    std::uint8_t seen = bit_of(u.owner);
    if (enhanced && u.owner < world::kPlayerSlots) seen |= world.players[u.owner].vision_mask;
    for (const Detector& d : detectors) {
        if (std::abs(d.x - u.tile.x) < kDetectRange && std::abs(d.y - u.tile.y) < kDetectRange) {
            seen |= bit_of(d.owner);
        }
    }
    if (enhanced) {
        for (std::uint8_t p = 0; p < world::kPlayableSlots; ++p) {
            if ((seen >> p) & 1) seen |= shared[p];
        }
    }
    return seen;
}

}  // namespace

std::vector<Detector> collect_detectors(const World& world) {
    std::vector<Detector> out;
    for (const Unit& u : world.units) {
        if (detects(world.rules.enhanced, u, world.unit_type(u.unit_type).flags))
            out.push_back({u.owner, u.tile.x, u.tile.y});
    }
    return out;
}

namespace {

constexpr std::uint32_t kDetectionFlags = udta::kFlagDetector | udta::kFlagSeaAttacker;

// By type: the detectors and the types only detectors find (none past the table, whose rows
// are zeros). A table of every type id, read with no test of its length.
std::array<bool, 256> detection_types(std::span<const udta::UnitType> types) {
    std::array<bool, 256> out{};
    for (std::size_t t = 0; t < std::min(types.size(), out.size()); ++t)
        out[t] = (types[t].flags & kDetectionFlags) != 0;
    return out;
}

// Most units neither detect, nor are of a type only detectors find, nor are invisible:
// seen_by's rule gives them everybody, on the map or off it. The others are left in unit
// order for the rule itself, so that this loop over every unit stays short.
std::vector<Unit*> seen_by_everybody(World& world) {
    std::vector<Unit*> others;
    const std::array<bool, 256> detection = detection_types(world.unit_types);
    for (Unit& u : world.units) {
        if (!detection[u.unit_type] && u.invisibility_timer == 0) {
            u.seen_by = 0xff;
        } else {
            others.push_back(&u);
        }
    }
    return others;
}

}  // namespace

void update_seen_by(World& world) {
    const bool enhanced = world.rules.enhanced;
    std::array<std::uint8_t, world::kPlayableSlots> shared{};
    for (std::uint8_t p = 0; p < world::kPlayableSlots; ++p) shared[p] = vision_mask_of(world, p);
    // One pass over the units gathers the detectors beside the masks that need none; the
    // units of the types only detectors find take theirs after it (the pass changes nothing
    // a detector is found by).
    std::vector<Detector> detectors;
    std::vector<Unit*> detected;
    for (Unit* unit : seen_by_everybody(world)) {
        Unit& u = *unit;
        const std::uint32_t flags = world.unit_type(u.unit_type).flags;
        if (detects(enhanced, u, flags)) detectors.push_back({u.owner, u.tile.x, u.tile.y});
        if (u.dying || off_the_map(u)) {
            u.seen_by = 0xff;
        } else if (u.invisibility_timer != 0) {
            u.seen_by = u.owner >= world::kPlayableSlots ? 0
                        : enhanced                       ? shared[u.owner]
                                                         : bit_of(u.owner);
        } else if (flags & udta::kFlagSeaAttacker) {
            detected.push_back(&u);
        } else {
            u.seen_by = 0xff;
        }
    }
    for (Unit* u : detected) u->seen_by = seen_through_detectors(world, *u, detectors, shared);
}

void update_hidden_from(World& world) {
    const FogRule rule = fog_rule(world);
    const std::uint8_t viewer_bit = bit_of(world.viewer());
    const UnseenGrid grid(world.vision);
    // One pass over the units: each one's look and flash follow from its own mask.
    for (Unit& u : world.units) {
        if (off_the_map(u) || u.quiet_removal) {
            u.hidden_from = 0xff;
        } else {
            u.hidden_from =
                static_cast<std::uint8_t>((fogged_for(grid, u) & rule.by_fog) | rule.always);
        }
        remember_look(u, viewer_bit);
        count_down_flash(u, viewer_bit);
    }
    for (auto& slot : world.view.fog_mark_slots) {
        if (slot && !outline_kept(world, *slot)) slot.reset();
    }
}

}  // namespace kh::vision

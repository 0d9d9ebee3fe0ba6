/*
 * Takes a dying unit through what it leaves on the map: first a corpse, wreck or rubble, then its
 * remains. begin_corpse chooses the path and sets corpse_stage; to_remains ends that stage, sets
 * remains_stage and hands the unit to the neutral slot. Types without a corpse, and buildings that
 * must go quietly, pass straight to to_remains. The quiet_removal flag links the parts:
 * mark_under_footprint sets it on units in the way of a building, and begin_corpse reads it.
 */
#include "sim/corpses.h"

#include <optional>

#include "sim/battle_internal.h"
#include "sim/movement.h"
#include "sim/world/upkeep.h"
#include "sim/world/world.h"

namespace kh::corpses {

using world::Unit;
using world::World;

namespace {

constexpr std::uint8_t kFirstRubble = 106;
constexpr std::uint8_t kLastRubble = 109;
constexpr std::uint8_t kShipwreck = 3;  // the corpse animation of ships
constexpr std::uint8_t kRubble = 4;
constexpr std::uint8_t kRubbleInWater = 5;
constexpr std::uint8_t kRemainsAnimation = 0;

// The corpse animation of a dead unit's type; none for types that leave no corpse.
std::optional<std::uint8_t> corpse_animation(std::uint8_t type) {
    switch (type) {
        case 0:
        case 2:
        case 6:
        case 8:
        case 12:
        case 16:
        case 18:
        case 20:
        case 44:
        case 46:
            return 1;
        case 1:
        case 3:
        case 7:
        case 9:
        case 13:
        case 17:
        case 19:
        case 25:
        case 47:
            return 2;
        default:
            break;
    }
    // Type 35 lies between the two ranges, so it leaves no wreck.
    if ((type >= 26 && type <= 34) || (type >= 36 && type <= 39)) return kShipwreck;
    return std::nullopt;
}

// Types 7 and 13 have corpse art for fewer directions.
constexpr std::uint8_t kCorpseFacing[8] = {5, 5, 5, 7, 7, 1, 3, 3};

std::uint8_t rubble_of_width(std::uint8_t width) {
    // Widths 1 to 4 map to types 106 to 109, so width 3 gives 108; anything outside is held to the
    // nearest end.
    if (width <= 1) return kFirstRubble;
    if (width >= 4) return kLastRubble;
    return static_cast<std::uint8_t>(kFirstRubble + width - 1);
}

// A building the viewer remembers in the fog leaves a ruin mark where it stood.
void mark_ruin(World& world, const Unit& unit) {
    const std::uint8_t viewer = world.viewer();
    // The slot check also keeps the shift below within the playable slots' bits.
    if (!unit.is_building || viewer >= world::kPlayableSlots) return;
    if (((unit.hidden_from >> viewer) & 1) == 0 || !unit.fog_look) return;
    const std::uint8_t shown = unit.fog_look->shown_type;
    // Without the enhanced rules type 106 does not count as rubble here, so a remembered 106 still
    // gets a mark.
    const std::uint8_t lowest = world.rules.enhanced ? kFirstRubble : kFirstRubble + 1;
    // The viewer already remembers rubble there, so no ruin is added.
    if (shown <= kLastRubble && shown >= lowest) return;
    world::RememberedRuin ruin;
    ruin.unit_type = unit.unit_type;
    ruin.look = unit.facing;
    ruin.tile = unit.tile;
    ruin.width = unit.width;
    ruin.height = unit.height;
    ruin.remembered_type = shown;
    ruin.remembered_extra = {unit.fog_look->progress_flag, unit.fog_look->facing};
    world::push_ruin_mark(world.view.fog_mark_slots, ruin);
}

void begin_unit_corpse(World& world, std::size_t n, bool quiet) {
    Unit& unit = world.units[n];
    const std::uint32_t flags = world.unit_type(unit.unit_type).flags;
    // A transport that dies on a shore tile leaves no wreck and goes quietly to its remains.
    if ((flags & udta::kFlagTransport) &&
        (world.terrain.flags_at(unit.tile.x, unit.tile.y) & terrain::kShore)) {
        unit.quiet_removal = true;
        to_remains(world, n);
        return;
    }
    const std::optional<std::uint8_t> animation = corpse_animation(unit.unit_type);
    if (!animation) {
        to_remains(world, n);
        return;
    }
    // Has to come before set_type, which replaces the type being tested. Facing 3 becomes 7, for
    // example.
    if (unit.unit_type == 7 || unit.unit_type == 13) unit.facing = kCorpseFacing[unit.facing & 7];
    world.units.set_type(unit, udta::kTypeCorpse);
    unit.quiet_removal = quiet;
    unit.corpse_stage = true;
    movement::set_animation(world, n, *animation);
}

void begin_rubble(World& world, std::size_t n, bool quiet) {
    Unit& unit = world.units[n];
    // Done before the quiet return, so a building that skips its rubble gives up its tiles too.
    if (!unit.inside) world.set_occupant(unit, unit.tile.x, unit.tile.y, false, unit.id);
    if (quiet) {
        to_remains(world, n);
        return;
    }
    // Worked out from the building's own type, which set_type overwrites two lines on.
    const bool in_water = unit.layer == world::Layer::Sea ||
                          (world.unit_type(unit.unit_type).flags & udta::kFlagShoreBuilding);
    world.units.set_type(unit, rubble_of_width(unit.width));
    unit.facing = 0;
    unit.construction.reset();
    unit.appearance.reset();
    unit.corpse_stage = true;
    unit.frame = 0;
    movement::show_animation(world, unit, in_water ? kRubbleInWater : kRubble, 1);
}

}  // namespace

void mark_under_footprint(world::UnitTable& units, std::int32_t x, std::int32_t y,
                          std::uint8_t width, std::uint8_t height) {
    for (Unit& u : units) {
        if (!u.dying || u.remains_stage || u.quiet_removal || u.is_removed()) continue;
        // For a new building at x = 10 with width 2, a unit of width 1 is caught at x 9 to 12, and
        // a corpse, with g = 1, at 8 to 13.
        const std::int32_t g = u.unit_type == udta::kTypeCorpse ? 1 : 0;
        const bool across = x <= u.tile.x + u.width + g && u.tile.x - g <= x + width;
        const bool down = y <= u.tile.y + u.height + g && u.tile.y - g <= y + height;
        if (across && down) u.quiet_removal = true;
    }
}

void begin_corpse(World& world, std::size_t unit_index) {
    const Unit& unit = world.units[unit_index];
    // A unit that dies inside another has no place of its own on the map, so it counts as quiet.
    const bool quiet = unit.quiet_removal || unit.inside;
    if (unit.is_building) {
        begin_rubble(world, unit_index, quiet);
    } else {
        begin_unit_corpse(world, unit_index, quiet);
    }
}

void to_remains(World& world, std::size_t unit_index) {
    Unit& unit = world.units[unit_index];
    // A building that had its rubble stage carries the rubble type by now, and the ruin records
    // that; one removed quietly still has its own type.
    mark_ruin(world, unit);
    if (unit.owner != world::kNeutralSlot) {
        // The transfer needs the old owner, so it comes before set_owner.
        world.owner_lists.transfer(unit.key, unit.owner, world::kNeutralSlot);
        world.units.set_owner(unit, world::kNeutralSlot);
    }
    // Tests corpse_stage, so it must run before the flag is cleared.
    if (unit.corpse_stage && unit.anim_stage == kShipwreck) unit.frame = 0;
    unit.corpse_stage = false;
    unit.remains_stage = true;
    movement::show_animation(world, unit, kRemainsAnimation, 1);
}

}  // namespace kh::corpses

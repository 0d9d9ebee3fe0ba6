/*
 * Two jobs share this code: handing a unit to another player, and holding or releasing the
 * animations of a player's selected land units. change_owner updates counts, lists, event, kind,
 * hall flag and sound in an order that matters, since some steps need the old owner and others the
 * new one. flag_selection and unflag_selection both go through move_holds, which works on the
 * result of selected_unit_indices.
 */
#include "sim/rescue.h"

#include <algorithm>

#include "formats/udta.h"
#include "sim/economy.h"
#include "sim/select.h"
#include "sim/sound.h"
#include "sim/world/queries.h"
#include "sim/world/world.h"

namespace kh::rescue {

using world::AnimState;
using world::Unit;
using world::World;

namespace {

constexpr std::uint8_t kOwnerChangeFlash = 100;
constexpr std::uint8_t kCasterMana = 85;
constexpr std::uint8_t kManaInterval = 40;
constexpr std::uint32_t kPaladinResearch = 1u << 20;  // of the known spells
constexpr std::size_t kRangerLevel = 7;               // the upgrade level entry

// Kinds whose loss nobody counts: mines, oil patches, the circle of power and walls.
bool counts_as_loss(std::uint8_t type) {
    constexpr std::uint8_t kNoLoss[] = {92, 93, 100, 102, 103, 104};
    return std::ranges::find(kNoLoss, type) == std::end(kNoLoss);
}

bool is_hall(std::uint8_t type) {
    // The halls 74 and 75 count, and so do the kinds 88 to 91.
    constexpr std::uint8_t kHalls[] = {74, 75, 88, 89, 90, 91};
    return std::ranges::find(kHalls, type) != std::end(kHalls);
}

// The kind a unit takes under its new owner's research (Enhanced rules), or its own.
std::uint8_t upgraded_kind(const World& world, std::uint8_t type, std::uint8_t owner) {
    const world::Player& p = world.players[owner];
    // Kinds 6 and 7 become 12 and 13 once the spell bit is known; 8 and 9 become 18 and 19 once
    // the level is above zero. Other kinds stay as they are.
    switch (type) {
        case 6:
        case 7:
            return (p.alow_known_spells & kPaladinResearch) ? type + 6 : type;
        case 8:
        case 9:
            return p.upgrade_levels[kRangerLevel] != 0 ? type + 10 : type;
        default:
            return type;
    }
}

void convert_kind(World& world, Unit& unit, std::uint8_t to) {
    const udta::UnitType& from_type = world.unit_type(unit.unit_type);
    const udta::UnitType& to_type = world.unit_type(to);
    // The unit keeps the damage it has taken: its hit points shift by the difference between the
    // two maxima. 60 of 90 becomes 60 + 120 - 90 = 90 of 120. A type with no hit points counts as
    // having one.
    const std::int32_t hp = std::int32_t{unit.hit_points} +
                            std::max<std::int32_t>(1, to_type.hit_points) -
                            std::max<std::int32_t>(1, from_type.hit_points);
    // The new maximum can be lower than the damage taken, so the floor of 1 keeps the change from
    // leaving the unit at zero or below.
    unit.hit_points = static_cast<std::uint16_t>(std::clamp(hp, 1, 65535));
    world.units.set_type(unit, to);
    if (to_type.flags & udta::kFlagCaster) {
        unit.mana = kCasterMana;
        unit.mana_timer = kManaInterval;
    } else {
        unit.mana = to_type.has_mana ? 1 : 0;  // what a new unit of the type starts with
    }
}

bool finished(const Unit& unit) { return !unit.construction; }

}  // namespace

void change_owner(World& world, std::size_t unit_index, std::uint8_t new_owner, bool with_sound) {
    // Both owners are checked before they index the player table.
    KH_VERIFY(new_owner < world::kPlayerSlots);
    Unit& unit = world.units[unit_index];
    // Kept aside, because unit.owner is overwritten below while the loss counts and the event
    // still need the old owner.
    const std::uint8_t old_owner = unit.owner;
    KH_VERIFY(old_owner < world::kPlayerSlots);
    world::Player& from = world.players[old_owner];
    world::Player& to = world.players[new_owner];

    if (unit.is_building) {
        // Done before set_owner, so the building still belongs to the old owner while its
        // production is aborted. The next order becomes Stand only if something was aborted.
        if (economy::abort_production(world, unit_index)) unit.next_order = world::Order::stand();
        if (!finished(unit)) {
            // The count stops at zero instead of wrapping.
            if (from.unfinished > 0) --from.unfinished;
            ++to.unfinished;
        }
    }
    // Counted for any kind, also sites, mines and walls, unlike the loss below, which needs a
    // finished unit of a counted kind.
    ++to.units_gained;
    world.owner_lists.transfer(unit.key, old_owner, new_owner);
    world.units.set_owner(unit, new_owner);
    if (finished(unit) && counts_as_loss(unit.unit_type)) {
        ++(unit.is_building ? from.buildings_passed : from.units_passed);
    }
    // The event's x carries the unit's id, not a map position.
    world.game_events.push_back({.kind = world::GameEvent::OwnerChanged,
                                 .player = old_owner,
                                 .value = new_owner,
                                 .x = static_cast<std::int32_t>(unit.id)});
    if (world.rules.enhanced) {
        // Looked up with the new owner's research, whatever the old owner had.
        const std::uint8_t upgraded = upgraded_kind(world, unit.unit_type, new_owner);
        if (upgraded != unit.unit_type) convert_kind(world, unit, upgraded);
    }
    // A hall still under construction does not set the flag.
    if (unit.is_building && finished(unit) && is_hall(unit.unit_type)) to.has_hall = true;
    if (with_sound) {
        // Units placed for a rescuable slot are rescued; any other change of hands is a capture.
        sound::push_unit_sound(world, unit,
                               unit.rescuable ? sound::kRescued : sound::kOwnerChanged);
    }
    unit.flash_timer = kOwnerChangeFlash;
}

std::vector<std::size_t> selected_unit_indices(const world::World& world, std::uint8_t player) {
    std::vector<std::size_t> out;
    if (player >= world::kPlayerSlots) return out;
    for (const std::uint16_t key : select::selection_keys(world, player)) {
        const auto index = select::index_of_key(world, key);
        // A selected key that no longer leads to a unit is skipped.
        if (!index) continue;
        const Unit& u = world.units[*index];
        // The selection can hold units of other players, so ownership is tested for each one. The
        // order of the selection is kept.
        if (u.owner == player && world::is_standing(u) &&
            (world.unit_type(u.unit_type).flags & udta::kFlagLand) != 0) {
            out.push_back(*index);
        }
    }
    return out;
}

namespace {

// Free or holding units become `free_to`, held or releasing ones `held_to`.
void move_holds(world::World& world, std::uint8_t player, AnimState free_to, AnimState held_to) {
    for (const std::size_t i : selected_unit_indices(world, player)) {
        AnimState& s = world.units[i].anim_state;
        // Each call keeps a unit in its own half. Flagging turns Free into Holding and Releasing
        // into Held; unflagging turns Holding into Free and Held into Releasing. Repeating a call
        // changes nothing more.
        s = (s == AnimState::Free || s == AnimState::Holding) ? free_to : held_to;
    }
}

}  // namespace

void flag_selection(world::World& world, std::uint8_t player) {
    move_holds(world, player, AnimState::Holding, AnimState::Held);
}

void unflag_selection(world::World& world, std::uint8_t player) {
    move_holds(world, player, AnimState::Free, AnimState::Releasing);
}

}  // namespace kh::rescue

/*
 * Creates a unit in a fixed sequence: take a key from the owner's lists, settle the tile, check
 * the footprint, build the record, mark the occupied cells, insert the record into the unit list,
 * then start its AI. Ids, serials and random draws are spent only after the key and footprint
 * checks have passed, so a refused spawn leaves the counters and the generator as they were. The
 * order of the draws matters, because the same seed gives the same units only while it is kept.
 */
#include "sim/units.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "sim/ai/attack_ai.h"
#include "sim/corpses.h"
#include "sim/world/world.h"

namespace kh::units {

namespace {

using world::Layer;
using world::Order;
using world::OrderKind;
using world::Unit;
using world::UnitType;
using world::World;

constexpr std::uint8_t kStandAnimation = 2;

// A size of 0 becomes 1, so even a type with an all-zero row covers one tile.
std::uint8_t footprint_side(std::uint16_t size) {
    return static_cast<std::uint8_t>(std::clamp<std::uint16_t>(size, 1, world::kMaxFootprintSide));
}

// A unit record as spawning makes it: the next id and serial, the type's values, and the
// first random draw.
Unit new_unit(World& world, const UnitType& type, std::uint8_t t, std::uint16_t key,
              std::uint8_t owner, Point tile, std::uint32_t amount) {
    const bool building = (type.flags & udta::kFlagBuilding) != 0;
    Unit u = Unit::of_type(t);
    u.id = world.next_unit_id++;
    u.serial = world.next_serial++;
    u.key = key;
    u.owner = owner;
    u.tile = tile;
    u.pixel.place_new({tile.x * 32, tile.y * 32});
    u.hit_points = std::max<std::uint16_t>(type.hit_points, 1);
    u.layer = world::layer_of(type.flags);
    u.width = footprint_side(type.size_w);
    u.height = footprint_side(type.size_h);
    u.is_building = building;
    u.amount = amount;
    u.first_owner = owner;

    u.decays = type.decay_rate != 0 && !world.placing_map_units && !building;
    // A decaying unit makes no draw here and keeps its default facing. Adding a draw to that
    // branch would shift each later random result.
    if (building) {
        u.anim_offset = static_cast<std::uint8_t>(world.rng.next() % 6);
    } else if (!u.decays) {
        u.facing = static_cast<std::uint8_t>(world.rng.next() % 8);
    }

    const bool caster_type = (type.flags & udta::kFlagCaster) != 0;
    const bool caster = caster_type && !building;
    // Casters start with 85 mana and other decaying units with 255. A building with the caster
    // flag falls through to the else branch and gets just 1 or 0 from has_mana.
    if (caster_type ? !building : u.decays) {
        u.mana = caster ? 85 : 255;
    } else {
        u.mana = type.has_mana ? 1 : 0;
    }
    u.mana_timer = caster ? 40 : 0;
    u.decay_timer = u.decays ? type.decay_rate : 0;

    const std::uint8_t code = world.players[owner].owner_code;
    u.rescuable = world.placing_map_units &&
                  (code == world::kRescuablePassive || code == world::kRescuableActive);
    u.seen_by = world.in_unit_pass ? 0 : 0xff;

    if (world.scripts) {
        u.anim_pos =
            script::animation_entry(world.scripts->bytes(), t, kStandAnimation).value_or(0);
    }
    if (building) {
        u.next_order = (type.flags & udta::kFlagTower)
                           ? Order::of_optional_unit(OrderKind::Guard, {})
                           : Order::stand();
    }
    return u;
}

}  // namespace

std::optional<std::uint32_t> spawn_unit(World& world, std::uint8_t t, std::uint8_t owner,
                                        std::int32_t x, std::int32_t y, std::uint32_t amount) {
    const UnitType& type = world.unit_type(t);
    const auto key = world.owner_lists.take_key(owner);
    if (!key) return std::nullopt;
    world.fog_marks.erase(*key);

    // Ships that move two tiles a cycle stay on the even grid.
    const std::vector<std::uint8_t>& move_steps = world.move_steps;
    if (t < move_steps.size() && world::layer_of(type.flags) == Layer::Sea && move_steps[t] == 2) {
        // Clearing the lowest bit rounds down, so (5, 7) becomes (4, 6). It runs before the map
        // check, which therefore tests the final tile.
        x &= ~std::int32_t{1};
        y &= ~std::int32_t{1};
    }
    const std::uint8_t w = footprint_side(type.size_w);
    const std::uint8_t h = footprint_side(type.size_h);
    const terrain::Terrain& map = world.terrain;
    // x and y are compared with the map size before w and h are added, so a huge coordinate cannot
    // overflow the sum. The key is already taken by now and has to go back on refusal.
    if (x < 0 || y < 0 || x >= map.width || y >= map.height || x + w > map.width ||
        y + h > map.height) {
        world.owner_lists.remove(*key, owner);
        return std::nullopt;
    }

    Unit unit = new_unit(world, type, t, *key, owner, {x, y}, amount);
    world.set_occupant(unit, x, y, true, unit.id);
    const std::uint32_t id = unit.id;
    const std::size_t index = world.insert_unit(std::move(unit));

    if (t >= udta::kTypeFirstBuilding && t <= udta::kTypeLastBuilding && world.in_unit_pass &&
        !world.placing_map_units && t != udta::kTypeOilPatch && t != udta::kTypeCircleOfPower) {
        corpses::mark_under_footprint(world.units, x, y, w, h);
    }
    attack_ai::init_unit_ai(world, index);
    Unit& placed = world.units[index];
    // Drawn after init_unit_ai, so draws made there come first. The 0 to 7 is added to the wait
    // already set, which staggers units spawned together.
    placed.anim_wait = static_cast<std::uint8_t>(placed.anim_wait + world.rng.next() % 8);
    return id;
}

}  // namespace kh::units

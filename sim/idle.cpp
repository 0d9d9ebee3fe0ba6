/*
 * Gives a standing unit one tick of idle motion and tells the caller whether that led to an order.
 * A sea or air unit runs its bob counter; another unit makes one random draw, which turns it,
 * sends a critter towards a neighbouring tile or does nothing. The draws come from the world's own
 * generator, so adding, dropping or reordering one changes the numbers later rules receive.
 */
#include "sim/idle.h"

#include <algorithm>

#include "formats/udta.h"
#include "sim/orders.h"
#include "sim/world/world.h"

namespace kh::idle {

namespace {

// Clockwise from north with y growing downwards, the same numbering as a unit's facing: 0 is (0,
// -1), 2 is (1, 0).
constexpr std::int32_t kDx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr std::int32_t kDy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
// A critter wanders on draws 4 to 50 of 256.
constexpr std::uint32_t kWanderBelow = 51;

// Ships and flyers bob: the counter runs down, then the phase flips.
void bob(world::World& world, world::Unit& unit) {
    if (unit.anim_offset != 0) {
        --unit.anim_offset;
        return;
    }
    // Reloads 8 to 15. With 8, eight calls count down and the ninth flips the phase.
    unit.anim_offset = static_cast<std::uint8_t>(8 + (world.rng.next() & 7));
    unit.rule_byte_6 ^= 1;
}

bool wander(world::World& world, std::size_t unit_index) {
    const std::uint32_t d = world.rng.next() & 7;
    const world::Unit& unit = world.units[unit_index];
    // Clamping turns a step off the map into a slide along the edge or no step: at x = 0,
    // direction 7 only moves up and direction 6 stays put.
    const Point to{std::clamp(unit.tile.x + kDx[d], 0, std::int32_t{world.terrain.width} - 1),
                   std::clamp(unit.tile.y + kDy[d], 0, std::int32_t{world.terrain.height} - 1)};
    if (to == unit.tile) return false;
    const world::Command attack{world::commands::Attack{unit.owner, {unit.id}, std::nullopt, to}};
    const auto order = orders::order_from_command(world, unit_index, attack);
    if (!order) return false;
    orders::give_order(world, unit_index, *order);
    // Read before the follow-up is installed, because the answer is whether give_order left an
    // order waiting.
    const bool given = world.units[unit_index].next_order.has_value();
    orders::install_follow_up(world, unit_index);
    return given;
}

}  // namespace

bool step(world::World& world, std::size_t unit_index) {
    world::Unit& unit = world.units[unit_index];
    const std::uint32_t flags = world.unit_type(unit.unit_type).flags;
    if (flags & udta::kFlagExplodes) return false;
    if ((flags & udta::kFlagSea) || unit.layer == world::Layer::Air) {
        bob(world, unit);
        return false;
    }
    const std::uint32_t r = world.rng.next() & 0xff;
    if (r == 0) {
        // Adding 7 modulo 8 is one turn back without going negative: 0 becomes 7.
        unit.facing = (unit.facing + 7) & 7;
        return false;
    }
    if (r <= 3) {
        unit.facing = (unit.facing + 1) & 7;
        return false;
    }
    if (unit.unit_type == udta::kTypeCritter && r < kWanderBelow) return wander(world, unit_index);
    return false;
}

}  // namespace kh::idle

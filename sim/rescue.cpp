#include "sim/rescue.h"

#include "formats/udta.h"
#include "sim/select.h"
#include "sim/world/queries.h"
#include "sim/world/world.h"

namespace kh::rescue {

using world::AnimState;
using world::Unit;

void change_owner(world::World&, std::size_t, std::uint8_t, bool) {}

std::vector<std::size_t> selected_unit_indices(const world::World& world, std::uint8_t player) {
    std::vector<std::size_t> out;
    if (player >= world::kPlayerSlots) return out;
    for (const std::uint16_t key : select::selection_keys(world, player)) {
        const auto index = select::index_of_key(world, key);
        if (!index) continue;
        const Unit& u = world.units[*index];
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

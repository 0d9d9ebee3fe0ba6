#include "client/game/hud_frame.h"

#include "client/game/view_scene.h"
#include "sim/world/world.h"

namespace kh::hud {

namespace {

constexpr std::uint32_t kSeeEverything = 0x20;  // the cheat bit

bool bit(std::uint8_t mask, std::uint8_t slot) { return slot < 8 && ((mask >> slot) & 1) != 0; }

bool shown(const world::World& world, std::uint8_t viewer, const world::Unit& u) {
    // An onlooker sees on the minimap what the map view shows it.
    if (u.dying || u.remains_stage || u.inside || !view::viewer_sees(world, viewer, u))
        return false;
    const bool show_all = world.view.show_all != 0;
    if (u.is_building)
        return show_all || (world.cheat_flags & kSeeEverything) != 0 || u.fog_look.has_value();
    return show_all || viewer >= 8 || !bit(u.hidden_from, viewer);
}

}  // namespace

const world::Unit* unit_lookup(const world::World& world, std::uint8_t owner, std::uint16_t key) {
    // A key may name a unit that left this tick beside the one that took the key: the
    // owner tells them apart.
    for (std::size_t i = world.units.lower_bound(key);
         i < world.units.size() && world.units[i].key == key; ++i) {
        const world::Unit& u = world.units[i];
        if (u.owner != owner) continue;
        return shown(world, world.viewer(), u) ? &u : nullptr;
    }
    return nullptr;
}

}  // namespace kh::hud

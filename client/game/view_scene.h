// What the unit layer shows for the viewing player, rebuilt from the world every frame:
// remembered ruins, buildings, units with their shadows, outlines, fires, charms and health
// bars, missiles, rally flags, way-point lines, the fog, the order marker and the drag box.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

#include "client/game/game_state.h"
#include "client/game/view.h"
#include "sim/world/world.h"

namespace kh::view {

// The colour base of a player's colour number: 208 + 4c for 0-6, 12 for 7 and 15, else 208.
std::uint8_t colour_base_of(const world::World& world, std::uint8_t owner);

// The viewer sees the unit now: a player through its bit of the unit's visibility; an
// onlooker (8 or more) every unit under Classic rules, those some player sees under Enhanced.
bool viewer_sees(const world::World& world, std::uint8_t viewer, const world::Unit& unit);

// The scene over the canvas's rectangle (items that cannot reach it are left out); `scene` is
// cleared first and keeps its room. The units whose flash counter must end go on its flash
// list; the world is not changed.
void build_scene(const world::World& world, const SpriteSets& sprites, const MapCanvas& canvas,
                 const ViewInputs& inputs, Scene& scene);

// The load-carrying set (kind, goods) of a worker or tanker, or none.
std::optional<std::pair<std::uint8_t, std::uint8_t>> load_sprite(
    const world::World& world, const world::Unit& unit,
    const std::unordered_map<std::uint32_t, game::UnitState>* unit_states);

}  // namespace kh::view

#include "client/game/game_ghost.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "client/core/core.h"
#include "client/game/mouse.h"
#include "client/game/view.h"
#include "client/game/view_scene.h"
#include "sim/tech.h"
#include "sim/world/world.h"

namespace kh::game {

namespace {

core::PlacedPicture* ghost_layer(core::Core& core) {
    for (core::PlacedPicture& p : core.placed)
        if (p.kind == kGhostLayerKind) return &p;
    return nullptr;
}

bool ready(const core::Core& core) {
    return core.panel && core.hud && core.game && core.game_screen && core.sprites && core.display;
}

// The building type being placed, when the card places one.
std::optional<std::uint8_t> placed_type(const PanelState& panel) {
    if (panel.mode.kind != panel::kPlacementMode) return std::nullopt;
    return panel.mode.arg;
}

// Step 2: the pointer is over the map view with a site under it.
bool pointer_on_map(const core::Core& core) {
    const MapView* v = core.view ? &*core.view : nullptr;
    if (!core.panel->placement_cursor.valid || !v || v->state != kMapAreaKnown) return false;
    const std::optional<sdl::PicturePoint> p = mouse::pointer_in_picture(core.input);
    if (!p) return false;
    const std::int64_t px = sdl::saturate_i32(p->x), py = sdl::saturate_i32(p->y);
    return px >= v->area_x && px < std::int64_t{v->area_x} + v->area_w && py >= v->area_y &&
           py < std::int64_t{v->area_y} + v->area_h;
}

// A footprint side in tiles: a broken table's side is held to the largest a unit can have,
// so a ghost never asks for a picture of gigabytes.
std::uint32_t side(std::uint16_t tiles) {
    return std::min<std::uint32_t>(tiles, world::kMaxFootprintSide);
}

}  // namespace

void ghost_step(core::Core& core) {
    // 1. Everything the ghost reads, and its layer.
    if (!ready(core)) return;
    core::PlacedPicture* layer = ghost_layer(core);
    if (!layer) return;
    const world::World& world = core.game->world;
    const PanelState& panel = *core.panel;

    // 2-3. The tile: the pointer's site, else the touch outline's; hidden without either.
    const bool on_map = pointer_on_map(core);
    const std::vector<std::uint32_t>& selection = core.game_screen->selection;
    const std::optional<std::uint8_t> type = placed_type(panel);
    if (selection.empty() || !world.find_unit(selection.front()) || !type ||
        (!on_map && !panel.touch_outline.shown)) {
        layer->shown = false;
        return;
    }
    const std::int32_t tile_x = on_map ? panel.placement_cursor.x : panel.touch_outline.x;
    const std::int32_t tile_y = on_map ? panel.placement_cursor.y : panel.touch_outline.y;

    // 4-7. The footprint at the snapped site, and which of its tiles refuse the building.
    const std::uint8_t t = *type;
    const bool known = t < world.unit_types.size();
    const std::uint32_t w = known ? side(world.unit_types[t].size_w) : 1;
    const std::uint32_t h = known ? side(world.unit_types[t].size_h) : 1;
    const Point site = tech::snap_to_mover_grid(world, t, tile_x, tile_y);
    const std::vector<std::uint8_t> cells =
        tech::site_cells_for_cursor(world, t, site.x, site.y, selection.front());

    // 8-11. The picture in the local player's colours, converted as the map view converts.
    const std::uint8_t base = view::colour_base_of(world, core.game->local_seat);
    const auto sheet = core.sprites->units.find(t);
    const view::MapCanvas canvas = view::build_ghost(
        sheet == core.sprites->units.end() ? nullptr : &sheet->second, base, w, h, cells);
    core.pictures.put_layer(*layer, canvas.width, canvas.height,
                            view::to_rgba(canvas, core.display->palette));

    // 12. The picture's top-left corner on the site's.
    layer->x = static_cast<float>(canvas.width / 2.0 + 32.0 * site.x);
    layer->y = static_cast<float>(canvas.height / 2.0 + 32.0 * site.y);
    layer->depth = kGhostDepth;
    layer->shown = true;
}

}  // namespace kh::game

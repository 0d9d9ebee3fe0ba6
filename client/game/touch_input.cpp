#include "client/game/touch_input.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "client/core/core.h"
#include "client/game/mouse.h"
#include "client/game/view.h"
#include "client/shell/window.h"
#include "sim/select.h"

namespace kh::touch {
namespace {

// The selection holds a mobile, living unit of the viewer.
bool orderable(const mouse::PointerContext& c, std::span<const std::uint32_t> selection) {
    return std::ranges::any_of(c.views, [&](const mouse::UnitView& v) {
        return v.owner == c.viewer && v.mobile && !v.dying &&
               std::ranges::find(selection, v.id) != selection.end();
    });
}

// What lies at the tap: the units whose boxes hold it, else the nearest within reach.
struct AtTap {
    bool direct = false;
    bool own_direct = false;
    bool near = false;
    bool own_near = false;
};

AtTap look_at(const mouse::PointerContext& c, std::int64_t x, std::int64_t y, std::int64_t reach) {
    AtTap at;
    std::int64_t nearest = 0;
    for (const mouse::UnitView& v : c.views) {
        if (!mouse::pickable(v, c.enhanced)) continue;
        const mouse::Box box = mouse::box_of(v);
        if (box.contains(x, y)) {
            at.direct = true;
            at.own_direct = at.own_direct || v.owner == c.viewer;
            continue;
        }
        const std::int64_t d = mouse::square_distance(box, x, y);
        if (d <= reach && (!at.near || d < nearest)) {
            at.near = true;
            at.own_near = v.owner == c.viewer;
            nearest = d;
        }
    }
    return at;
}

}  // namespace

bool game_input(const core::Core& core, float x, float y, float radius) {
    // 1. A drawn view, the game's records, no target or site awaited and a selection.
    if (!core.view || core.view->state != game::kMapAreaKnown || !core.view->drawn || !core.game ||
        !core.game_screen || !core.panel || panel::awaits_target_or_site(core.panel->mode) ||
        core.game_screen->selection.empty())
        return false;

    // 2. The tap in map pixels and the radius there.
    const std::optional<std::array<float, 2>> at = mapview::to_map(*core.view, x, y);
    if (!at) return false;
    const std::int32_t tx = sdl::saturate_i32(std::floor(double{(*at)[0]}));
    const std::int32_t ty = sdl::saturate_i32(std::floor(double{(*at)[1]}));
    const std::int64_t r = std::max(mapview::round_i32(radius * core.view->zoom), 0);
    const world::World& world = core.game->world;
    const bool wall = select::is_wall(world, tx >> 5, ty >> 5);

    // 3-4. Only a selection with a unit that can move is ordered.
    const mouse::PointerContext c =
        mouse::PointerContext::build(world, core.game->local_seat, view::visible_tiles(*core.view),
                                     core.sprites ? &*core.sprites : nullptr);
    if (!orderable(c, core.game_screen->selection)) return false;

    // 5-6. A tap on or beside one of the viewer's own units selects it.
    const AtTap tap = look_at(c, tx, ty, r * r);
    if (tap.direct) return !tap.own_direct;
    if (wall) return true;
    if (tap.near) return !tap.own_near;
    return true;
}

}  // namespace kh::touch

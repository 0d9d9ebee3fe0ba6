#include "client/game/game_layout.h"

#include <algorithm>
#include <limits>

#include "client/core/core.h"
#include "client/game/hud_art.h"

namespace kh::game {
namespace {

constexpr std::int32_t kMinimapX = 24;
constexpr std::int32_t kMinimapBelowTop = 2;  // pixels below the panel's top piece
constexpr std::uint32_t kMinimapSide = 128;

std::int32_t saturate(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// a − b, or 0 when b is larger.
std::uint32_t less(std::uint64_t a, std::uint64_t b) {
    return static_cast<std::uint32_t>(a > b ? std::min<std::uint64_t>(a - b, UINT32_MAX) : 0);
}

// Step 3: the map area follows the viewport, on the picture and at least 1 × 1.
void follow_viewport(MapView& view, const Rect& viewport) {
    const std::int32_t x = std::max(viewport.x, 0), y = std::max(viewport.y, 0);
    const std::uint32_t w = std::max(viewport.w, 1u), h = std::max(viewport.h, 1u);
    if (view.state == kMapAreaKnown && view.area_x == x && view.area_y == y && view.area_w == w &&
        view.area_h == h)
        return;
    view.state = kMapAreaKnown;
    view.area_x = x, view.area_y = y, view.area_w = w, view.area_h = h;
}

}  // namespace

LayoutSizes sizes_of(const hud::HudArt& art) {
    return {art.panel_width,          art.bar_height,  art.panel_top_height,
            art.minimap_piece_height, art.info_height, art.buttons_height};
}

Layout compute_layout(const LayoutSizes& s, Canvas canvas) {
    const std::uint64_t W = canvas.width, H = canvas.height, L = s.panel_width, T = s.bar;
    const std::int32_t left = saturate(L), bar = saturate(T);
    const std::uint32_t width = std::max(less(W, L + T), 1u);
    const std::int64_t info_y = std::int64_t{s.panel_top} + s.minimap;
    Layout l;
    l.canvas = canvas;
    l.viewport = {left, bar, width, std::max(less(H, 2 * T), 1u)};
    l.minimap = {kMinimapX, saturate(std::int64_t{s.panel_top} + kMinimapBelowTop), kMinimapSide,
                 kMinimapSide};
    l.info = {0, saturate(info_y), s.panel_width, s.info};
    l.buttons = {0, saturate(info_y + s.info), s.panel_width, s.buttons};
    l.top = {left, 0, width, s.bar};
    l.bottom = {left, saturate(static_cast<std::int64_t>(less(H, T))), width, s.bar};
    return l;
}

void layout_step(core::Core& core) {
    // 1. The HUD art, the game screen's picture, the window placement and the view.
    if (!core.hud || !core.hud->art || !core.hud->picture || !core.view ||
        core.input.metrics.scale_mode == sdl::kNoWindow)
        return;
    Hud& hud = *core.hud;
    MapView& view = *core.view;
    const float requested = core.view_start ? core.view_start->zoom : view.zoom;

    // 2. A new layout for a new picture size; the map stays put under the view's left edge.
    const Canvas canvas{core.picture_width, core.picture_height};
    if (!hud.layout.valid || hud.layout.canvas != canvas) {
        const bool resized = hud.layout.valid;
        const double old_width = hud.layout.viewport.w;
        hud.layout = compute_layout(sizes_of(*hud.art), canvas);
        if (resized)
            view.centre_x = static_cast<float>(view.centre_x + (hud.layout.viewport.w - old_width) *
                                                                   double{requested} / 2);
        hud.layout.background = hud::compose_background(*hud.art, hud.layout);
        hud.layout.valid = true;
    }

    // 3-4. The map area and the zoom; the HUD record's copy of the map area with them.
    follow_viewport(view, hud.layout.viewport);
    if (view.zoom != requested) view.zoom = requested;
    hud.view = {view.area_x, view.area_y,
                static_cast<std::int32_t>(std::min(view.area_w, 0x7fffffffu)),
                static_cast<std::int32_t>(std::min(view.area_h, 0x7fffffffu))};
    hud.view_valid = true;
}

// Stands in until the info panel's selection slots are built: nothing.
void selection_boxes(core::Core&) {}

}  // namespace kh::game

/*
 * Converts between frame pixels, map pixels and tiles, and moves the camera. The rectangle
 * functions and scroll_to_tile work from the current centre and take the view's size from
 * half_extents. to_map and zoom_around start from the drawn camera instead, and zoom_at checks the
 * conditions that zoom_around relies on.
 */
#include "client/game/mapview.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "client/shell/window.h"

namespace kh::mapview {

HalfExtents half_extents(const game::MapView& view) {
    if (view.state == game::kMapAreaKnown && view.drawn)
        return {static_cast<float>(view.area_w) * view.zoom / 2,
                static_cast<float>(view.area_h) * view.zoom / 2};
    return {view.zoom / 2, view.zoom / 2};
}

std::int32_t round_i32(float v) { return sdl::saturate_i32(std::round(v)); }

namespace {

std::int32_t clamp_to(double v, std::uint32_t size) {
    // NaN and out-of-range values are settled before the casts, which would be undefined for them.
    // `size` must itself fit in an i32, which visible_rect ensures.
    if (std::isnan(v) || v < 0) return 0;
    if (v > size) return static_cast<std::int32_t>(size);
    return static_cast<std::int32_t>(v);
}

}  // namespace

PixelBox visible_rect(const game::MapView& view, std::uint32_t map_width,
                      std::uint32_t map_height) {
    // Map sizes reach 2^31 only on no real map; the clamp keeps them in the i32 range.
    map_width = std::min<std::uint32_t>(map_width, std::numeric_limits<std::int32_t>::max());
    map_height = std::min<std::uint32_t>(map_height, std::numeric_limits<std::int32_t>::max());
    const HalfExtents half = half_extents(view);
    const double cx = view.centre_x, cy = view.centre_y;
    // Near edges round down and far edges up, so partly covered pixels count: centre 1000.25 with
    // half 320 gives 680 to 1321.
    return {
        clamp_to(std::floor(cx - half.x), map_width), clamp_to(std::floor(cy - half.y), map_height),
        clamp_to(std::ceil(cx + half.x), map_width), clamp_to(std::ceil(cy + half.y), map_height)};
}

std::optional<std::array<float, 2>> to_map(const game::MapView& view, float px, float py) {
    if (view.state != game::kMapAreaKnown || !view.drawn) return std::nullopt;
    const float mid_x = static_cast<float>(view.area_x) + static_cast<float>(view.area_w) / 2;
    const float mid_y = static_cast<float>(view.area_y) + static_cast<float>(view.area_h) / 2;
    return std::array<float, 2>{view.drawn_zoom * (px - mid_x) + view.drawn_x,
                                view.drawn_zoom * (py - mid_y) + view.drawn_y};
}

TileRect tile_rect(const game::MapView& view, std::int32_t a, std::int32_t b) {
    const HalfExtents half = half_extents(view);
    constexpr float tile = kTilePixels;
    const float left = (view.centre_x - half.x) / tile, right = (view.centre_x + half.x) / tile;
    const float top = (view.centre_y - half.y) / tile, bottom = (view.centre_y + half.y) / tile;
    // The size comes from the unrounded edges: 0.4 to 2.6 tiles is 2 wide, where the rounded edges
    // 0 and 3 would give 3.
    const std::int32_t w = round_i32(right - left), h = round_i32(bottom - top);
    return {round_i32(left),
            round_i32(top),
            w > 0 ? w : kFallbackTiles,
            h > 0 ? h : kFallbackTiles,
            a,
            b};
}

void scroll_to_tile(game::MapView& view, std::int32_t tx, std::int32_t ty) {
    const HalfExtents half = half_extents(view);
    // Shifts the centre by the distance from the present left edge to the wanted one. Tile 3 with
    // half 320 puts the centre at 96 + 320 = 416.
    view.centre_x += static_cast<float>(tx) * kTilePixels - (view.centre_x - half.x);
    view.centre_y += static_cast<float>(ty) * kTilePixels - (view.centre_y - half.y);
}

void zoom_around(game::MapView& view, float zoom, float px, float py) {
    const float dx = px - (static_cast<float>(view.area_x) + static_cast<float>(view.area_w) / 2);
    const float dy = py - (static_cast<float>(view.area_y) + static_cast<float>(view.area_h) / 2);
    // The map point under the pointer is the drawn centre plus dx times the drawn zoom; stepping
    // back dx at the new zoom gives the centre. With drawn centre 500, dx 100 and zoom 2 to 1, the
    // point is 700 and the centre 600. A scroll not yet shown is overwritten.
    view.centre_x = view.drawn_x + dx * view.drawn_zoom - dx * zoom;
    view.centre_y = view.drawn_y + dy * view.drawn_zoom - dy * zoom;
    view.zoom = zoom;
}

}  // namespace kh::mapview

namespace kh::game {

bool MapView::area_contains(float px, float py) const {
    const double x = px, y = py;  // NaN fails every comparison
    // The far edges are exclusive and summed as doubles, since adding the signed origin to the
    // unsigned size could wrap.
    return state == kMapAreaKnown && x >= area_x && x < static_cast<double>(area_x) + area_w &&
           y >= area_y && y < static_cast<double>(area_y) + area_h;
}

void MapView::zoom_at(float& requested, float new_zoom, float px, float py) {
    if (!drawn || !area_contains(px, py)) return;
    mapview::zoom_around(*this, new_zoom, px, py);
    requested = new_zoom;
}

}  // namespace kh::game

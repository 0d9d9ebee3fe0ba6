/*
 * Turns the mouse wheel and finger gestures into changes of the map view's zoom and position.
 * zoom_step handles the wheel and gesture_step the pinch, the pan and the pause requests; both
 * work on the same view and view start. Zoom counts map pixels per picture pixel, so a smaller
 * value magnifies. Window positions pass through Placement before they reach the map. Parts of a
 * wheel step or a tile wait in the view start's remainders until they add up to a whole one.
 */
#include "client/game/game_zoom.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "client/core/core.h"
#include "client/core/frame.h"
#include "client/frontend/game_helpers.h"  // upward: the game screen's helpers
#include "client/game/game_keys.h"
#include "client/game/mapview.h"
#include "client/game/screen_steps.h"
#include "client/game/view.h"
#include "client/shell/fit.h"
#include "client/shell/window.h"

namespace kh::game {

namespace {

constexpr std::uint8_t kNormalZoom = 0;
// Here the wheel needs no extra and may go out to kLargestZoom; in the normal mode it needs the
// extra and stops at 1.
constexpr std::uint8_t kFreeZoom = 1;
// Turns off wheel, pinch and pan, but a pause gesture still gets through.
constexpr std::uint8_t kNoGameZoom = 2;
constexpr std::uint8_t kWheelMapZoom = 1;  // the `map-zoom` extra's "wheel"

// Where the frame picture sits in the window; none without a window.
struct Placement {
    sdl::PictureFit fit;
    float density = 1;

    // A window position as a picture point, not held inside the picture.
    std::array<float, 2> picture_point(float x, float y) const {
        // Density takes window units to the pixels in which the fit is given. With density 2,
        // offset 100 and scale 4, window position 250 becomes (500 - 100) / 4 = 100.
        return {(x * density - static_cast<float>(fit.x)) / fit.scale,
                (y * density - static_cast<float>(fit.y)) / fit.scale};
    }
};

std::optional<Placement> placement(const core::Core& core) {
    const sdl::WindowMetrics& m = core.input.metrics;
    if (m.scale_mode == sdl::kNoWindow) return std::nullopt;
    return Placement{sdl::fit_picture(m.window_w, m.window_h, m.safe, m.scale_mode,
                                      core.picture_width, core.picture_height),
                     m.density};
}

bool finite(const std::array<float, 2>& p) { return std::isfinite(p[0]) && std::isfinite(p[1]); }

// The wheel over the map area with the `map-zoom` extra: magnifies around the pointer, never
// showing more map than at zoom 1.
void magnify_at_pointer(core::Core& core, ViewStart& zoom, const Placement& place) {
    const input::Input& in = core.input;
    if (!in.pointer) return;
    const auto [px, py] = place.picture_point(in.pointer->x, in.pointer->y);
    MapView& view = *core.view;
    if (!view.area_contains(px, py)) return;  // nor does the remainder build up off the map
    const std::int32_t steps = wheel_steps(in.wheel, in.wheel_flag, zoom.zoom_remainder);
    const float z = stepped_zoom(zoom.zoom, steps, kSmallestZoom, 1);
    // At a limit z equals the present zoom and the view is left alone, yet the whole steps are
    // already used up. Turning further past the limit therefore stores nothing that must be turned
    // back first.
    if (steps != 0 && z != zoom.zoom) view.zoom_at(zoom.zoom, z, px, py);
}

void pinch(MapView& view, ViewStart& zoom, const Placement& place, const touch::Zoom& pinch) {
    const float f = pinch.factor;
    // Written as a negation so that a NaN factor is refused along with zero and negative ones.
    if (!(f > 0) || !std::isfinite(f) || view.state != kMapAreaKnown || !view.drawn) return;
    const std::array<float, 2> p = place.picture_point(pinch.centre.x, pinch.centre.y);
    if (!finite(p)) return;
    // Spreading the fingers gives a factor above 1 and so a smaller zoom: 0.8 at factor 2 becomes
    // 0.4, within the limits.
    float z = std::clamp(zoom.zoom / f, kSmallestZoom, 1.0f);
    // Close to 1 the zoom jumps to exactly 1, so a pinch need not hit the limit precisely to
    // restore the normal size.
    if (z > kPinchSnap) z = 1;
    mapview::zoom_around(view, z, p[0], p[1]);
    // Stored as well because the next pinch divides this value.
    zoom.zoom = z;
}

// Whole tiles of a distance in map pixels, toward zero, saturated.
std::int32_t whole_tiles(double pixels) {
    return sdl::saturate_i32(std::trunc(pixels / mapview::kTilePixels));
}

// The view moves against the fingers by whole tiles; what is left of a tile waits for the
// next pan.
void pan(MapView& view, ViewStart& zoom, const Placement& place, touch::Vec delta) {
    if (delta == touch::Vec{}) return;
    // From window units to pixels, then to picture points, then to map pixels at the present zoom.
    const double scale = double{place.density} / place.fit.scale * view.zoom;
    const double rx = zoom.pan_remainder[0] - delta.x * scale;
    const double ry = zoom.pan_remainder[1] - delta.y * scale;
    // Leaves before the remainder is written, so one bad delta cannot spoil later pans.
    if (!std::isfinite(rx) || !std::isfinite(ry)) return;
    const std::int32_t t = whole_tiles(rx), u = whole_tiles(ry);
    const auto rest = [](double r, std::int32_t tiles) {
        const double left = r - double{mapview::kTilePixels} * tiles;
        return static_cast<float>(std::abs(left) < mapview::kTilePixels ? left : 0);  // saturated
    };
    // Saved before the return below, so slow pans add up: 0.6 of a tile moves nothing, and another
    // 0.6 moves one tile and leaves 0.2.
    zoom.pan_remainder = {rest(rx, t), rest(ry, u)};
    if (t == 0 && u == 0) return;
    const mapview::TileRect r = mapview::tile_rect(view, 0, 0);
    // Added as doubles, since a saturated tile count would overflow a 32-bit sum.
    mapview::scroll_to_tile(view, sdl::saturate_i32(static_cast<double>(r.x) + t),
                            sdl::saturate_i32(static_cast<double>(r.y) + u));
}

}  // namespace

// Three turns of 0.4 give 0, 0 and 1 step and leave about 0.2. Truncation keeps the remainder's
// sign, so turning back uses it up first.
std::int32_t wheel_steps(float wheel, bool fine, float& remainder) {
    float w = fine ? wheel / kFineWheelStep : wheel;
    w += remainder;
    if (!std::isfinite(w)) {
        // A NaN or infinity kept here would spoil each later sum.
        remainder = 0;
        return 0;
    }
    const float whole = std::trunc(w);
    remainder = w - whole;
    return sdl::saturate_i32(whole);
}

float stepped_zoom(float zoom, std::int32_t steps, float smallest, float largest) {
    // Zero or less has no usable logarithm.
    const float z = std::max(zoom, std::numeric_limits<float>::min());
    // 64 bits wide, so subtracting a saturated step count cannot overflow.
    const std::int64_t exponent = sdl::saturate_i32(std::round(std::log2(double{z})));
    const double stepped = std::exp2(static_cast<double>(exponent - steps));
    return static_cast<float>(std::clamp<double>(stepped, smallest, largest));
}

void zoom_step(core::Core& core) {
    if (!core.map_pixels || !core.view_start || !core.view) return;
    ViewStart& zoom = *core.view_start;
    MapView& view = *core.view;
    if (zoom.zoom_mode == kNoGameZoom || view.state == kNoMapView) return;
    const input::Input& in = core.input;
    const std::optional<Placement> place = placement(core);
    if (zoom.zoom_mode == kFreeZoom && in.wheel != 0) {
        const std::int32_t steps = wheel_steps(in.wheel, in.wheel_flag, zoom.zoom_remainder);
        if (steps != 0) {
            zoom.zoom = stepped_zoom(zoom.zoom, steps, kSmallestZoom, kLargestZoom);
            // Without a window only the stored zoom changes.
            if (place) view.zoom = zoom.zoom;  // the centre stays
        }
    } else if (zoom.zoom_mode == kNormalZoom && in.wheel != 0 && place &&
               core::value_of(core::effective_extras(core), "map-zoom") == kWheelMapZoom) {
        magnify_at_pointer(core, zoom, *place);
    }
    // Runs without wheel movement too, so a centre moved by other means is also held within the
    // map.
    view::clamp_centre(view, (*core.map_pixels)[0], (*core.map_pixels)[1]);
}

void gesture_step(core::Core& core) {
    touchemu::TouchLayer& touch = core.touch;
    // All four requests are taken and cleared before any return, so a gesture made while there is
    // no view is not played out later.
    const touch::Vec delta = std::exchange(touch.game_scroll, touch::Vec{});
    const std::optional<touch::Zoom> pinched = std::exchange(touch.game_zoom, std::nullopt);
    const bool touch_pause = std::exchange(touch.pause_request, false);
    const bool pad_pause = std::exchange(core.pad.gesture_request, false);
    // Touch and pad asking in the same step give one pause command, not two that could cancel each
    // other.
    if ((touch_pause || pad_pause) && core.game)
        core.game->commands.push_back(pause_command(*core.game));

    if (!core.view || !core.view_start) return;
    MapView& view = *core.view;
    ViewStart& zoom = *core.view_start;
    const std::optional<Placement> place = placement(core);
    if (view.state == kNoMapView || zoom.zoom_mode == kNoGameZoom || !place) return;
    if (pinched) pinch(view, zoom, *place, *pinched);
    // Comes after the pinch because the distance is converted with the view's zoom at that moment.
    pan(view, zoom, *place, delta);
}

}  // namespace kh::game

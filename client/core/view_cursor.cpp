/*
 * Builds the frame's ordered list of layers from the placed pictures, the game cursor, the arrow
 * at the pointer and the touch hold ring, and composes it into the core's picture when that is
 * needed. Pictures are placed and sorted first; the game cursor then goes in among them, and the
 * arrow and the ring on top. The game cursor and the arrow share one source surface, so a finished
 * list has a layer for at most one of them, while the ring has a surface of its own. The layer
 * list is moved out of the core for the work and moved back at the end.
 */
#include "client/core/view_cursor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>
#include <variant>
#include <vector>

#include "client/compose/layers.h"
#include "client/core/core.h"
#include "client/game/screen_steps.h"  // upward: the game screen's steps and terrain
#include "client/game/terrain.h"       // upward: the game screen's steps and terrain
#include "client/game/view.h"          // upward: the map view the core holds
#include "client/palette/palette.h"
#include "client/script/scene_run.h"  // upward: the scene run the core holds
#include "client/shell/fit.h"
#include "client/touchemu/touchemu.h"

namespace kh::core {
namespace {

constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();
// A clip holds left, top, right and bottom edges, not a size, so this one sets no limit to the
// right or below.
constexpr compose::Rect kNoClip{0, 0, kI32Max, kI32Max};

// Edges are added in 64 bits and clamped here, as a position plus a size can pass the 32-bit
// range: 2147483647 + 10 stays 2147483647.
std::int32_t saturate(std::int64_t v) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), kI32Max));
}

// What map placement needs: the view's clip on the picture, its centre there, and the map
// point at that centre with the zoom.
struct MapPlacement {
    compose::Rect clip;
    double vx = 0;
    double vy = 0;
    double mx = 0;
    double my = 0;
    double zoom = 1;
};

// Without a placement the frame simply has no map-anchored pictures; the other groups do not need
// it.
std::optional<MapPlacement> map_placement(const Core& core) {
    if (!core.hud || !core.view || core.view->state != game::kMapAreaKnown) return std::nullopt;
    const game::MapView& v = *core.view;
    const double zoom = v.zoom;
    // The negated comparison also turns away NaN, which zoom <= 0 would let through.
    if (!(zoom > 0) || !std::isfinite(zoom)) return std::nullopt;  // nothing to divide by
    // A negative origin moves to 0 but the size stays: an area at -10 and 100 wide is clipped to
    // 0..100 with its centre at 50. A size of 0 counts as 1.
    std::int64_t x0 = std::max(v.area_x, 0), y0 = std::max(v.area_y, 0);
    std::int64_t w = v.area_w == 0 ? 1 : v.area_w, h = v.area_h == 0 ? 1 : v.area_h;
    return MapPlacement{{saturate(x0), saturate(y0), saturate(x0 + w), saturate(y0 + h)},
                        static_cast<double>(x0) + static_cast<double>(w) / 2,
                        static_cast<double>(y0) + static_cast<double>(h) / 2,
                        core.view->centre_x,
                        core.view->centre_y,
                        zoom};
}

struct Candidate {
    gpu::Layer layer;
    std::uint8_t group = 0;  // 0 map, 1 centred, 2 frame-relative
    std::uint32_t depth_key = 0;
};

std::optional<Candidate> candidate_of(const PlacedPicture& placed, const RgbaPicture& picture,
                                      const std::optional<MapPlacement>& map, double cx,
                                      double cy) {
    const double pw = picture.width, ph = picture.height;
    // The size to draw at, which is the picture's own unless the placement gives one; divided by
    // the picture's size it becomes the scale.
    const double sw = placed.size ? (*placed.size)[0] : static_cast<float>(pw);
    const double sh = placed.size ? (*placed.size)[1] : static_cast<float>(ph);
    gpu::Layer layer;
    layer.id = placed.picture;
    layer.brightness = placed.value;
    layer.clip = kNoClip;
    std::uint8_t group = 2;
    if (placed.anchor == 0) {
        if (!map) return std::nullopt;
        group = 0;
        // placed.x is the middle of the picture in map units. With x 110, width 20, map centre
        // 100, zoom 2 and view centre 50, the left edge is (110 - 10 - 100) / 2 + 50 = 50. The
        // scale is halved too, so the picture covers 50 to 60: a larger zoom shows more map.
        layer.x = (placed.x - sw / 2 - map->mx) / map->zoom + map->vx;
        layer.y = (placed.y - sh / 2 - map->my) / map->zoom + map->vy;
        layer.scale_x = sw / pw / map->zoom;
        layer.scale_y = sh / ph / map->zoom;
        layer.clip = map->clip;
    } else if (placed.anchor == 1) {
        group = 1;
        // This group is centred at the picture's own size; the placed position and size are not
        // used.
        layer.x = cx - pw / 2;
        layer.y = cy - ph / 2;
    } else {
        layer.x = placed.x + cx - sw / 2;
        layer.y = placed.y + cy - sh / 2;
        layer.scale_x = sw / pw;
        layer.scale_y = sh / ph;
    }
    return Candidate{layer, group, total_order_key(placed.depth)};
}

gpu::Layer source_layer(gpu::LayerKind kind, double x, double y, compose::Rect clip) {
    gpu::Layer layer;
    layer.kind = kind;
    layer.x = x;
    layer.y = y;
    layer.clip = clip;
    return layer;
}

// Copies the pixels into the surface, keeping its allocation.
void set_surface(std::optional<gpu::Surface>& surface, const hud::CursorPicture& picture,
                 const palette::DisplayFilter* filter) {
    if (!surface) surface.emplace();
    const RgbaPicture& from = picture.picture;
    surface->width = from.width;
    surface->height = from.height;
    // Must come before the copy, which writes over existing bytes and does not grow the buffer.
    surface->rgba.resize(from.pixels.size());
    if (filter)
        palette::filter_bytes(surface->rgba, from.pixels, *filter);
    else
        std::ranges::copy(from.pixels, surface->rgba.begin());
}

// The game cursor: above the game screen's picture, below every frame-relative picture.
// Gives whether its layer went in.
bool add_game_cursor(Core& core, gpu::LayerList& list, std::optional<std::size_t> after_centred,
                     double cx, double cy) {
    if (!core.hud || !core.hud->picture || !core.hud->cursor) return false;
    const game::GameCursor& wanted = *core.hud->cursor;
    const auto& cursors = core.hud->cursors();
    auto found = cursors.find(hud::cursor_file(wanted.shape, core.hud->orc()));
    const RgbaPicture* game_picture = core.pictures.peek(*core.hud->picture);
    if (found == cursors.end() || !game_picture) return false;
    const hud::CursorPicture& cursor = found->second;
    set_surface(list.first, cursor, core.display ? &core.display->filter : nullptr);

    const double ox = cx - game_picture->width / 2.0, oy = cy - game_picture->height / 2.0;
    // The clip starts on a whole pixel while the layer keeps the fraction: with cx 400.5 and a
    // game picture 640 wide, ox is 80.5 and the clip starts at 80.
    std::int32_t ix = compose::floor_to_i32(std::trunc(ox)),
                 iy = compose::floor_to_i32(std::trunc(oy));
    compose::Rect clip{ix, iy, saturate(std::int64_t{ix} + game_picture->width),
                       saturate(std::int64_t{iy} + game_picture->height)};
    // No centred picture got a layer, so there is nothing to lie above. The surface is already
    // filled by now, and the caller clears it on false.
    if (!after_centred) return false;
    list.layers.insert(
        list.layers.begin() + static_cast<std::ptrdiff_t>(*after_centred),
        source_layer(gpu::LayerKind::First, ox + wanted.x - static_cast<double>(cursor.hot_x),
                     oy + wanted.y - static_cast<double>(cursor.hot_y), clip));
    return true;
}

bool is_menu_screen(Screen s) {
    return s == Screen::MainMenu || s == Screen::SinglePlayer || s == Screen::NewCampaign ||
           s == Screen::Multiplayer;
}

// A picture still at full value counts as fading when its animation ends below 1.
bool pictures_fading(const Core& core) {
    return std::ranges::any_of(core.placed, [](const PlacedPicture& p) {
        return p.kind == kPlainPicture &&
               (p.value < 1.0f || (p.animation && p.animation->to < 1.0f));
    });
}

// The arrow to draw, when there is one; sets `system_cursor`.
const hud::CursorPicture* choose_arrow(Core& core) {
    auto from_files = [&](std::string_view name) -> const hud::CursorPicture* {
        auto it = core.hud->cursors().find(name);
        return it == core.hud->cursors().end() ? nullptr : &it->second;
    };
    const hud::CursorPicture* arrow = nullptr;
    bool system_cursor = false;
    if (core.current_screen == Screen::Game) {
        if (!core.hud) {
            system_cursor = true;
        } else if (!(core.hud->cursors().size() == Cursor::all().size() && core.in_play())) {
            // Reached when the cursor set is incomplete or the game is not in play. With a full
            // set in play neither an arrow nor the system cursor is chosen, which leaves the game
            // cursor alone.
            arrow = from_files(core.hud->orc() ? "o_arrow.cur" : "h_arrow.cur");
            system_cursor = arrow == nullptr;
        }
    } else {
        // A move between two menu screens keeps the arrow. While another change is pending, both
        // the arrow and the system cursor are off.
        bool change_pending =
            core.requested_screen != Screen::None &&
            !(is_menu_screen(core.requested_screen) && is_menu_screen(core.current_screen));
        if (!change_pending && !pictures_fading(core)) {
            std::visit(
                [&](const auto& a) {
                    using A = std::decay_t<decltype(a)>;
                    if constexpr (std::is_same_v<A, arrow::Default>) {
                        if (core.resources.startup_cursor)
                            arrow = &*core.resources.startup_cursor;
                        else
                            system_cursor = true;
                    } else if constexpr (std::is_same_v<A, arrow::Missing>) {
                        system_cursor = true;
                    } else if constexpr (std::is_same_v<A, hud::CursorPicture>) {
                        // Points into the core's own record, so the result must be used before
                        // screen_arrow changes.
                        arrow = &a;
                    }
                },
                core.screen_arrow);
        }
    }
    core.system_cursor = system_cursor;
    return arrow;
}

// The pointer as a whole picture pixel, when the frame has a pointer and a window.
std::optional<std::array<std::int32_t, 2>> pointer_pixel(const Core& core) {
    const sdl::WindowMetrics& m = core.input.metrics;
    if (!core.input.pointer || m.scale_mode == sdl::kNoWindow) return std::nullopt;
    sdl::PictureFit fit = sdl::fit_picture(m.window_w, m.window_h, m.safe, m.scale_mode,
                                           core.picture_width, core.picture_height);
    auto map = [&](float p, std::int32_t offset, double size) {
        // From window units to window pixels, then back through the fit: 500 at density 2 with
        // offset 100 and scale 1.5 is (1000 - 100) / 1.5 = 600. The upper limit keeps the floor at
        // size - 1, so a pointer in the border lands on the nearest edge pixel.
        double v = (static_cast<double>(p) * m.density - offset) / fit.scale;
        return compose::floor_to_i32(std::clamp(v, 0.0, size - 0.001));
    };
    return std::array{map(core.input.pointer->x, fit.x, core.picture_width),
                      map(core.input.pointer->y, fit.y, core.picture_height)};
}

}  // namespace

// Turns a float into an unsigned key that sorts in the same order. Negative values have all bits
// flipped, others get the top bit set: -1 becomes 0x407FFFFF, 0 becomes 0x80000000 and 1 becomes
// 0xBF800000. NaN gets a fixed place too, which comparing the floats would not give the sort.
std::uint32_t total_order_key(float value) {
    auto bits = std::bit_cast<std::uint32_t>(value);
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

void view_cursor_update(Core& core) {
    // Comes before map_placement, which reads the view that this call may change.
    game::view_update(core, 0.0f);
    const double cx = core.picture_width / 2.0, cy = core.picture_height / 2.0;
    const std::optional<MapPlacement> map = map_placement(core);

    gpu::LayerList list = std::move(core.layers);
    list.layers.clear();  // the allocation is reused
    list.second.reset();
    list.width = core.picture_width;
    list.height = core.picture_height;

    std::vector<Candidate> candidates;
    candidates.reserve(core.placed.size());
    for (const PlacedPicture& placed : core.placed) {
        if (!placed.shown) continue;
        const RgbaPicture* picture = core.pictures.peek(placed.picture);
        if (!picture) continue;
        if (auto c = candidate_of(placed, *picture, map, cx, cy)) {
            if (core.not_in_game && c->group != 2) continue;
            candidates.push_back(*c);
        }
    }
    // Stable, so pictures with the same group and depth keep their order in core.placed.
    std::ranges::stable_sort(candidates, {}, [](const Candidate& c) {
        return std::pair{c.group, c.depth_key};
    });

    std::optional<std::size_t> after_centred;
    for (Candidate& c : candidates) {
        const PictureEntry* entry = core.pictures.entry(c.layer.id);
        if (!entry) continue;
        c.layer.version = entry->stamp;
        list.layers.push_back(c.layer);
        // The groups are sorted, so the last value written is the index just past the last centred
        // layer, where the game cursor goes in.
        if (c.group == 1) after_centred = list.layers.size();
    }

    bool game_cursor = add_game_cursor(core, list, after_centred, cx, cy);
    // The surface may still hold last frame's cursor, as the list is reused.
    if (!game_cursor) list.first.reset();
    // Called even when there is no pointer, because it also sets core.system_cursor for the frame.
    if (const hud::CursorPicture* arrow = choose_arrow(core)) {
        if (auto p = pointer_pixel(core)) {
            // The arrow takes the source picture; the game cursor's layer would draw it too.
            if (game_cursor)
                list.layers.erase(list.layers.begin() +
                                  static_cast<std::ptrdiff_t>(*after_centred));
            set_surface(list.first, *arrow, nullptr);
            list.layers.push_back(
                source_layer(gpu::LayerKind::First, static_cast<double>((*p)[0]) - arrow->hot_x,
                             static_cast<double>((*p)[1]) - arrow->hot_y, kNoClip));
        }
    }

    // Added last, so the ring lies above the arrow and all pictures.
    if (auto ring = touchemu::hold_ring(core.touch, core.input.metrics)) {
        list.second = gpu::Surface{std::move(ring->rgba), ring->side, ring->side};
        list.layers.push_back(source_layer(gpu::LayerKind::Second, ring->x, ring->y, kNoClip));
    }

    // The host's composing is enough only while no scene runs and no screenshot is wanted;
    // otherwise the picture is composed here as well.
    bool compose_now = !(core.host_composes && !core.scene) || core.screenshot.has_value();
    core.composed = compose_now;
    if (compose_now) compose::layers(list, core.pictures, core.picture);
    core.layers = std::move(list);
}

}  // namespace kh::core

/*
 * Paints the visible part of the map's units, bars, fog and markers into a canvas of palette
 * indices and turns it into the RGBA picture of the unit layer. draw() runs the frame: it builds
 * the scene, paints it back to front, then compares the canvas with the last frame's to convert
 * just the changed rectangles, or everything when that cannot work or would not pay. Painting
 * takes map pixels, which the canvas shifts by its own corner. The last frame, a spare pixel
 * buffer, the scene and the rectangle list live in core.view_frames between calls.
 */
#include "client/game/view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/fill.h"
#include "client/core/clock.h"
#include "client/core/core.h"
#include "client/core/frame.h"
#include "client/game/mouse.h"
#include "client/game/view_scene.h"
#include "client/script/scene_run.h"  // upward: the scene run the core holds
#include "client/shell/queries.h"
#include "client/shell/window.h"

namespace kh::view {

// The frame statistics slots of the view's work.
constexpr std::uint8_t kFogSlot = 5;
constexpr std::uint8_t kColoursSlot = 6;

// ---- The canvas

namespace {

// The part [lo, hi) of a span of n pixels starting at `at` that lies in [0, size).
struct Clip {
    std::int64_t lo = 0;
    std::int64_t hi = 0;
};
// The result counts from the span's own start. With size 100, a span of 32 at -5 gives [5, 32) and
// one at 90 gives [0, 10). A span wholly outside gives hi <= lo, which callers test for. n must
// not be negative, as std::clamp needs ordered bounds.
Clip clip_span(std::int64_t at, std::int64_t n, std::int64_t size) {
    return {std::clamp<std::int64_t>(-at, 0, n), std::clamp<std::int64_t>(size - at, 0, n)};
}

// The four indices 208 to 211 are placeholders for the colours starting at base: with base 100,
// 210 becomes 102. The cast wraps the sum at 256, so the result stays a palette index.
std::uint16_t remapped(std::uint8_t p, std::uint8_t base) {
    if (p >= 208 && p <= 211) return static_cast<std::uint8_t>(base + (p - 208));
    return p;
}

}  // namespace

// Takes map pixels and drops a point outside the canvas, so callers need not clip.
void MapCanvas::put(std::int64_t px, std::int64_t py, std::uint8_t colour) {
    const std::int64_t cx = px - x, cy = py - y;
    if (cx < 0 || cy < 0 || cx >= width || cy >= height) return;
    pixels[static_cast<std::size_t>(cy * width + cx)] = colour;
    // changed_rects counts palette changes among the used colours alone, so a colour painted
    // without its mark could change without its pixels being converted again. The mark stays even
    // when the pixel is later painted over.
    used[colour] = true;
}

// Fills [x0, x1) with the end excluded; an empty or reversed range paints nothing.
void MapCanvas::fill_row(std::int64_t x0, std::int64_t x1, std::int64_t py, std::uint8_t colour) {
    const std::int64_t cy = py - y;
    if (cy < 0 || cy >= height || x1 <= x0) return;
    const Clip c = clip_span(x0 - x, x1 - x0, width);
    if (c.hi <= c.lo) return;
    std::uint16_t* row = pixels.data() + cy * width + (x0 - x);
    std::fill(row + c.lo, row + c.hi, colour);
    used[colour] = true;
}

void MapCanvas::blit(std::span<const std::uint8_t> frame, std::int32_t w, std::int32_t h,
                     std::int32_t fx, std::int32_t fy, bool mirrored, std::uint8_t colour_base) {
    if (w <= 0 || h <= 0) return;
    // Cuts the height to the whole rows the data holds: 35 bytes at width 10 give 3 rows. The
    // check for a positive width must come first because of the division.
    h = static_cast<std::int32_t>(std::min<std::size_t>(h, frame.size() / w));  // short frames
    // Clipping works on columns and rows of the destination, so the loops below run over visible
    // pixels and need no further bounds check.
    const Clip cols = clip_span(std::int64_t{fx} - x, w, width);
    const Clip rows = clip_span(std::int64_t{fy} - y, h, height);
    if (cols.hi <= cols.lo || rows.hi <= rows.lo) return;
    for (std::int64_t r = rows.lo; r < rows.hi; ++r) {
        const std::uint8_t* src = frame.data() + r * w;
        std::uint16_t* dst = pixels.data() + (std::int64_t{fy} - y + r) * width + (fx - x);
        for (std::int64_t c = cols.lo; c < cols.hi; ++c) {
            // Mirroring changes just the column that is read: with w = 8, destination column 0
            // takes source column 7. The clip range is therefore the same both ways.
            const std::uint8_t p = src[mirrored ? w - 1 - c : c];
            // Index 0 is transparent in a frame and leaves what was painted before.
            if (p == 0) continue;
            const std::uint16_t v = remapped(p, colour_base);
            dst[c] = v;
            used[v] = true;
        }
    }
}

void MapCanvas::outline(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                        std::uint8_t colour) {
    // The corners may come in any order and both belong to the box, hence the right + 1 for
    // fill_row's excluded end. The 64-bit values keep that addition from overflowing.
    const std::int64_t left = std::min(x0, x1), right = std::max(x0, x1);
    const std::int64_t top = std::min(y0, y1), bottom = std::max(y0, y1);
    fill_row(left, right + 1, top, colour);
    fill_row(left, right + 1, bottom, colour);
    // The sides, clipped to the canvas's rows.
    const std::int64_t from = std::max<std::int64_t>(top + 1, y);
    // The corners are already painted, so the sides stop one row short at both ends. The clip also
    // bounds the loop: a box millions of pixels tall costs no more than the canvas's height.
    const std::int64_t to = std::min<std::int64_t>(bottom - 1, std::int64_t{y} + height - 1);
    for (std::int64_t py = from; py <= to; ++py) {
        put(left, py, colour);
        put(right, py, colour);
    }
}

void Scene::clear() {
    ground.clear();
    units.clear();
    missiles.clear();
    health_bars.clear();
    // The fog data itself stays, as paint_scene reads it only when this flag is set.
    has_fog = false;
    rally_flags.clear();
    waypoint_lines.clear();
    order_marker = {};
    drag_box = {};
    flash_list.clear();
}

// Gives left, top, right and bottom in fractions of a tile. With 32-pixel tiles, a centre of 1024
// and a half width of 336, the view runs from 21.5 to 42.5.
TileBounds visible_tiles(const game::MapView& view) {
    const mapview::HalfExtents half = mapview::half_extents(view);
    constexpr float tile = mapview::kTilePixels;
    return {(view.centre_x - half.x) / tile, (view.centre_y - half.y) / tile,
            (view.centre_x + half.x) / tile, (view.centre_y + half.y) / tile};
}

// ---- Painting

void draw_item(MapCanvas& canvas, const SpriteSets& sprites, const Drawable& item) {
    if (item.kind == kSprite || item.kind == kMirrored) {
        // The key packs two bytes, the low one first: 0x0302 looks up {2, 3}. A missing sheet or a
        // frame past its end draws nothing.
        const grp::SpriteSheet* set =
            sprites.lookup({static_cast<std::uint8_t>(item.set_key & 0xff),
                            static_cast<std::uint8_t>(item.set_key >> 8)});
        if (!set || item.frame >= set->frames.size()) return;
        const grp::SpriteFrame& f = set->frames[item.frame];
        const bool mirrored = item.kind == kMirrored;
        // item.x and item.y mark the centre of the sheet's full size, while a frame holds just a
        // part of it, placed at f.x and f.y. For a sheet 72 wide and a frame 20 wide at f.x = 10,
        // the plain frame covers x - 26 to x - 6, and the mirrored one x + 6 to x + 26.
        const std::int64_t half_w = set->width / 2, half_h = set->height / 2;
        const std::int64_t left = mirrored ? std::int64_t{item.x} + (half_w - f.width - f.x)
                                           : std::int64_t{item.x} + (f.x - half_w);
        // y grows downwards, so a positive lift moves the sprite up.
        const std::int64_t top = std::int64_t{item.y} + f.y - item.lift - half_h;
        // Anchors far off the map fall outside the canvas wholly.
        if (left < INT32_MIN || left > INT32_MAX || top < INT32_MIN || top > INT32_MAX) return;
        canvas.blit(f.pixels, f.width, f.height, static_cast<std::int32_t>(left),
                    static_cast<std::int32_t>(top), mirrored, item.colour_base);
    } else if (item.kind == kOutline) {
        // An outline has no frame, so that field carries the first corner: x in the low 32 bits, y
        // in the high ones. 0x0000000500000003 is the corner (3, 5).
        canvas.outline(static_cast<std::int32_t>(item.frame & 0xffffffffu),
                       static_cast<std::int32_t>(item.frame >> 32), item.x, item.y,
                       item.colour_base);
    } else if (item.kind == kCharm) {
        if (!sprites.charms || item.frame >= sprites.charms->frames.size()) return;
        const grp::SpriteFrame& f = sprites.charms->frames[item.frame];
        // Must come before the division by the height below.
        if (f.height == 0) return;
        // The row length follows from the amount of data: 1024 bytes in 32 rows make 32 columns.
        const auto stride = static_cast<std::int32_t>(f.pixels.size() / f.height);
        // Unlike a sprite, a charm is placed by its top left corner, and its colours are not taken
        // from the item.
        canvas.blit(f.pixels, stride, f.height, item.x, item.y, false, kPlainBase);
    }
}

namespace {

// A charm is shown whole or not at all, whereas sprites are cut at the canvas's edge. The sums are
// 64-bit so that a position near the int32 limit cannot wrap and pass.
bool charm_inside(const MapCanvas& canvas, const Charm& charm) {
    return charm.x >= canvas.x && charm.y >= canvas.y &&
           std::int64_t{charm.x} + kCharmSide <= std::int64_t{canvas.x} + canvas.width &&
           std::int64_t{charm.y} + kCharmSide <= std::int64_t{canvas.y} + canvas.height;
}

// The order sets what covers what: the shadow lies lowest, then the outline, the sprite, and the
// charms on top. Buildings stop before the charms.
void paint_unit(MapCanvas& canvas, const SpriteSets& sprites, const UnitEntry& entry) {
    draw_item(canvas, sprites, entry.shadow);
    if (entry.outline) {
        const BoxOutline& o = *entry.outline;
        canvas.outline(o.x0, o.y0, o.x1, o.y1, o.colour);
    }
    draw_item(canvas, sprites, entry.sprite);
    if (entry.building) return;
    for (std::size_t i = 0; i < entry.charm_count; ++i) {
        const Charm& charm = entry.charms[i];
        if (charm_inside(canvas, charm))
            draw_item(canvas, sprites, {charm.frame, charm.x, charm.y, 0, 0, kPlainBase, kCharm});
    }
}

void paint_bar(MapCanvas& canvas, const HealthBar& bar) {
    // Filling is held between nothing and the full width. At 10 of 24, each of the three rows gets
    // 10 pixels in the bar's colour and 14 in kEmptyBar; at 30 of 24 the bar is simply full.
    const std::int64_t filled_end = std::int64_t{bar.x} + std::clamp(bar.filled, 0, bar.width);
    const std::int64_t end = std::int64_t{bar.x} + std::max(bar.width, 0);
    for (std::int64_t row = 0; row < 3; ++row) {
        canvas.fill_row(bar.x, filled_end, bar.y + row, bar.colour);
        canvas.fill_row(filled_end, end, bar.y + row, kEmptyBar);
    }
}

// The pole rises 15 pixels from the flag's point. The cloth hangs right of it from the top: its
// six rows shrink from 7 pixels to 2.
void paint_flag(MapCanvas& canvas, const RallyFlag& flag) {
    for (std::int64_t i = 0; i < 15; ++i)
        canvas.put(flag.x, std::int64_t{flag.y} - i, kMarkerColour);
    for (std::int64_t i = 0; i < 6; ++i)
        canvas.fill_row(std::int64_t{flag.x} + 1, std::int64_t{flag.x} + 8 - i,
                        std::int64_t{flag.y} - 14 + i, flag.colour_base);
}

void paint_line(MapCanvas& canvas, const WaypointLine& line) {
    const std::int64_t dx = std::int64_t{line.to_x} - line.from_x;
    const std::int64_t dy = std::int64_t{line.to_y} - line.from_y;
    // The longer axis sets the number of steps, and a dot is put at every fourth. From (0, 0) to
    // (12, 6), n is 12 and the dots are (0, 0), (4, 2) and (8, 4). A line of no length has n = 0,
    // so the loop and its division are skipped.
    const std::int64_t n = std::max(std::llabs(dx), std::llabs(dy));
    for (std::int64_t s = 0; s < n; s += 4)
        canvas.put(line.from_x + dx * s / n, line.from_y + dy * s / n, kMarkerColour);
    // The end gets a 5 by 5 frame with the line's own colour in its middle. The corners are
    // clamped because a target near the int32 limit plus or minus 2 would not fit outline's
    // parameters.
    const std::int64_t tx = line.to_x, ty = line.to_y;
    canvas.outline(
        static_cast<std::int32_t>(std::clamp<std::int64_t>(tx - 2, INT32_MIN, INT32_MAX)),
        static_cast<std::int32_t>(std::clamp<std::int64_t>(ty - 2, INT32_MIN, INT32_MAX)),
        static_cast<std::int32_t>(std::clamp<std::int64_t>(tx + 2, INT32_MIN, INT32_MAX)),
        static_cast<std::int32_t>(std::clamp<std::int64_t>(ty + 2, INT32_MIN, INT32_MAX)),
        kMarkerColour);
    canvas.put(tx, ty, line.colour_base);
}

}  // namespace

void paint_scene(MapCanvas& canvas, const Scene& scene, const SpriteSets& sprites,
                 const fog::FogPieces& pieces, const FogPainter& fog_painter) {
    // Later layers cover earlier ones. The fog comes after the bars and so hides units with their
    // bars, while flags, waypoint lines, the order marker and the drag box stay visible over it.
    for (const Drawable& item : scene.ground) draw_item(canvas, sprites, item);
    for (const UnitEntry& entry : scene.units) paint_unit(canvas, sprites, entry);
    for (const Drawable& item : scene.missiles) draw_item(canvas, sprites, item);
    for (const HealthBar& bar : scene.health_bars) paint_bar(canvas, bar);
    if (scene.has_fog) fog_painter(canvas, scene.fog.row_length, scene.fog.pairs, pieces);
    for (const RallyFlag& flag : scene.rally_flags) paint_flag(canvas, flag);
    for (const WaypointLine& line : scene.waypoint_lines) paint_line(canvas, line);
    draw_item(canvas, sprites, scene.order_marker);
    if (scene.drag_box.present) {
        const DragBox& d = scene.drag_box;
        canvas.outline(d.x0, d.y0, d.x1, d.y1, kMarkerColour);
    }
}

// ---- Changes and conversion

namespace {

// Where one row differs, or shows a changed colour: [first, last) in the row.
struct RowSpan {
    std::int32_t first = 0;
    std::int32_t last = 0;
};

// Gives the smallest range holding all dirty pixels of a row, or nothing for a clean row. A pixel
// is dirty when its index differs or when its index stayed but that palette colour changed.
std::optional<RowSpan> dirty_span(const std::uint16_t* old_row, const std::uint16_t* new_row,
                                  std::int32_t width, const std::bitset<256>& changed,
                                  bool any_changed) {
    auto dirty = [&](std::int32_t i) {
        const std::uint16_t v = new_row[i];
        return old_row[i] != v || (any_changed && v < 256 && changed[v]);
    };
    // Equal indices prove a clean row only while no shown colour changed, so the quick comparison
    // is limited to that case. Pixels are 16-bit, hence the factor 2.
    if (!any_changed && std::memcmp(old_row, new_row, std::size_t(width) * 2) == 0)
        return std::nullopt;
    std::int32_t first = 0;
    while (first < width && !dirty(first)) ++first;
    // Reached when colours changed but this row shows none of them. Past this point some pixel is
    // dirty, so the backward scan is sure to stop.
    if (first == width) return std::nullopt;
    std::int32_t last = width;
    while (!dirty(last - 1)) --last;
    return RowSpan{first, last};
}

}  // namespace

// False asks for the whole canvas to be converted. True with an empty list means that nothing
// needs converting. The rectangles count from the canvas's corner, not the map's.
bool changed_rects(const MapCanvas& previous, const MapCanvas& next,
                   const std::bitset<256>& changed, std::vector<Rect>& out) {
    out.clear();
    // Rows can be compared only if both canvases cover the same map pixels, so a scroll or a
    // resize ends here. The width test also guards the division by w below.
    if (previous.x != next.x || previous.y != next.y || previous.width != next.width ||
        previous.height != next.height || next.width == 0)
        return false;
    std::uint32_t used = 0, used_changed = 0;
    for (std::size_t i = 0; i < 256; ++i) {
        if (!next.used[i]) continue;
        ++used;
        if (changed[i]) ++used_changed;
    }
    // More than half of the used colours changed, so most rows would likely be dirty anyway. With
    // 10 used, 5 changed ones still go on and 6 do not.
    if (2 * used_changed > used) return false;
    const bool any_changed = used_changed > 0;
    const std::int32_t w = next.width;
    const std::size_t rows = std::min(previous.pixels.size(), next.pixels.size()) / w;
    // Tells whether the row above ended in a rectangle. Neighbouring dirty rows grow that one; a
    // clean row closes it, so the next dirty row starts another.
    bool open = false;
    for (std::size_t r = 0; r < rows; ++r) {
        const std::optional<RowSpan> span = dirty_span(
            previous.pixels.data() + r * w, next.pixels.data() + r * w, w, changed, any_changed);
        if (!span) {
            open = false;
            continue;
        }
        if (open) {
            Rect& rect = out.back();
            // The right edge must be taken before rect.x moves, as it is derived from it. A
            // rectangle at 10 of width 10 joined with the span [5, 12) gives right = 20, x = 5 and
            // width 15.
            const std::int64_t right = std::max<std::int64_t>(rect.right(), span->last);
            rect.x = std::min(rect.x, span->first);
            rect.w = static_cast<std::uint32_t>(right - rect.x);
            ++rect.h;
        } else {
            out.push_back({span->first, static_cast<std::int32_t>(r),
                           static_cast<std::uint32_t>(span->last - span->first), 1});
            open = true;
        }
    }
    constexpr std::size_t kMostRects = 24;
    // Up to 24 rectangles are kept as they are; more are replaced by the one box around them all,
    // which may include clean pixels.
    if (out.size() > kMostRects) {
        std::int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = 0, y1 = 0;
        for (const Rect& r : out) {
            x0 = std::min<std::int64_t>(x0, r.x), y0 = std::min<std::int64_t>(y0, r.y);
            x1 = std::max(x1, r.right()), y1 = std::max(y1, r.bottom());
        }
        out.assign(1,
                   Rect{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                        static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)});
    }
    return true;
}

void convert_rects(const ColourPass& pass) {
    // Entry 256 is left at zero and stands for transparent. The lookup below caps indices at 256,
    // so any value above 255 ends there. Palette colours get alpha 255.
    std::array<std::uint32_t, 257> table{};
    for (std::size_t i = 0; i < 256; ++i) {
        const std::array<std::uint8_t, 4> rgba{pass.palette[i * 3], pass.palette[i * 3 + 1],
                                               pass.palette[i * 3 + 2], 255};
        // Copying bytes keeps the order red, green, blue, alpha on any machine, which shifting
        // into an integer would not.
        std::memcpy(&table[i], rgba.data(), 4);
    }
    for (const Rect& r : pass.rects) {
        for (std::uint32_t row = 0; row < r.h; ++row) {
            // Counts pixels, so it serves the source directly and the target times 4. Rectangles
            // must lie within the source, as nothing is clipped here, and the target needs 4 bytes
            // for each source pixel.
            const std::size_t at =
                (std::size_t{static_cast<std::uint32_t>(r.y)} + row) * pass.width +
                static_cast<std::uint32_t>(r.x);
            const std::uint16_t* src = pass.source.data() + at;
            std::uint8_t* dst = pass.target.data() + at * 4;
            for (std::uint32_t i = 0; i < r.w; ++i)
                std::memcpy(dst + i * 4, &table[std::min<std::uint16_t>(src[i], 256)], 4);
        }
    }
}

std::vector<std::uint8_t> to_rgba(const MapCanvas& canvas, const pcx::Palette& palette) {
    std::vector<std::uint8_t> out(canvas.pixels.size() * 4);
    if (canvas.width <= 0 || canvas.height <= 0) return out;
    const Rect whole{0, 0, static_cast<std::uint32_t>(canvas.width),
                     static_cast<std::uint32_t>(canvas.height)};
    convert_rects({out, canvas.pixels, static_cast<std::uint32_t>(canvas.width), palette,
                   std::span(&whole, 1)});
    return out;
}

// Paints the building's first frame centred on its w by h tiles, then lays a grid over it that
// shows which tiles are blocked. Without a sheet just the grid appears.
MapCanvas build_ghost(const grp::SpriteSheet* set, std::uint8_t colour_base, std::uint32_t w,
                      std::uint32_t h, std::span<const std::uint8_t> blocked) {
    constexpr std::uint32_t kMostTiles = 64;  // no building is wider; keeps the canvas small
    w = std::min(w, kMostTiles), h = std::min(h, kMostTiles);
    MapCanvas ghost;
    ghost.width = static_cast<std::int32_t>(32 * w);
    ghost.height = static_cast<std::int32_t>(32 * h);
    ghost.pixels.assign(std::size_t{32 * w} * (32 * h), kNothing);
    if (set && !set->frames.empty()) {
        const grp::SpriteFrame& f = set->frames.front();
        ghost.blit(f.pixels, f.width, f.height,
                   static_cast<std::int32_t>(16 * w) + f.x - set->width / 2,
                   static_cast<std::int32_t>(16 * h) + f.y - set->height / 2, false, colour_base);
    }
    constexpr std::uint8_t kBlocked = 10, kFree = 150;
    for (std::int32_t row = 0; row < ghost.height; ++row) {
        // Even rows start at column 1 and odd rows at 0, so the marks form a chequerboard and the
        // other half of the pixels still shows the building.
        for (std::int32_t col = (row & 1) ^ 1; col < ghost.width; col += 2) {
            // The tile under the pixel, row by row: for w = 3, pixel row 40 and column 70 lie in
            // tile row 1 and column 2, which is cell 5. A cell the list does not reach counts as
            // blocked.
            const std::size_t cell = std::size_t(row / 32) * w + std::size_t(col / 32);
            const bool is_blocked = cell >= blocked.size() || blocked[cell] != 0;
            const std::uint8_t v = is_blocked ? kBlocked : kFree;
            ghost.pixels[std::size_t(row) * ghost.width + col] = v;
            ghost.used[v] = true;
        }
    }
    return ghost;
}

// ---- The driver

namespace {

// The first match wins; without a unit layer draw() has no picture to fill and gives up.
core::PlacedPicture* unit_layer(core::Core& core) {
    for (core::PlacedPicture& p : core.placed)
        if (p.kind == kUnitLayerKind) return &p;
    return nullptr;
}

// draw() and its helpers dereference these without asking again, so a newly used record needs its
// check here.
bool ready(const core::Core& core) {
    return core.game && core.fog_pieces && core.sprites && core.game_screen && core.hud &&
           core.panel && core.display && core.view && core.view->state != game::kNoMapView;
}

// Step 5: the unit under the pointer, asked only for the bars under the pointer.
std::optional<std::uint32_t> hovered(const core::Core& core, std::uint8_t choice) {
    if (choice != 1) return std::nullopt;
    const std::optional<sdl::PicturePoint> pointer = mouse::pointer_in_picture(core.input);
    const game::MapView& view = *core.view;
    if (!pointer || view.state != game::kMapAreaKnown || !view.drawn) return std::nullopt;
    const sdl::PicturePoint p = *pointer;
    const std::int64_t px = sdl::saturate_i32(p.x), py = sdl::saturate_i32(p.y);
    if (px < view.area_x || py < view.area_y || px >= std::int64_t{view.area_x} + view.area_w ||
        py >= std::int64_t{view.area_y} + view.area_h)
        return std::nullopt;
    const auto at = mapview::to_map(view, p.x, p.y);
    if (!at) return std::nullopt;
    return mouse::hovered_unit(core.game->world, core.game->world.viewer(), *core.sprites,
                               visible_tiles(view), (*at)[0], (*at)[1]);
}

// Step 4: the drag box from a left press on the map to the pointer, both rounded down.
DragBox drag_box(const core::Core& core) {
    const mouse::MapPress& press = core.game_screen->map_press;
    if (!press.down) return {};
    const std::optional<std::array<float, 2>> at = mouse::pointer_map_point(core.input, *core.view);
    if (!at) return {};
    // Rounding down before the cast matters left of and above the map: -0.5 becomes -1, where a
    // plain cast would give 0.
    auto down = [](float v) { return sdl::saturate_i32(std::floor(double{v})); };
    return {true, down(press.x), down(press.y), down((*at)[0]), down((*at)[1])};
}

std::bitset<256> changed_colours(const pcx::Palette& before, const pcx::Palette& now) {
    std::bitset<256> changed;
    for (std::size_t i = 0; i < 256; ++i)
        changed[i] = before[i * 3] != now[i * 3] || before[i * 3 + 1] != now[i * 3 + 1] ||
                     before[i * 3 + 2] != now[i * 3 + 2];
    return changed;
}

// Steps 9 and 10: true when the rectangles that changed were converted in place.
bool convert_changes(core::Core& core, ViewFrames& frames, const MapCanvas& canvas,
                     std::uint64_t picture, const pcx::Palette& palette) {
    // Indices of the last frame say nothing about the pixels of another picture, so a changed
    // layer picture is converted whole, as is the first frame.
    if (!frames.previous || frames.previous->picture != picture) return false;
    const std::bitset<256> changed = changed_colours(frames.previous->palette, palette);
    if (!changed_rects(frames.previous->canvas, canvas, changed, frames.rects)) return false;
    // Returning before mark_damaged leaves an unchanged picture unmarked.
    if (frames.rects.empty()) return true;
    RgbaPicture* target = core.pictures.mark_damaged(picture, std::span<const Rect>(frames.rects));
    if (target)
        core::timed_view_scroll(
            kColoursSlot, {target->pixels, canvas.pixels, static_cast<std::uint32_t>(canvas.width),
                           palette, frames.rects});
    return true;
}

void convert_whole(core::Core& core, const MapCanvas& canvas, std::uint64_t picture,
                   const pcx::Palette& palette) {
    std::vector<std::uint8_t> pixels;
    // Takes over the old picture's buffer to save an allocation. The picture is without pixels
    // until put() stores the converted ones under the same number.
    if (RgbaPicture* old = core.pictures.get(picture)) pixels = std::move(old->pixels);
    pixels.resize(canvas.pixels.size() * 4);
    const Rect whole{0, 0, static_cast<std::uint32_t>(canvas.width),
                     static_cast<std::uint32_t>(canvas.height)};
    // An empty canvas passes no rectangle, so nothing is read or written for it.
    core::timed_view_pass(kColoursSlot,
                          {pixels, canvas.pixels, static_cast<std::uint32_t>(canvas.width), palette,
                           std::span(&whole, canvas.width > 0 ? 1 : 0)});
    core.pictures.put(picture,
                      RgbaPicture{std::move(pixels), static_cast<std::uint32_t>(canvas.width),
                                  static_cast<std::uint32_t>(canvas.height)});
}

}  // namespace

void draw(core::Core& core) {
    // 1. The game, its view resources and screen records, the view and the unit layer.
    if (!ready(core)) return;
    core::PlacedPicture* layer = unit_layer(core);
    if (!layer) return;
    world::World& world = core.game->world;
    ViewFrames& frames = core.view_frames;

    // 2. The health bars of the effective extras; values past 3 are off.
    const std::uint8_t bars = core::value_of(core::effective_extras(core), "health-bars");
    const std::uint8_t choice = bars > 3 ? 0 : bars;

    // 3. The canvas over the visible map, in the spare buffer.
    const mapview::PixelBox box =
        mapview::visible_rect(*core.view, std::uint32_t{world.terrain.width} * 32,
                              std::uint32_t{world.terrain.height} * 32);
    // Taken out here and handed back before the comparison, so frames.previous is empty while the
    // new frame is built and painted.
    std::optional<MapViewFrame> previous = std::exchange(frames.previous, std::nullopt);
    MapViewFrame next;
    MapCanvas& canvas = next.canvas;
    canvas.x = box.x0, canvas.y = box.y0;
    canvas.width = std::max(0, box.x1 - box.x0), canvas.height = std::max(0, box.y1 - box.y0);
    // The spare still holds an older frame's pixels, and resize keeps them, so the fill below is
    // what makes the canvas empty.
    canvas.pixels = std::move(frames.spare);
    canvas.pixels.resize(std::size_t(canvas.width) * std::size_t(canvas.height));
    fill_values(std::span(canvas.pixels), kNothing);

    // 4-6. The scene, with the drag box and the hovered unit.
    ViewInputs inputs;
    inputs.order_marker = core.game_screen->order_marker;
    inputs.drag_box = drag_box(core);
    inputs.hovered = hovered(core, choice);
    inputs.selection = core.game_screen->selection;
    inputs.unit_states = &core.game->unit_states;
    inputs.placing = core.panel->mode.kind == panel::kPlacementMode;
    inputs.health_bars = choice;
    // Fills frames.scene for this canvas. It must run before the flash list is read and before
    // painting, which both use the result.
    build_scene(world, *core.sprites, canvas, inputs, frames.scene);

    // 7-8. The flashes of units not shown end; the scene is painted.
    for (std::uint32_t id : frames.scene.flash_list)
        if (world::Unit* unit = world.find_unit(id)) unit->flash_timer = 0;
    // The fog drawing is passed in as a function, which lets paint_scene place it between the
    // layers while its time is counted here.
    paint_scene(canvas, frames.scene, *core.sprites, *core.fog_pieces,
                [&core](MapCanvas& c, std::uint32_t row, std::span<const std::uint8_t> list,
                        const fog::FogPieces& pieces) {
                    core::timed_fog_draw(kFogSlot, core, c, row, list, pieces);
                });

    // 9-10. What changed, or the whole canvas, into the unit layer.
    const pcx::Palette& palette = core.display->palette;
    frames.previous = std::move(previous);
    // The fallback also covers a scroll, a resize and a palette change touching over half of the
    // colours in use.
    if (!convert_changes(core, frames, canvas, layer->picture, palette))
        convert_whole(core, canvas, layer->picture, palette);

    // 11. The layer's centre keeps the canvas in place, also when it is empty.
    layer->x = static_cast<float>(canvas.x) + static_cast<float>(std::max(canvas.width, 1)) / 2;
    // An empty canvas counts as one pixel: y = 100 with height 50 gives the centre 125, and with
    // height 0 it gives 100.5.
    layer->y = static_cast<float>(canvas.y) + static_cast<float>(std::max(canvas.height, 1)) / 2;

    // 12. The old canvas's buffer is the next frame's spare.
    if (frames.previous) frames.spare = std::move(frames.previous->canvas.pixels);
    // The picture and a copy of the palette are kept with the canvas, since the next frame needs
    // all three to tell what changed.
    next.picture = layer->picture;
    next.palette = palette;
    // Comes last, because canvas refers into next and must not be read after the move.
    frames.previous = std::move(next);
}

}  // namespace kh::view

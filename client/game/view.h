// The map view's unit layer: each frame the world is painted into an indexed canvas, which
// becomes RGBA only where it changed since the frame before.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "base/picture.h"
#include "client/game/fog.h"
#include "client/game/game_state.h"
#include "client/game/mapview.h"
#include "client/game/view_sprites.h"
#include "formats/pcx.h"

namespace kh::core {
class Core;
}

namespace kh::view {

inline constexpr std::uint16_t kNothing = 256;  // a canvas pixel nothing was drawn on

// Fixed palette entries of the painter.
inline constexpr std::uint8_t kMarkerColour = 250;  // flag poles, way-points, the drag box
inline constexpr std::uint8_t kEmptyBar = 99;       // the empty part of a health bar
inline constexpr std::uint8_t kPlainBase = 208;     // the colour base that remaps nothing

inline constexpr std::uint8_t kUnitLayerKind = 4;  // the placed picture of the unit layer

// One frame of the unit layer, as palette indexes; `used` marks every index written.
struct MapCanvas {
    std::vector<std::uint16_t> pixels;  // width × height, row by row; kNothing: transparent
    std::array<bool, 256> used{};
    std::int32_t x = 0;  // the map pixel of the top-left corner
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    // Copies a frame of w × h pixels with its top-left corner at map pixel (x, y), clipped;
    // 0 is transparent, 208-211 become base + 0-3, a mirrored frame reads rows backwards.
    void blit(std::span<const std::uint8_t> frame, std::int32_t w, std::int32_t h, std::int32_t x,
              std::int32_t y, bool mirrored, std::uint8_t colour_base);
    // A one-pixel outline of the rectangle with the corners given, both inclusive, clipped.
    void outline(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                 std::uint8_t colour);
    // One pixel at a map point, clipped.
    void put(std::int64_t px, std::int64_t py, std::uint8_t colour);
    // The pixels x0..x1 (exclusive) of map row py, clipped.
    void fill_row(std::int64_t x0, std::int64_t x1, std::int64_t py, std::uint8_t colour);
};

// Drawable kinds.
inline constexpr std::uint8_t kSprite = 0;
inline constexpr std::uint8_t kMirrored = 1;
inline constexpr std::uint8_t kOutline = 2;
inline constexpr std::uint8_t kCharm = 3;
inline constexpr std::uint8_t kNoDrawable = 255;

// A set key: the low byte the set's kind, the high byte its id (SpriteKey).
constexpr std::uint16_t set_key(std::uint8_t kind, std::uint8_t id) {
    return static_cast<std::uint16_t>(kind | id << 8);
}

// One item of a scene list. An outline keeps x0 in the low and y0 in the high half of
// `frame`, x1 and y1 in (x, y) and its colour in `colour_base`.
struct Drawable {
    std::uint64_t frame = 0;
    std::int32_t x = 0;  // the anchor point
    std::int32_t y = 0;
    std::int32_t lift = 0;  // drawn this much higher; a shadow's is negative
    std::uint16_t set_key = 0;
    std::uint8_t colour_base = kPlainBase;
    std::uint8_t kind = kNoDrawable;
    friend bool operator==(const Drawable&, const Drawable&) = default;
};

struct BoxOutline {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    std::uint8_t colour = 0;
    friend bool operator==(const BoxOutline&, const BoxOutline&) = default;
};

struct Charm {
    std::uint64_t frame = 0;
    std::int32_t x = 0;  // the top-left corner of its 20 × 20 square
    std::int32_t y = 0;
    friend bool operator==(const Charm&, const Charm&) = default;
};
inline constexpr std::int32_t kCharmSide = 20;

// One shown unit: its shadow, outline, then the fire of a building or the unit's sprite and
// its charms.
struct UnitEntry {
    Drawable shadow;
    std::optional<BoxOutline> outline;
    bool building = false;
    Drawable sprite;  // the fire of a building
    std::array<Charm, 4> charms{};
    std::uint8_t charm_count = 0;
    friend bool operator==(const UnitEntry&, const UnitEntry&) = default;
};

struct HealthBar {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t filled = 0;
    std::uint8_t colour = 0;
    friend bool operator==(const HealthBar&, const HealthBar&) = default;
};

struct RallyFlag {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t colour_base = kPlainBase;
    friend bool operator==(const RallyFlag&, const RallyFlag&) = default;
};

struct WaypointLine {
    std::int32_t to_x = 0;
    std::int32_t to_y = 0;
    std::int32_t from_x = 0;
    std::int32_t from_y = 0;
    std::uint8_t colour_base = kPlainBase;
    friend bool operator==(const WaypointLine&, const WaypointLine&) = default;
};

struct DragBox {
    bool present = false;
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    friend bool operator==(const DragBox&, const DragBox&) = default;
};

// What the unit layer shows in one frame, in paint order, with the units whose flash
// counter the driver clears. Its lists keep their room from frame to frame.
struct Scene {
    std::vector<Drawable> ground;  // remembered ruins and buildings
    std::vector<UnitEntry> units;
    std::vector<Drawable> missiles;
    std::vector<HealthBar> health_bars;
    bool has_fog = false;
    fog::FogList fog;
    std::vector<RallyFlag> rally_flags;
    std::vector<WaypointLine> waypoint_lines;
    Drawable order_marker;
    DragBox drag_box;
    std::vector<std::uint32_t> flash_list;

    void clear();
};

// What the driver hands the scene besides the world and the sprites.
struct ViewInputs {
    game::OrderMarker order_marker;
    std::optional<std::uint32_t> hovered;
    std::span<const std::uint32_t> selection;
    const std::unordered_map<std::uint32_t, game::UnitState>* unit_states = nullptr;
    DragBox drag_box;
    bool placing = false;
    std::uint8_t health_bars = 0;  // 0 off, 1 under the pointer, 2 selected, 3 all
};

// The canvas of the last frame with the unit layer it went into and the palette it was
// converted with.
struct MapViewFrame {
    MapCanvas canvas;
    std::uint64_t picture = 0;
    pcx::Palette palette{};
};

// What the driver keeps from frame to frame: the last frame, the spare canvas buffer and
// the room of the scene and the rectangle lists, so that a steady frame allocates nothing.
struct ViewFrames {
    std::optional<MapViewFrame> previous;
    std::vector<std::uint16_t> spare;
    Scene scene;
    std::vector<Rect> rects;
};

// The view's centre ± its half extents, in tiles, unclamped.
struct TileBounds {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};
TileBounds visible_tiles(const game::MapView& view);

// Paints one item.
void draw_item(MapCanvas& canvas, const SpriteSets& sprites, const Drawable& item);

// Paints the fog: the canvas, the row length, the fog list and the pieces.
using FogPainter = std::function<void(MapCanvas&, std::uint32_t, std::span<const std::uint8_t>,
                                      const fog::FogPieces&)>;
// Paints the scene in its order, the fog through `fog_painter`.
void paint_scene(MapCanvas& canvas, const Scene& scene, const SpriteSets& sprites,
                 const fog::FogPieces& pieces, const FogPainter& fog_painter = fog::draw);

// The rectangles of `next` (canvas pixels) to convert again, given the palette entries
// that changed since `previous` was converted; false: convert everything. `out` is
// replaced.
bool changed_rects(const MapCanvas& previous, const MapCanvas& next,
                   const std::bitset<256>& changed, std::vector<Rect>& out);

// A colour pass: the listed rectangles of the canvas pixels become RGBA in the target,
// 4 bytes a pixel and rows as long as the canvas's.
struct ColourPass {
    std::vector<std::uint8_t>& target;
    std::span<const std::uint16_t> source;
    std::uint32_t width = 0;  // of the source, in pixels
    const pcx::Palette& palette;
    std::span<const Rect> rects;
};
void convert_rects(const ColourPass& pass);

// The whole canvas as RGBA.
std::vector<std::uint8_t> to_rgba(const MapCanvas& canvas, const pcx::Palette& palette);

// The placement ghost of a building w × h tiles: the set's first frame over a checker of
// 10 on blocked cells (non-zero bytes, or cells past the list) and 150 on free ones.
MapCanvas build_ghost(const grp::SpriteSheet* set, std::uint8_t colour_base, std::uint32_t w,
                      std::uint32_t h, std::span<const std::uint8_t> blocked);

// The per-frame driver: paints the unit layer from the world and converts what changed.
void draw(core::Core& core);

}  // namespace kh::view

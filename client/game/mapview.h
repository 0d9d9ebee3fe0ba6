// The game screen's camera: where on the frame picture the map shows, which map pixel lies
// at its centre and how many map pixels one frame pixel covers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace kh::game {

// The camera of the running game. The drawn fields are the camera of the last frame shown:
// pointer positions are converted with them, so that a click hits what the player saw.
struct MapView {
    float centre_x = 0;  // map pixels
    float centre_y = 0;
    float zoom = 1;  // map pixels per frame pixel; below 1 while magnified
    float drawn_x = 0;
    float drawn_y = 0;
    float drawn_zoom = 1;
    bool drawn = false;
    std::uint32_t state = 0;  // 0 map area not known yet, 1 known, 2 no game
    std::int32_t area_x = 0;  // the map area on the frame picture
    std::int32_t area_y = 0;
    std::uint32_t area_w = 1;  // at least 1 each
    std::uint32_t area_h = 1;

    // Whether the frame point lies in the map area, once the area is known.
    bool area_contains(float px, float py) const;
    // Zooms to `zoom` around the frame point: once the area is known, a frame was shown and
    // the point lies in the area, the map point shown under it in the last frame stays under
    // it, and the zoom and `requested` become `zoom`. Otherwise nothing changes, not even
    // `requested`.
    void zoom_at(float& requested, float zoom, float px, float py);

    friend bool operator==(const MapView&, const MapView&) = default;
};

inline constexpr std::uint32_t kMapAreaUnknown = 0;
inline constexpr std::uint32_t kMapAreaKnown = 1;
inline constexpr std::uint32_t kNoMapView = 2;

}  // namespace kh::game

namespace kh::mapview {

inline constexpr std::int32_t kTilePixels = 32;

// Half the view's size in map pixels: the map area at the zoom once it is known and a frame
// was shown; a view one frame pixel wide before that.
struct HalfExtents {
    float x = 0;
    float y = 0;
};
HalfExtents half_extents(const game::MapView& view);

// A rectangle of map pixels by its corners, the far ones exclusive.
struct PixelBox {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

// The map pixels the view covers, widened to whole pixels and clamped into the map.
PixelBox visible_rect(const game::MapView& view, std::uint32_t map_width, std::uint32_t map_height);

// The map point under frame pixel (px, py), by the drawn camera; none before the map area is
// known and a frame was shown.
std::optional<std::array<float, 2>> to_map(const game::MapView& view, float px, float py);

// The view in whole tiles, for the key and pointer code, with the caller's two values passed
// through.
struct TileRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t a = 0;
    std::int32_t b = 0;
    friend bool operator==(const TileRect&, const TileRect&) = default;
};
inline constexpr std::int32_t kFallbackTiles = 14;  // a width or height that is not positive
TileRect tile_rect(const game::MapView& view, std::int32_t a, std::int32_t b);

// Moves the camera so that the view's top-left corner lands on the top-left corner of tile
// (tx, ty); the callers clamp.
void scroll_to_tile(game::MapView& view, std::int32_t tx, std::int32_t ty);

// Sets the zoom, moving the centre so that the map point the last frame showed at the frame
// point (px, py) shows there again; for a view with a known area and a shown frame.
void zoom_around(game::MapView& view, float zoom, float px, float py);

// Rounded to the nearest, halves away from zero, saturated into the i32 range; NaN gives 0.
std::int32_t round_i32(float v);

}  // namespace kh::mapview

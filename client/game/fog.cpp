/*
 * Turns the viewer's vision into two piece numbers per tile and paints them over a canvas that is
 * already drawn. collect fills the pair list, draw picks the tiles under the canvas, paint_tile
 * clips each one, and fog_pixel decides pixel by pixel. The list is the link between the world and
 * the painting, so draw has to get the row length that collect stored with it.
 */
#include "client/game/fog.h"

#include <algorithm>
#include <optional>

#include "client/game/view.h"
#include "sim/world/world.h"

namespace kh::fog {

FogPieces pieces_of(const tileset::Tileset& tileset) {
    FogPieces out;
    const std::size_t n = std::min(out.pieces.size(), tileset.minitiles.size());
    std::copy_n(tileset.minitiles.begin(), n, out.pieces.begin());
    out.colours.set(0);
    for (std::size_t i = kPieceBytes; i < out.pieces.size(); ++i) out.colours.set(out.pieces[i]);
    return out;
}

void collect(const world::World& world, FogList& out) {
    const vision::VisionGrid& grid = world.vision;
    const std::int32_t w = world.terrain.width, h = world.terrain.height;
    out.row_length = static_cast<std::uint32_t>(w);
    out.pairs.resize(std::size_t{2} * static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    std::size_t at = 0;
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            // draw reads the pair in this order, the not-visible piece first; the pair of tile (x,
            // y) starts at 2 * (y * w + x).
            out.pairs[at++] = grid.state_at(1, x, y);
            out.pairs[at++] = grid.state_at(0, x, y);
        }
    }
}

namespace {

// Also guards piece_at: 15 is the last piece in the array, so 16 or more would index past its end.
bool partial(std::uint8_t piece) { return piece >= 1 && piece <= 15; }

// The byte of a piece at a pixel of its tile.
std::uint8_t piece_at(const FogPieces& pieces, std::uint8_t piece, std::int32_t col,
                      std::int32_t row) {
    return pieces.pieces[piece * kPieceBytes + static_cast<std::size_t>(row) * 32 +
                         static_cast<std::size_t>(col)];
}

// What the fog makes of one pixel of a tile with pair (f, u); none leaves it.
std::optional<std::uint8_t> fog_pixel(const FogPieces& pieces, std::uint8_t f, std::uint8_t u,
                                      std::int32_t col, std::int32_t row, bool even) {
    // A covered tile is black on even pixels; the odd ones show the unexplored border or stay as
    // they were, which makes the checker.
    if (f == kCovered) {
        if (even) return std::uint8_t{0};
        if (partial(u))
            if (const std::uint8_t b = piece_at(pieces, u, col, row); b != 0) return b;
        return std::nullopt;
    }
    if (!partial(f)) return std::nullopt;
    // The unexplored piece goes first, and its 0 bytes let the other piece through on even pixels.
    // With both numbers equal, that piece covers even and odd pixels alike.
    if (partial(u) && u != f)
        if (const std::uint8_t b = piece_at(pieces, u, col, row); b != 0) return b;
    if (u == f || even)
        if (const std::uint8_t b = piece_at(pieces, f, col, row); b != 0) return b;
    return std::nullopt;
}

// The tile's pixels that lie inside the canvas.
struct TileClip {
    std::int32_t col0, col1, row0, row1;
};
TileClip clip_tile(const view::MapCanvas& c, std::int64_t tx, std::int64_t ty) {
    const std::int64_t left = tx * 32, top = ty * 32;
    auto clamp = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, 32));
    };
    // A canvas at x 10 with width 40 gives columns 10 to 32 of tile 0 and 0 to 18 of tile 1, ends
    // excluded.
    return {clamp(c.x - left), clamp(std::int64_t{c.x} + c.width - left), clamp(c.y - top),
            clamp(std::int64_t{c.y} + c.height - top)};
}

void paint_tile(view::MapCanvas& canvas, const FogPieces& pieces, std::int64_t tx, std::int64_t ty,
                std::uint8_t f, std::uint8_t u) {
    const TileClip clip = clip_tile(canvas, tx, ty);
    for (std::int32_t row = clip.row0; row < clip.row1; ++row) {
        const std::int64_t py = ty * 32 + row;
        // The tile's column 0 within the canvas row; its clip keeps every write inside.
        std::uint16_t* line = canvas.pixels.data() + (py - canvas.y) * canvas.width;
        const std::int64_t first = tx * 32 - canvas.x;
        // fog_pixel would leave the odd pixels here, since 16 is no partial piece, so solid black
        // needs its own branch.
        if (f == kCovered && u == kCovered) {
            std::fill(line + first + clip.col0, line + first + clip.col1, std::uint16_t{0});
            continue;
        }
        for (std::int32_t col = clip.col0; col < clip.col1; ++col) {
            // Parity comes from map pixels, not canvas pixels, so the checker keeps its place on
            // the map when the view scrolls.
            const bool even = ((tx * 32 + col + py) & 1) == 0;
            if (auto v = fog_pixel(pieces, f, u, col, row, even)) line[first + col] = *v;
        }
    }
}

// Integer division truncates towards zero, so negatives need their own form: -33 gives -1 here and
// -2 in floor_div32.
std::int64_t ceil_div32(std::int64_t v) { return v >= 0 ? (v + 31) / 32 : -((-v) / 32); }
std::int64_t floor_div32(std::int64_t v) { return v >= 0 ? v / 32 : -((-v + 31) / 32); }

}  // namespace

void draw(view::MapCanvas& canvas, std::uint32_t row_length, std::span<const std::uint8_t> list,
          const FogPieces& pieces) {
    if (row_length == 0) return;
    for (std::size_t i = 0; i < 256; ++i)
        if (pieces.colours[i]) canvas.used[i] = true;
    if (canvas.width <= 0 || canvas.height <= 0) return;
    // A last row that is not whole is dropped, so the reads below stay inside the list.
    const std::int64_t rows = static_cast<std::int64_t>(list.size() / 2 / row_length);
    const std::int64_t ty0 = std::max<std::int64_t>(0, floor_div32(canvas.y));
    const std::int64_t ty1 = std::min(rows, ceil_div32(std::int64_t{canvas.y} + canvas.height));
    const std::int64_t tx0 = std::max<std::int64_t>(0, floor_div32(canvas.x));
    const std::int64_t tx1 =
        std::min<std::int64_t>(row_length, ceil_div32(std::int64_t{canvas.x} + canvas.width));
    for (std::int64_t ty = ty0; ty < ty1; ++ty) {
        for (std::int64_t tx = tx0; tx < tx1; ++tx) {
            const std::size_t at = 2 * static_cast<std::size_t>(ty * row_length + tx);
            const std::uint8_t f = list[at], u = list[at + 1];
            if (f == kClear) continue;
            paint_tile(canvas, pieces, tx, ty, f, u);
        }
    }
}

}  // namespace kh::fog

#include "client/game/fog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/game/view.h"

namespace kh::fog {
namespace {

constexpr std::uint16_t kBelow = 77;  // what the units and terrain left

// Piece 5 covers the left half of a tile with 7; piece 3 the top row with 9.
FogPieces hand_made() {
    FogPieces p;
    for (std::size_t row = 0; row < 32; ++row)
        for (std::size_t col = 0; col < 16; ++col) p.pieces[5 * kPieceBytes + row * 32 + col] = 7;
    for (std::size_t col = 0; col < 32; ++col) p.pieces[3 * kPieceBytes + col] = 9;
    p.colours.set(0), p.colours.set(7), p.colours.set(9);
    return p;
}

view::MapCanvas canvas_of(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    view::MapCanvas c;
    c.x = x, c.y = y, c.width = w, c.height = h;
    c.pixels.assign(std::size_t(w) * h, kBelow);
    return c;
}

std::uint16_t at(const view::MapCanvas& c, std::int32_t x, std::int32_t y) {
    return c.pixels[std::size_t(y - c.y) * c.width + (x - c.x)];
}

TEST(Fog, OneTileWithHandMadePieces) {
    const FogPieces pieces = hand_made();
    // The pixels looked at: (col, row) even left, odd left, even right, odd right, top row odd.
    struct Case {
        std::string what;
        std::uint8_t f, u;
        std::array<std::uint16_t, 5> want;
    };
    const std::vector<Case> cases = {
        {"in sight is never painted", 0, 16, {kBelow, kBelow, kBelow, kBelow, kBelow}},
        {"never seen is black", 16, 16, {0, 0, 0, 0, 0}},
        {"seen but not in sight is a checker", 16, 0, {0, kBelow, 0, kBelow, kBelow}},
        {"the unexplored border on odd pixels", 16, 5, {0, 7, 0, kBelow, 7}},
        {"the border in sight on every pixel when both are one", 5, 5, {7, 7, kBelow, kBelow, 7}},
        {"the border in sight on even pixels", 5, 0, {7, kBelow, kBelow, kBelow, kBelow}},
        {"the unexplored piece first", 5, 3, {7, kBelow, kBelow, kBelow, 9}},
        {"a piece past 16 paints nothing", 17, 17, {kBelow, kBelow, kBelow, kBelow, kBelow}},
    };
    for (const Case& c : cases) {
        view::MapCanvas canvas = canvas_of(0, 0, 32, 32);
        const std::vector<std::uint8_t> list = {c.f, c.u};
        draw(canvas, 1, list, pieces);
        const std::array<std::uint16_t, 5> got = {at(canvas, 2, 4), at(canvas, 3, 4),
                                                  at(canvas, 20, 6), at(canvas, 21, 6),
                                                  at(canvas, 5, 0)};
        EXPECT_EQ(got, c.want) << c.what;
        EXPECT_TRUE(canvas.used[7] && canvas.used[9] && canvas.used[0]) << c.what;
    }
}

TEST(Fog, OnlyTheCanvasIsTouched) {
    const FogPieces pieces = hand_made();
    // A 2 × 2 map, all dark, under a canvas that ends inside the tiles and starts inside one.
    const std::vector<std::uint8_t> list(8, 16);
    view::MapCanvas canvas = canvas_of(10, 20, 40, 30);
    draw(canvas, 2, list, pieces);
    EXPECT_EQ(std::count(canvas.pixels.begin(), canvas.pixels.end(), 0), 40 * 30);

    view::MapCanvas past = canvas_of(64, 64, 20, 20);  // beyond the map's tiles
    draw(past, 2, list, pieces);
    EXPECT_EQ(std::count(past.pixels.begin(), past.pixels.end(), kBelow), 20 * 20);

    view::MapCanvas none = canvas_of(0, 0, 8, 8);
    draw(none, 0, list, pieces);
    EXPECT_FALSE(none.used[7]) << "no row length: nothing at all";
    const std::vector<std::uint8_t> short_list = {16};  // half a tile's pair: no whole row
    draw(none, 1, short_list, pieces);
    EXPECT_EQ(at(none, 0, 0), kBelow);
}

}  // namespace
}  // namespace kh::fog

/*
 * Paints into RGBA pictures held as flat byte lists, four bytes per pixel and row after row. A
 * drawing call first verifies the picture's size, then takes the writable area from the picture
 * and the thread's clip, cuts its own coordinates to that area in 64 bits, and only then writes.
 * The converting functions draw under no clip: they build a new pixel list from palette indexes.
 */
#include "client/game/hud_draw.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "formats/font.h"
#include "formats/tileset.h"

namespace kh::hud {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

// Each thread draws under its own clip, so a picture drawn on a worker is never cut by the
// main thread's HUD pass.
thread_local std::optional<Rect> t_clip;

// Red sits in the lowest byte: 0xFF4080C0 becomes C0, 80, 40 and alpha 255, the top byte being
// dropped.
Pixel pixel_of(Colour colour) {
    return {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
            static_cast<std::uint8_t>(colour >> 16), 255};
}

// Does no range check; callers pass positions already cut to the drawing area, since a negative
// one would turn into a huge offset.
std::uint8_t* pixel_at(RgbaPicture& picture, std::int64_t x, std::int64_t y) {
    return picture.pixels.data() +
           (static_cast<std::size_t>(y) * picture.width + static_cast<std::size_t>(x)) * 4;
}

// Fills columns x0..x1 and rows y0..y1 (right and bottom exclusive) where they lie in the
// area: the first row is written by doubling runs, the others are copies of it.
void fill_edges(RgbaPicture& picture, const Area& area, std::int64_t x0, std::int64_t y0,
                std::int64_t x1, std::int64_t y1, Colour colour) {
    x0 = std::max(x0, area.left);
    x1 = std::min(x1, area.right);
    y0 = std::max(y0, area.top);
    y1 = std::min(y1, area.bottom);
    // After the cuts an edge may lie on the wrong side of its partner; this has to go before the
    // subtraction below, which assumes a positive width.
    if (x1 <= x0 || y1 <= y0) return;
    const Pixel px = pixel_of(colour);
    const std::size_t run = static_cast<std::size_t>(x1 - x0) * 4;
    const std::size_t stride = std::size_t{picture.width} * 4;
    std::uint8_t* first = pixel_at(picture, x0, y0);
    std::memcpy(first, px.data(), 4);
    // For five pixels, 20 bytes, it copies 4, then 8, then the last 4. A copy is never longer than
    // what is already filled, so source and target don't overlap, as memcpy demands.
    for (std::size_t done = 4; done < run; done *= 2)
        std::memcpy(first + done, first, std::min(done, run - done));
    for (std::int64_t row = 1; row < y1 - y0; ++row)
        std::memcpy(first + static_cast<std::size_t>(row) * stride, first, run);
}

// The columns and rows a text may write, both inclusive.
struct TextLimits {
    std::int64_t left, right, top, bottom;
};

void draw_glyph(RgbaPicture& picture, const font::Glyph& glyph, std::int64_t gx, std::int64_t gy,
                const TextLimits& limits, const std::array<Pixel, 8>& colours) {
    const std::int64_t w = glyph.width;
    const std::int64_t h = glyph.height;
    // A glyph with fewer pixels than its size claims is skipped whole, because the loops below
    // would read past its list.
    if (glyph.pixels.size() < static_cast<std::size_t>(w * h)) return;
    // Cuts the glyph's own columns and rows to the limits, so the inner loop needs no test per
    // pixel. With right limit 4, gx 2 and width 5, k1 is 3 and columns 0 to 2 land on 2 to 4.
    const std::int64_t k0 = std::max<std::int64_t>(limits.left - gx, 0);
    const std::int64_t k1 = std::min(limits.right - gx + 1, w);
    const std::int64_t r0 = std::max<std::int64_t>(limits.top - gy, 0);
    const std::int64_t r1 = std::min(limits.bottom - gy + 1, h);
    for (std::int64_t r = r0; r < r1; ++r) {
        const std::uint8_t* values = glyph.pixels.data() + r * w + k0;
        std::uint8_t* to = pixel_at(picture, gx + k0, gy + r);
        for (std::int64_t k = k0; k < k1; ++k, ++values, to += 4) {
            // The mask keeps any glyph byte within the eight colours.
            const std::uint8_t v = *values & 7;
            if (v != 0) std::memcpy(to, colours[v].data(), 4);
        }
    }
}

// The fraction is dropped: 192 at shade 0.40 is 76.8 and gives 76.
std::uint8_t team_shade(std::uint8_t channel, float shade) {
    const float v = static_cast<float>(channel) * shade;
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));  // truncated
}

}  // namespace

std::optional<Rect> set_clip(std::optional<Rect> clip) {
    std::optional<Rect> previous = t_clip;
    t_clip = clip;
    return previous;
}

Area drawing_area(const RgbaPicture& picture) {
    Area area{0, 0, picture.width, picture.height};
    if (const std::optional<Rect>& clip = t_clip) {
        area.left = std::max<std::int64_t>(clip->x, 0);
        area.top = std::max<std::int64_t>(clip->y, 0);
        // The clip's edges are compared in 64 bits. On an 8 × 6 picture the clip {-3, 2, 5, 100}
        // gives columns 0 to 1 and rows 2 to 5. A clip wholly outside leaves right at or before
        // left, and callers must treat that as empty.
        area.right = std::min(clip->right(), area.right);
        area.bottom = std::min(clip->bottom(), area.bottom);
    }
    return area;
}

void fill_rect(RgbaPicture& picture, Rect rect, Colour colour) {
    picture.verify();
    fill_edges(picture, drawing_area(picture), rect.x, rect.y, rect.right(), rect.bottom(), colour);
}

void frame_rect(RgbaPicture& picture, Rect rect, Colour colour) {
    picture.verify();
    // Needed because right − 1 would lie left of x when w is 0, and a column outside the rectangle
    // would be painted; the same goes for rows.
    if (rect.w == 0 || rect.h == 0) return;
    const Area area = drawing_area(picture);
    const std::int64_t x = rect.x, y = rect.y, right = rect.right(), bottom = rect.bottom();
    // The four sides overlap at the corners, which does no harm as they write one opaque colour. A
    // 1 × 1 rectangle has all four on the same pixel.
    fill_edges(picture, area, x, y, right, y + 1, colour);
    fill_edges(picture, area, x, bottom - 1, right, bottom, colour);
    fill_edges(picture, area, x, y, x + 1, bottom, colour);
    fill_edges(picture, area, right - 1, y, right, bottom, colour);
}

std::int32_t draw_text(RgbaPicture& picture, const font::Font& font, std::int32_t x, std::int32_t y,
                       std::string_view text, const TextStyle& style, std::int32_t max_x) {
    picture.verify();
    if (text.empty()) return 0;
    const Area area = drawing_area(picture);
    // The area's right and bottom are exclusive while max_x, max_y and the text limits are
    // inclusive, hence the − 1.
    const TextLimits limits{area.left, std::min<std::int64_t>(area.right - 1, max_x),
                            std::max<std::int64_t>(area.top, style.min_y),
                            std::min<std::int64_t>(area.bottom - 1, style.max_y)};
    std::array<Pixel, 8> colours{};
    for (std::size_t v = 0; v < colours.size(); ++v)
        colours[v] = {style.colours[v][0], style.colours[v][1], style.colours[v][2], 255};
    // The pen wraps as a 32-bit value; as a position it is read as signed.
    std::uint32_t pen = static_cast<std::uint32_t>(x);
    for (const char ch : text) {
        // Plain char may be signed, so code 200 could arrive as −56 without this cast.
        const auto c = static_cast<std::uint8_t>(ch);
        const font::Glyph* glyph = font.glyph(c);
        if (glyph && glyph->width > 0 && glyph->height > 0)
            draw_glyph(picture, *glyph, std::int64_t{static_cast<std::int32_t>(pen)} + glyph->x,
                       std::int64_t{y} + glyph->y, limits, colours);
        // The pen moves even for a code without a glyph and for glyphs cut away, so the returned
        // advance doesn't depend on the limits.
        pen += style.fixed_space && c == ' ' ? static_cast<std::uint32_t>(style.space_width)
                                             : font.glyph_advance(c);
    }
    // Unsigned subtraction undoes a wrap on the way: a text 13 wide returns 13 even when it starts
    // three columns below the highest position.
    return static_cast<std::int32_t>(pen - static_cast<std::uint32_t>(x));
}

void draw_picture(RgbaPicture& target, std::int32_t x, std::int32_t y, const RgbaPicture& source) {
    target.verify();
    source.verify();
    const Area area = drawing_area(target);
    // The range of source columns that stay visible: at x = −1 it starts with source column 1,
    // which lands on target column 0.
    const std::int64_t sx0 = std::max<std::int64_t>(area.left - x, 0);
    const std::int64_t sx1 = std::min<std::int64_t>(area.right - x, source.width);
    const std::int64_t sy0 = std::max<std::int64_t>(area.top - y, 0);
    const std::int64_t sy1 = std::min<std::int64_t>(area.bottom - y, source.height);
    if (sx1 <= sx0 || sy1 <= sy0) return;
    const std::size_t source_stride = std::size_t{source.width} * 4;
    for (std::int64_t sy = sy0; sy < sy1; ++sy) {
        const std::uint8_t* from = source.pixels.data() +
                                   static_cast<std::size_t>(sy) * source_stride +
                                   static_cast<std::size_t>(sx0) * 4;
        std::uint8_t* to = pixel_at(target, x + sx0, y + sy);
        // Copies or skips whole pixels; a partial alpha is copied as it is and nothing is blended.
        for (std::int64_t sx = sx0; sx < sx1; ++sx, from += 4, to += 4)
            if (from[3] != 0) std::memcpy(to, from, 4);
    }
}

std::vector<std::uint8_t> blit_picture(std::span<const std::uint8_t> pixels, Palette palette,
                                       bool transparent_zero, bool team_colours,
                                       std::uint8_t player) {
    std::array<Pixel, 256> colours;
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2], 255};
    // Player 0 keeps the palette's own entries, and the upper bound keeps a player number of 8 or
    // more from reading past the table.
    if (team_colours && player >= 1 && player < PLAYER_COLOURS.size()) {
        for (std::size_t s = 0; s < TEAM_SHADES.size(); ++s)
            for (std::size_t ch = 0; ch < 3; ++ch)
                colours[kFirstTeamIndex + s][ch] =
                    team_shade(PLAYER_COLOURS[player][ch], TEAM_SHADES[s]);
    }
    // Clears the alpha alone; red, green and blue of entry 0 stay in the output.
    if (transparent_zero) colours[0][3] = 0;
    std::vector<std::uint8_t> out(pixels.size() * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        std::memcpy(out.data() + i * 4, colours[pixels[i]].data(), 4);
    return out;
}

RgbaPicture megatile_picture(const tileset::Tileset& tileset, std::size_t megatile,
                             Palette palette) {
    constexpr std::uint32_t side = tileset::kMegatilePixels;
    // Zeroed first because drawing a megatile past the tileset leaves the array untouched.
    std::array<std::uint8_t, side * side> indexes{};
    tileset.draw_megatile(megatile, indexes, side);  // past the tileset: stays entry 0
    RgbaPicture picture{std::vector<std::uint8_t>(indexes.size() * 4), side, side};
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        const std::size_t at = std::size_t{indexes[i]} * 3;
        const Pixel px{palette[at], palette[at + 1], palette[at + 2], 255};
        std::memcpy(picture.pixels.data() + i * 4, px.data(), 4);
    }
    return picture;
}

}  // namespace kh::hud

namespace kh::text {

std::string format_number(std::int64_t value) {
    // The limit applies upwards only, so a large negative count is still written in digits.
    if (value >= 1'000'000) return "Plenty";
    return std::to_string(value);
}

}  // namespace kh::text

// The few drawing operations every screen paints with: fill and outline a rectangle, write
// text in a game font, copy a picture with transparency, turn palette indexes into RGBA
// (with player colours), render a terrain megatile and format a count. Every operation is
// cut to the picture and to the calling thread's clip, and only the three that return
// something new allocate.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/picture.h"

namespace kh::font {
struct Font;
}
namespace kh::tileset {
struct Tileset;
}

namespace kh::hud {

// A colour is 0xBBGGRR; the top byte is ignored. Fills and outlines write alpha 255.
using Colour = std::uint32_t;
using Rgb = std::array<std::uint8_t, 3>;
// A text colour set, indexed by a glyph pixel's value; entry 0 is never drawn.
using TextColours = std::array<Rgb, 8>;
// 256 entries of red, green, blue.
using Palette = std::span<const std::uint8_t, 768>;

// Red, green and blue as a colour.
constexpr Colour pack(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return Colour{r} | Colour{g} << 8 | Colour{b} << 16;
}

// The standard text colour sets: every screen's text, and the HUD's green, red and gold.
inline constexpr TextColours TEXT_DEFAULT = {
    {{0, 0, 0}, {252, 252, 236}, {216, 212, 192}, {176, 172, 152}, {136, 132, 116}}};
inline constexpr TextColours TEXT_GREEN = {
    {{0, 0, 0}, {200, 252, 192}, {168, 216, 160}, {136, 180, 128}, {104, 140, 96}}};
inline constexpr TextColours TEXT_RED = {
    {{0, 0, 0}, {252, 96, 72}, {216, 72, 56}, {176, 52, 40}, {136, 36, 28}}};
inline constexpr TextColours TEXT_GOLD = {
    {{0, 0, 0}, {252, 224, 64}, {220, 188, 48}, {180, 152, 36}, {140, 116, 24}}};

// The base colour of each player slot 0 to 7: red, blue, teal, violet, orange, black, white,
// yellow.
inline constexpr std::array<Rgb, 8> PLAYER_COLOURS = {{{164, 0, 0},
                                                       {0, 60, 192},
                                                       {44, 180, 148},
                                                       {152, 72, 176},
                                                       {248, 140, 20},
                                                       {40, 40, 60},
                                                       {224, 224, 224},
                                                       {252, 252, 72}}};
// The shade of the player colour at the palette's indexes 208 to 211.
inline constexpr std::array<float, 4> TEAM_SHADES = {1.0f, 0.78f, 0.58f, 0.40f};
inline constexpr std::uint8_t kFirstTeamIndex = 208;

struct TextStyle {
    bool fixed_space = false;  // a space advances by space_width, whatever the font holds
    std::int32_t space_width = 0;
    const TextColours& colours = TEXT_DEFAULT;
    std::int32_t min_y = std::numeric_limits<std::int32_t>::min();  // rows that may be written,
    std::int32_t max_y = std::numeric_limits<std::int32_t>::max();  // both inclusive
};

// Makes `clip` the calling thread's clip and gives back the one it replaces; a caller that
// sets a clip restores the old one when it has finished drawing. A thread starts with none.
std::optional<Rect> set_clip(std::optional<Rect> clip);

// The part of a picture an operation may write: its bounds cut to the thread's clip. Right
// and bottom are exclusive; the area is empty when right <= left or bottom <= top.
struct Area {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;
    std::int64_t bottom = 0;
    friend bool operator==(const Area&, const Area&) = default;
};
Area drawing_area(const RgbaPicture& picture);

// Fills the part of `rect` inside the drawing area.
void fill_rect(RgbaPicture& picture, Rect rect, Colour colour);
// A one-pixel outline on the rectangle's border; nothing when w or h is 0.
void frame_rect(RgbaPicture& picture, Rect rect, Colour colour);

// Writes the text's bytes (glyph codes, never decoded) with the pen starting at column x and
// glyph rows measured from row y; max_x is the last column that may be written. Returns the
// advance of the whole text, however much of it was cut.
std::int32_t draw_text(RgbaPicture& picture, const font::Font& font, std::int32_t x, std::int32_t y,
                       std::string_view text, const TextStyle& style,
                       std::int32_t max_x = std::numeric_limits<std::int32_t>::max());

// Copies the source's pixels whose alpha is not 0, unchanged, with its top left corner at
// (x, y).
void draw_picture(RgbaPicture& target, std::int32_t x, std::int32_t y, const RgbaPicture& source);

// Four RGBA bytes per palette index, in the same order. With `team_colours`, player 1 to 7's
// indexes 208 to 211 take that player's colour; with `transparent_zero`, index 0 gets alpha 0.
std::vector<std::uint8_t> blit_picture(std::span<const std::uint8_t> pixels, Palette palette,
                                       bool transparent_zero, bool team_colours,
                                       std::uint8_t player);

// The 32 × 32 opaque picture of a terrain megatile; one past the tileset is palette entry 0.
RgbaPicture megatile_picture(const tileset::Tileset& tileset, std::size_t megatile,
                             Palette palette);

}  // namespace kh::hud

namespace kh::text {

// A count as the HUD shows it: "Plenty" from 1,000,000 on, otherwise its decimal digits.
std::string format_number(std::int64_t value);

}  // namespace kh::text

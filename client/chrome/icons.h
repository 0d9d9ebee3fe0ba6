// The window chrome of the touch controls: square buttons with a filled face, a border and
// a white-line icon, drawn into an RGBA canvas in window pixels. The icons are 24 x 24 SVG
// drawings rasterised by librsvg at the size needed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/shell/window.h"

namespace kh::chrome {

// RGBA bytes, red first, row after row; rows beyond the bytes given are not drawn.
struct Canvas {
    std::span<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

using Box = sdl::IntRect;

// Button kinds: the side bars' button ids.
inline constexpr std::uint8_t kMenu = 0;
inline constexpr std::uint8_t kPause = 1;
inline constexpr std::uint8_t kShift = 2;
inline constexpr std::uint8_t kCtrl = 3;
inline constexpr std::uint8_t kAlt = 4;
inline constexpr std::uint8_t kPointer = 5;
inline constexpr std::uint8_t kKeyboard = 6;
inline constexpr std::uint8_t kGroup = 7;  // argument: the group number
inline constexpr std::uint8_t kIdleWorker = 8;

// Button states: 0 normal, 1 on (latched, pointer mode), 2 pressed or active, 3 locked.
inline constexpr std::uint8_t kNormal = 0;
inline constexpr std::uint8_t kOn = 1;
inline constexpr std::uint8_t kActive = 2;
inline constexpr std::uint8_t kLocked = 3;

struct ButtonColours {
    Rgba face;
    Rgba border;
    Rgba icon;
};
ButtonColours button_colours(std::uint8_t state);

// The SVG text of a button's icon; `paused` picks the Pause button's play triangle.
std::string icon_svg(std::uint8_t kind, std::uint8_t argument, bool paused);
// The lock badge of a locked button.
std::string lock_svg();

void draw_icon_button(Canvas canvas, std::uint8_t kind, std::uint8_t argument, std::uint8_t state,
                      bool paused, Box rect, std::int32_t line_width);

// Rasterises the icon at size x size (at least 4) and blends it centred in `colour`.
void draw_icon(Canvas canvas, std::string_view svg, std::int32_t centre_x, std::int32_t centre_y,
               std::int32_t size, Rgba colour);

// Coverage, size x size bytes (size at least 1); all zero when the text does not parse.
std::vector<std::uint8_t> render_svg_mask(std::string_view svg, std::uint32_t size);

}  // namespace kh::chrome

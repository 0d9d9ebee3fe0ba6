// Where the frame picture sits in the window, and the window facts the shell reports to
// the core each frame. Plain data, no SDL.
#pragma once

#include <cstdint>
#include <optional>

#include "client/shell/metrics.h"
#include "client/shell/window.h"

namespace kh::sdl {

struct PictureFit {
    std::int32_t x = 0;  // window pixels
    std::int32_t y = 0;
    std::uint32_t width = 0;  // picture pixels
    std::uint32_t height = 0;
    float scale = 1;  // window pixels per picture pixel
};

struct ScreenRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// The picture's rectangle in window pixels.
ScreenRect screen_rect(const PictureFit& fit);

// Centres the picture in the safe area (the whole window when the area is empty), at a
// whole factor or a fractional scale as the mode asks.
PictureFit fit_picture(std::uint32_t window_w, std::uint32_t window_h, SafeArea safe,
                       std::uint8_t mode, std::uint32_t picture_w, std::uint32_t picture_h);

// A position in the window system's mouse coordinates: window pixels divided by the
// display scale.
struct MousePoint {
    float x = 0;
    float y = 0;
    friend bool operator==(const MousePoint&, const MousePoint&) = default;
};

// `p` limited to the rectangle where the picture is shown, in mouse coordinates; a NaN
// coordinate becomes the rectangle's near edge. A display scale below 0.01 counts as 0.01.
MousePoint clamp_to_picture(const PictureFit& fit, MousePoint p, float display_scale);

// The whole factor of the sharp enlargement before the linear reduction: none when the
// scale is whole already.
std::optional<std::uint32_t> sharp_factor(const PictureFit& fit);

// What the window does when the picture changes size, in points.
struct WindowGrowth {
    Size minimum;                // the new picture at scale 1
    std::optional<Size> window;  // a larger window that keeps the old whole scale
};

// `window` holds the window's pixels, safe area, scale mode and the old picture size. The
// window grows only when the old picture sat at a whole scale, and never beyond the desktop
// (in points) when that is known.
WindowGrowth grow_for_picture(const WindowMetrics& window, Size picture, float density,
                              std::optional<Size> desktop);

}  // namespace kh::sdl

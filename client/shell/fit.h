// Where the frame picture sits in the window, and the window facts the shell reports to
// the core each frame. Plain data, no SDL.
#pragma once

#include <cstdint>

#include "client/input.h"

namespace kh::sdl {

using input::SafeArea;

// Scale modes of the "scaling" choice.
inline constexpr std::uint8_t kScaleAutomatic = 0;
inline constexpr std::uint8_t kScaleWhole = 1;
inline constexpr std::uint8_t kScaleSharp = 2;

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

struct WindowMetrics {
    std::uint32_t window_w = 0;  // pixels
    std::uint32_t window_h = 0;
    float density = 1;  // pixels per point, never 0 or less
    SafeArea safe;      // window pixels
    float touch_density = 140;
    std::uint32_t picture_w = 640;
    std::uint32_t picture_h = 480;
    std::uint8_t scale_mode = kScaleAutomatic;
};

// Centres the picture in the safe area (the whole window when the area is empty), at a
// whole factor or a fractional scale as the mode asks.
PictureFit fit_picture(std::uint32_t window_w, std::uint32_t window_h, SafeArea safe,
                       std::uint8_t mode, std::uint32_t picture_w, std::uint32_t picture_h);

}  // namespace kh::sdl

// The window facts the shell reports to the core each frame. Plain data, no SDL.
#pragma once

#include <cstdint>

namespace kh::sdl {

// Scale modes of the "scaling" choice; 255 in the metrics means there is no window.
inline constexpr std::uint8_t kScaleAutomatic = 0;
inline constexpr std::uint8_t kScaleWhole = 1;
inline constexpr std::uint8_t kScaleSharp = 2;
inline constexpr std::uint8_t kNoWindow = 255;

struct SafeArea {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    friend bool operator==(const SafeArea&, const SafeArea&) = default;
};

struct WindowMetrics {
    std::uint32_t window_w = 0;  // pixels
    std::uint32_t window_h = 0;
    float density = 1;  // pixels per point, never 0 or less
    SafeArea safe;      // window pixels
    float touch_density = 140;
    std::uint32_t picture_w = 640;
    std::uint32_t picture_h = 480;
    std::uint8_t scale_mode = kScaleAutomatic;
    friend bool operator==(const WindowMetrics&, const WindowMetrics&) = default;
};

}  // namespace kh::sdl

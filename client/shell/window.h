// Pure helpers of the run loop: window sizes, the scripted window size, the text-input
// area and C strings. No SDL.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kh::sdl {

// Saturates into 0..4294967295; NaN gives 0.
std::uint32_t saturate_u32(double x);
// Saturates into the i32 range; NaN gives 0.
std::int32_t saturate_i32(double x);

// ceil(x) saturated into u32, at least 1.
std::uint32_t ceil_at_least_one(float x);

// The largest whole factor at which the picture fits the window, at least 1.
std::uint32_t whole_factor(std::uint32_t window_w, std::uint32_t window_h, std::uint32_t picture_w,
                           std::uint32_t picture_h);

// The largest whole multiple of 640 by 480 that fits the desktop less 32 pixels across and
// 120 down (scaled by the density), at least 1.
std::uint32_t desktop_factor(std::int64_t desktop_w, std::int64_t desktop_h, double density);

struct Size {
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// "800x600": two unsigned 32-bit decimals with an optional leading '+', split at the first
// 'x'. Nothing for anything else.
std::optional<Size> parse_window_size(std::string_view text);

// The window size KEELHAVEN_SCRIPT_WINDOW asks for, or the line that says why it is
// refused: not a size, a zero side, or larger than the desktop (when that is known).
std::expected<Size, std::string> script_window(std::string_view text, std::optional<Size> desktop);

struct IntRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
    friend bool operator==(const IntRect&, const IntRect&) = default;
};
struct FloatRect {
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;
};

// The whole pixels that cover a rectangle: floor of the start, ceil of the end.
IntRect covering_pixels(FloatRect r);

// A NUL-terminated copy with the NUL bytes inside the text removed.
std::string to_cstring(std::string_view text);

}  // namespace kh::sdl

/*
 * Does the arithmetic of window sizes: whole scale factors, the parsing and checking of a scripted
 * size, and the covering of a float rectangle with whole pixels. Floating-point results pass
 * through saturating casts, which give NaN and oversized values a defined integer before further
 * use. It keeps no state, and a bad size comes back as an empty optional or a message.
 */
#include "client/shell/window.h"

#include <fmt/core.h>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace kh::sdl {

std::uint32_t saturate_u32(double x) {
    // Written as a negation so that NaN, which fails every ordered comparison, also gives 0.
    if (!(x > 0)) return 0;
    if (x >= 4294967295.0) return UINT32_MAX;
    return static_cast<std::uint32_t>(x);
}

std::int32_t saturate_i32(double x) {
    if (std::isnan(x)) return 0;
    if (x <= -2147483648.0) return INT32_MIN;
    if (x >= 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(x);
}

std::uint32_t ceil_at_least_one(float x) { return std::max(saturate_u32(std::ceil(x)), 1u); }

std::uint32_t whole_factor(std::uint32_t window_w, std::uint32_t window_h, std::uint32_t picture_w,
                           std::uint32_t picture_h) {
    // Integer division drops the fraction and the tighter axis decides: 1920 by 1080 over 640 by
    // 480 gives min(2, 3) = 2.
    return std::max(
        std::min(window_h / std::max(picture_h, 1u), window_w / std::max(picture_w, 1u)), 1u);
}

std::uint32_t desktop_factor(std::int64_t desktop_w, std::int64_t desktop_h, double density) {
    double d = density > 0 ? density : 1.0;
    std::uint32_t columns = saturate_u32(std::max(double(desktop_w) - 32 * d, 0.0)) / 640;
    std::uint32_t rows = saturate_u32(std::max(double(desktop_h) - 120 * d, 0.0)) / 480;
    return std::max(std::min(rows, columns), 1u);
}

namespace {

std::optional<std::uint32_t> parse_side(std::string_view s) {
    // std::from_chars accepts no plus sign, so one is removed here; a second one makes the parse
    // fail.
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Without the end check, "600x2" would pass as 600, because from_chars stops quietly at the
    // first non-digit.
    if (error != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<Size> parse_window_size(std::string_view text) {
    auto x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    auto w = parse_side(text.substr(0, x));
    auto h = parse_side(text.substr(x + 1));
    if (!w || !h) return std::nullopt;
    return Size{*w, *h};
}

std::expected<Size, std::string> script_window(std::string_view text, std::optional<Size> desktop) {
    auto size = parse_window_size(text);
    if (!size)
        return std::unexpected(fmt::format(
            "KEELHAVEN_SCRIPT_WINDOW: \"{}\" is not a size such as 800x600; ignored", text));
    if (size->w == 0 || size->h == 0)
        return std::unexpected(
            fmt::format("KEELHAVEN_SCRIPT_WINDOW: {}x{} has no area; ignored", size->w, size->h));
    if (desktop && (size->w > desktop->w || size->h > desktop->h))
        return std::unexpected(fmt::format(
            "KEELHAVEN_SCRIPT_WINDOW: {}x{} is larger than the desktop ({}x{}); ignored", size->w,
            size->h, desktop->w, desktop->h));
    return *size;
}

IntRect covering_pixels(FloatRect r) {
    std::int32_t x0 = saturate_i32(std::floor(r.x));
    std::int32_t y0 = saturate_i32(std::floor(r.y));
    // Adding in double avoids float rounding, and 64-bit edges keep x1 - x0 from overflowing when
    // they lie at opposite ends of the 32-bit range.
    auto x1 = std::int64_t{saturate_i32(std::ceil(double{r.x} + r.w))};
    auto y1 = std::int64_t{saturate_i32(std::ceil(double{r.y} + r.h))};
    return {x0, y0, saturate_i32(double(x1 - x0)), saturate_i32(double(y1 - y0))};
}

std::string to_cstring(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    // An inner NUL would end the text early for any reader of C strings, so it is dropped and the
    // rest is kept.
    for (char c : text)
        if (c != '\0') s.push_back(c);
    return s;
}

}  // namespace kh::sdl

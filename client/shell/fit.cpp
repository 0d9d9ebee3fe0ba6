/*
 * Works out where the picture lies in the window, keeps mouse positions on it and decides when the
 * window grows for a new picture size. fit_picture chooses scale and position. The resulting
 * PictureFit feeds screen_rect and, through it, clamp_to_picture, while grow_for_picture refits
 * the old picture to learn whether its scale was whole. Nothing is kept between calls.
 */
#include "client/shell/fit.h"

#include <algorithm>
#include <cmath>

#include "client/shell/window.h"

namespace kh::sdl {

ScreenRect screen_rect(const PictureFit& fit) {
    return {fit.x, fit.y, saturate_u32(std::round(fit.width * double{fit.scale})),
            saturate_u32(std::round(fit.height * double{fit.scale}))};
}

PictureFit fit_picture(std::uint32_t window_w, std::uint32_t window_h, SafeArea safe,
                       std::uint8_t mode, std::uint32_t picture_w, std::uint32_t picture_h) {
    // The corner is limited first, so the subtractions below cannot wrap and the area ends inside
    // the window.
    std::uint32_t sx = std::min(safe.x, window_w);
    std::uint32_t sy = std::min(safe.y, window_h);
    std::uint32_t sw = std::min(safe.w, window_w - sx);
    std::uint32_t sh = std::min(safe.h, window_h - sy);
    std::uint32_t ox = sx, oy = sy, aw = sw, ah = sh;
    if (sw == 0 || sh == 0) ox = 0, oy = 0, aw = window_w, ah = window_h;

    std::uint32_t pw = std::max(picture_w, 1u);
    std::uint32_t ph = std::max(picture_h, 1u);
    float fx = static_cast<float>(aw) / static_cast<float>(pw);
    float fy = static_cast<float>(ah) / static_cast<float>(ph);
    float t = (std::isnan(fx) || std::isnan(fy)) ? fx : std::min(fx, fy);
    // At least 1, so outside the fractional branch a picture larger than the area keeps scale 1
    // and overflows it.
    std::uint32_t whole = std::max(std::min(aw / pw, ah / ph), 1u);

    // Automatic mode gives up the whole factor when it is below 0.9 of the best fit. A 640x480
    // picture in 1920x1080 has t = 2.25 and whole = 2; 2 < 2.025, so the scale becomes fractional.
    bool fractional =
        mode == kScaleAutomatic ? static_cast<float>(whole) < 0.9f * t : mode != kScaleWhole;
    float scale;
    std::uint32_t drawn_w, drawn_h;
    if (fractional) {
        t = std::max(t, 0.25f);
        float r = std::round(t);
        // Snapping lets sharp_factor and grow_for_picture, which compare the scale with its floor,
        // treat 2.0004 as 2.
        scale = (r >= 1 && std::abs(t - r) < 0.001f) ? r : t;
        drawn_w = saturate_u32(std::round(picture_w * double{scale}));
        drawn_h = saturate_u32(std::round(picture_h * double{scale}));
    } else {
        scale = static_cast<float>(whole);
        drawn_w = saturate_u32(static_cast<double>(picture_w) * whole);
        drawn_h = saturate_u32(static_cast<double>(picture_h) * whole);
    }
    // An oversized picture starts at the area's near edge; the test also keeps the unsigned
    // subtraction from wrapping.
    auto x = static_cast<std::int64_t>(ox) + (drawn_w <= aw ? (aw - drawn_w) / 2 : 0);
    auto y = static_cast<std::int64_t>(oy) + (drawn_h <= ah ? (ah - drawn_h) / 2 : 0);
    return {static_cast<std::int32_t>(std::min<std::int64_t>(x, INT32_MAX)),
            static_cast<std::int32_t>(std::min<std::int64_t>(y, INT32_MAX)), picture_w, picture_h,
            scale};
}

MousePoint clamp_to_picture(const PictureFit& fit, MousePoint p, float display_scale) {
    const ScreenRect r = screen_rect(fit);
    const double scale = std::max(display_scale, 0.01f);
    const auto limit = [&](float v, std::int32_t start, std::uint32_t length) {
        const double low = start / scale;
        const double high = (static_cast<double>(start) + length) / scale;
        if (std::isnan(v)) return static_cast<float>(low);
        return static_cast<float>(std::clamp(static_cast<double>(v), low, high));
    };
    return {limit(p.x, r.x, r.w), limit(p.y, r.y, r.h)};
}

std::optional<std::uint32_t> sharp_factor(const PictureFit& fit) {
    if (fit.scale == std::floor(fit.scale)) return std::nullopt;
    return ceil_at_least_one(fit.scale);
}

WindowGrowth grow_for_picture(const WindowMetrics& window, Size picture, float density,
                              std::optional<Size> desktop) {
    double d = density > 0 ? density : 1.0;
    auto points = [d](double px) { return saturate_u32(std::ceil(px / d)); };
    WindowGrowth out{{points(picture.w), points(picture.h)}, std::nullopt};
    PictureFit now = fit_picture(window.window_w, window.window_h, window.safe, window.scale_mode,
                                 window.picture_w, window.picture_h);
    if (now.scale != std::floor(now.scale)) return out;
    std::uint64_t k =
        whole_factor(window.window_w, window.window_h, window.picture_w, window.picture_h);
    std::uint64_t want_w = k * picture.w, want_h = k * picture.h;
    if (want_w <= window.window_w && want_h <= window.window_h) return out;
    // Neither side shrinks, as each takes the larger of the present and wanted size. With k = 2, a
    // 1280x960 window and a new 800x480 picture want 1600x960, which at density 2 is 800x480
    // points.
    Size wanted{points(static_cast<double>(std::max<std::uint64_t>(window.window_w, want_w))),
                points(static_cast<double>(std::max<std::uint64_t>(window.window_h, want_h)))};
    // One side too large for the desktop cancels the growth whole, leaving just the minimum.
    if (desktop && (desktop->w < wanted.w || desktop->h < wanted.h)) return out;
    out.window = wanted;
    return out;
}

}  // namespace kh::sdl

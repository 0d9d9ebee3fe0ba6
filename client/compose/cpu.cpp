#include "client/compose/cpu.h"

#include <algorithm>
#include <cmath>

namespace kh::compose::cpu {
namespace {

bool covers(std::size_t bytes, std::uint32_t width, std::uint32_t height) {
    return bytes / 4 / std::max<std::uint64_t>(width, 1) >= height || width == 0;
}

// floor(v) as an index below n, or kNoColumn (NaN and infinities included).
std::uint32_t index_below(double v, std::uint32_t n) {
    double f = std::floor(v);
    return f >= 0 && f < n ? static_cast<std::uint32_t>(f) : kNoColumn;
}

struct Blender {
    ColourTable colours{};
    bool recolour = false;
    std::uint8_t table_alpha = 0;  // of `table`; 0 while there is none
    const BlendTable* table = nullptr;

    void draw(std::uint8_t* dst, const std::uint8_t* src) {
        std::uint8_t a = src[3];
        if (a == 0) return;
        std::uint8_t r = src[0], g = src[1], b = src[2];
        if (recolour) r = colours[r], g = colours[g], b = colours[b];
        if (a == 255) {
            dst[0] = r, dst[1] = g, dst[2] = b;
            return;
        }
        if (a != table_alpha) table = &blend_table(a), table_alpha = a;
        const BlendTable& t = *table;
        dst[0] = t[dst[0] * 256u + r];
        dst[1] = t[dst[1] * 256u + g];
        dst[2] = t[dst[2] * 256u + b];
    }
};

}  // namespace

std::vector<std::uint32_t> column_map(std::int32_t x0, std::int32_t x1, const DrawRequest& r) {
    std::vector<std::uint32_t> map;
    if (x1 <= x0) return map;
    map.reserve(static_cast<std::size_t>(std::int64_t{x1} - x0));
    for (std::int64_t c = x0; c < x1; ++c)
        map.push_back(
            index_below((static_cast<double>(c) + 0.5 - r.x) / r.scale_x, r.source.width));
    return map;
}

void compose(Canvas canvas, const DrawRequest& request) {
    const Image& source = request.source;
    if (source.width == 0 || source.height == 0) return;
    if (!(request.scale_x > 0) || !(request.scale_y > 0)) return;
    if (!covers(source.pixels.size(), source.width, source.height)) return;
    if (!covers(canvas.pixels.size(), canvas.width, canvas.height)) return;
    Rect clip = clamp_rect(request.clip, canvas.width, canvas.height);
    if (clip.empty()) return;

    Blender blender;
    if (request.brightness != 1.0f) {
        blender.colours = brightness_table(request.brightness);
        blender.recolour = true;
    }
    const std::size_t src_pitch = std::size_t{source.width} * 4;
    const std::size_t dst_pitch = std::size_t{canvas.width} * 4;

    // Unscaled columns are a plain offset; scaled ones go through the column map.
    bool unscaled = request.scale_x == 1.0 && std::isfinite(request.x);
    std::int64_t offset = 0, c0 = clip.x0, c1 = clip.x1;
    std::vector<std::uint32_t> map;
    if (unscaled) {
        offset =
            static_cast<std::int64_t>(std::clamp(std::floor(0.5 - request.x), -0x1p40, 0x1p40));
        c0 = std::max<std::int64_t>(clip.x0, -offset);
        c1 = std::min<std::int64_t>(std::int64_t{source.width} - offset, clip.x1);
        if (c1 <= c0) return;
    } else {
        map = column_map(clip.x0, clip.x1, request);
    }

    for (std::int32_t u = clip.y0; u < clip.y1; ++u) {
        std::uint32_t v = index_below((u + 0.5 - request.y) / request.scale_y, source.height);
        if (v == kNoColumn) continue;
        const std::uint8_t* src = source.pixels.data() + v * src_pitch;
        std::uint8_t* dst = canvas.pixels.data() + static_cast<std::size_t>(u) * dst_pitch;
        if (unscaled) {
            for (std::int64_t c = c0; c < c1; ++c)
                blender.draw(dst + c * 4, src + (c + offset) * 4);
            continue;
        }
        for (std::size_t i = 0; i < map.size(); ++i) {
            if (map[i] == kNoColumn) continue;
            blender.draw(dst + (clip.x0 + i) * 4, src + std::size_t{map[i]} * 4);
        }
    }
}

void blend_overlay(Canvas canvas, Image image, std::int32_t x, std::int32_t y) {
    if (!covers(image.pixels.size(), image.width, image.height)) return;
    if (!covers(canvas.pixels.size(), canvas.width, canvas.height)) return;
    std::int64_t row0 = std::max<std::int64_t>(y, 0);
    std::int64_t row1 = std::min<std::int64_t>(canvas.height, std::int64_t{y} + image.height);
    std::int64_t col0 = std::max<std::int64_t>(x, 0);
    std::int64_t col1 = std::min<std::int64_t>(canvas.width, std::int64_t{x} + image.width);
    for (std::int64_t row = row0; row < row1; ++row) {
        const std::uint8_t* src = image.pixels.data() + ((row - y) * image.width + (col0 - x)) * 4;
        std::uint8_t* dst = canvas.pixels.data() + (row * canvas.width + col0) * 4;
        for (std::int64_t col = col0; col < col1; ++col, src += 4, dst += 4) {
            std::uint32_t a = src[3];
            if (a == 0) continue;
            for (int k = 0; k < 3; ++k)
                dst[k] = static_cast<std::uint8_t>((src[k] * a + dst[k] * (255 - a) + 127) / 255);
        }
    }
}

}  // namespace kh::compose::cpu

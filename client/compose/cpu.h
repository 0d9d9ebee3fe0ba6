// The CPU compositor: one scaled, clipped layer at a time onto an RGBA canvas, blended in
// linear light, and a quick integer blend for overlays.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "client/compose/compose.h"

namespace kh::compose::cpu {

struct Canvas {
    std::span<std::uint8_t> pixels;  // RGBA rows back to back, width * height * 4 bytes
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct Image {
    std::span<const std::uint8_t> pixels;  // RGBA, width * height * 4 bytes
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct DrawRequest {
    Image source;
    double x = 0;  // canvas position of the source's top left corner
    double y = 0;
    double scale_x = 1;  // canvas pixels per source pixel
    double scale_y = 1;
    Rect clip;
    float brightness = 1;
};

inline constexpr std::uint32_t kNoColumn = 0xFFFFFFFF;

// Source column of each canvas column x0..x1-1, kNoColumn where none.
std::vector<std::uint32_t> column_map(std::int32_t x0, std::int32_t x1, const DrawRequest& r);

// Nearest sampling at pixel centres; partly transparent pixels blend in linear light.
// The canvas alpha is never changed. Sources or canvases whose bytes are short of their
// size draw nothing.
void compose(Canvas canvas, const DrawRequest& request);

// Integer blend of an unscaled image with its top left corner at (x, y).
void blend_overlay(Canvas canvas, Image image, std::int32_t x, std::int32_t y);

}  // namespace kh::compose::cpu

// The core's layer list as the shell's own compositor reads it. No SDL.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "client/compose/compose.h"
#include "client/core/picture_cache.h"  // upward: the core's picture table

namespace kh::gpu {

using compose::Rect;
using core::ChangedRects;
using core::PictureTable;
using core::SourceView;
using core::Span;

// Where a layer's pixels come from.
enum class LayerKind : std::uint64_t { Picture = 0, First = 1, Second = 2 };

struct Layer {
    LayerKind kind = LayerKind::Picture;
    std::uint64_t id = 0;       // picture id (Picture)
    std::uint64_t version = 0;  // changes whenever the picture's pixels change (Picture)
    double x = 0;               // picture pixels
    double y = 0;
    double scale_x = 1;  // picture pixels per source pixel; 0 or less skips the layer
    double scale_y = 1;
    Rect clip;  // only this is drawn, in picture pixels
    float brightness = 1;
};

struct Surface {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct LayerList {
    std::vector<Layer> layers;
    std::uint32_t width = 640;  // of the picture they make up
    std::uint32_t height = 480;
    std::optional<Surface> first;  // the core's built-in surfaces
    std::optional<Surface> second;
};

}  // namespace kh::gpu

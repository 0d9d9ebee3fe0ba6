// The core's layer list and picture table as the shell's own compositor reads them. No SDL.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "client/compose/compose.h"

namespace kh::gpu {

using compose::Rect;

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

// x, y, width, height in source pixels.
struct Span {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    friend bool operator==(const Span&, const Span&) = default;
};

struct LayerList {
    std::vector<Layer> layers;
    std::uint32_t width = 640;  // of the picture they make up
    std::uint32_t height = 480;
    std::optional<Surface> first;  // the core's built-in surfaces
    std::optional<Surface> second;
};

// The rectangles of a picture changed since a base version.
struct ChangedRects {
    std::uint64_t base_version = 0;
    std::vector<Span> rects;
};

struct SourceView {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Stand-in: the core's picture cache, reduced to what the compositor reads of it.
struct PictureTable {
    struct Entry {
        std::vector<std::uint8_t> rgba;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint64_t version = 0;
        std::optional<ChangedRects> changed;
    };
    std::unordered_map<std::uint64_t, Entry> entries;

    std::optional<SourceView> pixels(std::uint64_t id) const {
        auto it = entries.find(id);
        if (it == entries.end()) return std::nullopt;
        return SourceView{it->second.rgba, it->second.width, it->second.height};
    }
    const ChangedRects* changed_rects(std::uint64_t id) const {
        auto it = entries.find(id);
        return it == entries.end() || !it->second.changed ? nullptr : &*it->second.changed;
    }
};

}  // namespace kh::gpu

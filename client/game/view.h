// The map view: the unit layer drawn from the world each frame.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "client/core/picture_cache.h"

namespace kh::core {
class Core;
}

namespace kh::view {

// A colour pass: palette-indexed source pixels become RGBA in the target over the listed
// rectangles.
struct ColourPass {
    std::vector<std::uint8_t>& target;  // 4 bytes per source pixel
    std::span<const std::uint8_t> source;
    std::uint32_t width = 0;  // of the source, in pixels
    const std::array<std::array<std::uint8_t, 4>, 256>& colours;
    std::span<const core::Span> rects;
};

// Stand-ins until the map view.
void draw(core::Core& core);
void colour_pass(const ColourPass& pass);

}  // namespace kh::view

// The frame's layer list drawn into an opaque picture on the CPU, and the gathering of
// several picture lists into one.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/picture.h"
#include "client/core/picture_cache.h"  // upward: the core's picture table
#include "client/shell/layers.h"

namespace kh::compose {

// Resizes the output to the list's size, fills it opaque black and draws each layer in
// order. A layer whose picture, source or overlay is missing draws nothing; the overlay
// goes at the whole pixel at or below its position.
void layers(const gpu::LayerList& list, const core::PictureTable& pictures, RgbaPicture& output);

// floor(v) as i32, saturated at both ends; NaN gives 0.
std::int32_t floor_to_i32(double v);

}  // namespace kh::compose

namespace kh::collect {

// The first list's pictures, then the second's, then the third's, each in its own order.
template <class T>
std::vector<const T*> layer_refs(
    const std::optional<std::pair<std::span<const T>, std::span<const T>>>& pair,
    std::span<const T> third) {
    std::size_t total = third.size() + (pair ? pair->first.size() + pair->second.size() : 0);
    std::vector<const T*> refs;
    refs.reserve(total);
    auto append = [&](std::span<const T> list) {
        for (const T& item : list) refs.push_back(&item);
    };
    if (pair) {
        append(pair->first);
        append(pair->second);
    }
    append(third);
    return refs;
}

}  // namespace kh::collect

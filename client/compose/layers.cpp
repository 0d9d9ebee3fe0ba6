/*
 * Paints a frame's layer list into an RGBA picture in main memory. The output is sized and
 * blackened first, then the list is walked once, front to back, so later layers land on top of
 * earlier ones. Scaled layers go through cpu::compose and the overlay through cpu::blend_overlay,
 * both writing straight into the output's own pixels.
 */
#include "client/compose/layers.h"

#include <cmath>
#include <limits>

#include "base/fill.h"
#include "client/compose/cpu.h"

namespace kh::compose {
namespace {

cpu::Image image_of(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
    return {rgba, width, height};
}

void draw(cpu::Canvas canvas, const gpu::Layer& layer, cpu::Image source) {
    cpu::compose(canvas, {source, layer.x, layer.y, layer.scale_x, layer.scale_y, layer.clip,
                          layer.brightness});
}

}  // namespace

std::int32_t floor_to_i32(double v) {
    // NaN fails both range checks below and would reach the cast, which is undefined for it.
    if (std::isnan(v)) return 0;
    double f = std::floor(v);
    if (f <= std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    if (f >= std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(f);
}

void layers(const gpu::LayerList& list, const core::PictureTable& pictures, RgbaPicture& output) {
    output.width = list.width;
    output.height = list.height;
    // Opaque black under every layer.
    constexpr std::uint8_t kBlack[] = {0, 0, 0, 255};
    output.pixels.resize(std::size_t{list.width} * list.height * 4);
    fill_repeating(output.pixels, kBlack);
    // Taken after the resize, which may move the buffer the span points into.
    cpu::Canvas canvas{output.pixels, output.width, output.height};

    for (const gpu::Layer& layer : list.layers) {
        switch (layer.kind) {
            case gpu::LayerKind::Picture:
                if (const RgbaPicture* p = pictures.peek(layer.id))
                    draw(canvas, layer, image_of(p->pixels, p->width, p->height));
                break;
            case gpu::LayerKind::First:
                if (const auto& s = list.first)
                    draw(canvas, layer, image_of(s->rgba, s->width, s->height));
                break;
            // blend_overlay takes only whole pixels, so the layer's scale, clip and brightness
            // have no effect here.
            case gpu::LayerKind::Second:
                if (const auto& s = list.second)
                    cpu::blend_overlay(canvas, image_of(s->rgba, s->width, s->height),
                                       floor_to_i32(layer.x), floor_to_i32(layer.y));
                break;
        }
    }
}

}  // namespace kh::compose

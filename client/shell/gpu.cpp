/*
 * Draws a list of layers through a renderer, keeping a cached texture per layer key so that
 * unchanged pixels are not uploaded again. compose takes the layers in list order: resolve finds
 * pixels and version, covered the visible part, entry_for the texture, and upload brings that up
 * to date before the draw call. LayerCache carries the textures, a record of their content and the
 * frame counter from call to call. A layer with no source, no visible part or no texture is
 * skipped and the frame goes on.
 */
#include "client/shell/gpu.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "base/result.h"
#include "base/siphash.h"

namespace kh::gpu {
namespace {

// floor(v) limited to 0..n; NaN gives 0.
std::uint32_t limit(double v, std::uint32_t n) {
    // The range is tested before the cast, because converting a double that does not fit in 32
    // bits is undefined.
    double f = std::floor(v);
    if (!(f > 0)) return 0;
    return f >= n ? n : static_cast<std::uint32_t>(f);
}

// 315 gives 320 and 0 gives 64. The sum is 64-bit so it cannot wrap, and the cap is the largest
// multiple of the step that fits in 32 bits.
std::uint32_t round_up_to_step(std::uint32_t v) {
    std::uint64_t r = (std::uint64_t{std::max(v, 1u)} + kSpanStep - 1) / kSpanStep * kSpanStep;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(r, 0xFFFFFFFFull / kSpanStep * kSpanStep));
}

struct Source {
    SourceView view;
    std::uint64_t version = 0;
    std::optional<ChangedRects> changed;
};

// The two built-in surfaces' versions, hashed at most once per frame.
class SurfaceVersions {
  public:
    std::uint64_t of(std::size_t which, const Surface& s) {
        if (!versions_[which]) versions_[which] = surface_version(s);
        return *versions_[which];
    }

  private:
    std::array<std::optional<std::uint64_t>, 2> versions_;
};

// A picture brings the version its layer states, while a surface ignores that and uses a hash of
// its content. Surfaces have no change list, so new content is uploaded whole.
std::optional<Source> resolve(const Layer& layer, const LayerList& list,
                              const PictureTable& pictures, SurfaceVersions& versions) {
    switch (layer.kind) {
        case LayerKind::Picture: {
            auto pixels = pictures.pixels(layer.id);
            if (!pixels) return std::nullopt;
            return Source{*pixels, layer.version, pictures.changed_rects(layer.id)};
        }
        case LayerKind::First:
        case LayerKind::Second: {
            std::size_t which = layer.kind == LayerKind::First ? 0 : 1;
            const std::optional<Surface>& s = which == 0 ? list.first : list.second;
            if (!s) return std::nullopt;
            return Source{{s->rgba, s->width, s->height}, versions.of(which, *s), std::nullopt};
        }
    }
    return std::nullopt;  // an unknown kind
}

// Surfaces get id 0 whatever their layer says, so layers showing the same surface share one entry.
LayerKey key_of(const Layer& layer) {
    return {layer.kind, layer.kind == LayerKind::Picture ? layer.id : 0};
}

// The cache entry of a layer with a texture that can hold the span, made when missing;
// null when no texture can be made.
CacheEntry* entry_for(LayerCache& cache, LayerRenderer& renderer, LayerKey key,
                      const SourceView& source, Span span, bool large, std::uint64_t version) {
    if (auto it = cache.entries.find(key); it != cache.entries.end()) {
        CacheEntry& e = it->second;
        // A large source may leave part of its texture unused, so a 320x256 texture serves a span
        // of 315 columns and then one of 316. A small source is held whole and needs the exact
        // size.
        bool fits = large ? e.texture_w >= span.w && e.texture_h >= span.h
                          : e.texture_w == source.width && e.texture_h == source.height;
        if (fits) return &e;
        renderer.destroy_texture(e.texture);
        cache.entries.erase(it);
    }
    std::uint32_t w = large ? round_up_to_step(span.w) : source.width;
    std::uint32_t h = large ? round_up_to_step(span.h) : source.height;
    auto texture = renderer.create_texture(w, h);
    if (!texture) return nullptr;
    // An empty span and another version: the first use uploads.
    CacheEntry fresh{{}, *texture, w, h, version + 1, 0, 1.0f};
    return &cache.entries.emplace(key, fresh).first->second;
}

std::optional<Span> intersect(Span a, Span b) {
    std::uint64_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    std::uint64_t x1 = std::min(std::uint64_t{a.x} + a.w, std::uint64_t{b.x} + b.w);
    std::uint64_t y1 = std::min(std::uint64_t{a.y} + a.h, std::uint64_t{b.y} + b.h);
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    return Span{static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)};
}

// Byte offset of a rectangle's top left pixel, after checking the pixels cover it.
std::size_t offset_of(const SourceView& s, Span r) {
    std::uint64_t pitch = std::uint64_t{s.width} * 4;
    bool inside = std::uint64_t{r.x} + r.w <= s.width && std::uint64_t{r.y} + r.h <= s.height;
    // The last row counts only up to the rectangle's right edge. In a source 20 wide, {2, 1, 3, 2}
    // has end 2 * 80 + 5 * 4 = 180 and offset 80 + 8 = 88.
    std::uint64_t end = (std::uint64_t{r.y} + r.h - 1) * pitch + (std::uint64_t{r.x} + r.w) * 4;
    KH_VERIFY_THAT(inside && r.w > 0 && r.h > 0 && end <= s.rgba.size(),
                   "the pixels cover the rectangle");
    return static_cast<std::size_t>(std::uint64_t{r.y} * pitch + std::uint64_t{r.x} * 4);
}

// Uploads what changed of the span since the entry's content, and records the new content.
void upload(LayerRenderer& renderer, CacheEntry& e, const Source& source, Span span,
            float brightness) {
    const std::optional<std::uint64_t> since =
        source.changed ? std::optional(source.changed->base_version) : std::nullopt;
    const core::Take take = core::take_since(source.version, since, e.version);
    if (take == core::Take::Nothing && e.span == span && e.brightness == brightness) return;
    const SourceView& s = source.view;
    const std::size_t pitch = std::size_t{s.width} * 4;
    auto from_source = [&](Span r) {
        std::size_t at = offset_of(s, r);
        renderer.update_texture(e.texture, {r.x - span.x, r.y - span.y, r.w, r.h},
                                s.rgba.data() + at, pitch);
    };
    if (brightness != 1.0f) {
        compose::ColourTable table = compose::brightness_table(brightness);
        std::size_t row = std::size_t{span.w} * 4;
        std::vector<std::uint8_t> mapped(row * span.h);
        std::size_t at = offset_of(s, span);
        for (std::uint32_t y = 0; y < span.h; ++y)
            compose::map_rgb_through_table(s.rgba.subspan(at + y * pitch, row), table,
                                           std::span(mapped).subspan(y * row, row));
        renderer.update_texture(e.texture, {0, 0, span.w, span.h}, mapped.data(), row);
    } else if (take == core::Take::Rects && e.span == span && e.brightness == 1.0f) {
        // Reached only when the rest of the texture already holds plain pixels of the same span;
        // after a scroll or a brightness change the whole span goes up instead.
        for (const Span& r : source.changed->rects)
            if (auto cut = intersect(r, span)) from_source(*cut);
    } else {
        from_source(span);
    }
    e.version = source.version;
    e.span = span;
    e.brightness = brightness;
}

// An infinite scale passes compose's test for above zero and is stopped here, as are infinite or
// NaN positions.
bool finite(const Layer& l) {
    return std::isfinite(l.x) && std::isfinite(l.y) && std::isfinite(l.scale_x) &&
           std::isfinite(l.scale_y);
}

}  // namespace

// Maps the centres of the first and last clip pixels back to the source, so scale must be above
// zero. With clip 10 to 20, position 4 and scale 3, 6.5 / 3 gives from = 2 and 15.5 / 3 + 1 gives
// to = 6.
Covered covered(std::int32_t clip0, std::int32_t clip1, double position, double scale,
                std::uint32_t size) {
    return {limit((clip0 + 0.5 - position) / scale, size),
            limit((clip1 - 0.5 - position) / scale + 1, size)};
}

std::uint64_t surface_version(const Surface& surface) {
    siphash::Hasher13 h;
    h.u32(surface.width);
    h.u32(surface.height);
    h.u64(surface.rgba.size());
    h.bytes(surface.rgba);
    return h.value();
}

bool compose(LayerCache& cache, LayerRenderer& renderer, const LayerList& list,
             const PictureTable& pictures) {
    if (!renderer.begin_target()) return false;
    // Counted only once the target is ready, and before last_used is set, so entries drawn now
    // have age 0 in evict.
    cache.frame += 1;
    SurfaceVersions versions;
    for (const Layer& layer : list.layers) {
        auto source = resolve(layer, list, pictures, versions);
        if (!source) continue;
        const SourceView& s = source->view;
        if (s.width == 0 || s.height == 0 || !(layer.scale_x > 0) || !(layer.scale_y > 0)) continue;
        if (!finite(layer)) continue;
        Rect clip = compose::clamp_rect(layer.clip, list.width, list.height);
        if (clip.empty()) continue;
        Covered cols = covered(clip.x0, clip.x1, layer.x, layer.scale_x, s.width);
        Covered rows = covered(clip.y0, clip.y1, layer.y, layer.scale_y, s.height);
        if (cols.to <= cols.from || rows.to <= rows.from) continue;

        bool large = std::uint64_t{s.width} * s.height > kLargeSource;
        Span span = large ? Span{cols.from, rows.from, cols.to - cols.from, rows.to - rows.from}
                          : Span{0, 0, s.width, s.height};
        CacheEntry* entry =
            entry_for(cache, renderer, key_of(layer), s, span, large, source->version);
        if (!entry) continue;
        entry->last_used = cache.frame;
        // NaN never equals the recorded brightness, so left as it is it would force an upload
        // every frame.
        float brightness = std::isnan(layer.brightness) ? 1.0f : layer.brightness;
        upload(renderer, *entry, *source, span, brightness);
        // The span's corner shifts the drawing: at x = 0 and scale 2, a span from column 5 starts
        // at target column 10. Only the span's size is read, as a stepped texture can be larger.
        renderer.draw_texture(entry->texture, clip, {0, 0, span.w, span.h},
                              {layer.x + span.x * layer.scale_x, layer.y + span.y * layer.scale_y,
                               span.w * layer.scale_x, span.h * layer.scale_y});
    }
    evict(cache, renderer);
    return true;
}

void evict(LayerCache& cache, LayerRenderer& renderer) {
    for (auto it = cache.entries.begin(); it != cache.entries.end();) {
        // compose copies last_used from frame, so the subtraction does not wrap. An entry last
        // drawn in frame 1 survives frame 121 and goes in frame 122.
        if (cache.frame - it->second.last_used > kKeepFrames) {
            renderer.destroy_texture(it->second.texture);
            it = cache.entries.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace kh::gpu

// The shell's own compositor: the core's layers drawn with the renderer into a target of
// the picture's size, each layer's pixels kept in a texture that is uploaded again only
// where the layer changed. No SDL: the renderer is behind `LayerRenderer`.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

#include "client/shell/layers.h"

namespace kh::gpu {

struct DrawRect {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    friend bool operator==(const DrawRect&, const DrawRect&) = default;
};

// What the compositor needs of the renderer. Layer textures are static RGBA textures with
// nearest sampling and alpha blending, named by their index in the renderer's list.
class LayerRenderer {
  public:
    virtual ~LayerRenderer() = default;
    // Makes the target of the picture's size current and clears it to opaque black.
    virtual bool begin_target() = 0;
    virtual std::optional<std::size_t> create_texture(std::uint32_t w, std::uint32_t h) = 0;
    virtual void destroy_texture(std::size_t texture) = 0;
    // `pixels` holds the area's top left pixel; rows are `pitch` bytes apart.
    virtual void update_texture(std::size_t texture, Span area, const std::uint8_t* pixels,
                                std::size_t pitch) = 0;
    // The texture's `source` part drawn into `where`, cut to `clip` (target pixels).
    virtual void draw_texture(std::size_t texture, Rect clip, Span source, DrawRect where) = 0;
};

struct LayerKey {
    LayerKind kind = LayerKind::Picture;
    std::uint64_t id = 0;  // Picture only
    friend auto operator<=>(const LayerKey&, const LayerKey&) = default;
};

struct CacheEntry {
    Span span;  // the part of the source the texture holds
    std::size_t texture = 0;
    std::uint32_t texture_w = 0;
    std::uint32_t texture_h = 0;
    std::uint64_t version = 0;  // of the uploaded content
    std::uint64_t last_used = 0;
    float brightness = 1;
};

// Lives as long as the run loop.
struct LayerCache {
    std::uint64_t frame = 0;
    std::map<LayerKey, CacheEntry> entries;
};

// Sources with more pixels than this keep only their visible part, in textures whose sides
// grow in steps of kSpanStep so that small scrolls reuse them.
inline constexpr std::uint64_t kLargeSource = 0x100000;
inline constexpr std::uint32_t kSpanStep = 64;
// Entries not drawn for more frames than this lose their textures.
inline constexpr std::uint64_t kKeepFrames = 120;

// Draws every layer into the renderer's target; false when there is no target.
bool compose(LayerCache& cache, LayerRenderer& renderer, const LayerList& list,
             const PictureTable& pictures);

// Drops the entries not used for more than kKeepFrames frames, with their textures.
void evict(LayerCache& cache, LayerRenderer& renderer);

// The version of a built-in surface: SipHash-1-3 with zero keys of its width (u32), height
// (u32), byte length (u64) and bytes.
std::uint64_t surface_version(const Surface& surface);

// The source columns (or rows) a clip covers at a position and scale, within 0..size.
struct Covered {
    std::uint32_t from = 0;
    std::uint32_t to = 0;  // one past the last
};
Covered covered(std::int32_t clip0, std::int32_t clip1, double position, double scale,
                std::uint32_t size);

}  // namespace kh::gpu

/*
 * Turns game pictures into RGBA, keeps shared art and sounds in caches, and runs the fades of
 * placed pictures. Loading goes through one decoding step that reports missing and broken files
 * alike, and the callers put a blank picture, a zero palette or a null sound in their place, so a
 * screen can go on without the file. A fade has two stages: apply_fade or a queued action attaches
 * it to layers without a start time, and advance_fades sets the start and moves the values.
 */
#include "client/frontend/pictures.h"
#include "client/frontend/screens.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "client/host/version.h"

namespace kh::frontend {

namespace {

constexpr std::uint32_t kFrameWidth = 640;
constexpr std::uint32_t kFrameHeight = 480;
constexpr std::int32_t kBannerX = 60;
constexpr std::int32_t kBannerY = 460;
// The palette entries of title-menu text's pixel values 1 to 7.
constexpr std::array<std::uint8_t, 7> kTitleMenuColours = {246, 246, 108, 104, 0, 0, 0};
// Front-end layers are frame-relative.
constexpr std::uint8_t kFrameAnchor = 2;

std::optional<pcx::Pcx> decoded(install::GameData& data, std::string_view name) {
    auto bytes = data.read(name);
    if (!bytes) return std::nullopt;
    auto picture = pcx::Pcx::decode(*bytes);
    if (!picture) return std::nullopt;
    return std::move(*picture);
}

// Empty for three reasons: the file is missing, it does not decode, or it decodes without a
// palette.
std::optional<pcx::Palette> palette_of(install::GameData& data, std::string_view name) {
    auto picture = decoded(data, name);
    if (!picture) return std::nullopt;
    return picture->palette;
}

}  // namespace

RgbaPicture blank_picture() {
    // Four bytes a pixel, 1,228,800 in all. Widening the first factor makes the whole product a
    // size_t.
    return {std::vector<std::uint8_t>(std::size_t{kFrameWidth} * kFrameHeight * 4, 0), kFrameWidth,
            kFrameHeight};
}

RgbaPicture load_picture(install::GameData& data, std::string_view name,
                         std::optional<std::string_view> palette_from) {
    auto picture = decoded(data, name);
    if (!picture) return blank_picture();
    std::optional<pcx::Palette> palette;
    if (palette_from) palette = palette_of(data, *palette_from);
    // The order matters: the other file's palette wins, and the picture's own is a fallback that
    // may be absent too.
    if (!palette) palette = picture->palette;
    if (!palette) return blank_picture();
    // The result has the picture's own size, while the blank one is 640 × 480, so callers must
    // take the size from the record.
    return {hud::blit_picture(picture->pixels, *palette, false, false, 0), picture->width,
            picture->height};
}

TitleMenuArt title_menu_art(install::GameData& data) {
    TitleMenuArt art{load_picture(data, kTitleMenuPicture), {}};
    // Decodes the file a second time, because the RGBA picture from load_picture no longer carries
    // the palette.
    if (auto palette = palette_of(data, kTitleMenuPicture)) art.palette = *palette;
    return art;
}

const TitleMenuArt& title_menu_art(core::Core& core) {
    // Replaces the art held before. The returned reference points into the core's slot and lasts
    // until that slot is filled again or cleared.
    return core.screens.title_menu.emplace(title_menu_art(core.resources.data));
}

const TitleMenuArt& cached_title_menu_art(core::Core& core) {
    return core.screens.title_menu ? *core.screens.title_menu : title_menu_art(core);
}

const font::Font& font_or_none(const core::ResourceCache& resources, std::size_t slot) {
    const auto& font = resources.fonts[slot];
    return font ? *font : font::Font::none();
}

const font::Font& font_or_none(const core::Core& core, std::size_t slot) {
    return font_or_none(core.resources, slot);
}

std::string version_text() {
    return fmt::format("Keelhaven {}", fmt::format("v{}", client::version()));
}

hud::TextColours title_menu_colours(const pcx::Palette& palette) {
    hud::TextColours colours{};
    for (std::size_t i = 0; i < kTitleMenuColours.size(); ++i) {
        // A palette holds three bytes an entry, so entry 246 starts at byte 738. Value 0 keeps its
        // zero colour because the loop writes from i + 1.
        const std::size_t at = std::size_t{kTitleMenuColours[i]} * 3;
        colours[i + 1] = {palette[at], palette[at + 1], palette[at + 2]};
    }
    return colours;
}

void version_banner(RgbaPicture& target, const font::Font& font, const pcx::Palette& palette) {
    const hud::TextColours colours = title_menu_colours(palette);
    const hud::TextStyle style{.colours = colours};
    hud::draw_text(target, font, kBannerX, kBannerY, version_text(), style);
}

void blit_opaque(RgbaPicture& target, const RgbaPicture& source, std::int32_t x, std::int32_t y) {
    hud::draw_picture(target, x, y, source);
}

std::shared_ptr<const audio::Sound> cached_sound(SoundCache& cache, install::GameData& data,
                                                 std::string_view name) {
    if (const auto hit = cache.find(name); hit != cache.end()) return hit->second;
    std::shared_ptr<const audio::Sound> sound;
    if (auto bytes = data.read(name)) {
        if (auto decoded_sound = audio::Sound::from_wav(*bytes)) {
            sound = std::make_shared<const audio::Sound>(std::move(*decoded_sound));
        }
    }
    // A failure is stored too, as a null pointer, so a missing or broken file is read once and not
    // on every request.
    cache.emplace(std::string(name), sound);
    return sound;
}

void apply_fade(std::vector<core::PlacedPicture>& layers, const FadeIds& ids, float from, float to,
                std::uint32_t duration_ms) {
    for (core::PlacedPicture& layer : layers) {
        // Naming a layer overrides its kind, so an overlay can be faded by id. An empty list names
        // nothing, unlike no list, which takes the plain pictures.
        const bool named = ids ? std::ranges::find(*ids, layer.picture) != ids->end()
                               : layer.kind == core::kPlainPicture;
        if (!named) continue;
        layer.animation = core::Animation{std::nullopt, static_cast<double>(duration_ms), from, to};
    }
}

void queue_fade(std::vector<core::DeferredAction>& actions, FadeIds ids, float from, float to,
                std::uint32_t duration_ms) {
    // Layers are picked when the action runs, so a fade without ids also covers pictures placed by
    // actions queued before it. The ids are moved in because the caller's list may be gone by
    // then.
    actions.push_back([ids = std::move(ids), from, to, duration_ms](core::Core& core) {
        apply_fade(core.placed, ids, from, to, duration_ms);
    });
}

void advance_fades(std::vector<core::PlacedPicture>& layers, double now_ms) {
    for (core::PlacedPicture& layer : layers) {
        if (!layer.animation) continue;
        core::Animation& fade = *layer.animation;
        if (!fade.start_ms) fade.start_ms = now_ms;
        // The minimum of 1 prevents a division by zero, and the clamp holds the end value
        // afterwards. From 0.8 to 0.2 over 200 ms, 100 ms after the start gives progress 0.5 and
        // value 0.5.
        const double progress =
            std::clamp((now_ms - *fade.start_ms) / std::max(fade.duration_ms, 1.0), 0.0, 1.0);
        layer.value = fade.from + (fade.to - fade.from) * static_cast<float>(progress);
    }
}

std::vector<std::uint64_t> fadeable_layer_ids(const std::vector<core::PlacedPicture>& layers,
                                              std::optional<std::uint8_t> group) {
    std::vector<std::uint64_t> ids;
    for (const core::PlacedPicture& layer : layers) {
        if (layer.kind != core::kPlainPicture) continue;
        if (group && layer.group != *group) continue;
        ids.push_back(layer.picture);
    }
    return ids;
}

core::PlacedPicture screen_layer(std::uint64_t picture, core::Screen owner, float depth,
                                 std::uint8_t group) {
    // Fields not set here keep the record's defaults, which make it a plain and so fadeable
    // picture.
    core::PlacedPicture layer;
    layer.picture = picture;
    layer.depth = depth;
    layer.anchor = kFrameAnchor;
    layer.owner = owner;
    layer.group = group;
    return layer;
}

}  // namespace kh::frontend

// The pictures, sounds and fades the front-end screens share: game pictures as RGBA with a
// chosen palette, the title-menu art, the version banner, an opaque copy, the sound cache,
// fades of the placed pictures, the deferred install of a screen's state, and the records of
// the menus' items and captions.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/picture.h"
#include "client/audio/wav.h"
#include "client/core/core.h"
#include "client/frontend/menu_item.h"
#include "client/frontend/screens.h"
#include "client/game/hud_draw.h"
#include "formats/font.h"
#include "formats/install.h"
#include "formats/pcx.h"

namespace kh::frontend {

// What a picture that cannot be had is shown as: 640 × 480 of transparent black.
RgbaPicture blank_picture();

// The PCX as RGBA, coloured by the palette of `palette_from` when that file decodes and
// carries one, else by its own; the blank picture when it is missing, does not decode or
// has no palette to use.
RgbaPicture load_picture(install::GameData& data, std::string_view name,
                         std::optional<std::string_view> palette_from = std::nullopt);

// "Art\TitleMenu_BNE.pcx" and its palette (all zero without one), kept in the core's cache
// on every load.
inline constexpr std::string_view kTitleMenuPicture = "Art\\TitleMenu_BNE.pcx";
TitleMenuArt title_menu_art(install::GameData& data);
const TitleMenuArt& title_menu_art(core::Core& core);
// The cached art, loaded only when there is none yet.
const TitleMenuArt& cached_title_menu_art(core::Core& core);

// The font of the slot; without it `font::Font::none()`, which draws no text.
const font::Font& font_or_none(const core::ResourceCache& resources, std::size_t slot);
const font::Font& font_or_none(const core::Core& core, std::size_t slot);

// The colours of game-font text on the title-menu art: pixel values 1 to 7 take the
// palette's colours 246, 246, 108, 104, 0, 0, 0.
hud::TextColours title_menu_colours(const pcx::Palette& palette);

// "Keelhaven v<version>" at (60, 460) in the font, in the title-menu colours.
std::string version_text();
void version_banner(RgbaPicture& target, const font::Font& font, const pcx::Palette& palette);

// Copies every source pixel whose alpha is not 0, with the source's corner at (x, y);
// what falls outside the target is skipped.
void blit_opaque(RgbaPicture& target, const RgbaPicture& source, std::int32_t x, std::int32_t y);

// The cached sound, read and decoded on its first use; null when it is missing or does not
// decode.
std::shared_ptr<const audio::Sound> cached_sound(SoundCache& cache, install::GameData& data,
                                                 std::string_view name);

// The picture ids to fade; none: every layer not excluded from fades.
using FadeIds = std::optional<std::vector<std::uint64_t>>;

// Starts the fade on the named layers (none named: on every fadeable one) from `from` to
// `to` over `duration_ms`; its start is taken at its first tween update. Other layers keep
// their state.
void apply_fade(std::vector<core::PlacedPicture>& layers, const FadeIds& ids, float from, float to,
                std::uint32_t duration_ms);
// Queues apply_fade as a deferred action.
void queue_fade(std::vector<core::DeferredAction>& actions, FadeIds ids, float from, float to,
                std::uint32_t duration_ms);
// The tweens over the layer clock's `now_ms`: a fade takes its start at its first update
// (progress 0 then), and each layer's value runs from the fade's start value to its end
// value over its duration (below 1 ms counts as 1), staying at the end value after it.
// The screen dispatch calls it each frame once it has advanced the layer clock.
void advance_fades(std::vector<core::PlacedPicture>& layers, double now_ms);

// The ids of the fadeable layers (kind 0), of the group only when one is given.
std::vector<std::uint64_t> fadeable_layer_ids(const std::vector<core::PlacedPicture>& layers,
                                              std::optional<std::uint8_t> group = std::nullopt);

// A front-end layer: frame-relative at (0, 0), of the screen.
core::PlacedPicture screen_layer(std::uint64_t picture, core::Screen owner, float depth,
                                 std::uint8_t group = 0);

// The deferred action that moves a freshly built state record into its screen's slot,
// dropping the record that was there.
template <class Record>
core::DeferredAction install_screen_state(std::optional<Record> ScreenStates::*slot,
                                          Record record) {
    return [slot, record = std::move(record)](core::Core& core) mutable {
        core.screens.*slot = std::move(record);
    };
}

}  // namespace kh::frontend

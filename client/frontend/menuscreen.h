// The widgets the menu screens share: a push button, a closed drop-down box, the colours
// and text ramps they take from the game palette, the first-area rule of hit testing and
// the Tab step of the focus. Texts are UTF-8; the game fonts get their Latin-1 form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/picture.h"
#include "client/core/resources.h"
#include "client/game/hud_draw.h"
#include "formats/font.h"

namespace kh::menuscreen {

// What every widget draws with, handed in by the screen: the font, the game palette, and
// the art's button pictures by number (the start-up preload's orc frames).
struct MenuSkin {
    const font::Font& font;
    hud::Palette palette;
    std::span<const core::SpriteFrame> buttons{};
};

// Palette entries of the widgets.
inline constexpr std::uint8_t kFill = 0;
inline constexpr std::uint8_t kOutline = 128;
inline constexpr std::uint8_t kInnerOutline = 239;
inline constexpr std::uint8_t kHighlight = 162;
inline constexpr std::uint8_t kDisabledFace = 102;
inline constexpr std::uint8_t kFocusOutline = 251;
inline constexpr std::uint8_t kDefaultOutline = 247;
inline constexpr std::uint8_t kArrow = 246;

enum class Ramp : std::uint8_t { Normal, Lit, Disabled };

// Palette entry n as a drawing colour.
hud::Colour colour(const MenuSkin& skin, std::uint8_t entry);
// The eight text colours of a ramp: glyph value k takes entry k.
hud::TextColours ramp(const MenuSkin& skin, Ramp ramp);

// The width of a UTF-8 text as the widgets measure it: a space is half the widest glyph
// plus 1, any other character its glyph's advance.
std::int64_t text_width(const font::Font& font, std::string_view text);
// The Latin-1 glyph codes of the text, whole characters dropped from its end while it is
// wider than `width`.
std::string fitted_glyphs(const font::Font& font, std::string_view text, std::int32_t width);

// Writes a UTF-8 text with the ramp, a space advancing half the widest glyph plus 1;
// returns the advance.
std::int32_t draw_caption(RgbaPicture& target, const MenuSkin& skin, std::int32_t x, std::int32_t y,
                          std::string_view text, Ramp ramp,
                          std::int32_t max_x = std::numeric_limits<std::int32_t>::max());
// The same for glyph codes already in the font's one-byte form.
std::int32_t draw_glyphs(RgbaPicture& target, const MenuSkin& skin, std::int32_t x, std::int32_t y,
                         std::string_view glyphs, Ramp ramp,
                         std::int32_t max_x = std::numeric_limits<std::int32_t>::max());

struct ButtonState {
    bool enabled = true;
    bool hovered = false;
    bool focused = false;
    bool pressed = false;
    bool is_default = false;
};

struct ChoiceBoxState {
    bool hovered = false;
    bool focused = false;
    bool open = false;
    bool disabled = false;
};

// A push button: the art's picture of its size when the skin holds one of exactly that
// size, else a drawn face; the hot key's first character in the caption (ASCII letters
// without case) marked while enabled and not hovered.
void draw_menu_button(RgbaPicture& target, const MenuSkin& skin, Rect rect,
                      std::string_view caption, std::optional<std::uint32_t> hot_key,
                      ButtonState state);

// A closed drop-down box showing the current choice, with its arrow unless disabled.
void draw_choice_box(RgbaPicture& target, const MenuSkin& skin, Rect rect, std::string_view caption,
                     ChoiceBoxState state);

// An element of a screen with its rectangle; a screen lists its areas in drawing order.
template <class Id>
struct HitArea {
    Id id;
    Rect rect;
};

// Whether the point lies in the rectangle (left and top edges in, right and bottom out),
// compared as floating point.
bool contains(Rect rect, float x, float y);

// The element under the point: the first area in list order that contains it. An
// identifier that names nothing (one with `is_none()` true) is passed over.
template <class Id>
std::optional<Id> first_area(std::span<const HitArea<Id>> areas, float x, float y) {
    for (const HitArea<Id>& area : areas) {
        if constexpr (requires(const Id& id) { id.is_none(); })
            if (area.id.is_none()) continue;
        if (contains(area.rect, x, y)) return area.id;
    }
    return std::nullopt;
}

// The Tab step: the entry after the current one (before it, backwards), wrapping around; a
// current identifier not in the order gives the first (last) entry; an empty order keeps it.
template <class Id>
Id cycle_focus(std::span<const Id> order, const Id& current, bool backwards) {
    if (order.empty()) return current;
    const std::size_t n = order.size();
    for (std::size_t i = 0; i < n; ++i)
        if (order[i] == current) return order[backwards ? (i + n - 1) % n : (i + 1) % n];
    return backwards ? order.back() : order.front();
}

}  // namespace kh::menuscreen

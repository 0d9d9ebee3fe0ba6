// The widgets the menu screens share: a push button, a closed drop-down box, the colours
// and text ramps they take from the game palette, and the Tab step of the focus.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include "base/picture.h"
#include "client/game/hud_draw.h"
#include "formats/font.h"

namespace kh::menuscreen {

// A button picture of the front end's art: width × height palette indices.
struct ButtonPicture {
    std::span<const std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// What every widget draws with, handed in by the screen.
struct MenuSkin {
    const font::Font& font;
    hud::Palette palette;
    std::span<const std::optional<ButtonPicture>> buttons{};  // by picture number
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
// Writes a text with the ramp, a space advancing half the widest glyph plus 1; returns the
// advance.
std::int32_t draw_caption(RgbaPicture& target, const MenuSkin& skin, std::int32_t x, std::int32_t y,
                          std::string_view text, Ramp ramp,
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

// A push button: the art's picture of its size when the skin holds one, else a drawn face;
// the hot key's first letter in the caption marked while enabled and not hovered.
void draw_menu_button(RgbaPicture& target, const MenuSkin& skin, Rect rect,
                      std::string_view caption, std::optional<char> hot_key, ButtonState state);

// A closed drop-down box showing the current choice, with its arrow unless disabled.
void draw_choice_box(RgbaPicture& target, const MenuSkin& skin, Rect rect, std::string_view caption,
                     ChoiceBoxState state);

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

/*
 * Draws the parts that menu screens share, namely captions, buttons and choice boxes, into an RGBA
 * picture, and tells whether a point lies in a rectangle. Colours are named by palette entry and
 * looked up in the skin, which also carries the font and the button pictures. Text is first
 * converted to the bytes the font draws, so measuring, fitting and drawing agree. A button takes a
 * ready picture when one matches its size exactly and a plain drawn face otherwise, and its
 * caption goes on top.
 */
#include "client/frontend/menuscreen.h"

#include <algorithm>
#include <string>

#include "client/core/text_layout.h"
#include "client/frontend/text_tables.h"

namespace kh::menuscreen {
namespace {

// Rows are indexed by the value of `Ramp`, so their order must match that enum. The four entries
// become colours 1 to 4 in `ramp`; the places around them take palette entry 0.
constexpr std::array<std::array<std::uint8_t, 4>, 3> kRampEntries = {{
    {200, 199, 197, 192},  // normal
    {246, 246, 108, 104},  // lit
    {108, 108, 105, 102},  // disabled
}};

// The palette is a flat run of three bytes per entry: entry 200 starts at byte 600. Entry 255
// reads up to byte 767, so a full palette needs 768.
hud::Rgb rgb(const MenuSkin& skin, std::uint8_t entry) {
    const std::size_t at = std::size_t{entry} * 3;
    return {skin.palette[at], skin.palette[at + 1], skin.palette[at + 2]};
}

// A side too short for the inset becomes 0, as the unsigned subtraction would otherwise wrap: with
// `by` 2, width 10 gives 6 and width 3 gives 0.
Rect inset(Rect r, std::uint32_t by) {
    const std::uint32_t w = r.w > 2 * by ? r.w - 2 * by : 0;
    const std::uint32_t h = r.h > 2 * by ? r.h - 2 * by : 0;
    return {r.x + static_cast<std::int32_t>(by), r.y + static_cast<std::int32_t>(by), w, h};
}

}  // namespace

hud::Colour colour(const MenuSkin& skin, std::uint8_t entry) {
    const hud::Rgb c = rgb(skin, entry);
    return hud::pack(c[0], c[1], c[2]);
}

hud::TextColours ramp(const MenuSkin& skin, Ramp which) {
    const auto& entries = kRampEntries[static_cast<std::size_t>(which)];
    const hud::Rgb zero = rgb(skin, 0);
    return {zero,
            rgb(skin, entries[0]),
            rgb(skin, entries[1]),
            rgb(skin, entries[2]),
            rgb(skin, entries[3]),
            zero,
            zero,
            zero};
}

std::int64_t text_width(const font::Font& font, std::string_view text) {
    return hud::caption_width(font, frontend::latin1(text));
}

// The result is already converted, so it belongs in `draw_glyphs`; `draw_caption` would convert it
// a second time.
std::string fitted_glyphs(const font::Font& font, std::string_view text, std::int32_t width) {
    return hud::text_layout(font, frontend::latin1(text), width);
}

std::int32_t draw_glyphs(RgbaPicture& target, const MenuSkin& skin, std::int32_t x, std::int32_t y,
                         std::string_view glyphs, Ramp which, std::int32_t max_x) {
    const hud::TextColours colours = ramp(skin, which);
    const hud::TextStyle style{true, skin.font.max_width / 2 + 1, colours};
    return hud::draw_text(target, skin.font, x, y, glyphs, style, max_x);
}

std::int32_t draw_caption(RgbaPicture& target, const MenuSkin& skin, std::int32_t x, std::int32_t y,
                          std::string_view text, Ramp which, std::int32_t max_x) {
    return draw_glyphs(target, skin, x, y, frontend::latin1(text), which, max_x);
}

namespace {

// The size of each button picture: its number for a disabled button; +1 enabled, +2 pressed.
struct PictureSize {
    std::uint32_t w, h, base;
};
constexpr std::array<PictureSize, 6> kButtonPictures = {
    {{80, 15, 48}, {80, 20, 6}, {106, 28, 9}, {128, 20, 3}, {164, 28, 12}, {224, 28, 15}}};

const core::SpriteFrame* button_picture(const MenuSkin& skin, Rect rect, ButtonState state) {
    for (const PictureSize& size : kButtonPictures) {
        if (size.w != rect.w || size.h != rect.h) continue;
        // Disabled wins over pressed. A 106 by 28 button has base 9, so it takes picture 9 when
        // disabled, 10 when enabled and 11 when pressed.
        const std::size_t n = size.base + (!state.enabled ? 0 : state.pressed ? 2 : 1);
        if (n >= skin.buttons.size()) return nullptr;
        const core::SpriteFrame& picture = skin.buttons[n];
        // The pixel count is checked as well as the size, because `copy_picture` relies on it when
        // it reads the rows.
        const bool fits = picture.width == rect.w && picture.height == rect.h &&
                          picture.pixels.size() == std::size_t{rect.w} * rect.h;
        return fits ? &picture : nullptr;
    }
    return nullptr;
}

// Copies the picture's palette colours opaque, cut to the drawing area.
void copy_picture(RgbaPicture& target, const MenuSkin& skin, std::int32_t x, std::int32_t y,
                  const core::SpriteFrame& picture) {
    const hud::Area area = hud::drawing_area(target);
    // Worked in 64 bits so that position plus size cannot overflow. With x at -5 and an area
    // starting at 0, `left` is 0 and each row is read from its sixth pixel.
    const std::int64_t left = std::max<std::int64_t>(x, area.left);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{x} + picture.width, area.right);
    const std::int64_t top = std::max<std::int64_t>(y, area.top);
    const std::int64_t bottom =
        std::min<std::int64_t>(std::int64_t{y} + picture.height, area.bottom);
    for (std::int64_t row = top; row < bottom; ++row) {
        const std::uint8_t* from = picture.pixels.data() + (row - y) * picture.width;
        std::uint8_t* to = target.pixels.data() + (row * target.width + left) * 4;
        for (std::int64_t column = left; column < right; ++column, to += 4) {
            const std::size_t at = std::size_t{from[column - x]} * 3;
            to[0] = skin.palette[at];
            to[1] = skin.palette[at + 1];
            to[2] = skin.palette[at + 2];
            to[3] = 255;
        }
    }
}

void draw_face(RgbaPicture& target, const MenuSkin& skin, Rect rect, ButtonState state) {
    if (const core::SpriteFrame* picture = button_picture(skin, rect, state)) {
        copy_picture(target, skin, rect.x, rect.y, *picture);
        return;
    }
    // The plain face looks the same pressed or not; only the caption's shift in `draw_menu_button`
    // then shows the press.
    hud::frame_rect(target, rect, colour(skin, kOutline));
    hud::frame_rect(target, inset(rect, 1), colour(skin, kInnerOutline));
    hud::fill_rect(target, inset(rect, 2),
                   colour(skin, state.enabled ? kHighlight : kDisabledFace));
}

std::uint32_t upper(std::uint32_t c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

}  // namespace

void draw_menu_button(RgbaPicture& target, const MenuSkin& skin, Rect rect,
                      std::string_view caption, std::optional<std::uint32_t> hot_key,
                      ButtonState state) {
    draw_face(target, skin, rect, state);
    if (state.focused)
        hud::frame_rect(target, rect, colour(skin, kFocusOutline));
    else if (state.is_default)
        hud::frame_rect(target, rect, colour(skin, kDefaultOutline));
    const Ramp which = !state.enabled ? Ramp::Disabled : state.hovered ? Ramp::Lit : Ramp::Normal;
    const std::int32_t d = state.enabled && state.pressed ? 2 : 0;
    const std::string glyphs = frontend::latin1(caption);
    const auto width = static_cast<std::int32_t>(hud::caption_width(skin.font, glyphs));
    // For x 100, width 224 and a caption 60 wide, unpressed, this is 100 + 112 - 30 + 1 = 183. A
    // press moves the caption 2 pixels right and down.
    const std::int32_t x = rect.x + d + static_cast<std::int32_t>((rect.w + 1) / 2) - width / 2 + 1;
    const std::int32_t y =
        rect.y + d + static_cast<std::int32_t>((rect.h + 1) / 2) - skin.font.height / 2 + 1;
    draw_glyphs(target, skin, x, y, glyphs, which);
    // A hovered caption is already drawn wholly in the `Lit` ramp, so a lit hot key would not
    // stand out.
    if (!hot_key || !state.enabled || state.hovered) return;
    const std::size_t at =
        std::ranges::find_if(
            glyphs,
            [&](char c) { return upper(static_cast<std::uint8_t>(c)) == upper(*hot_key); }) -
        glyphs.begin();
    if (at == glyphs.size()) return;
    const std::string_view view = glyphs;
    // The width of the glyphs before the hot key gives its offset, so the lit letter lands on the
    // one already drawn.
    const auto before =
        static_cast<std::int32_t>(hud::caption_width(skin.font, view.substr(0, at)));
    draw_glyphs(target, skin, x + before, y, view.substr(at, 1), Ramp::Lit);
}

void draw_choice_box(RgbaPicture& target, const MenuSkin& skin, Rect rect, std::string_view caption,
                     ChoiceBoxState state) {
    hud::fill_rect(target, rect, colour(skin, kFill));
    hud::frame_rect(target, rect, colour(skin, state.focused ? kFocusOutline : kOutline));
    hud::frame_rect(target, inset(rect, 1), colour(skin, kInnerOutline));
    if (state.open) hud::fill_rect(target, inset(rect, 2), colour(skin, kHighlight));
    const Ramp which = state.disabled ? Ramp::Disabled : state.hovered ? Ramp::Lit : Ramp::Normal;
    const std::string fitted =
        fitted_glyphs(skin.font, caption, static_cast<std::int32_t>(rect.w) - 14);
    const std::int32_t y = rect.y + (static_cast<std::int32_t>(rect.h) - skin.font.height) / 2;
    draw_glyphs(target, skin, rect.x + 4, y, fitted, which);
    if (state.disabled) return;
    // The drop-down arrow: four rows of 7, 5, 3 and 1 pixels.
    const std::int32_t right = static_cast<std::int32_t>(rect.right());
    const std::int32_t middle = rect.y + static_cast<std::int32_t>(rect.h / 2);
    // Each row starts one pixel further right and is two shorter, which keeps the arrow centred on
    // right - 8: the first covers right - 11 to right - 5, the last right - 8 alone.
    for (std::int32_t row = 0; row < 4; ++row)
        hud::fill_rect(
            target,
            {right - 11 + row, middle - 2 + row, static_cast<std::uint32_t>(7 - 2 * row), 1},
            colour(skin, kArrow));
}

// The right and bottom edges lie outside: x 10 with width 5 takes 10 up to but not including 15,
// so rectangles that touch do not both claim the shared edge.
bool contains(Rect rect, float x, float y) {
    const auto left = static_cast<float>(rect.x), top = static_cast<float>(rect.y);
    return x >= left && y >= top && x < left + static_cast<float>(rect.w) &&
           y < top + static_cast<float>(rect.h);
}

}  // namespace kh::menuscreen

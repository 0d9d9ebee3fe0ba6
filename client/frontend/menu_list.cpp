/*
 * Runs one frame of a menu in a fixed order: the pointer sets the hover, a press records an item
 * and may move the focus, the focus keys move it further, and a release on the recorded item makes
 * a click. The resulting look is compared with the one last drawn, and the picture is rebuilt from
 * the background if they differ. A click is returned ahead of a keyboard choice. Hover, pressed
 * item and focus live in the MenuList and carry over between frames.
 */
#include "client/frontend/menu_list.h"

#include <algorithm>

#include "client/core/text_layout.h"
#include "client/frontend/menuscreen.h"
#include "client/frontend/pictures.h"
#include "client/frontend/text_tables.h"

namespace kh::frontend {
namespace {

using sdl::InputKey;
using sdl::KeyKind;

bool pressed(const MenuListInput& input, InputKey key) {
    return std::ranges::find(input.pressed, key) != input.pressed.end();
}

bool held(const MenuListInput& input, KeyKind kind) {
    return std::ranges::find(input.held, InputKey::of(kind)) != input.held.end();
}

Rect item_rect(const MenuItem& item) {
    // A negative size becomes 0 before the cast; otherwise it would wrap to a huge unsigned width
    // or height.
    return {item.x, item.y, static_cast<std::uint32_t>(std::max(item.width, 0)),
            static_cast<std::uint32_t>(std::max(item.height, 0))};
}

bool enabled(const MenuItem& item) { return item.enabled; }
bool selectable(const MenuItem& item) { return item.enabled && !item.link; }

std::optional<std::size_t> hovered_item(const MenuList& list, const MenuListInput& input) {
    if (!input.pointer) return std::nullopt;
    // Where items overlap, the earliest enabled one in the list wins. Links can be hovered too.
    for (std::size_t i = 0; i < list.items.size(); ++i)
        if (enabled(list.items[i]) &&
            menuscreen::contains(item_rect(list.items[i]), (*input.pointer)[0],
                                 (*input.pointer)[1]))
            return i;
    return std::nullopt;
}

// The next qualifying item from the focus in the direction, wrapping; the focus stays when
// none qualifies.
std::size_t moved_focus(const MenuList& list, bool backwards, bool (*qualifies)(const MenuItem&)) {
    // The list must not be empty, or n - 1 would wrap and the remainder would divide by zero;
    // focus_keys returns early for that case.
    const std::size_t n = list.items.size();
    const std::size_t g = list.focus;
    // Brings a focus past the end back to the last item before stepping from it.
    std::size_t candidate = std::min(g, n - 1);
    for (std::size_t tries = 0; tries < n; ++tries) {
        // Adding n before subtracting keeps the unsigned value from wrapping: going back from 0 in
        // a list of 5 gives (0 + 5 - 1) % 5 = 4. After n tries the starting item itself has been
        // tested as well.
        candidate = backwards ? (candidate + n - 1) % n : (candidate + 1) % n;
        if (qualifies(list.items[candidate])) return candidate;
    }
    return g;
}

void focus_keys(MenuList& list, const MenuListInput& input) {
    if (list.items.empty()) return;
    // Tab takes precedence over a direction in the same frame. Tab skips links, while Up and Down
    // stop on them.
    if (pressed(input, InputKey::of(KeyKind::Tab))) {
        const bool shift = held(input, KeyKind::LeftShift) || held(input, KeyKind::RightShift);
        list.focus = moved_focus(list, shift, selectable);
    } else if (input.direction != kNoDirection) {
        list.focus = moved_focus(list, input.direction == kDirectionUp, enabled);
    }
}

const font::Font& menu_font(const core::ResourceCache& resources) {
    return font_or_none(resources, core::kMenuFont);
}

void redraw(MenuList& list, core::ResourceCache& resources, core::PictureTable& pictures,
            const MenuListLook& look) {
    // Starting from a fresh copy of the background removes the highlights of the previous look.
    RgbaPicture picture = list.background;
    const font::Font& font = menu_font(resources);
    const menuscreen::MenuSkin skin{font, list.palette, resources.orc_frames};
    if (list.notice) {
        const auto width = static_cast<std::int32_t>(menuscreen::text_width(font, *list.notice));
        // Centres the notice on x 319: a text 100 pixels wide starts at 319 - 50 = 269.
        menuscreen::draw_caption(picture, skin, 319 - width / 2, 427, *list.notice,
                                 menuscreen::Ramp::Lit);
    }
    for (std::size_t i = 0; i < list.items.size(); ++i) {
        const MenuItem& item = list.items[i];
        if (item.link) {
            if (item.enabled)
                draw_menu_link(picture, font, list.palette, item,
                               look.hover == i || look.focus == i);
            continue;
        }
        const std::optional<std::uint32_t> hot_key =
            item.hot_key == kNoHotKey ? std::nullopt : std::optional(item.hot_key);
        menuscreen::draw_menu_button(picture, skin, item_rect(item), item.caption, hot_key,
                                     {.enabled = item.enabled,
                                      .hovered = look.hover == i,
                                      .focused = look.focus == i,
                                      .pressed = look.pressed_look == i});
    }
    pictures.put(list.picture, std::move(picture));
    // Remembers what the stored picture shows, so that the next frame with the same look skips the
    // redraw.
    list.drawn = look;
}

// The letter key a hot key stands for: a lower-case letter is its upper-case key.
InputKey hot_key_letter(std::uint32_t code) {
    // For example 's', code 115, becomes 115 - 32 = 83, the code of 'S'.
    if (code >= 'a' && code <= 'z') code -= 'a' - 'A';
    return {KeyKind::Letter, 0, code};
}

// Tries Return on the focus first, then the digits, then the hot keys. The focus has already been
// moved by this frame's keys.
MenuChoice keyboard_choice(const MenuList& list, const MenuListInput& input) {
    const std::size_t n = list.items.size();
    const bool enter = pressed(input, InputKey::of(KeyKind::Return)) ||
                       pressed(input, InputKey::of(KeyKind::KeypadEnter));
    // The bound check covers an empty list and a focus past the end. A focused link also needs
    // confirm.
    if (enter && list.focus < n && list.items[list.focus].enabled &&
        (input.confirm || !list.items[list.focus].link))
        return {true, list.focus};
    for (std::uint8_t d = 1; d <= 6; ++d) {
        if (!pressed(input, InputKey::digit(d))) continue;
        // Digits count from 1 over the whole list, links and disabled items included, so digit 3
        // means index 2. A digit that lands on one of those chooses nothing, but the hot keys are
        // still tried.
        if (d <= n && selectable(list.items[d - 1])) return {true, std::size_t{d} - 1};
        break;  // the lowest digit pressed decides
    }
    for (std::size_t i = 0; i < n; ++i) {
        const MenuItem& item = list.items[i];
        if (item.hot_key != kNoHotKey && item.enabled &&
            pressed(input, hot_key_letter(item.hot_key)))
            return {true, i};
    }
    return {false, n};
}

}  // namespace

MenuChoice menu_list_step(MenuList& list, core::ResourceCache& resources,
                          core::PictureTable& pictures, const MenuListInput& input) {
    list.hover = hovered_item(list, input);
    if (input.left_pressed) {
        list.pressed = list.hover;
        // The list keeps a pressed link for the click, but its focus stays where it was.
        if (list.hover && !list.items[*list.hover].link) list.focus = *list.hover;
    }
    focus_keys(list, input);
    std::optional<std::size_t> clicked;
    if (input.left_released) {
        // Both values are empty when nothing was pressed and nothing is hovered, so equality alone
        // would not prove a click.
        if (list.pressed && list.hover == list.pressed) clicked = list.pressed;
        list.pressed.reset();
    }
    // Built after the release is handled, so the button is drawn raised in the very frame that
    // clicks it. Moving off a held item also drops the pressed look, and moving back restores it.
    const MenuListLook look{
        list.hover, list.pressed && list.hover == list.pressed ? list.pressed : std::nullopt,
        list.focus};
    if (list.drawn != look) redraw(list, resources, pictures, look);
    if (clicked) return {true, *clicked};
    return keyboard_choice(list, input);
}

void draw_menu_link(RgbaPicture& target, const font::Font& font,
                    const std::array<std::uint8_t, 768>& palette, const MenuItem& item,
                    bool highlighted) {
    const std::string glyphs = latin1(item.caption);
    std::int32_t width = 0;
    // The width must be measured as the text is drawn, with the same 7 pixels for a space as in
    // the style below, or the right edge would miss x 612.
    for (const char c : glyphs)
        width += c == ' '
                     ? 7
                     : static_cast<std::int32_t>(font.glyph_advance(static_cast<std::uint8_t>(c)));
    const menuscreen::MenuSkin skin{font, palette};
    const hud::TextColours colours =
        menuscreen::ramp(skin, highlighted ? menuscreen::Ramp::Normal : menuscreen::Ramp::Lit);
    const hud::TextStyle style{true, 7, colours};
    hud::draw_text(target, font, 612 - width, item.y + 12, glyphs, style);
}

}  // namespace kh::frontend

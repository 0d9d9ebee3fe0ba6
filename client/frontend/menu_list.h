// The menus drawn on the title-menu art (main menu, single-player menu, campaign choice):
// a list of items that the pointer hovers, presses and releases, that Tab, Shift+Tab, Up
// and Down move a focus over, and that a click, Return on the focus, a digit or a hot key
// chooses. The step redraws the menu picture only when what it shows changed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/picture.h"
#include "client/core/resources.h"
#include "client/frontend/menu_item.h"
#include "client/shell/input.h"
#include "formats/font.h"

namespace kh::frontend {

// What the menu picture shows: the hovered item, the item drawn pressed, the focus.
struct MenuListLook {
    std::optional<std::size_t> hover;
    std::optional<std::size_t> pressed_look;
    std::size_t focus = 0;
    friend bool operator==(const MenuListLook&, const MenuListLook&) = default;
};

// The list part of a menu screen's state.
struct MenuList {
    std::vector<MenuItem> items{};         // in drawing order
    std::optional<std::size_t> hover{};    // the enabled item under the pointer
    std::optional<std::size_t> pressed{};  // the item under the pointer when the button went down
    std::size_t focus = 0;                 // the keyboard focus
    std::optional<MenuListLook> drawn{};   // what the picture shows; none: never drawn
    RgbaPicture background{};              // the menu art with its captions
    std::optional<std::string> notice{};   // a line under the menu
    std::array<std::uint8_t, 768> palette{};  // the title-menu art's
    std::uint64_t picture = 0;                // the menu picture's id in the picture table
    friend bool operator==(const MenuList&, const MenuList&) = default;
};

// The frame's input as the menu list reads it; the pointer in picture pixels.
inline constexpr std::uint8_t kDirectionDown = 0;
inline constexpr std::uint8_t kDirectionUp = 1;
inline constexpr std::uint8_t kNoDirection = 2;
struct MenuListInput {
    std::optional<std::array<float, 2>> pointer{};
    bool left_pressed = false;                 // the primary button went down this frame
    bool left_released = false;                // and came up
    std::span<const sdl::InputKey> pressed{};  // keys pressed this frame
    std::span<const sdl::InputKey> held{};     // keys held
    std::uint8_t direction = kNoDirection;
    bool confirm = false;  // Return was pressed this frame
};

struct MenuChoice {
    bool chosen = false;
    std::size_t index = 0;  // meaningful only when chosen
    friend bool operator==(const MenuChoice&, const MenuChoice&) = default;
};

// One frame of the menu: hover, press, the focus keys, release, the redraw when the look
// changed (stored under the list's picture id), then the choice of the frame. Draws with
// the menu font and the preload's button pictures into `pictures`, the table the screen's
// layers are drawn from.
MenuChoice menu_list_step(MenuList& list, core::ResourceCache& resources,
                          core::PictureTable& pictures, const MenuListInput& input);

// A link item: its caption right-aligned to end at x 612, at the rectangle's y + 12,
// spaces of 7 pixels.
void draw_menu_link(RgbaPicture& target, const font::Font& font,
                    const std::array<std::uint8_t, 768>& palette, const MenuItem& item,
                    bool highlighted);

}  // namespace kh::frontend

// The records of the front-end menus' items and captions.
#pragma once

#include <cstdint>
#include <string>

namespace kh::frontend {

// A menu entry of the front-end menu list. An item with `link` is a small right-aligned text
// link, left out while disabled; a disabled button is still drawn, inactive.
inline constexpr std::uint32_t kNoHotKey = 0xFFFFFFFF;
struct MenuItem {
    std::string caption;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t hot_key = kNoHotKey;  // a character code
    bool enabled = true;
    bool link = false;
    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

// A text drawn centred in `width` at row y.
struct MenuCaption {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::string text;
    friend bool operator==(const MenuCaption&, const MenuCaption&) = default;
};

}  // namespace kh::frontend

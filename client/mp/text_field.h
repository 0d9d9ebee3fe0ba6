// One-line text entry of the menus, the box a field is drawn in, and the drop-down list of
// text rows with the rectangles its hit targets share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/picture.h"
#include "client/frontend/menuscreen.h"
#include "client/mp/menu_input.h"
#include "client/shell/input.h"

namespace kh::mp {

// Which characters a field takes.
enum class TextFilter : std::uint8_t {
    Name = 0,     // 32 to 126, no space while the text is empty
    Address = 1,  // 33 to 126
    Digits = 2,   // "0" to "9"
};

// A one-line text field: typing appends at the end, Backspace removes from the end.
struct TextField {
    std::string text;  // UTF-8; the filters keep it ASCII
    std::uint64_t max_chars = 0;
    TextFilter filter = TextFilter::Name;

    static TextField create(std::uint64_t max_chars, TextFilter filter) {
        return {{}, max_chars, filter};
    }

    // Appends the characters of `typed` that pass the filter while there is room; a broken
    // UTF-8 sequence is one refused character.
    void insert_text(std::string_view typed);

    // Applies one typed event. Returns the key to pass on (Return, keypad Enter, Escape,
    // Tab), or nothing when the field used the event. With Ctrl or Alt held nothing is typed.
    std::optional<sdl::InputKey> handle_key(const TypedEvent& event, bool ctrl_or_alt);

    // The text's length in Unicode characters.
    std::size_t char_count() const;

    friend bool operator==(const TextField&, const TextField&) = default;
};

}  // namespace kh::mp

namespace kh::menuscreen {

// The box of a text field: palette 0 inside, outlined 251 when focused (else 128); the
// text in the lit colours, followed by the "_" caret when focused, with characters dropped
// from its front until it fits (the end stays visible).
void draw_text_field(RgbaPicture& target, const MenuSkin& skin, Rect rect, std::string_view text,
                     bool focused);

// Where a drop-down list of `rows` text rows lies for its anchor: under the anchor when it
// ends above row 479, else above it, never above row 0. Drawing and hit targets share it.
struct TextBoxLayout {
    Rect box;                // 20 × rows + 2 high, as wide as the anchor
    std::vector<Rect> rows;  // row i: (x + 1, top + 1 + 20 i, w − 2, 20)
};
TextBoxLayout text_box_layout(Rect anchor, std::size_t rows);

// A drop-down list of text rows under (or over) its anchor; the highlighted row and the
// hovered one are filled and lit.
void draw_text_box(RgbaPicture& target, const MenuSkin& skin, std::span<const std::string> rows,
                   Rect anchor, std::size_t highlighted, std::optional<std::size_t> hovered);

}  // namespace kh::menuscreen

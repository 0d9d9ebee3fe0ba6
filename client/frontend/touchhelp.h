// "Touch Controls": the two-page help panel on the touch gestures and the touch screen's
// side-bar buttons, which the front end and the in-game menu open. It draws in fixed
// colours over the current picture and shows the touch controls' own icons.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "base/picture.h"
#include "formats/font.h"

namespace kh::touchhelp {

inline constexpr std::uint8_t kBack = 0;
inline constexpr std::uint8_t kNext = 1;
inline constexpr std::uint8_t kOk = 2;
inline constexpr std::uint8_t kNone = 255;
inline constexpr std::uint8_t kPageCount = 2;

struct HelpState {
    std::uint8_t page = 0;
    std::uint8_t hovered = kNone;
    std::uint8_t pressed = kNone;
    friend bool operator==(const HelpState&, const HelpState&) = default;
};

enum class KeyAction : std::uint8_t {
    None,
    Close,    // Escape
    Next,     // Return or keypad Enter
    Forward,  // Right
    Back,     // Left
};

// Built by the caller each frame; the pointer in whole picture pixels.
struct HelpInput {
    bool pointer_known = false;
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool down = false;
    bool up = false;
    KeyAction key = KeyAction::None;
};

enum Outcome : std::uint8_t { kUnchanged = 0, kRedraw = 1, kClose = 2 };

// The page's buttons with their rectangles.
std::vector<std::pair<std::uint8_t, Rect>> buttons(std::uint8_t page);

// One frame: hover (a button grown by 14 pixels on every side), press and click, the key
// action, and a page change.
Outcome step(HelpState& state, const HelpInput& input);

// Draws the panel of the state's page over the target.
void draw(const HelpState& state, RgbaPicture& target, const font::Font& title_font,
          const font::Font& text_font);

}  // namespace kh::touchhelp

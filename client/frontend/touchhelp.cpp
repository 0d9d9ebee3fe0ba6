/*
 * Holds the two pages of touch help, steps them on input and draws them into a picture. step
 * changes the HelpState from one frame's pointer and key and returns whether to close, redraw or
 * do nothing; draw only reads the state, so the caller must call it when step asks. Both take
 * their rectangles from buttons, which keeps what is seen and what is hit together. The panel and
 * the buttons stand at fixed places, while the text between them is laid out from the fonts'
 * heights.
 */
#include "client/frontend/touchhelp.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "client/chrome/icons.h"
#include "client/frontend/menuscreen.h"
#include "client/frontend/text_tables.h"
#include "client/game/hud_draw.h"

namespace kh::touchhelp {
namespace {

// ---- The pages -----------------------------------------------------------------------------

struct Icon {
    std::uint8_t icon, value, state;
};
// icon_count tells how many of the three places are used. The unused ones are zero, and zero is
// itself an icon, as the Menu row shows, so the count is needed to tell them apart.
struct HelpRow {
    std::array<Icon, 3> icons;
    std::uint8_t icon_count;
    std::string_view label;
    std::string_view description;
};
// The text is drawn directly after the label, so the label carries the space between them at its
// end.
struct Note {
    std::string_view label;
    std::string_view text;
};
// The icons flag moves the text columns right and makes rows at least 28 high; row_step is the
// distance from one row's top to the next. The spans refer to the constant tables below and own
// nothing.
struct Page {
    std::string_view title;
    std::span<const HelpRow> rows;
    std::span<const Note> notes;
    bool icons;
    std::int32_t row_step;
};

constexpr std::array<HelpRow, 12> kMapRows = {{
    {{}, 0, "Drag", "Scroll the map"},
    {{}, 0, "Hold, then drag", "Select with a box"},
    {{}, 0, "Tap", "Select, or order the selected units"},
    {{}, 0, "Two taps", "Select all units of that type"},
    {{}, 0, "Hold, then lift", "Right click"},
    {{}, 0, "Two fingers", "Scroll; pinch to zoom on a phone"},
    {{}, 0, "Three fingers", "Open the game menu"},
    {{}, 0, "Status bar", "Tap to type a message"},
    {{}, 0, "Minimap", "Tap or drag to look, hold to order"},
    {{}, 0, "Building", "Drag the outline, tap it to place"},
    {{}, 0, "Settings", "The Touch page changes all this"},
    {{}, 0, "Help menu", "Shows these pages again"},
}};

constexpr std::array<HelpRow, 8> kButtonRows = {{
    {{{{0, 0, 0}}}, 1, "Menu", "Open the game menu"},
    {{{{1, 0, 0}}}, 1, "Pause", "Pause or resume the game"},
    {{{{2, 0, 0}, {3, 0, 0}, {4, 0, 0}}}, 3, "Shift, Ctrl, Alt", "Held for your next tap"},
    {{{{2, 0, 1}, {2, 0, 3}}}, 2, "Double tap", "Locks it on; tap again to let go"},
    {{{{5, 0, 0}}}, 1, "Pointer", "Next tap is a plain click"},
    {{{{6, 0, 0}}}, 1, "Keyboard", "Show or hide the keyboard"},
    {{{{7, 1, 0}, {7, 2, 0}, {7, 3, 0}}}, 3, "Groups", "Tap: recall. Hold: make the group"},
    {{{{8, 0, 0}}}, 1, "Idle worker", "Select an idle worker"},
}};

constexpr std::array<Note, 2> kButtonNotes = {{
    {"Pick units one by one: ", "lock Shift, then tap them."},
    {"Widescreen ", "(Settings, General) hides these buttons."},
}};

constexpr std::array<Page, kPageCount> kPages = {{
    {"On the map", kMapRows, {}, false, 26},
    {"Buttons", kButtonRows, kButtonNotes, true, 31},
}};

// The right button ends at 446 + 150 = 596, where the separator line ends too (44 + 552).
constexpr Rect kLeftButton{44, 414, 150, 44};
constexpr Rect kRightButton{446, 414, 150, 44};
// With the margin the left button is hit from x 30 to 208 and the right one from 432 to 610. The
// two areas stay apart, so the order of testing does not matter.
constexpr std::int32_t kHoverMargin = 14;

// Indexed by button number when drawing, so the order must follow the values of kBack, kNext and
// kOk.
constexpr std::array<std::string_view, 3> kCaptions = {"Back", "Next", "OK"};

// ---- Colours -------------------------------------------------------------------------------

using hud::pack;
constexpr hud::Colour kPanelFill = pack(16, 12, 8);
constexpr hud::Colour kPanelOutline = pack(252, 224, 64);
constexpr hud::Colour kSeparator = pack(120, 96, 40);
constexpr hud::Colour kButtonFill = pack(36, 32, 24);
constexpr hud::Colour kButtonHovered = pack(70, 60, 30);
constexpr hud::Colour kButtonPressed = pack(20, 18, 12);
constexpr hud::Colour kButtonOutline = pack(180, 160, 100);
constexpr hud::Colour kDefaultOutline = pack(255, 255, 0);

constexpr hud::TextColours kWhite = hud::TEXT_DEFAULT;
constexpr hud::TextColours kGold = hud::TEXT_GOLD;

// This only picks the button to outline. It has to agree with what key_page does for
// KeyAction::Next: go on from page 0, close on the other.
std::uint8_t default_button(std::uint8_t page) { return page == 0 ? kNext : kOk; }

}  // namespace

// Next and OK share the right-hand place. step clears the press when the page changes, so one
// press cannot click both.
std::vector<std::pair<std::uint8_t, Rect>> buttons(std::uint8_t page) {
    if (page == 0) return {{kNext, kRightButton}};
    return {{kBack, kLeftButton}, {kOk, kRightButton}};
}

namespace {

std::uint8_t hovered_button(const HelpState& state, const HelpInput& input) {
    if (!input.pointer_known) return kNone;
    for (const auto& [button, r] : buttons(state.page)) {
        const Rect grown{r.x - kHoverMargin, r.y - kHoverMargin, r.w + 2 * kHoverMargin,
                         r.h + 2 * kHoverMargin};
        if (menuscreen::contains(grown, static_cast<float>(input.x), static_cast<float>(input.y)))
            return button;
    }
    return kNone;
}

// The page the key moves to, or none when it does not apply on this page; closing is 2.
std::optional<std::uint8_t> key_page(std::uint8_t page, KeyAction key) {
    switch (key) {
        case KeyAction::Next:
            // On the last page this gives kPageCount, one past the last index, which step takes as
            // closing. Forward and Back give none at the ends instead, so the arrows do not close
            // the help.
            return page == 0 ? 1 : kPageCount;
        case KeyAction::Forward:
            return page == 0 ? std::optional<std::uint8_t>(1) : std::nullopt;
        case KeyAction::Back:
            return page == 1 ? std::optional<std::uint8_t>(0) : std::nullopt;
        default:
            return std::nullopt;
    }
}

}  // namespace

// A click needs press and release over the same button; letting go elsewhere cancels it. A key
// that applies on this page goes before a click in the same frame.
Outcome step(HelpState& state, const HelpInput& input) {
    const HelpState before = state;
    state.hovered = hovered_button(state, input);
    // Down is handled before up, so a tap that begins and ends within one frame still counts. A
    // press outside the buttons stores kNone and clicks nothing.
    if (input.down) state.pressed = state.hovered;
    std::uint8_t clicked = kNone;
    if (input.up) {
        if (state.pressed != kNone && state.pressed == state.hovered) clicked = state.pressed;
        state.pressed = kNone;
    }
    if (input.key == KeyAction::Close) return kClose;
    std::optional<std::uint8_t> next_page = key_page(state.page, input.key);
    if (!next_page) {
        if (clicked == kOk) return kClose;
        if (clicked == kNext) next_page = 1;
        if (clicked == kBack) next_page = 0;
    }
    // An empty next_page does not equal kPageCount, so having no move does not close the help.
    if (next_page == kPageCount) return kClose;
    if (next_page && *next_page != state.page) {
        // Hover and press belonged to the old page's buttons. If the pointer rests where Next was,
        // the next step finds OK hovered and asks for one more redraw.
        state = {*next_page, kNone, kNone};
        return kRedraw;
    }
    return state.hovered != before.hovered || state.pressed != before.pressed ? kRedraw
                                                                              : kUnchanged;
}

// ---- Drawing -------------------------------------------------------------------------------

namespace {

// Measures the same latin1 form that write draws, so centring fits the text that appears.
std::int32_t width_of(const font::Font& font, std::string_view text) {
    return static_cast<std::int32_t>(font.text_width(frontend::latin1(text)));
}

// The returned value serves draw as the advance that places a note's text after its label.
std::int32_t write(RgbaPicture& p, const font::Font& font, std::int32_t x, std::int32_t y,
                   std::string_view text, const hud::TextColours& colours) {
    return hud::draw_text(p, font, x, y, frontend::latin1(text), hud::TextStyle{false, 0, colours});
}

// The icon drawn into a transparent 28 × 28 canvas, blended over the target.
void draw_icon(RgbaPicture& target, const Icon& icon, std::int32_t x, std::int32_t y) {
    constexpr std::int32_t kSide = 28;
    // Zeroed, so pixels the icon does not touch have alpha 0 and let the target show through.
    std::array<std::uint8_t, kSide * kSide * 4> canvas{};
    chrome::draw_icon_button({canvas, kSide, kSide}, icon.icon, icon.value, icon.state, false,
                             {0, 0, kSide, kSide}, 1);
    const hud::Area area = hud::drawing_area(target);
    for (std::int32_t row = 0; row < kSide; ++row)
        for (std::int32_t column = 0; column < kSide; ++column) {
            const std::int64_t tx = std::int64_t{x} + column, ty = std::int64_t{y} + row;
            // Clipping is done pixel by pixel, so an icon partly outside the drawing area is cut
            // off at its edge.
            if (tx < area.left || tx >= area.right || ty < area.top || ty >= area.bottom) continue;
            const std::uint8_t* from = &canvas[(row * kSide + column) * 4];
            std::uint8_t* to = &target.pixels[(ty * target.width + tx) * 4];
            const unsigned alpha = from[3];
            // Adding 127 rounds to the nearest value. For 16 under 200 at alpha 128 this is (2032
            // + 25600 + 127) / 255 = 108; alpha 0 keeps the target's colour and 255 takes the
            // icon's.
            for (int k = 0; k < 3; ++k)
                to[k] = static_cast<std::uint8_t>((to[k] * (255 - alpha) + from[k] * alpha + 127) /
                                                  255);
            to[3] = 255;
        }
}

void draw_rows(RgbaPicture& p, const Page& page, const font::Font& text, std::int32_t first_y,
               std::int32_t row_height) {
    // Icons stand 32 apart from x 44, so a third one covers 108 to 136 and the label at 148 clears
    // it.
    const std::int32_t label_x = page.icons ? 148 : 44;
    const std::int32_t description_x = page.icons ? 284 : 212;
    for (std::size_t t = 0; t < page.rows.size(); ++t) {
        const HelpRow& row = page.rows[t];
        const std::int32_t y = first_y + static_cast<std::int32_t>(t) * page.row_step;
        for (std::uint8_t k = 0; k < row.icon_count; ++k)
            draw_icon(p, row.icons[k], 44 + 32 * k, y + (row_height - 28) / 2);
        // Text is centred in the row: a font 16 high in a row of 28 starts 6 below its top.
        const std::int32_t text_y = y + (row_height - text.height) / 2;
        write(p, text, label_x, text_y, row.label, kGold);
        write(p, text, description_x, text_y, row.description, kWhite);
    }
}

void draw_buttons(RgbaPicture& p, const HelpState& state, const font::Font& text) {
    for (const auto& [button, r] : buttons(state.page)) {
        // The pressed look goes before the hovered one and lasts as long as the press, even with
        // the pointer moved off the button.
        const bool pressed = state.pressed == button;
        hud::fill_rect(p, r,
                       pressed                   ? kButtonPressed
                       : state.hovered == button ? kButtonHovered
                                                 : kButtonFill);
        hud::frame_rect(p, r, kButtonOutline);
        const std::int32_t shift = pressed ? 2 : 0;
        const std::string_view caption = kCaptions[button];
        write(p, text, r.x + (static_cast<std::int32_t>(r.w) - width_of(text, caption)) / 2 + shift,
              r.y + (static_cast<std::int32_t>(r.h) - text.height) / 2 + shift, caption, kWhite);
        // Drawn one pixel further in, so the button's own frame stays visible around it.
        if (button == default_button(state.page))
            hud::frame_rect(p, {r.x + 1, r.y + 1, r.w - 2, r.h - 2}, kDefaultOutline);
    }
}

}  // namespace

void draw(const HelpState& state, RgbaPicture& target, const font::Font& title_font,
          const font::Font& text_font) {
    // A page number past the end takes the last page, so the table is not read out of bounds.
    const Page& page = kPages[std::min<std::uint8_t>(state.page, kPageCount - 1)];
    const std::int32_t ha = title_font.height, hb = text_font.height;
    hud::fill_rect(target, {16, 8, 608, 464}, kPanelFill);
    hud::frame_rect(target, {16, 8, 608, 464}, kPanelOutline);
    hud::frame_rect(target, {17, 9, 606, 462}, kSeparator);
    constexpr std::string_view kTitle = "Touch Controls";
    write(target, title_font, (608 - width_of(title_font, kTitle)) / 2 + 16, 18, kTitle, kWhite);
    const std::string subtitle =
        fmt::format("{} ({} of {})", page.title, state.page + 1, int{kPageCount});
    write(target, text_font, (608 - width_of(text_font, subtitle)) / 2 + 16, ha + 22, subtitle,
          kGold);
    hud::fill_rect(target, {44, ha + hb + 28, 552, 1}, kSeparator);
    const std::int32_t row_height = page.icons ? std::max(hb, 28) : hb;
    draw_rows(target, page, text_font, ha + hb + 38, row_height);
    // The first note starts 14 below the last row. With fonts 20 and 16 high, the eight button
    // rows end at 74 + 217 + 28 = 319, and the sum here is 20 + 16 + 22 + 217 + 28 + 30 = 333.
    std::int32_t note_y = ha + hb + 22 +
                          (static_cast<std::int32_t>(page.rows.size()) - 1) * page.row_step +
                          row_height + 30;
    for (const Note& note : page.notes) {
        const std::int32_t advance = write(target, text_font, 44, note_y, note.label, kGold);
        write(target, text_font, 44 + advance, note_y, note.text, kWhite);
        note_y += hb + 6;
    }
    draw_buttons(target, state, text_font);
}

}  // namespace kh::touchhelp

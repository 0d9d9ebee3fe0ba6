/*
 * Edits a one-line UTF-8 string from typed events and draws it, along with a drop-down list of
 * rows. handle_key sorts an event into passed on, erased or typed, and insert_text then checks
 * typed text character by character against the filter and the limit. The drawing functions keep
 * no state of their own; draw_text_box takes its rectangles from text_box_layout, so a hit test on
 * the same layout meets the row that was drawn.
 */
#include "client/mp/text_field.h"

#include "base/utf8.h"
#include "client/frontend/customsetup.h"
#include "client/game/hud_draw.h"

namespace kh::mp {

namespace {

bool passes(TextFilter filter, char32_t c, bool empty) {
    switch (filter) {
        case TextFilter::Name:
            // `empty` is read afresh for each character, so a run of leading spaces is refused one
            // after another.
            return c >= 32 && c <= 126 && !(c == ' ' && empty);
        case TextFilter::Address:
            return c >= 33 && c <= 126;
        case TextFilter::Digits:
            return c >= '0' && c <= '9';
    }
    return false;
}

bool passed_on(sdl::KeyKind kind) {
    using K = sdl::KeyKind;
    return kind == K::Return || kind == K::KeypadEnter || kind == K::Escape || kind == K::Tab;
}

// The byte where the text's last character starts.
std::size_t last_char_start(std::string_view text) {
    // The text must not be empty, or the size less one wraps round. Continuation bytes have the
    // form 10xxxxxx: in "a\xC3\xA9" the walk leaves A9 at 2 and stops on C3 at 1.
    std::size_t at = text.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return at;
}

}  // namespace

void TextField::insert_text(std::string_view typed) {
    std::size_t count = char_count();
    for (std::size_t at = 0; at < typed.size();) {
        const auto point = utf8::decode_at(typed, at);
        // A broken sequence counts as one byte long, so the loop moves on and can pick up good
        // characters after it.
        const std::size_t length = point ? point->length : 1;
        if (point && passes(filter, point->value, text.empty()) && count < max_chars) {
            text.append(typed.substr(at, length));
            ++count;
        }
        at += length;
    }
}

std::optional<sdl::InputKey> TextField::handle_key(const TypedEvent& event, bool ctrl_or_alt) {
    if (!event.is_key && !event.text) return std::nullopt;
    if (event.is_key && passed_on(event.key.kind)) return event.key;
    // Comes before the Ctrl and Alt test, so Backspace erases with either held.
    if (event.is_key && event.key.kind == sdl::KeyKind::Backspace) {
        if (!text.empty()) text.erase(last_char_start(text));
        return std::nullopt;
    }
    if (!ctrl_or_alt && event.text) insert_text(*event.text);
    return std::nullopt;
}

std::size_t TextField::char_count() const { return utf8::length(text); }

}  // namespace kh::mp

namespace kh::menuscreen {

void draw_text_field(RgbaPicture& target, const MenuSkin& skin, Rect rect, std::string_view text,
                     bool focused) {
    hud::fill_rect(target, rect, colour(skin, kFill));
    hud::frame_rect(target, rect, colour(skin, focused ? kFocusOutline : kOutline));
    std::string shown(text);
    // The caret joins the text before the cut from the front, so it counts towards the width and
    // stays at the visible end.
    if (focused) shown += '_';
    const std::int64_t room = rect.w < 8 ? 0 : std::int64_t{rect.w} - 8;
    shown = customsetup::text_tail(skin.font, shown, room);
    draw_caption(target, skin, rect.x + 4,
                 rect.y + (static_cast<std::int32_t>(rect.h) - skin.font.height) / 2, shown,
                 Ramp::Lit);
}

TextBoxLayout text_box_layout(Rect anchor, std::size_t rows) {
    const std::int32_t top = customsetup::choice_list_top(anchor, rows);
    const auto row_height = static_cast<std::uint32_t>(customsetup::kItemHeight);
    TextBoxLayout layout{
        {anchor.x, top, anchor.w, row_height * static_cast<std::uint32_t>(rows) + 2}, {}};
    layout.rows.reserve(rows);
    // Rows sit inside the box's one-pixel outline: with top 378 they start at 379, 399 and 419.
    for (std::size_t i = 0; i < rows; ++i)
        layout.rows.push_back({anchor.x + 1,
                               top + 1 + customsetup::kItemHeight * static_cast<std::int32_t>(i),
                               anchor.w > 2 ? anchor.w - 2 : 0, row_height});
    return layout;
}

void draw_text_box(RgbaPicture& target, const MenuSkin& skin, std::span<const std::string> rows,
                   Rect anchor, std::size_t highlighted, std::optional<std::size_t> hovered) {
    const TextBoxLayout layout = text_box_layout(anchor, rows.size());
    hud::fill_rect(target, layout.box, colour(skin, kFill));
    hud::frame_rect(target, layout.box, colour(skin, kOutline));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Rect row = layout.rows[i];
        // An index past the last row highlights nothing, and an empty `hovered` equals no index.
        const bool lit = i == highlighted || hovered == i;
        if (lit) hud::fill_rect(target, row, colour(skin, kHighlight));
        const std::string glyphs =
            fitted_glyphs(skin.font, rows[i], static_cast<std::int32_t>(anchor.w) - 10);
        draw_glyphs(target, skin, anchor.x + 5, row.y + 2, glyphs, lit ? Ramp::Lit : Ramp::Normal);
    }
}

}  // namespace kh::menuscreen

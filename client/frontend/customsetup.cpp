#include "client/frontend/customsetup.h"

#include <algorithm>
#include <vector>

#include "base/utf8.h"
#include "client/core/text_layout.h"

namespace kh::customsetup {

std::int32_t choice_list_top(Rect box, std::size_t items) {
    const std::int64_t height = std::int64_t{kItemHeight} * static_cast<std::int64_t>(items) + 2;
    if (box.bottom() + height < 479) return static_cast<std::int32_t>(box.bottom());
    return static_cast<std::int32_t>(std::max<std::int64_t>(box.y - height, 0));
}

void draw_choice_list(RgbaPicture& target, const menuscreen::MenuSkin& skin, Rect box,
                      std::span<const std::string> items, std::size_t highlighted,
                      std::optional<std::size_t> hovered) {
    using menuscreen::colour;
    const std::int32_t top = choice_list_top(box, items.size());
    const auto height = static_cast<std::uint32_t>(kItemHeight * items.size() + 2);
    hud::fill_rect(target, {box.x, top, box.w, height}, colour(skin, menuscreen::kFill));
    hud::frame_rect(target, {box.x, top, box.w, height}, colour(skin, menuscreen::kOutline));
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::int32_t item_top = top + 1 + kItemHeight * static_cast<std::int32_t>(i);
        const bool lit = i == highlighted || hovered == i;
        if (lit)
            hud::fill_rect(target, {box.x + 1, item_top, box.w > 2 ? box.w - 2 : 0, kItemHeight},
                           colour(skin, menuscreen::kHighlight));
        const std::string glyphs =
            menuscreen::fitted_glyphs(skin.font, items[i], static_cast<std::int32_t>(box.w) - 14);
        menuscreen::draw_glyphs(target, skin, box.x + 7,
                                item_top + (kItemHeight - skin.font.height) / 2, glyphs,
                                lit ? menuscreen::Ramp::Lit : menuscreen::Ramp::Normal);
    }
}

std::string text_tail(const font::Font& font, std::string_view text, std::int64_t max_width) {
    // Each character's start and its glyph's width, measured once; a broken byte is one "?".
    std::vector<std::size_t> starts;
    std::vector<std::int64_t> widths;
    std::int64_t width = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto point = utf8::decode_at(text, at);
        const std::size_t length = point ? point->length : 1;
        starts.push_back(at);
        const char glyph = point && point->value <= 0xFF ? static_cast<char>(point->value) : '?';
        widths.push_back(hud::caption_width(font, std::string_view(&glyph, 1)));
        width += widths.back();
        at += length;
    }
    std::size_t first = 0;
    while (first < starts.size() && width > max_width) width -= widths[first++];
    return first == starts.size() ? std::string{} : std::string(text.substr(starts[first]));
}

}  // namespace kh::customsetup

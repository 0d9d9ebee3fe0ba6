#include "client/frontend/customsetup.h"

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
        const std::string text =
            hud::text_layout(skin.font, items[i], static_cast<std::int32_t>(box.w) - 14);
        menuscreen::draw_caption(target, skin, box.x + 7,
                                 item_top + (kItemHeight - skin.font.height) / 2, text,
                                 lit ? menuscreen::Ramp::Lit : menuscreen::Ramp::Normal);
    }
}

}  // namespace kh::customsetup

/*
 * Paints the unit area of the side panel into the HUD picture. The command card comes first and
 * skips cells outside the damaged rectangle; then the info background is laid down, and the
 * selection boxes, the count of further units and the single unit's details go on top of it, so
 * the background has to precede them. Positions are fixed pixel offsets from the layout's button
 * and info rectangles. What the rows say is decided beforehand in info::Content; here it is turned
 * into text, icons and bars.
 */
#include "client/game/hud_panel.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "client/game/hud_art.h"
#include "client/game/hud_frame.h"
#include "client/game/info.h"
#include "client/game/layout.h"

namespace kh::hud {
namespace {

constexpr Colour kBlack = pack(0, 0, 0);
// Left edges shared by the card and the selection boxes: 54 pixels of box and a gap of 2 make the
// step of 56. slot_at in info.cpp repeats these columns and kBoxRows for hit testing, so the two
// must change together.
constexpr std::array<std::int32_t, 3> kColumns = {5, 61, 117};
constexpr std::array<std::int32_t, 3> kCardRows = {0, 47, 94};
// A step of 55 is 46 pixels of icon area, 7 of health bar and a gap of 2.
constexpr std::array<std::int32_t, 3> kBoxRows = {5, 60, 115};
constexpr std::array<std::int32_t, 6> kDetailRows = {72, 87, 102, 117, 132, 147};

// Rectangles that merely touch do not meet, and an empty one meets nothing: a box from 0 to 10 and
// one starting at 10 have no pixel in common.
bool meets(const Rect& a, const Rect& b) {
    return a.w != 0 && a.h != 0 && b.w != 0 && b.h != 0 && a.x < b.right() && b.x < a.right() &&
           a.y < b.bottom() && b.y < a.bottom();
}

// Goes negative when the content is larger than its room, so it sticks out on both sides: 54 and
// 60 give -3.
std::int32_t centred(std::int64_t room, std::int64_t used) {
    return static_cast<std::int32_t>((room - used) / 2);
}

// The icon sheet's frame as a picture; none past the sheet.
std::optional<RgbaPicture> icon_picture(const HudArt& art, std::uint16_t icon, bool team,
                                        std::uint8_t player) {
    if (icon >= art.icon_sheet.frames.size()) return std::nullopt;
    const grp::SpriteFrame& frame = art.icon_sheet.frames[icon];
    const std::uint32_t w = frame_width(frame), h = frame.height;
    const std::span<const std::uint8_t> pixels(frame.pixels.data(), std::size_t{w} * h);
    return RgbaPicture{blit_picture(pixels, art.palette, true, team, player), w, h};
}

// What the drawing helpers share. It holds references, so it must not outlive the arguments of
// draw_unit_panel, which builds it as a local.
struct Panel {
    const HudArt& art;
    RgbaPicture& picture;
    const Rect& info;
    const HudView& view;

    Colour palette_colour(std::uint8_t i) const {
        return pack(art.palette[i * 3u], art.palette[i * 3u + 1], art.palette[i * 3u + 2]);
    }
    std::int32_t width(std::string_view s) const {
        return static_cast<std::int32_t>(art.font.text_width(s));
    }
    // Returns draw_text's result, which draw_rows adds to x to place the next span.
    std::int32_t text(std::int32_t x, std::int32_t y, std::string_view s,
                      const TextColours& colours = TEXT_DEFAULT) {
        return draw_text(picture, art.font, x, y, s, TextStyle{.colours = colours});
    }
    void centred_text(std::int32_t x0, std::int32_t room, std::int32_t y, std::string_view s) {
        text(x0 + centred(room, width(s)), y, s);
    }
    // Counts from zero, while names and row labels count from one, hence the - 1u at those calls.
    // A text that is not there becomes an empty string.
    std::string entry(std::size_t n) const { return art.texts.get(n).value_or(""); }
};

void draw_card(const HudArt& art, RgbaPicture& picture, const Rect& buttons,
               std::span<const CardCell> card, const Rect& damaged) {
    for (const CardCell& cell : card) {
        // Cell 4 lands in column 1, row 1, at offset (61, 47). The remainders keep both indices
        // inside the tables whatever the position.
        const std::int32_t x = buttons.x + kColumns[cell.position % 3u];
        const std::int32_t y = buttons.y + kCardRows[(cell.position / 3u) % 3u];
        const auto icon = icon_picture(art, cell.icon, false, 0);
        const Rect box{x, y, 54, 46};
        // An icon larger than its box reaches beyond it, so the damage test uses the rectangle
        // around both; testing the box alone would miss damage to the overhang.
        Rect reach = box;
        if (icon) {
            const Rect at{centred(54, icon->width) + x, centred(46, icon->height) + y, icon->width,
                          icon->height};
            const std::int64_t left = std::min(box.x, at.x), top = std::min(box.y, at.y);
            reach = {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                     static_cast<std::uint32_t>(std::max(box.right(), at.right()) - left),
                     static_cast<std::uint32_t>(std::max(box.bottom(), at.bottom()) - top)};
        }
        if (!meets(reach, damaged)) continue;
        // The outline goes last so that it stays visible over an icon that covers the box's edge.
        fill_rect(picture, box, kDarkFill);
        if (icon)
            draw_picture(picture, centred(54, icon->width) + x, centred(46, icon->height) + y,
                         *icon);
        frame_rect(picture, box, kBoxOutline);
    }
}

void draw_boxes(Panel& p) {
    for (std::size_t i = 0; i < p.view.slot_icons.size(); ++i) {
        const auto& icon = p.view.slot_icons[i];
        if (!icon) continue;
        const std::int32_t x = p.info.x + kColumns[i % 3], y = p.info.y + kBoxRows[i / 3];
        // A pressed box shifts its icon one pixel right and down; the health bar stays put.
        const std::int32_t pressed = p.view.pressed_slot == i ? 1 : 0;
        if (const auto number = info::unit_icon(icon->kind))
            draw_icon(p.art, p.picture, x + 4 + pressed, y + 4 + pressed, *number, icon->owner);
        // The black strip is 7 high and the track 5 high from the same top, which leaves black on
        // the left, right and bottom.
        fill_rect(p.picture, {x, y + 46, 54, 7}, kBlack);
        fill_rect(p.picture, {x + 2, y + 46, 50, 5}, p.palette_colour(99));
        // A maximum of 0 would divide by zero below.
        const std::uint32_t most = std::max<std::uint32_t>(icon->max_hp, 1);
        // 30 of 60 hit points give a bar of 25 pixels and 50 percent, hence colour 251. The cap
        // keeps hit points above the maximum inside the track.
        const std::uint32_t bar = std::min<std::uint32_t>(icon->hp * 50u / most, 50);
        const std::uint32_t percent = icon->hp * 100u / most;
        const std::uint8_t colour = percent >= 75 ? 149 : percent >= 50 ? 251 : 249;
        fill_rect(p.picture, {x + 2, y + 46, bar, 5}, p.palette_colour(colour));
    }
}

void draw_more(Panel& p) {
    if (p.view.more_selected == 0) return;
    const std::string label = fmt::format("+{}", p.view.more_selected);
    // The box ends at offset 169 whatever the label's width, growing to the left: a width of 16
    // puts the box at 149 and the text at 151.
    const std::int32_t d = p.width(label);
    fill_rect(p.picture,
              {p.info.x + 171 - d - 6, p.info.y + 142, static_cast<std::uint32_t>(d + 4), 14},
              kDarkFill);
    p.text(p.info.x + 171 - d - 4, p.info.y + 143, label);
}

void draw_name(Panel& p, std::uint16_t name, std::int32_t u) {
    const std::string text = p.entry(name - 1u);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    // A name that fits on one line comes back in `second` with `first` empty, so it is drawn on
    // the lower line.
    const info::NameLines lines =
        info::name_lines(bytes, [&p](std::string_view s) { return p.width(s); });
    p.centred_text(p.info.x + 60, 109, p.info.y + u + 10, lines.first);
    p.centred_text(p.info.x + 60, 109, p.info.y + u + 25, lines.second);
}

void draw_mana(Panel& p, std::int32_t yr, std::uint8_t mana) {
    const Rect& info = p.info;
    frame_rect(p.picture, {info.x + 105, yr, 63, 14}, p.palette_colour(246));
    frame_rect(p.picture, {info.x + 106, yr + 1, 61, 12}, kBlack);
    // The fixed 149 is two pixels below the last entry of kDetailRows, 147, where unit_rows puts
    // the mana row. In another row the frame would move and the bar would not.
    fill_rect(p.picture, {info.x + 107, info.y + 149, 59, 10}, p.palette_colour(99));
    // The scale is 255 to 59 pixels, so a value of 128 fills 29.
    fill_rect(p.picture, {info.x + 107, info.y + 149, mana * 59u / 255u, 10},
              p.palette_colour(186));
    p.centred_text(info.x + 107, 59, info.y + 149 + centred(10, p.art.font.height),
                   fmt::format("{}", mana));
}

void draw_rows(Panel& p, const info::Content& c, std::int32_t u) {
    for (std::size_t r = 0; r < c.rows.size(); ++r) {
        if (!c.rows[r]) continue;
        const info::Row& row = *c.rows[r];
        // Row r needs an entry in kDetailRows, so the content may not have more rows than that
        // table.
        const std::int32_t yr = p.info.y + kDetailRows[r];
        const std::string label = p.entry(row.label - 1u);
        // Labels end at offset 103 and values start at 105, which lines both up along a common
        // gutter.
        p.text(p.info.x + 103 - p.width(label), yr + u, label);
        // With something in production the icon drawn by draw_details takes the place of the
        // values.
        if (c.production) continue;
        if (const auto* spans = std::get_if<info::RowValue::Text>(&row.value.v)) {
            std::int32_t x = p.info.x + 105;
            for (const info::Span& span : spans->spans)
                x += p.text(x, yr + u, span.text, span.alt ? TEXT_GOLD : TEXT_DEFAULT);
        } else if (const auto* mana = std::get_if<info::RowValue::Mana>(&row.value.v)) {
            draw_mana(p, yr, mana->value);
        }
    }
}

// Every fourth pixel of the icon, from (2, 2) on, where it is not transparent: the icon at
// a quarter of its size with its top left corner at (x, y).
void quarter_copy(RgbaPicture& target, const RgbaPicture& icon, std::int32_t x, std::int32_t y,
                  std::uint32_t sw, std::uint32_t sh) {
    // The pixels are written directly, so the clipping has to be done here too.
    const Area area = drawing_area(target);
    for (std::uint32_t r = 0; r < sh; ++r) {
        const std::int64_t ty = std::int64_t{y} + r;
        if (ty < area.top || ty >= area.bottom) continue;
        for (std::uint32_t c = 0; c < sw; ++c) {
            const std::int64_t tx = std::int64_t{x} + c;
            if (tx < area.left || tx >= area.right) continue;
            // The sample comes from (2, 2) of each 4 by 4 block: r = 1 and c = 2 read row 6,
            // column 10. With sw and sh a quarter of the icon's size, rounded down, this stays
            // inside the icon.
            const std::size_t from = ((std::size_t{4} * r + 2) * icon.width + 4 * c + 2) * 4;
            if (icon.pixels[from + 3] == 0) continue;
            const auto to = static_cast<std::size_t>((ty * target.width + tx) * 4);
            std::copy_n(icon.pixels.begin() + static_cast<std::ptrdiff_t>(from), 4,
                        target.pixels.begin() + static_cast<std::ptrdiff_t>(to));
        }
    }
}

void draw_waiting(Panel& p, const info::Content& c) {
    std::int32_t n = 0;
    for (const auto& icon : c.waiting) {
        if (!icon) continue;
        // Empty entries take no room, so the icons close up. The count rises before the sheet is
        // asked, so a number past the sheet leaves a gap.
        const std::int32_t x = p.info.x + 109 + 14 * n++;
        const auto picture = icon_picture(p.art, *icon, true, p.view.panel_colour);
        if (!picture) continue;
        const std::uint32_t sw = picture->width / 4, sh = picture->height / 4;
        frame_rect(p.picture, {x - 1, p.info.y + 126, sw + 2, sh + 2}, kBoxOutline);
        fill_rect(p.picture, {x, p.info.y + 127, sw, sh}, kDarkFill);
        if (sh == 0 || picture->width <= 3) continue;
        quarter_copy(p.picture, *picture, x, p.info.y + 127, sw, sh);
    }
}

void draw_details(Panel& p, const info::Content& c) {
    // Centres a text line in a height of 14: a font 10 high gives 2.
    const std::int32_t u = centred(14, p.art.font.height);
    const Rect& info = p.info;
    if (c.name) draw_name(p, *c.name, u);
    if (c.level)
        p.centred_text(info.x + 60, 109, info.y + u + 40,
                       fmt::format("{} {}", p.entry(410), *c.level));
    if (c.hp) {
        const font::Font& small = p.art.small_font ? *p.art.small_font : p.art.font;
        const std::string hp = fmt::format("{}/{}", c.hp->first, c.hp->second);
        const std::int32_t w = static_cast<std::int32_t>(small.text_width(hp));
        // A wide text is kept from starting left of offset 3: a width of 80 would otherwise start
        // at 9 - 13 = -4.
        draw_text(p.picture, small, std::max(info.x + 9 + centred(54, w), info.x + 3),
                  info.y + 60 + centred(10, small.height), hp, TextStyle{});
    }
    draw_rows(p, c, u);
    if (c.production)
        draw_icon(p.art, p.picture, info.x + 111, info.y + 82, *c.production, p.view.panel_colour);
    draw_waiting(p, c);
    if (c.progress) {
        const std::uint32_t progress = *c.progress;
        // A progress of 100 gives 62 pixels. From 251 on the formula would reach 152 and then pass
        // it (255 gives 154), so the bar is held at its full width.
        const std::uint32_t width = progress > 250 ? 152 : (progress * 152 + 760) / 256;
        fill_rect(p.picture, {info.x + 12, info.y + 153, width, 14}, p.palette_colour(149));
        p.centred_text(info.x + 12, 152, info.y + u + 153, p.entry(433));
    }
}

}  // namespace

void draw_icon(const HudArt& art, RgbaPicture& picture, std::int32_t x, std::int32_t y,
               std::uint16_t icon, std::uint8_t player) {
    const auto frame = icon_picture(art, icon, true, player);
    if (!frame) return;
    // The given position is the icon's corner, not the box's; callers leave two pixels around it.
    const Rect box{x - 2, y - 2, frame->width + 4, frame->height + 4};
    fill_rect(picture, box, kDarkFill);
    draw_picture(picture, x, y, *frame);
    frame_rect(picture, box, kBoxOutline);
}

void draw_unit_panel(const HudArt& art, RgbaPicture& picture, const game::Layout& layout,
                     const HudView& view, Rect damaged) {
    draw_card(art, picture, layout.buttons, view.card, damaged);
    const Rect& info = layout.info;
    // Box numbers above 3 use the fourth background.
    draw_picture(picture, info.x, info.y,
                 art.info_backgrounds[std::min<std::uint8_t>(view.info_box, 3)]);
    Panel p{art, picture, info, view};
    draw_boxes(p);
    draw_more(p);
    if (view.content) draw_details(p, *view.content);
}

}  // namespace kh::hud

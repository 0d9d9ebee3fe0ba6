/*
 * Paints the HUD over a prepared background, one damaged rectangle at a time. For each rectangle,
 * repaint copies the background back, narrows the shared clip to it, runs the elements in a fixed
 * order and puts the earlier clip back. The elements take the art, layout, view and target from
 * one Pass and compute their full positions, leaving the clip to cut them. Calling draw without a
 * damage list first sizes the picture to the background, then repaints it whole. Apart from
 * painting, unit_lookup finds the unit an owner and key name, if the world's viewer may see it.
 */
#include "client/game/hud_frame.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "client/game/hud_art.h"
#include "client/game/layout.h"
#include "client/game/messages.h"
#include "client/game/view_scene.h"
#include "sim/world/world.h"

namespace kh::hud {

namespace {

constexpr std::uint32_t kSeeEverything = 0x20;  // the cheat bit
// One palette index per pixel; draw_minimap leaves out a buffer of any other size.
constexpr std::size_t kMinimapBytes = 128 * 128;
constexpr Colour kWhite = pack(255, 255, 255);

// Slots from 8 up have no bit in the mask and answer false.
bool bit(std::uint8_t mask, std::uint8_t slot) { return slot < 8 && ((mask >> slot) & 1) != 0; }

// The first test applies to every unit, so show_all and the cheat bit cannot bring back one that
// is dying or inside another. After it, a building needs show_all, the cheat bit or a fog_look,
// while other units are judged by their hidden_from mask.
bool shown(const world::World& world, std::uint8_t viewer, const world::Unit& u) {
    // An onlooker sees on the minimap what the map view shows it.
    if (u.dying || u.remains_stage || u.inside || !view::viewer_sees(world, viewer, u))
        return false;
    const bool show_all = world.view.show_all != 0;
    if (u.is_building)
        return show_all || (world.cheat_flags & kSeeEverything) != 0 || u.fog_look.has_value();
    return show_all || viewer >= 8 || !bit(u.hidden_from, viewer);
}

// Rectangles that only touch do not meet: one ending at x 10 and one starting there share no
// pixel. The size tests are needed because an empty rectangle lying inside another would pass the
// four comparisons.
bool meets(const Rect& a, const Rect& b) {
    return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom() && a.w != 0 &&
           a.h != 0 && b.w != 0 && b.h != 0;
}

// Half of what is left of `room` once `used` is taken, toward zero.
std::int32_t centred(std::int64_t room, std::int64_t used) {
    // The 64-bit operands let the difference go negative where unsigned sizes would wrap: room 14
    // and used 17 give -1.
    return static_cast<std::int32_t>((room - used) / 2);
}

std::int32_t text_width(const font::Font& font, std::string_view text) {
    return static_cast<std::int32_t>(font.text_width(text));
}

// Codes other than 2, 3 and 4 fall back to the default colours, so no code is an error.
const TextColours& line_colours(std::uint8_t colour) {
    switch (colour) {
        case 2:
            return TEXT_GREEN;
        case 3:
            return TEXT_RED;
        case 4:
            return TEXT_GOLD;
        default:
            return TEXT_DEFAULT;
    }
}

// What every element of the pass draws with.
struct Pass {
    const HudArt& art;
    const game::Layout& layout;
    const HudView& view;
    RgbaPicture& picture;
    // The rectangle being repainted, which is also the clip while the pass runs.
    Rect damaged;

    // Passes on the result of draw_text, which draw_resources adds to x to continue a line.
    std::int32_t text(std::int32_t x, std::int32_t y, std::string_view s,
                      const TextColours& colours = TEXT_DEFAULT,
                      std::int32_t max_x = std::numeric_limits<std::int32_t>::max()) {
        return draw_text(picture, art.font, x, y, s, TextStyle{.colours = colours}, max_x);
    }
    // Resource icon i with its top at the row centred in a bar at `top` of height `h`.
    void resource_icon(std::size_t i, std::int32_t x, std::int32_t top, std::uint32_t h) {
        // With fewer icons in the art the icon is left out, but the caller still draws its number.
        if (art.resource_icons.size() <= i) return;
        const RgbaPicture& icon = art.resource_icons[i];
        draw_picture(picture, x, top + centred(h, icon.height), icon);
    }
    // The palette is flat, three bytes a colour: index 5 reads bytes 15 to 17. It must hold 768
    // bytes to serve every index.
    Colour palette_colour(std::uint8_t i) const {
        return pack(art.palette[i * 3u], art.palette[i * 3u + 1], art.palette[i * 3u + 2]);
    }
};

void draw_minimap(Pass& p) {
    const Rect& m = p.layout.minimap;
    // Ping marks reach four pixels from their centre, so one on the minimap's edge spills that far
    // outside. A larger mark needs a larger margin here, or damage beside the minimap would erase
    // part of it without a redraw.
    const Rect grown{m.x - 4, m.y - 4, m.w + 8, m.h + 8};
    if (!meets(grown, p.damaged)) return;
    if (p.view.minimap.size() == kMinimapBytes) {
        const RgbaPicture small{blit_picture(p.view.minimap, p.art.palette, false, false, 0), 128,
                                128};
        draw_picture(p.picture, m.x, m.y, small);
    }
    for (const minimap::PingMark& ping : p.view.pings) {
        // A mark whose centre lies far off the picture draws nothing (and its sum could pass
        // the i32 range).
        const std::int64_t cx = std::int64_t{m.x} + ping.x, cy = std::int64_t{m.y} + ping.y;
        // The margin of 8 exceeds the mark's reach of 4, so a mark that still touches the picture
        // is kept.
        if (cx < -8 || cy < -8 || cx > std::int64_t{p.picture.width} + 8 ||
            cy > std::int64_t{p.picture.height} + 8)
            continue;
        const auto x = static_cast<std::int32_t>(cx), y = static_cast<std::int32_t>(cy);
        const Colour c = p.palette_colour(ping.colour);
        frame_rect(p.picture, {x - 4, y - 4, 9, 9}, c);
        frame_rect(p.picture, {x - 3, y - 3, 7, 7}, c);
        fill_rect(p.picture, {x - 1, y - 1, 3, 3}, kWhite);
    }
}

void draw_resources(Pass& p) {
    const Rect& top = p.layout.top;
    const std::int32_t t = top.x;
    const std::int32_t ty = top.y + centred(top.h, p.art.font.height);
    static constexpr std::array<std::int32_t, 3> kIcons = {36, 109, 182};
    for (std::size_t i = 0; i < kIcons.size(); ++i) {
        // With the bar at x 176 the icons land at 212, 285 and 358, each number 18 pixels further
        // right.
        p.resource_icon(i, t + kIcons[i], top.y, top.h);
        p.text(t + kIcons[i] + 18, ty, text::format_number(p.view.resources[i]));
    }
    if (!p.view.food) return;
    const Food& food = *p.view.food;
    p.resource_icon(4, t + 255, top.y, top.h);
    const std::int32_t x = t + 273;
    // The used amount goes first because its width places the slash and supply right behind it.
    // Only this part turns red or green.
    const std::int32_t used =
        p.text(x, ty, fmt::format("{}", food.used), food.over ? TEXT_RED : TEXT_GREEN);
    p.text(x + used, ty, fmt::format("/{}", food.supply));
}

void draw_status(Pass& p) {
    // Stands in when the view has no status, so the code below needs no further check.
    static const game::StatusBar kEmpty;
    const game::StatusBar& status = p.view.status ? *p.view.status : kEmpty;
    const Rect& bottom = p.layout.bottom;
    const std::int32_t sy = bottom.y + centred(bottom.h, p.art.font.height);
    const std::int32_t x = bottom.x + 2;
    // An open chat line takes over the whole bar: status text and costs are not drawn.
    if (status.chat) {
        const std::int64_t max_x = bottom.right() - 2;
        p.text(x, sy, fmt::format("Message: {}_", *status.chat), TEXT_DEFAULT,
               static_cast<std::int32_t>(std::clamp<std::int64_t>(max_x, INT32_MIN, INT32_MAX)));
        return;
    }
    // The text stops one pixel short of what follows: 289 before the first cost column at 290, or
    // 341 without costs.
    p.text(x, sy, status.text, TEXT_DEFAULT, bottom.x + (status.costs ? 289 : 341));
    if (!status.costs) return;
    // Indexed by cost kind, as the icons are. Kinds 0 and 3 share the first column, so they stay
    // readable only while at most one of them is nonzero.
    static constexpr std::array<std::int32_t, 4> kColumns = {290, 342, 394, 290};
    for (const auto& [kind, amount] : nonzero_costs(status.values)) {
        const std::int32_t cx = bottom.x + kColumns[kind];
        p.resource_icon(kind, cx, bottom.y, bottom.h);
        p.text(cx + 18, sy, fmt::format("{}", amount));
    }
}

// The buttons sit at fixed picture coordinates, not layout ones: two 80 by 24 cells at x 4 and 88.
// Picture, fallback box and label are all centred in the same cell, so the sizes here must change
// together.
void draw_menu_buttons(Pass& p) {
    const std::int32_t by = centred(24, p.art.font.height);
    for (const std::int32_t left : {4, 88}) {
        if (const auto& button = p.art.button_picture) {
            draw_picture(p.picture, centred(80, button->width) + left, centred(24, button->height),
                         *button);
        } else {
            fill_rect(p.picture, {left, 2, 80, 20}, kBoxFill);
            frame_rect(p.picture, {left, 2, 80, 20}, kBoxOutline);
        }
    }
    const std::string_view menu = "Menu (F10)";
    p.text(centred(80, text_width(p.art.font, menu)) + 4, by, menu);
    const std::string_view second = p.view.paused ? "Resume" : "Pause";
    p.text(centred(80, text_width(p.art.font, second)) + 88, by, second);
}

void draw_messages(Pass& p) {
    if (!p.view.messages) return;
    const game::Messages& messages = *p.view.messages;
    const Rect& v = p.layout.viewport;
    // Rows hang from the viewport's bottom edge. A bottom of 464 gives base 0, with lines from y
    // 194 and the notice at 434; a bottom of 584 moves them all down by 120.
    const std::int32_t base = static_cast<std::int32_t>(v.bottom() - 464);
    const std::int32_t x = v.x + 10;
    const auto max_x = static_cast<std::int32_t>(v.right() - 10);
    for (std::size_t i = 0; i < messages.list.size(); ++i) {
        const game::Line& line = messages.list[i];
        // An empty line still keeps its row, since the position comes from the index.
        if (line.text.empty()) continue;
        p.text(x, base + 194 + 20 * static_cast<std::int32_t>(i), line.text,
               line_colours(line.colour), max_x);
    }
    if (!messages.notice.text.empty())
        p.text(x, base + 434, messages.notice.text, line_colours(messages.notice.colour), max_x);
}

void draw_idle_box(Pass& p) {
    // The text decides whether the box appears; a count of zero only changes its fill.
    if (!p.view.idle_text) return;
    const Rect box{508, 1, 112, 14};
    fill_rect(p.picture, box, p.view.idle_count != 0 ? kBoxFill : kDarkFill);
    frame_rect(p.picture, box, kBoxOutline);
    const std::string label = fmt::format("Idle {} ({})", p.view.idle_count, *p.view.idle_text);
    p.text(centred(112, text_width(p.art.font, label)) + 508, centred(14, p.art.font.height) + 1,
           label);
}

void draw_tabs(Pass& p) {
    const Rect& v = p.layout.viewport;
    const std::int32_t y = v.y + 4;
    for (std::size_t i = 0; i < p.view.tabs.size(); ++i) {
        const game::GroupTab& tab = p.view.tabs[i];
        // Tabs are 36 wide at a step of 40, leaving gaps of 4: a viewport at x 176 puts them at
        // 180, 220, 260.
        const std::int32_t x = v.x + 4 + 40 * static_cast<std::int32_t>(i);
        fill_rect(p.picture, {x, y, 36, 14}, kBoxFill);
        frame_rect(p.picture, {x, y, 36, 14}, kBoxOutline);
        const std::string label = fmt::format("{}:{}", tab.group, tab.count);
        p.text(x + centred(36, text_width(p.art.font, label)), y + centred(14, p.art.font.height),
               label);
    }
}

void draw_note(Pass& p) {
    if (!p.view.note) return;
    const Rect& v = p.layout.viewport;
    // Right-aligned, ending six pixels inside the viewport. It shares the row of the tabs and,
    // drawn later, covers them where they overlap.
    const std::int64_t x = v.right() - 6 - text_width(p.art.font, *p.view.note);
    p.text(static_cast<std::int32_t>(x), v.y + 4, *p.view.note);
}

// Copies the background's pixels of the rectangle (cut to both pictures) into the picture.
void restore_background(const RgbaPicture& background, RgbaPicture& picture, const Rect& r) {
    const std::int64_t width = std::min(background.width, picture.width);
    const std::int64_t height = std::min(background.height, picture.height);
    const std::int64_t x0 = std::max<std::int64_t>(r.x, 0), x1 = std::min(r.right(), width);
    const std::int64_t y0 = std::max<std::int64_t>(r.y, 0), y1 = std::min(r.bottom(), height);
    // Without this return a negative width would become a huge byte count in the copy below.
    if (x1 <= x0 || y1 <= y0) return;
    for (std::int64_t y = y0; y < y1; ++y) {
        // Each picture's offset uses its own width, as their rows may differ in length; a pixel
        // takes four bytes.
        const auto from = static_cast<std::size_t>((y * background.width + x0) * 4);
        const auto to = static_cast<std::size_t>((y * picture.width + x0) * 4);
        std::memcpy(picture.pixels.data() + to, background.pixels.data() + from,
                    static_cast<std::size_t>(x1 - x0) * 4);
    }
}

}  // namespace

// The picture must already have its size and hold the earlier frame outside the rectangles.
// Overlapping rectangles do no harm, because each starts again from the background.
void repaint(const HudArt& art, const RgbaPicture& background, const game::Layout& layout,
             const HudView& view, RgbaPicture& picture, std::span<const Rect> damaged) {
    for (const Rect& r : damaged) {
        restore_background(background, picture, r);
        // The clip outlives this call, so the previous one is kept and put back after the last
        // element.
        const std::optional<Rect> clip = set_clip(r);
        Pass pass{art, layout, view, picture, r};
        draw_minimap(pass);
        draw_resources(pass);
        draw_status(pass);
        draw_menu_buttons(pass);
        draw_messages(pass);
        draw_idle_box(pass);
        draw_tabs(pass);
        draw_note(pass);
        draw_unit_panel(art, picture, layout, view, r);
        set_clip(clip);
    }
}

// No list means repaint everything; an empty list means nothing changed and leaves the picture as
// it is.
void draw(const HudArt& art, const RgbaPicture& background, const game::Layout& layout,
          const HudView& view, RgbaPicture& picture, std::optional<std::span<const Rect>> damaged) {
    if (damaged) {
        repaint(art, background, layout, view, picture, *damaged);
        return;
    }
    picture.width = background.width;
    picture.height = background.height;
    // The pixels must be allocated before repaint, which copies straight into them.
    picture.pixels.resize(background.pixels.size());
    const Rect whole{0, 0, picture.width, picture.height};
    repaint(art, background, layout, view, picture, std::span(&whole, 1));
}

// Pairs come in order of kind, and negative amounts are kept: {0, 50, 0, -3} gives (1, 50) and (3,
// -3).
std::vector<std::pair<std::uint8_t, std::int32_t>> nonzero_costs(
    const std::array<std::int32_t, 4>& values) {
    std::vector<std::pair<std::uint8_t, std::int32_t>> costs;
    for (std::uint8_t kind = 0; kind < values.size(); ++kind)
        if (values[kind] != 0) costs.emplace_back(kind, values[kind]);
    return costs;
}

// Relies on the units being sorted by key, so that equal keys lie side by side. The result points
// into the world's units and must not be kept across a change to them.
const world::Unit* unit_lookup(const world::World& world, std::uint8_t owner, std::uint16_t key) {
    // A key may name a unit that left this tick beside the one that took the key: the
    // owner tells them apart.
    for (std::size_t i = world.units.lower_bound(key);
         i < world.units.size() && world.units[i].key == key; ++i) {
        const world::Unit& u = world.units[i];
        if (u.owner != owner) continue;
        // The first unit with the right owner settles the answer; if it is not shown, the search
        // ends with null.
        return shown(world, world.viewer(), u) ? &u : nullptr;
    }
    return nullptr;
}

}  // namespace kh::hud

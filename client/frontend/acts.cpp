/*
 * Picks the act that begins at a campaign entry and sets up the screen that announces it. When the
 * flow's current step is an act, two pictures are built at once, the artwork and the centred title
 * texts, and added to the core's pictures. Placing them, starting the screen clock, installing the
 * act state and fading are only queued as deferred actions, so nothing is on screen until that
 * queue runs.
 */
#include "client/frontend/acts.h"

#include <fmt/format.h>

#include <algorithm>

#include "client/core/screen.h"
#include "client/frontend/enter.h"
#include "client/frontend/flow.h"
#include "client/frontend/pictures.h"
#include "client/frontend/screens.h"
#include "client/frontend/text_tables.h"
#include "client/game/hud_draw.h"

namespace kh::frontend {

std::optional<ActRecord> next_act(std::optional<std::uint8_t>& act_shown, std::uint8_t entry) {
    // An empty mark equals no entry, so a first call passes. Entries that begin no act leave the
    // mark alone: after 8, entry 2 changes nothing and 8 is still refused.
    if (act_shown == entry) return std::nullopt;
    auto act = act_at(entry);
    if (act) act_shown = entry;
    return act;
}

namespace {

constexpr std::string_view kActTable = "rez\\acts.tbl";
constexpr std::int32_t kTitleRow = 40;
constexpr std::int32_t kSubtitleRow = 90;
constexpr std::uint32_t kLargeSubtitleLimit = 600;  // wider subtitles take the title font

std::string art_file(std::string_view picture) { return fmt::format("Art\\{}.pcx", picture); }

// Draws the text's Latin-1 form centred across the 640-pixel picture.
void draw_centred(RgbaPicture& picture, const font::Font& font, std::int32_t y,
                  std::string_view text) {
    // Measured after conversion, so an accented letter counts as one glyph, not as its UTF-8
    // bytes.
    const std::string glyphs = latin1(text);
    const auto width = static_cast<std::int32_t>(font.text_width(glyphs));
    // A text 121 wide starts at (640 - 121) / 2 = 259. The signed casts let a text wider than the
    // picture start left of it.
    hud::draw_text(picture, font, (static_cast<std::int32_t>(picture.width) - width) / 2, y, glyphs,
                   hud::TextStyle{});
}

RgbaPicture act_titles(core::Core& core, const ActRecord& act) {
    // A missing table has no entries: the picture stays without texts.
    const std::vector<std::string> texts =
        load_table(core.resources.data, kActTable).value_or(std::vector<std::string>{});
    RgbaPicture picture = blank_picture();
    const auto& fonts = core.resources.fonts;
    // Without the title font the subtitle is dropped too, even if the large font is loaded.
    if (!fonts[core::kTitleFont]) return picture;
    const font::Font& title_font = *fonts[core::kTitleFont];
    draw_centred(picture, title_font, kTitleRow, table_entry(texts, act.title));
    const std::string subtitle = table_entry(texts, act.subtitle);
    const font::Font* subtitle_font = &title_font;
    const auto& large = fonts[core::kLargeFont];
    // The comparison is strict: exactly 600 already takes the title font, as does a missing large
    // font.
    if (large && large->text_width(latin1(subtitle)) < kLargeSubtitleLimit) subtitle_font = &*large;
    draw_centred(picture, *subtitle_font, kSubtitleRow, subtitle);
    return picture;
}

}  // namespace

std::string_view act_palette_picture(std::uint8_t entry) {
    // Odd entries are orc in both campaign sets.
    const bool orc = entry % 2 == 1;
    if (entry < kExpansionFirst) return orc ? "orcact1" : "umaact1";
    return orc ? "2xoact1" : "2xhact1";
}

void enter_act(core::Core& core) {
    const auto* step = core.flow.current ? std::get_if<step::Act>(&*core.flow.current) : nullptr;
    if (!step) return;
    const ActRecord act = step->act;
    // The second file supplies the palette for act pictures that carry none of their own.
    RgbaPicture background = load_picture(core.resources.data, art_file(act.picture),
                                          art_file(act_palette_picture(act.entry)));
    const std::uint64_t back_id = core.pictures.add(std::move(background));
    core.deferred.push_back(
        core::action::place_picture(screen_layer(back_id, core::Screen::Act, 0)));
    const std::uint64_t text_id = core.pictures.add(act_titles(core, act));
    core.deferred.push_back(
        core::action::place_picture(screen_layer(text_id, core::Screen::Act, 1, 1)));
    core.deferred.push_back(core::action::start_screen_clock());
    core.deferred.push_back(install_screen_state(&ScreenStates::act, ActState{.act = act}));
    // Both layers start invisible: the act title step fades them in.
    queue_fade(core.deferred, std::nullopt, 0, 0, 1);
}

}  // namespace kh::frontend

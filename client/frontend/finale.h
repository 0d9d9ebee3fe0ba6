// The end of a won campaign and the credits: the ending of each campaign and race, the
// scrolling text that the finale and the campaign credits share, and the edition credits'
// pages.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/picture.h"
#include "client/frontend/briefing.h"
#include "client/game/hud_draw.h"
#include "formats/font.h"
#include "formats/install.h"

namespace kh::core {
class Core;
enum class Screen : std::uint8_t;
}  // namespace kh::core

namespace kh::frontend {

// What ends a campaign (0 the first, 1 the expansion) for a race (0 human, 1 orc): the
// victory video, the finale's picture, its text in "rez\finale.tbl" (from 1), its speeches,
// the campaign's credits list and the music.
struct EndingInfo {
    std::uint8_t video = 0;
    std::string_view picture;
    std::uint16_t finale = 0;
    std::span<const std::string_view> speeches;
    std::string_view credits;
    std::uint8_t track = 0;
};
EndingInfo ending_info(std::uint8_t campaign, std::uint8_t race);

inline constexpr std::string_view kFinaleTable = "rez\\finale.tbl";

// The credits pages' grey text.
inline constexpr hud::TextColours TEXT_GREY = {
    {{0, 0, 0}, {255, 255, 255}, {219, 219, 219}, {187, 187, 187}, {155, 155, 155}}};

// A screen's closing: showing, leaving (its fade runs until the deadline), or none.
enum class ClosePhase : std::uint64_t { Showing = 0, Leaving = 1, None = 2 };
// While leaving or closed: true, and the flow goes on once the deadline has come.
bool closing_step(core::Core& core, ClosePhase phase, double deadline, double now);
// Fades the music and, at once, the screen out over 100 ms, and leaves then.
void begin_closing(core::Core& core, ClosePhase& phase, double& deadline, double now);

// The scrolling text of the finale and the campaign credits.
struct ScrollScreen {
    ClosePhase phase = ClosePhase::Showing;
    double deadline = 0;
    RgbaPicture background;
    std::vector<std::string> lines;
    std::deque<SpeechCue> cues;
    std::optional<std::uint32_t> drawn;
    std::uint64_t picture = 0;
    TextBox box;
    std::uint32_t line_step = 0;
    std::uint32_t offset = 0;
    std::uint32_t max_offset = 0;
    std::uint32_t pace = 0;        // ms per pixel
    std::uint32_t speech_end = 0;  // ms
};

// The offset at which the last of `lines` lines has left a box `box_height` high.
std::uint32_t max_scroll(std::size_t lines, std::uint32_t line_step, std::uint32_t box_height);

// The scroll set-up: the lines wrapped to the box in the menu font, the speeches on their
// schedule, the pace (40 ms a pixel when fixed, else the speech time over the distance, 100
// when the speeches are shorter); registers the picture and queues its layer, the layer
// clock's restart and the record.
struct ScrollSetup {
    RgbaPicture picture;
    std::vector<std::string> lines;
    TextBox box;
    std::vector<std::string> speeches;
    std::vector<std::uint32_t> lengths;
    bool fixed_pace = false;
    core::Screen screen;
};
void start_scroll(core::Core& core, ScrollSetup setup);

// The scrolling text's frame on Finale and Credits.
void scroll_frame(core::Core& core);

// Each line wrapped at `width` in the font, in order.
std::vector<std::string> wrap_lines(std::span<const std::string> lines, std::uint32_t width,
                                    const font::Font& font);

// Each WAV file's playing time in ms; 0 for one that is missing or no WAV file.
std::vector<std::uint32_t> speech_lengths(install::GameData& data,
                                          std::span<const std::string> names);

// A loaded table's entries; none for a table that did not load.
std::vector<std::string> table_entries(
    const std::expected<std::vector<std::string>, std::string>& table);

// A line of a credits page, at page coordinates, in the menu font (0) or the title font (1).
struct CreditsLine {
    std::string text;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint8_t font = 0;
    friend bool operator==(const CreditsLine&, const CreditsLine&) = default;
};
struct CreditsPage {
    RgbaPicture picture;
    std::vector<CreditsLine> lines;
    std::uint32_t length = 0;  // 40 ms ticks of scrolling
};
// The edition credits' pages: a picture and the entries (from 0) of "rez\creditsBNE.tbl"
// with its title and its names.
struct CreditsSource {
    std::string_view picture;
    std::uint16_t title = 0;
    std::uint16_t names = 0;
};
inline constexpr std::string_view kEditionCreditsTable = "rez\\creditsBNE.tbl";
inline constexpr std::array<CreditsSource, 2> CREDITS_PAGES = {{
    {"Art\\credits.pcx", 0, 1},
    {"Art\\2xcredit.pcx", 2, 3},
}};

// The front end's two fonts a page is drawn in; either may be missing.
struct PageFonts {
    const font::Font* menu = nullptr;
    const font::Font* title = nullptr;
};
PageFonts page_fonts(const core::Core& core);

CreditsPage credits_page(install::GameData& data, PageFonts fonts,
                         const std::vector<std::string>* table, const CreditsSource& source);
std::vector<CreditsPage> credits_pages(install::GameData& data, PageFonts fonts,
                                       const std::vector<std::string>* table);
// The page scrolled up by `offset` ticks.
RgbaPicture draw_credits_page(PageFonts fonts, const CreditsPage& page, std::uint32_t offset);
std::vector<std::uint32_t> page_lengths(std::span<const CreditsPage> pages);

// The edition credits' record.
struct CreditsPages {
    ClosePhase phase = ClosePhase::Showing;
    double deadline = 0;
    std::vector<CreditsPage> pages;
    std::uint64_t picture = 0;
    std::uint64_t current_page = 0;
    double start_time = 100;  // ms
    std::uint64_t drawn_page = 0;
    std::uint32_t drawn_offset = 0;
};

// Entering Finale with a finale step current, and Credits with a campaign's or the
// edition's credits step current.
void enter_finale(core::Core& core);
void enter_credits(core::Core& core);

}  // namespace kh::frontend

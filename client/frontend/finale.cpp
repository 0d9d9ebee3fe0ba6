/*
 * Shows the closing texts in two forms. The finale and the campaign credits are one long text:
 * start_scroll wraps it, works out how far and how fast it moves and queues a ScrollScreen, which
 * scroll_frame then advances from the screen clock while it plays the speeches that fall due. The
 * edition credits are separate pages, laid out once by credits_page and painted for a given offset
 * by draw_credits_page. Leaving the credits takes a short fade, run by begin_closing and
 * closing_step, while the finale is left at once. Missing fonts, tables or speech files reduce
 * what is shown but do not stop a screen from opening.
 */
#include "client/frontend/finale.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "client/core/core.h"
#include "client/core/screen.h"
#include "client/frontend/flow.h"
#include "client/frontend/frame.h"
#include "client/frontend/load_table.h"
#include "client/frontend/pictures.h"
#include "client/frontend/screens.h"
#include "client/frontend/text_tables.h"
#include "client/video/soundtrack.h"

namespace kh::frontend {

namespace {

constexpr std::array<std::string_view, 1> kHumanSpeech = {"Speech\\humvict.wav"};
constexpr std::array<std::string_view, 1> kOrcSpeech = {"Speech\\orcvict.wav"};
constexpr std::array<std::string_view, 2> kHumanSpeeches = {"Speech\\vur2e\\humvict1.wav",
                                                            "Speech\\vur2e\\humvict2.wav"};
constexpr std::array<std::string_view, 3> kOrcSpeeches = {
    "Speech\\vur2e\\orcvict1.wav", "Speech\\vur2e\\orcvict2.wav", "Speech\\vur2e\\orcvict3.wav"};

// The outer index is the campaign and the inner one the race. The speech lists differ in length,
// so an entry refers to one of the static arrays above instead of holding a copy.
constexpr std::array<std::array<EndingInfo, 2>, 2> kEndings = {{
    {{{8, "art\\humanv.pcx", 1, kHumanSpeech, "rez\\crdt_lst.tbl", 16},
      {9, "art\\orcv.pcx", 2, kOrcSpeech, "rez\\crdt_lst.tbl", 17}}},
    {{{11, "art\\humanv.pcx", 3, kHumanSpeeches, "rez\\crelst2x.tbl", 16},
      {12, "art\\orcv.pcx", 4, kOrcSpeeches, "rez\\crelst2x.tbl", 17}}},
}};

constexpr TextBox kFinaleBox = {120, 60, 400, 380};
constexpr TextBox kCreditsBox = {80, 0, 480, 480};
constexpr std::int32_t kMargin = 16;  // the box's width less the wrapped lines'
// A pace is in milliseconds per row of scroll: 40 moves 25 rows a second, 100 moves 10.
constexpr std::uint32_t kFixedPace = 40;
constexpr std::uint32_t kDefaultPace = 100;
constexpr std::uint32_t kFadeMs = 100;
constexpr std::uint8_t kCreditsTrack = 23;
constexpr std::string_view kCreditsPicture = "Art\\credits.pcx";

// Page layout: titles at x 140 every 35 rows, names from row 129 every 25, a tab's names at
// x 174; drawn between rows 80 and 354 with a page row 0 entering at 274.
constexpr std::uint32_t kPageX = 140;
constexpr std::uint32_t kTabX = 174;
constexpr std::uint32_t kTitleStep = 35;
constexpr std::uint32_t kNamesTop = 129;
constexpr std::uint32_t kNameStep = 25;
// The distance from the entry row to the clip top, 274 - 80. A row has to travel that much further
// than its own y to leave the window.
constexpr std::int64_t kPageTail = 194;
constexpr std::int32_t kClipTop = 80;
constexpr std::int32_t kClipBottom = 354;
constexpr std::int32_t kEntryRow = 274;
// Indexed by whether the line uses the title font, so names get 9 and titles 17.
constexpr std::array<std::int32_t, 2> kFixedSpaces = {9, 17};

void place_screen_picture(core::Core& core, std::uint64_t id, core::Screen screen) {
    core.deferred.push_back(core::action::place_picture(screen_layer(id, screen, 0)));
    core.deferred.push_back(core::action::start_screen_clock());
}

// Points into the core's resources and is null when the font is not loaded; callers have to handle
// both.
const font::Font* menu_font(const core::Core& core) {
    const auto& font = core.resources.fonts[core::kMenuFont];
    return font ? &*font : nullptr;
}

void redraw_scroll(core::Core& core, ScrollScreen& s) {
    // The text is laid over the untouched background again and put under the same id, so the
    // placed layer need not change.
    core.pictures.put(s.picture, scrolled_text(s.background, s.box, s.lines, s.line_step, s.offset,
                                               menu_font(core), true));
    // Remembering the offset lets scroll_frame skip the repaint until the text has moved by a row.
    s.drawn = s.offset;
}

void finish_scroll(core::Core& core, ScrollScreen& s, double now) {
    if (core.current_screen != core::Screen::Credits) {
        held_skip(core);  // the finale goes on at once, its music with it
        return;
    }
    begin_closing(core, s.phase, s.deadline, now);
}

// The names text's lines: leading newlines and trailing newlines and zeros go; every line
// keeps its row, a tab moves one in.
void add_names(CreditsPage& page, std::string_view names) {
    while (!names.empty() && names.front() == '\n') names.remove_prefix(1);
    while (!names.empty() && (names.back() == '\n' || names.back() == '\0')) names.remove_suffix(1);
    // A text of nothing but newlines ends here and adds no line.
    if (names.empty()) return;
    std::uint32_t row = kNamesTop;
    // The row advances for empty lines too, so gaps in the text survive: "A", an empty line and a
    // tabbed "B" put A at row 129 and B at row 179, x 174.
    for (std::size_t start = 0;; row += kNameStep) {
        const std::size_t end = std::min(names.find('\n', start), names.size());
        std::string_view line = names.substr(start, end - start);
        std::uint32_t x = kPageX;
        if (line.starts_with('\t')) {
            line.remove_prefix(1);
            x = kTabX;
        }
        if (!line.empty()) page.lines.push_back({std::string(line), x, row, 0});
        if (end == names.size()) return;
        start = end + 1;
    }
}

}  // namespace

EndingInfo ending_info(std::uint8_t campaign, std::uint8_t race) {
    // Any non-zero campaign or race selects index 1, so the lookup cannot leave the table.
    return kEndings[campaign != 0][race != 0];
}

// The text enters below the box and has to clear it, less half a line: 10 lines of 14 in a box of
// 380 give 520 - 7 = 513. The sum is made in 64 bits and stops at zero instead of wrapping.
std::uint32_t max_scroll(std::size_t lines, std::uint32_t line_step, std::uint32_t box_height) {
    const std::uint64_t room = std::uint64_t{lines} * line_step + box_height;
    const std::uint64_t half = line_step / 2;
    return static_cast<std::uint32_t>(room > half ? room - half : 0);
}

void start_scroll(core::Core& core, ScrollSetup setup) {
    ScrollScreen s;
    const font::Font* font = menu_font(core);
    if (font) {
        // The wrap width is 384 for the finale's box and 464 for the credits'. The line count, and
        // with it the scroll length, depends on this step.
        s.lines =
            wrap_lines(setup.lines, static_cast<std::uint32_t>(setup.box.width - kMargin), *font);
    } else {
        s.lines = setup.lines;
    }
    s.box = setup.box;
    // Two rows of gap follow a line; without a font the step is the gap alone.
    s.line_step = (font ? font->height : 0) + 2u;
    const std::uint64_t room =
        std::uint64_t{s.lines.size()} * s.line_step + static_cast<std::uint32_t>(setup.box.height);
    s.max_offset =
        max_scroll(s.lines.size(), s.line_step, static_cast<std::uint32_t>(setup.box.height));
    SpeechSchedule schedule = speech_schedule(setup.speeches, setup.lengths);
    s.cues = std::move(schedule.cues);
    s.speech_end = schedule.end;
    if (setup.fixed_pace) {
        s.pace = kFixedPace;
    } else if (s.line_step / 2 >= room || s.speech_end < s.max_offset || s.max_offset == 0) {
        s.pace = kDefaultPace;
    } else {
        // Spreads the scroll over the speeches: 60000 ms over 513 rows gives 116 ms a row. The
        // remainder is dropped, so the text finishes slightly early, at 59508 ms, and the screen
        // then waits for the speech.
        s.pace = s.speech_end / s.max_offset;
    }
    // The picture is copied here and moved only on the next line; swapping the two would register
    // an emptied picture.
    s.picture = core.pictures.add(setup.picture);
    s.background = std::move(setup.picture);
    place_screen_picture(core, s.picture, setup.screen);
    core.deferred.push_back(install_screen_state(&ScreenStates::scroll, std::move(s)));
}

// True means the screen is closing and the caller must do nothing more this frame. The skip is
// raised once a leaving screen has reached its deadline.
bool closing_step(core::Core& core, ClosePhase phase, double deadline, double now) {
    if (phase == ClosePhase::Showing) return false;
    if (phase == ClosePhase::Leaving && now >= deadline) held_skip(core);
    return true;
}

// Phase and deadline are the caller's own fields, so both kinds of credits can share this. The
// deadline equals the length of the fade, so the screen goes when the picture has faded.
void begin_closing(core::Core& core, ClosePhase& phase, double& deadline, double now) {
    core.jukebox.fade_out(true, false, 0);
    fade_screen_out(core, kFadeMs);
    phase = ClosePhase::Leaving;
    deadline = now + kFadeMs;
}

void scroll_frame(core::Core& core) {
    // The state arrives through the deferred queue, so a frame may come before there is a clock or
    // a scroll.
    if (!core.screens.screen_clock || !core.screens.scroll) return;
    ScrollScreen& s = *core.screens.scroll;
    const double now = *core.screens.screen_clock;
    // Checked first, so a closing screen starts no more speech and a second key press does not
    // restart the fade.
    if (closing_step(core, s.phase, s.deadline, now)) return;
    // The voice kind is the screen's number: 14 on the finale, 15 on the credits.
    const auto kind = static_cast<audio::SoundKind>(core.current_screen);
    // Looks at the front cue alone, so the cues have to be in order of time. The loop lets several
    // overdue cues start in one frame after a delay.
    while (!s.cues.empty() && s.cues.front().time <= now) {
        play_sound(core, s.cues.front().sound, kind);
        s.cues.pop_front();
    }
    const auto n = static_cast<std::uint64_t>(std::max(now, 0.0));
    // The offset comes from the clock rather than a per-frame step, so dropped frames do not slow
    // the text: at a pace of 116, 5000 ms gives row 43. It stops at the maximum, and a pace of
    // zero is divided as 1.
    s.offset = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(s.max_offset, n / std::max<std::uint32_t>(s.pace, 1)));
    if (s.drawn != s.offset) redraw_scroll(core, s);
    // Both must be finished, because either the speech or the scroll can be the longer one.
    const bool over = now >= s.speech_end && s.offset >= s.max_offset;
    if (skip_pressed(core) || over) finish_scroll(core, s, now);
}

std::vector<std::string> wrap_lines(std::span<const std::string> lines, std::uint32_t width,
                                    const font::Font& font) {
    std::vector<std::string> out;
    const Measure measure = font_measure(font);
    for (const std::string& line : lines) {
        std::vector<std::string> wrapped = wrap_text(line, width, measure);
        out.insert(out.end(), std::make_move_iterator(wrapped.begin()),
                   std::make_move_iterator(wrapped.end()));
    }
    return out;
}

// A file that is missing or has no readable duration counts as 0 ms but keeps its place, so
// lengths stay matched to names by index. Longer durations are capped at the 32-bit maximum.
std::vector<std::uint32_t> speech_lengths(install::GameData& data,
                                          std::span<const std::string> names) {
    std::vector<std::uint32_t> lengths;
    for (const std::string& name : names) {
        auto bytes = data.read(name);
        std::optional<std::uint64_t> ms;
        if (bytes) ms = video::wav_duration_ms(*bytes);
        lengths.push_back(static_cast<std::uint32_t>(
            std::min<std::uint64_t>(ms.value_or(0), std::numeric_limits<std::uint32_t>::max())));
    }
    return lengths;
}

std::vector<std::string> table_entries(
    const std::expected<std::vector<std::string>, std::string>& table) {
    // A table that failed to load becomes an empty list, so the credits open without text.
    return table.value_or(std::vector<std::string>{});
}

// The pointers refer to the core's own fonts and hold good only while those stay loaded.
PageFonts page_fonts(const core::Core& core) {
    const auto& fonts = core.resources.fonts;
    return {fonts[core::kMenuFont] ? &*fonts[core::kMenuFont] : nullptr,
            fonts[core::kTitleFont] ? &*fonts[core::kTitleFont] : nullptr};
}

CreditsPage credits_page(install::GameData& data, PageFonts fonts,
                         const std::vector<std::string>* table, const CreditsSource& source) {
    CreditsPage page;
    page.picture = load_picture(data, source.picture);
    const auto entry = [&](std::uint16_t i) {
        // No table and an index past its end both give an empty text.
        return table && i < table->size() ? (*table)[i] : std::string();
    };
    const std::string title = entry(source.title);
    if (fonts.title) {
        std::uint32_t i = 0;
        // An empty title (a missing table) gives no line, as an empty name line does.
        for (std::string& line : wrap_credits_line(title, *fonts.title)) {
            // The counter moves on for empty lines too, so wrapped titles keep their spacing: rows
            // 0, 35, 70.
            const std::uint32_t y = kTitleStep * i++;
            if (!line.empty()) page.lines.push_back({std::move(line), kPageX, y, 1});
        }
    }
    add_names(page, entry(source.names));
    // A page without text keeps the length it was created with.
    if (page.lines.empty()) return page;
    const std::int64_t height = fonts.menu ? fonts.menu->height : 0;
    // The offset at which the last line has just left the window: with y 129 and height 12 it is
    // 335, where the line is drawn at 129 - 335 + 274 = 68 and ends at the clip top, 80.
    const std::int64_t length = std::int64_t{page.lines.back().y} + height + kPageTail;
    page.length = length > 0 ? static_cast<std::uint32_t>(length) : 0;
    return page;
}

std::vector<CreditsPage> credits_pages(install::GameData& data, PageFonts fonts,
                                       const std::vector<std::string>* table) {
    std::vector<CreditsPage> pages;
    // A page is made for each source even if its texts are missing, so page numbers stay the same.
    for (const CreditsSource& source : CREDITS_PAGES)
        pages.push_back(credits_page(data, fonts, table, source));
    return pages;
}

RgbaPicture draw_credits_page(PageFonts fonts, const CreditsPage& page, std::uint32_t offset) {
    // Works on a copy, so the page's picture can be painted again for the next offset.
    RgbaPicture picture = page.picture;
    for (const CreditsLine& line : page.lines) {
        const font::Font* font = line.font == 1 ? fonts.title : fonts.menu;
        if (!font) continue;
        const std::int64_t y = std::int64_t{line.y} - offset + kEntryRow;
        // Skips lines wholly outside the window. Twice the height is allowed above it: at height
        // 12 a line goes at y 56 and is still drawn at 57.
        if (y > kClipBottom || y + 2 * std::int64_t{font->height} <= kClipTop) continue;
        // The row limits cut lines that are partly in the window, which the check above lets
        // through.
        const hud::TextStyle style{.fixed_space = true,
                                   .space_width = kFixedSpaces[line.font == 1],
                                   .colours = TEXT_GREY,
                                   .min_y = kClipTop,
                                   .max_y = kClipBottom};
        hud::draw_text(picture, *font, static_cast<std::int32_t>(line.x),
                       static_cast<std::int32_t>(y), latin1(line.text), style);
    }
    return picture;
}

std::vector<std::uint32_t> page_lengths(std::span<const CreditsPage> pages) {
    std::vector<std::uint32_t> lengths;
    for (const CreditsPage& page : pages) lengths.push_back(page.length);
    return lengths;
}

void enter_finale(core::Core& core) {
    const auto* step = core.flow.current ? std::get_if<step::Finale>(&*core.flow.current) : nullptr;
    if (!step) return;
    const EndingInfo ending = ending_info(step->campaign, step->race);
    RgbaPicture picture = load_picture(core.resources.data, ending.picture);
    const std::vector<std::string> speeches(ending.speeches.begin(), ending.speeches.end());
    const std::vector<std::uint32_t> lengths = speech_lengths(core.resources.data, speeches);
    const TextBox box = kFinaleBox;
    // The box's top left corner, 120 and 60, has to lie inside the picture, or there is no area to
    // darken.
    if (picture.height > 60 && picture.width > 120) {
        // The right and bottom edges are held to the picture's size; at 640 × 480 they are 520 and
        // 440.
        darken(picture, box.x, box.y, std::min<std::int32_t>(picture.width, box.x + box.width),
               std::min<std::int32_t>(picture.height, box.y + box.height));
    }
    std::vector<std::string> text = {table_text(core.resources.data, kFinaleTable, ending.finale)};
    // No fixed pace, so the text is timed to the lengths of the speeches.
    start_scroll(core, {std::move(picture), std::move(text), box, speeches, lengths, false,
                        core::Screen::Finale});
    core.jukebox.fade_out(true, true, ending.track);
}

namespace {

void enter_campaign_credits(core::Core& core, std::uint8_t campaign) {
    const std::string_view table = campaign == 1 ? "rez\\crelst2x.tbl" : "rez\\crdt_lst.tbl";
    std::vector<std::string> lines = table_entries(load_table(core.resources.data, table));
    RgbaPicture picture = load_picture(core.resources.data, kCreditsPicture);
    // With no speeches the pace is fixed, and how long the credits run follows from the number of
    // wrapped lines.
    start_scroll(
        core,
        {std::move(picture), std::move(lines), kCreditsBox, {}, {}, true, core::Screen::Credits});
    queue_fade(core.deferred, std::nullopt, 0, 1, kFadeMs);
    core.jukebox.play_if_silent(kCreditsTrack);
}

void enter_edition_credits(core::Core& core) {
    const auto table = load_table(core.resources.data, kEditionCreditsTable);
    const PageFonts fonts = page_fonts(core);
    CreditsPages credits;
    // A failed table is passed as null, which gives pages with their pictures but no texts.
    credits.pages = credits_pages(core.resources.data, fonts, table ? &*table : nullptr);
    // The first page is painted at offset 0, with its top row at the entry row, before the pages
    // are moved into the state below.
    credits.picture = core.pictures.add(draw_credits_page(fonts, credits.pages[0], 0));
    place_screen_picture(core, credits.picture, core::Screen::Credits);
    core.deferred.push_back(install_screen_state(&ScreenStates::credits, std::move(credits)));
    queue_fade(core.deferred, std::nullopt, 0, 1, kFadeMs);
    core.jukebox.play_if_silent(kCreditsTrack);
}

}  // namespace

void enter_credits(core::Core& core) {
    // Without a current step, or with one of another kind, nothing is queued and the screen stays
    // as it is.
    if (!core.flow.current) return;
    if (const auto* credits = std::get_if<step::Credits>(&*core.flow.current)) {
        enter_campaign_credits(core, credits->campaign);
    } else if (std::holds_alternative<step::EditionCredits>(*core.flow.current)) {
        enter_edition_credits(core);
    }
}

}  // namespace kh::frontend

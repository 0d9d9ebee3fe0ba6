/*
 * Runs the screen shown ahead of a mission. enter_briefing draws the still parts once into a
 * background, wraps the narration, turns the speech lengths into start times and a scroll pace,
 * and hands all of it over as one BriefingState. briefing_section then runs each frame against the
 * screen clock: it starts due speeches, works out the scroll step from the time, redraws on a
 * change and asks for the exit. The state is installed through a deferred action, so the frame
 * code does nothing until both it and the clock exist.
 */
#include "client/frontend/briefing.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "client/core/core.h"
#include "client/core/screen.h"
#include "client/frontend/finale.h"
#include "client/frontend/flow.h"
#include "client/frontend/frame.h"
#include "client/frontend/pictures.h"
#include "client/frontend/score_screen.h"
#include "client/frontend/screens.h"
#include "client/frontend/text_tables.h"
#include "client/game/hud_draw.h"

namespace kh::frontend {

namespace {

// The first row is inside the panels and so is kPanelLastRow, while the two End columns are the
// first ones outside. Rows 70 to 449 make the 380 rows of kNarrationBox and of kScrollRoom, so
// these values have to change together.
constexpr std::int32_t kPanelTop = 70;
constexpr std::int32_t kPanelLastRow = 449;
constexpr std::int32_t kLeftPanel = 20;
constexpr std::int32_t kLeftPanelEnd = 310;
constexpr std::int32_t kRightPanelEnd = 620;
constexpr std::int32_t kTitleRow = 24;
constexpr std::int32_t kObjectivesX = 28;
constexpr std::int32_t kObjectivesY = 78;
constexpr std::uint32_t kWrapWidth = 274;
constexpr std::int32_t kNarrationX = 8;
constexpr std::uint32_t kScrollRoom = 380;  // the box's height, counted into the distance
constexpr std::uint32_t kDefaultPace = 100;
constexpr double kClickDeadMs = 100;
constexpr std::uint32_t kExitFadeMs = 100;
constexpr std::uint8_t kHumanTrack = 20;
constexpr std::uint8_t kOrcTrack = 21;

// Campaign entries alternate between the races: even ones are human, odd ones orc. The result also
// serves as an array index, as does that of expansion().
bool orc(std::uint8_t entry) { return entry % 2 == 1; }
bool expansion(std::uint8_t entry) { return entry >= kExpansionFirst; }

// Two pixels separate the lines, so a font 12 high gives a step of 14. Without a font the step is
// still 2, not 0.
std::uint32_t line_step_of(const font::Font* font) { return (font ? font->height : 0) + 2u; }

void draw_line(RgbaPicture& picture, const font::Font& font, std::int32_t x, std::int32_t y,
               std::string_view text, const hud::TextColours& colours) {
    hud::draw_text(picture, font, x, y, latin1(text), hud::TextStyle{.colours = colours});
}

// The picture with its darkened panels, its title and its objectives.
RgbaPicture briefing_picture(core::Core& core, std::uint8_t entry) {
    RgbaPicture picture = load_picture(core.resources.data, cursor::briefing_picture(entry));
    const auto w = static_cast<std::int32_t>(picture.width);
    const auto h = static_cast<std::int32_t>(picture.height);
    // Turns the last row, which is inside, into the exclusive bound darken takes: a picture 480
    // high gives min(479, 449) + 1 = 450, one 100 high gives 100.
    const std::int32_t bottom = std::min(h - 1, kPanelLastRow) + 1;
    if (w >= kLeftPanel + 1)
        darken(picture, kLeftPanel, kPanelTop, std::min(w, kLeftPanelEnd), bottom);
    if (w > kNarrationBox.x)
        darken(picture, kNarrationBox.x, kPanelTop, std::min(w, kRightPanelEnd), bottom);
    // Without the menu font the panels are still darkened, but there is no title and no
    // objectives.
    const auto& font = core.resources.fonts[core::kMenuFont];
    if (!font) return picture;
    const std::string title =
        table_text(core.resources.data, kObjectivesTable, entry + kTitleEntries);
    // The width is measured on the Latin-1 bytes that draw_line draws; measuring the table's text
    // directly could put the title off centre.
    const auto title_width = static_cast<std::int32_t>(font->text_width(latin1(title)));
    draw_line(picture, *font, (w - title_width) / 2, kTitleRow, title, hud::TEXT_DEFAULT);
    const std::string objectives =
        table_text(core.resources.data, kObjectivesTable, entry + kObjectiveEntries);
    const auto step = static_cast<std::int32_t>(line_step_of(&*font));
    std::int32_t y = kObjectivesY;
    // Wrapped at 274 pixels from column 28, the text ends by column 302, inside the left panel's
    // edge at 310.
    for (const std::string& line : wrap_text(objectives, kWrapWidth, font_measure(*font))) {
        draw_line(picture, *font, kObjectivesX, y, line, hud::TEXT_DEFAULT);
        y += step;
    }
    return picture;
}

// Builds each picture afresh from the untouched background, so no earlier step's text remains. It
// puts the result under the same picture id, which the placed layer already refers to.
void redraw(core::Core& core, BriefingState& b) {
    const auto& font = core.resources.fonts[core::kMenuFont];
    core.pictures.put(b.picture, scrolled_text(b.background, b.box, b.lines, b.line_step, b.step,
                                               font ? &*font : nullptr, false));
    b.drawn = true;
    b.drawn_step = b.step;
}

}  // namespace

SpeechSchedule speech_schedule(std::span<const std::string> names,
                               std::span<const std::uint32_t> lengths) {
    SpeechSchedule schedule;
    std::uint32_t start = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        schedule.cues.push_back({start, names[i]});
        // A name without a length counts as 0 ms but still moves the next start on by the gap. The
        // end leaves out the gap after the last part: lengths 100 and 100 give starts 0 and 355
        // and the end 455.
        const std::uint32_t length = i < lengths.size() ? lengths[i] : 0;
        schedule.end = start + length;
        start += length + kSpeechGap;
    }
    return schedule;
}

RgbaPicture scrolled_text(const RgbaPicture& background, const TextBox& box,
                          std::span<const std::string> lines, std::uint32_t line_step,
                          std::uint32_t offset, const font::Font* font, bool centred) {
    RgbaPicture picture = background;
    if (!font) return picture;
    // The lines go into a buffer of the box's size first, so a line half scrolled in or out cannot
    // spill over the picture around the box.
    RgbaPicture text{std::vector<std::uint8_t>(std::size_t(box.width) * box.height * 4),
                     static_cast<std::uint32_t>(box.width), static_cast<std::uint32_t>(box.height)};
    // Signed 64-bit arithmetic lets y go below zero; with the unsigned step and offset alone it
    // would wrap to a huge row.
    const auto step = static_cast<std::int64_t>(line_step);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::int64_t y = box.height + static_cast<std::int64_t>(k) * step - offset;
        if (y <= -step || y >= box.height) continue;
        const std::string glyphs = latin1(lines[k]);
        const std::int32_t x =
            centred ? (box.width - static_cast<std::int32_t>(font->text_width(glyphs))) / 2
                    : kNarrationX;
        hud::draw_text(text, *font, x, static_cast<std::int32_t>(y), glyphs, TEXT_LIGHT);
    }
    blit_opaque(picture, text, box.x, box.y);
    return picture;
}

void darken(RgbaPicture& picture, std::int32_t left, std::int32_t top, std::int32_t right,
            std::int32_t bottom) {
    const auto w = static_cast<std::int32_t>(picture.width);
    const auto h = static_cast<std::int32_t>(picture.height);
    // The right and bottom bounds are exclusive. Alpha, the fourth byte, keeps its value.
    for (std::int32_t y = std::max(top, 0); y < std::min(bottom, h); ++y) {
        for (std::int32_t x = std::max(left, 0); x < std::min(right, w); ++x) {
            std::uint8_t* p = picture.pixels.data() + (std::size_t(y) * picture.width + x) * 4;
            for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(p[c] / 3);
        }
    }
}

std::string narration_table(std::uint8_t entry) {
    static constexpr std::array<std::array<std::string_view, 2>, 2> kPrefixes = {
        {{"human", "orc"}, {"2xhum", "2xorc"}}};
    // For example, an even expansion entry of mission 10 gives "rez\2xhum10.tbl".
    return fmt::format("rez\\{}{}.tbl", kPrefixes[expansion(entry)][orc(entry)],
                       mission_number(entry));
}

std::uint8_t speech_count(std::uint8_t entry) {
    const SpeechCounts& counts = kSpeechCounts[expansion(entry)][orc(entry)];
    // Bit m stands for mission m and bit 0 is unused, matching mission_set. Mission 6 tests the
    // value 64.
    const std::uint32_t mission = std::uint32_t{1} << mission_number(entry);
    if (counts.one & mission) return 1;
    if (counts.three & mission) return 3;
    return 2;
}

std::vector<std::string> speech_names(std::uint8_t entry) {
    const std::string_view race = orc(entry) ? "orc" : "hum";
    const std::uint8_t m = mission_number(entry);
    std::vector<std::string> names;
    for (int p = 1; p <= speech_count(entry); ++p) {
        // The expansion's names have their own folder and no underscore between race and mission:
        // "orc1_2" against "orc_1_2".
        names.push_back(expansion(entry) ? fmt::format("Speech\\vur2e\\{}{}_{}.wav", race, m, p)
                                         : fmt::format("Speech\\{}_{}_{}.wav", race, m, p));
    }
    return names;
}

// The lines have to travel their own height plus the box's, less half a line. With 40 lines of 14
// that is 560 + 380 - 7 = 933 pixels, and 12510 ms of speech give 12510 / 933 = 13 ms a pixel.
ScrollPace briefing_pace(std::size_t lines, std::uint32_t line_step, std::uint32_t speech_time) {
    const std::uint64_t half = line_step / 2;
    const std::uint64_t room = std::uint64_t{lines} * line_step + kScrollRoom;
    const auto distance = static_cast<std::uint32_t>(room > half ? room - half : 0);
    // Speech shorter than the distance would divide to a pace of 0, so the default pace is used
    // instead.
    if (half >= room || speech_time < distance) return {distance, kDefaultPace};
    return {distance, distance == 0 ? kDefaultPace : speech_time / distance};
}

void enter_briefing(core::Core& core) {
    const auto* step =
        core.flow.current ? std::get_if<step::Briefing>(&*core.flow.current) : nullptr;
    if (!step) return;
    const std::uint8_t entry = step->entry;
    BriefingState b;
    b.background = briefing_picture(core, entry);
    const auto& font = core.resources.fonts[core::kMenuFont];
    b.line_step = line_step_of(font ? &*font : nullptr);
    if (font) {
        b.lines = wrap_text(table_text(core.resources.data, narration_table(entry), 1), kWrapWidth,
                            font_measure(*font));
    }
    const std::vector<std::string> names = speech_names(entry);
    const std::vector<std::uint32_t> lengths = speech_lengths(core.resources.data, names);
    SpeechSchedule schedule = speech_schedule(names, lengths);
    b.speeches = std::move(schedule.cues);
    // Without any spoken part the gaps between them are no reason to wait.
    const bool silent = std::ranges::all_of(lengths, [](std::uint32_t ms) { return ms == 0; });
    // Three parts of 0 ms would otherwise end at 510 ms and count as speech.
    b.speech_time = silent ? 0 : schedule.end;
    const ScrollPace pace = briefing_pace(b.lines.size(), b.line_step, b.speech_time);
    b.distance = pace.distance;
    b.pace = pace.pace;
    b.picture = core.pictures.add(b.background);
    core.deferred.push_back(
        core::action::place_picture(screen_layer(b.picture, core::Screen::Briefing, 0)));
    core.deferred.push_back(core::action::start_screen_clock());
    // The state is moved away here, so its picture id, line count and times must be read before
    // this point.
    core.deferred.push_back(install_screen_state(&ScreenStates::briefing, std::move(b)));
    core.jukebox.play(orc(entry) ? kOrcTrack : kHumanTrack);
    queue_fade(core.deferred, std::nullopt, 0, 1, 100);
}

void briefing_section(core::Core& core) {
    if (!core.screens.screen_clock || !core.screens.briefing) return;
    BriefingState& b = *core.screens.briefing;
    const double now = *core.screens.screen_clock;
    // While an exit is under way the frame stops here: no further speech starts, the scroll stands
    // still and a second click has no effect.
    switch (exit_step(core, b.exit, now)) {
        case ExitProgress::Idle:
            break;
        case ExitProgress::Busy:
            return;
        case ExitProgress::Finished:
            held_skip(core);
            return;
    }
    // A loop and not a single test, so that a long frame starts every part that fell due in it.
    while (!b.speeches.empty() && b.speeches.front().time <= now) {
        play_sound(core, b.speeches.front().sound, audio::kBriefingKind);
        b.speeches.pop_front();
    }
    const auto n = static_cast<std::uint64_t>(std::max(now, 0.0));
    // The step is derived from the clock rather than counted per frame, so the frame rate does not
    // change the speed. The cap holds the text at its end while speech goes on.
    b.step = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(b.distance, n / std::max<std::uint32_t>(b.pace, 1)));
    // The drawn flag forces the first drawing, when step and drawn_step are both 0 and look
    // unchanged.
    if (!b.drawn || b.drawn_step != b.step) redraw(core, b);
    using input::KeyKind;
    const bool clicked =
        now >= kClickDeadMs &&
        (left_clicked(core) || key_pressed(core, {KeyKind::Return, KeyKind::KeypadEnter}));
    // Both conditions are needed: the pace is rounded down, so 933 pixels at 13 ms finish at 12129
    // ms, before speech of 12510 ms does.
    const bool over = n >= b.speech_time && b.step >= b.distance;
    if (!clicked && !over) return;
    core.audio.stop_all_but_music();
    core.jukebox.fade_out(true, false, 0);
    b.exit.request(kExitFadeMs, true);
}

}  // namespace kh::frontend

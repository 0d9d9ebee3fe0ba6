// The briefing before a campaign mission: its picture with the title and the objectives in
// a darkened panel, the narration scrolling up through the right panel while its spoken
// parts play on their schedule, and leaving once both are over or on a click or Return.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/picture.h"
#include "client/frontend/helpers.h"
#include "formats/font.h"

namespace kh::core {
class Core;
}

namespace kh::frontend {

// A sound to start at a time of the layer clock.
struct SpeechCue {
    std::uint32_t time = 0;  // ms
    std::string sound;       // archive name
    friend bool operator==(const SpeechCue&, const SpeechCue&) = default;
};

// Speeches one after another with 255 ms between them: each one's start, and when the last
// ends (0 without speeches).
inline constexpr std::uint32_t kSpeechGap = 255;
struct SpeechSchedule {
    std::deque<SpeechCue> cues;
    std::uint32_t end = 0;
};
SpeechSchedule speech_schedule(std::span<const std::string> names,
                               std::span<const std::uint32_t> lengths);

// A rectangle of a screen picture.
struct TextBox {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const TextBox&, const TextBox&) = default;
};

// The background with the lines scrolled up by `offset` pixels inside the box in the light
// text: line k enters at the box's bottom k line steps late and is drawn while any of it
// can be inside; each line is centred in the box, or starts 8 pixels in. Without a font the
// background alone.
RgbaPicture scrolled_text(const RgbaPicture& background, const TextBox& box,
                          std::span<const std::string> lines, std::uint32_t line_step,
                          std::uint32_t offset, const font::Font* font, bool centred);

// Each colour of the rectangle's pixels divided by 3; the rectangle is cut to the picture.
void darken(RgbaPicture& picture, std::int32_t left, std::int32_t top, std::int32_t right,
            std::int32_t bottom);

// The briefing's names and counts by campaign entry (its background is the cursor's
// briefing picture): its title and objectives (entries of "rez\objctivs.tbl" from 1), its
// narration table and its spoken parts.
inline constexpr std::string_view kObjectivesTable = "rez\\objctivs.tbl";
inline constexpr std::uint16_t kTitleEntries = 60;  // entry e + 60
inline constexpr std::uint16_t kObjectiveEntries = 1;
std::string narration_table(std::uint8_t entry);
std::vector<std::string> speech_names(std::uint8_t entry);

// The missions, from 1, whose briefing has one spoken part and those with three, as bit
// masks; every other has two.
constexpr std::uint32_t mission_set(std::initializer_list<std::uint8_t> missions) {
    std::uint32_t set = 0;
    for (std::uint8_t m : missions) set |= std::uint32_t{1} << m;
    return set;
}
struct SpeechCounts {
    std::uint32_t one = 0;
    std::uint32_t three = 0;
};
// By campaign (0 the first, 1 the expansion), then race (0 human, 1 orc).
inline constexpr std::array<std::array<SpeechCounts, 2>, 2> kSpeechCounts = {{
    {{{mission_set({6, 9, 10, 12, 14}), 0}, {mission_set({1, 2, 4, 5, 6, 8, 9, 10, 14}), 0}}},
    {{{0, mission_set({4, 6, 7, 10})}, {mission_set({8}), mission_set({1, 7, 10, 12})}}},
}};
std::uint8_t speech_count(std::uint8_t entry);

// The briefing's record: its leave, its pending speeches, the picture with the panels and
// the narration to scroll through the text box.
inline constexpr TextBox kNarrationBox = {330, 70, 290, 380};
struct BriefingState {
    ScreenExit<bool> exit{ExitState::Idle, 0, 100, false};
    std::deque<SpeechCue> speeches;
    RgbaPicture background;
    std::uint64_t picture = 0;
    std::vector<std::string> lines;
    TextBox box = kNarrationBox;
    std::uint32_t line_step = 2;
    std::uint32_t distance = 0;     // R: pixels to scroll
    std::uint32_t pace = 100;       // ms per pixel
    std::uint32_t speech_time = 0;  // K
    std::uint32_t step = 0;
    bool drawn = false;
    std::uint32_t drawn_step = 0;
};

// The scroll distance R and pace of `lines` lines of `line_step` over the speech time.
struct ScrollPace {
    std::uint32_t distance = 0;
    std::uint32_t pace = 100;
    friend bool operator==(const ScrollPace&, const ScrollPace&) = default;
};
ScrollPace briefing_pace(std::size_t lines, std::uint32_t line_step, std::uint32_t speech_time);

// Entering Briefing with a briefing step current.
void enter_briefing(core::Core& core);

// The Briefing screen's frame.
void briefing_section(core::Core& core);

}  // namespace kh::frontend

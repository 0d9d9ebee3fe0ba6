/*
 * Shows the result of a finished game: the columns count up, then the total score, then the rank
 * appears. enter_score() queues the layer, the clock and the screen state, and score_section()
 * runs once a frame on them. It turns elapsed time into ticks, and what is drawn follows from the
 * tick number and the game result, so a dismiss can skip ahead by raising the tick. The flags
 * counted and rank_shown mark the stages and keep each sound to a single play. Once the rank is
 * shown the ticks stop, and the next dismiss starts the leave.
 */
#include "client/frontend/score_screen.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <string>

#include "client/core/core.h"
#include "client/core/screen.h"
#include "client/frontend/flow.h"
#include "client/frontend/frame.h"
#include "client/frontend/pictures.h"
#include "client/frontend/screens.h"
#include "client/frontend/text_tables.h"

namespace kh::frontend {

namespace {

using sdl::InputKey;
using sdl::KeyKind;

constexpr double kTickMs = 40;
constexpr std::uint32_t kCountSteps = 40;  // a column's largest value arrives in about 40 ticks
// A tick so large that every count has arrived: even a step of 1 gives 1,000,000, and larger steps
// reach their value or saturate. It stays far from the limit, because run_ticks() may still add to
// it.
constexpr std::uint32_t kFinishedTick = 1'000'000;
constexpr std::uint32_t kLeaveFadeMs = 150;
constexpr std::uint8_t kFirstScoreTrack = 12;  // human defeat; + 1 orc, + 2 victory
constexpr std::uint32_t kMost = std::numeric_limits<std::uint32_t>::max();
constexpr auto kScoreKind = static_cast<audio::SoundKind>(core::Screen::Score);

constexpr std::array<std::string_view, kScoreColumns> kHeadings = {
    "Units", "Buildings", "Gold", "Lumber", "Oil", "Kills", "Razings"};
constexpr std::int32_t kFirstColumnX = 196;
constexpr std::int32_t kColumnPitch = 60;
constexpr std::int32_t kTitleY = 12;
constexpr std::int32_t kHeadingY = 70;
constexpr std::int32_t kFirstRowY = 94;
// A band covers 48 lines of the 56, so 8 lines of the background stay bright between two rows.
constexpr std::int32_t kRowPitch = 56;
constexpr std::int32_t kTextX = 24;
constexpr std::uint32_t kBarHeight = 8;
constexpr std::uint64_t kBarWidest = 52;
constexpr hud::Colour kBarColour = hud::pack(200, 170, 60);
// The band that darkens each row: from 4 lines above it, 48 lines, across x 16 to 623.
constexpr std::int64_t kBandLeft = 16;
constexpr std::int64_t kBandRight = 624;
constexpr std::int64_t kBandAbove = 4;
constexpr std::int64_t kBandBelow = 44;
// The band starts at x 16, so 17 is the smallest width that has a pixel in it.
constexpr std::uint32_t kNarrowestBanded = 17;

// Stops at the largest value instead of wrapping. A wrapped target would be small again, and
// counts already reached would drop back. With a maximum of 4,294,967,295 the step is 107,374,182,
// and tick 41 is already past the range.
std::uint32_t saturating_product(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) return kMost;
    return product;
}

bool dismissed(const core::Core& core) {
    const input::Input& in = core.input;
    const bool click =
        std::ranges::find(in.buttons_pressed, input::kLeftButton) != in.buttons_pressed.end();
    return click || sdl::pressed_any_of_four(
                        in, InputKey::of(KeyKind::Escape), InputKey::of(KeyKind::Return),
                        InputKey::of(KeyKind::KeypadEnter), InputKey::of(KeyKind::Space));
}

// Null when the slot has no font. The pointer leads into the core's own slot, so it must not be
// kept after that font is replaced.
const font::Font* font_in(const core::Core& core, std::size_t slot) {
    const auto& font = core.resources.fonts[slot];
    return font ? &*font : nullptr;
}

// Without a font nothing is drawn, so a missing font costs the words but not the screen.
void text(RgbaPicture& picture, const font::Font* font, std::int32_t x, std::int32_t y,
          std::string_view words) {
    if (font) hud::draw_text(picture, *font, x, y, latin1(words), TEXT_LIGHT);
}

// Every picture line of the band with red, green and blue a third of what they were.
void darken_band(RgbaPicture& picture, std::int64_t y) {
    if (picture.width < kNarrowestBanded) return;
    const std::int64_t top = std::max<std::int64_t>(0, y - kBandAbove);
    const std::int64_t bottom = std::min<std::int64_t>(picture.height, y + kBandBelow);
    const std::int64_t right = std::min<std::int64_t>(picture.width, kBandRight);
    for (std::int64_t line = top; line < bottom; ++line) {
        std::uint8_t* row =
            picture.pixels.data() + static_cast<std::size_t>(line) * picture.width * 4;
        for (std::int64_t x = kBandLeft; x < right; ++x) {
            std::uint8_t* px = row + x * 4;
            px[0] /= 3;
            px[1] /= 3;
            px[2] /= 3;
        }
    }
}

// The product is formed in 64 bits, since kBarWidest is 64 bits wide. 500 of 1000 gives 500 * 52 /
// 1000 = 26. The bar is at least one pixel wide, and a column of zeros is caught before the
// division.
std::uint32_t bar_width(std::uint32_t shown, std::uint32_t most) {
    if (most == 0) return 1;
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, shown * kBarWidest / most));
}

void draw_row(RgbaPicture& picture, const core::Core& core, const ScoreRow& row,
              const ScoreValues& most, std::uint32_t tick, std::int32_t y) {
    darken_band(picture, y);
    const font::Font* menu = font_in(core, core::kMenuFont);
    const font::Font* small = font_in(core, core::kSmallFont);
    if (!row.label.empty()) {
        text(picture, menu, kTextX, y, row.label);
        text(picture, small, kTextX, y + 18, row.name);
    } else {
        text(picture, menu, kTextX, y + 8, row.name);
    }
    for (std::size_t c = 0; c < kScoreColumns; ++c) {
        // All rows of a column share one rising target, and each stops at its own value. With a
        // maximum of 4000 the target at tick 10 is 1000: a row of 600 already stands still. The
        // bar is measured against the final maximum, so it grows along with the number.
        const std::uint32_t shown = std::min(row.values[c], count_target(most[c], tick));
        const auto x = static_cast<std::int32_t>(kFirstColumnX + kColumnPitch * c);
        hud::fill_rect(picture, {x, y + 20, bar_width(shown, most[c]), kBarHeight}, kBarColour);
        text(picture, small, x, y, fmt::format("{}", shown));
    }
}

// Replaces the picture under the same id, so the layer placed by enter_score() shows the new one.
// The rank test comes after drawing and matches the condition in draw_score(), so the sound starts
// with the frame that first shows the rank.
void redraw(core::Core& core, ScoreScreen& s, const GameResult& r) {
    core.pictures.put(s.picture, draw_score(core, s, r));
    s.drawn = s.tick;
    if (!s.counted || s.rank_shown) return;
    if (shown_score(s, r) != r.total || !counting_complete(r, s.tick)) return;
    s.rank_shown = true;
    play_sound(core, "Sfx\\rank.wav", kScoreKind);
}

void run_ticks(core::Core& core, ScoreScreen& s, const GameResult& r, double now) {
    while (now >= s.next_tick && !s.rank_shown) {
        // Moves on from the previous due time and not from now, so late frames cause no drift:
        // after a gap of 120 ms three ticks run at once.
        s.next_tick += kTickMs;
        ++s.tick;
        if (s.counted || !counting_complete(r, s.tick)) continue;
        s.counted = true;
        // The score counts up from this tick, so it has to be kept apart from the running one.
        s.counted_at = s.tick;
        play_sound(core, "Sfx\\numbers.wav", kScoreKind);
    }
}

// A dismiss: after the rank, the leave with the step that follows; before it, the counting
// ends at once.
void dismiss(core::Core& core, ScoreScreen& s) {
    if (s.rank_shown) {
        std::optional<FlowStep> next = after_score(core.flow);
        core.jukebox.fade_out(true, false, 0);
        // Without a following step the menu is used. The step is kept in the exit and goes to the
        // queue only when exit_step() reports that it has finished.
        s.exit.request(kLeaveFadeMs, next.value_or(step::Menu{}));
        return;
    }
    s.tick = kFinishedTick;
    // Set here so that run_ticks() skips its own completion branch, and with it the sound of the
    // numbers. The rank still comes through redraw() in the same frame.
    s.counted = true;
}

}  // namespace

// Starts from zeros, so a result without rows gives zero maxima, which count_target() and
// bar_width() both accept.
ScoreValues column_maxima(const GameResult& result) {
    ScoreValues most{};
    for (const ScoreRow& row : result.rows)
        for (std::size_t c = 0; c < kScoreColumns; ++c) most[c] = std::max(most[c], row.values[c]);
    return most;
}

// A step of at least 1 keeps small columns moving: a maximum of 30 rises by 1 per tick and takes
// 30 ticks, while 4000 rises by 100 and takes 40. At tick 0 the target is 0.
std::uint32_t count_target(std::uint32_t most, std::uint32_t tick) {
    return saturating_product(std::max<std::uint32_t>(1, most / kCountSteps), tick);
}

// Uses the same targets as draw_row(), so it turns true on the tick at which every number on
// screen is final. Without rows it is true at once.
bool counting_complete(const GameResult& result, std::uint32_t tick) {
    const ScoreValues most = column_maxima(result);
    for (std::size_t c = 0; c < kScoreColumns; ++c) {
        const std::uint32_t target = count_target(most[c], tick);
        for (const ScoreRow& row : result.rows)
            if (row.values[c] > target) return false;
    }
    return true;
}

std::uint32_t shown_score(const ScoreScreen& s, const GameResult& r) {
    // A tenth of such a total would be 0 and the score would not move, so it is shown whole.
    if (r.total < 10) return r.total;
    // Meaningful only once counted is set, as both callers check. A total of 1234 rises by 123 per
    // tick: 1230 after ten ticks, and the full value at the eleventh.
    return std::min(r.total, saturating_product(r.total / 10, s.tick - s.counted_at));
}

RgbaPicture draw_score(const core::Core& core, const ScoreScreen& s, const GameResult& r) {
    // Starts from a fresh copy each time. Drawing over the previous picture would darken the bands
    // again and pile the numbers on top of each other.
    RgbaPicture picture = s.background;
    const font::Font* title_font = font_in(core, core::kTitleFont);
    const font::Font* menu = font_in(core, core::kMenuFont);
    const font::Font* small = font_in(core, core::kSmallFont);
    std::string title = r.title_text;
    if (title.empty()) title = r.victory ? "Victory!" : "Defeat!";
    if (title_font) {
        // Signed, so a title wider than the picture gives a negative x and stays centred instead
        // of wrapping to a huge one.
        const auto width = static_cast<std::int64_t>(title_font->text_width(latin1(title)));
        const auto x = static_cast<std::int32_t>((std::int64_t{picture.width} - width) / 2);
        text(picture, title_font, x, kTitleY, title);
    }
    for (std::size_t c = 0; c < kScoreColumns; ++c)
        text(picture, small, static_cast<std::int32_t>(kFirstColumnX + kColumnPitch * c), kHeadingY,
             kHeadings[c]);
    const ScoreValues most = column_maxima(r);
    std::int32_t y = kFirstRowY;
    for (const ScoreRow& row : r.rows) {
        draw_row(picture, core, row, most, s.tick, y);
        y += kRowPitch;
    }
    if (!s.counted) return picture;
    const std::uint32_t score = shown_score(s, r);
    text(picture, menu, kTextX, 400, fmt::format("Score: {}", score));
    text(picture, menu, kTextX, 420, fmt::format("This mission: {}", r.mission_score));
    if (score == r.total) text(picture, menu, kTextX, 440, fmt::format("Rank: {}", r.rank_text));
    return picture;
}

void enter_score(core::Core& core) {
    // Without a result nothing is queued and no music is set; score_section() then takes its
    // held_skip() path.
    if (!core.flow.last_result) return;
    const GameResult& result = *core.flow.last_result;
    const bool orc = result.race != 0;
    RgbaPicture art =
        load_picture(core.resources.data, cursor::outcome_picture(orc, result.victory));
    // Adds the picture before the move into the screen's background below, which leaves art
    // without its pixels.
    const std::uint64_t id = core.pictures.add(art);
    core.deferred.push_back(core::action::place_picture(screen_layer(id, core::Screen::Score, 0)));
    core.deferred.push_back(core::action::start_screen_clock());
    ScoreScreen screen;
    screen.background = std::move(art);
    screen.picture = id;
    core.deferred.push_back(install_screen_state(&ScreenStates::score, std::move(screen)));
    // For example, an orc victory gives 12 + 2 + 1 = 15 and a human one 14.
    const auto track =
        static_cast<std::uint8_t>(kFirstScoreTrack + (result.victory ? 2 : 0) + (orc ? 1 : 0));
    core.jukebox.set_track(true, track);
}

void score_section(core::Core& core) {
    if (!core.flow.last_result) return held_skip(core);
    // The clock and the state arrive through deferred actions, so there may be frames before both
    // exist.
    if (!core.screens.screen_clock || !core.screens.score) return;
    const double now = *core.screens.screen_clock;
    ScoreScreen& s = *core.screens.score;
    // The exit comes first: while it is busy no input is read, so further clicks cannot ask for a
    // second leave.
    switch (exit_step(core, s.exit, now)) {
        case ExitProgress::Busy:
            return;
        case ExitProgress::Finished:
            return replace_queue(core, s.exit.follow_up);
        case ExitProgress::Idle:
            break;
    }
    const GameResult& result = *core.flow.last_result;
    // Before the ticks and the redraw, so that a skip is visible in the same frame as the click.
    if (dismissed(core)) dismiss(core, s);
    run_ticks(core, s, result, now);
    // Draws only when the tick has moved, which also ends the redrawing once the rank is shown.
    if (s.drawn != s.tick) redraw(core, s, result);
}

}  // namespace kh::frontend

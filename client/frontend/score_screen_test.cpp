// The score screen: its entry, the counting and its end, the sounds, the picture's bands,
// bars and texts, the dismissing clicks and the step that follows the screen.
#include "client/frontend/score_screen.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "client/core/screen.h"
#include "client/core/test_core.h"
#include "client/frontend/flow.h"
#include "client/frontend/pictures.h"
#include "client/frontend/score_fixture.h"
#include "client/frontend/screens.h"
#include "testkit/png.h"

namespace kh::frontend {
namespace {

using core::Screen;
using testing::pixel;

// Both counts have to stop at this value, since one more step past it would wrap round to a small
// number.
constexpr std::uint32_t kTop = std::numeric_limits<std::uint32_t>::max();
// The alpha is 255, while the filled backgrounds below use 200, so a bar pixel differs from its
// band in opacity as well as colour.
constexpr std::array<std::uint8_t, 4> kBar = {200, 170, 60, 255};

RgbaPicture filled(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> colour) {
    RgbaPicture p;
    p.width = width;
    p.height = height;
    // The width is widened to size_t before the multiplication, so the pixel count is not computed
    // in 32 bits.
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i)
        p.pixels.insert(p.pixels.end(), colour.begin(), colour.end());
    return p;
}

GameResult result_of(std::vector<ScoreValues> values, std::uint32_t total = 1200) {
    GameResult r;
    // Rows with an odd index are labelled Enemy and those with an even index have no label, so two
    // rows cover both cases. Race, kind and entry keep their defaults until a test sets them.
    for (std::size_t i = 0; i < values.size(); ++i)
        r.rows.push_back({i % 2 ? "Enemy" : "", fmt::format("Player {}", i), values[i]});
    r.rank_text = "Admiral";
    r.title_text = "The Tide Turned";
    r.mission_score = 700;
    r.total = total;
    r.victory = true;
    return r;
}

// A column steps by max(1, largest / 40) a tick, so it arrives after largest / step ticks, rounded
// up. For 119 the step is 2 and the arrival tick 60; for 79 the step is still 1, which makes 79
// ticks the longest wait among these cases.
TEST(ScoreCounting, EachColumnArrivesWithinItsTicks) {
    struct Case {
        const char* what;
        std::vector<ScoreValues> rows;
        std::uint32_t complete_at;
    };
    const Case cases[] = {
        {"no rows", {}, 1},
        {"a column of zeros", {{0, 0, 0, 0, 0, 0, 0}}, 1},
        {"largest 39: a step of 1", {{39, 1, 0, 0, 0, 0, 0}, {12, 0, 0, 0, 0, 0, 0}}, 39},
        {"largest 79", {{79, 0, 0, 0, 0, 0, 0}}, 79},
        {"largest 80: a step of 2", {{80, 0, 0, 0, 0, 0, 0}}, 40},
        {"largest 4000: a step of 100", {{0, 0, 4000, 0, 0, 0, 0}}, 40},
        {"the slowest column decides", {{4000, 0, 0, 0, 0, 0, 39}}, 40},
        {"119 in steps of 2", {{119, 0, 0, 0, 0, 0, 0}}, 60},
        {"the largest value saturates", {{kTop, 0, 0, 0, 0, 0, 0}}, 41},
    };
    // The tick before the expected one must still be incomplete, which pins the exact arrival.
    // Cases completing at tick 1 skip that check, and the million-tick check shows that a finished
    // count stays finished.
    for (const Case& c : cases) {
        const GameResult r = result_of(c.rows);
        EXPECT_TRUE(counting_complete(r, c.complete_at)) << c.what;
        if (c.complete_at > 1) {
            EXPECT_FALSE(counting_complete(r, c.complete_at - 1)) << c.what;
        }
        EXPECT_TRUE(counting_complete(r, 1'000'000)) << c.what;
    }
    // The step here is 107374182. Forty of them reach 4294967280, 15 short of the top, and the
    // 41st would pass 32 bits.
    EXPECT_EQ(count_target(kTop, 41), kTop) << "saturates rather than wraps";
    // A largest value of 0 still steps by 1, so the target runs past the column's largest value;
    // it is a running count and not the figure of a row.
    EXPECT_EQ(count_target(0, 3), 3u);
    EXPECT_EQ(count_target(4000, 7), 700u);
}

// The step is total / 10 rounded down, so a total that is not a multiple of 10 needs more than ten
// ticks. For 25 the step is 2: 24 after 12 ticks, then 25 because the 13th step is capped at the
// total. A total of 7 would have a step of 0 and is shown at once.
TEST(ScoreCounting, TheScoreCountsInTenSteps) {
    struct Case {
        std::uint32_t total;
        std::uint32_t ticks_after;
        std::uint32_t shown;
    };
    const Case cases[] = {
        {7, 0, 7},
        {15, 0, 0},
        {15, 1, 1},
        {15, 14, 14},
        {15, 15, 15},
        {15, 99, 15},
        {25, 12, 24},
        {25, 13, 25},
        {100, 9, 90},
        {100, 10, 100},
        {kTop, 9, 3865470561u},
        {kTop, 11, kTop},
        {kTop, 1'000'000, kTop},
    };
    for (const Case& c : cases) {
        ScoreScreen s;
        s.counted = true;
        // Starting from tick 30 shows that the score counts from the tick the columns finished and
        // not from the start of the screen.
        s.counted_at = 30;
        s.tick = 30 + c.ticks_after;
        EXPECT_EQ(shown_score(s, result_of({}, c.total)), c.shown)
            << c.total << " " << c.ticks_after;
    }
}

// A core on the Score screen, entered with the result, with the synthetic files and fonts.
struct Scored {
    std::unique_ptr<core::Core> core = core::testing::make_core();
    core::testing::HeadlessHost host;

    explicit Scored(GameResult result, bool files = true) {
        if (files) testing::give_front_end(*core);
        core->current_screen = Screen::Score;
        core->flow.last_result = std::move(result);
        // enter_score reads the result from the flow, so the result is stored first. It only
        // queues its work; draining the queue puts the screen's state in place, and screen()
        // relies on that state.
        enter_score(*core);
        core::drain_deferred(*core);
    }
    ScoreScreen& screen() { return *core->screens.score; }
    void frame(bool click = false) {
        // The button goes down before the frame and everything is released after it, so one call
        // makes one click and the next clicking call counts as a new press.
        if (click) testing::press_left(*core);
        core->frame(sdl::Nanos{40'000'000}, host);
        testing::release_all(*core);
    }
    // The front-end sounds played since the last call, by name.
    std::vector<std::string> sounds() {
        std::vector<std::string> names;
        // Taking the log empties it, so a test can call this just to discard earlier sounds.
        for (const audio::SoundLogEntry& e : core->audio.take_log()) {
            for (std::string_view name : {"Sfx\\numbers.wav", "Sfx\\rank.wav"}) {
                // Log entries carry a hash and no name, so each known sound is looked up and
                // compared by hash. A sound that cannot be loaded comes back null and matches
                // nothing.
                auto sound = cached_sound(core->screens.sounds, core->resources.data, name);
                if (sound && sound->hash == e.hash && e.kind == 13) names.emplace_back(name);
            }
        }
        return names;
    }
    const RgbaPicture& picture() { return *core->pictures.peek(screen().picture); }
};

TEST(ScoreScreen, EnteringShowsTheArtAndPlaysTheMusic) {
    struct Case {
        std::uint8_t race;
        bool victory;
        std::string_view art;
        std::uint8_t track;
    };
    // Race 0 has its own pair of pictures and tracks; races 1 and 2 both lead to the other pair,
    // one tested in defeat and one in victory.
    const Case cases[] = {{0, false, "Art\\hlosglu.pcx", 12},
                          {1, false, "Art\\olosglu.pcx", 13},
                          {0, true, "Art\\hwinglu.pcx", 14},
                          {2, true, "Art\\owinglu.pcx", 15}};
    for (const Case& c : cases) {
        GameResult r = result_of({});
        r.race = c.race;
        r.victory = c.victory;
        Scored s(r);
        ASSERT_TRUE(s.core->screens.score);
        const ScoreScreen& screen = s.screen();
        EXPECT_EQ(screen.background, load_picture(s.core->resources.data, c.art)) << c.art;
        EXPECT_EQ(screen.exit.state, ExitState::Idle);
        EXPECT_EQ(screen.tick, 0u);
        EXPECT_FALSE(screen.drawn);
        EXPECT_EQ(s.core->screens.screen_clock, 0.0);
        ASSERT_EQ(s.core->placed.size(), 1u);
        EXPECT_EQ(s.core->placed[0].picture, screen.picture);
        EXPECT_EQ(s.core->placed[0].owner, Screen::Score);
        EXPECT_EQ(s.core->placed[0].depth, 0);
        EXPECT_EQ(s.core->placed[0].group, 0);
        EXPECT_EQ(s.core->jukebox.music().track(), c.track) << c.art;
    }
}

// The largest value is 3, so the columns finish at tick 3. A total of 7 is shown at once and both
// sounds fall on that tick; a total of 15 takes 15 more ticks, which puts the rank at 18.
TEST(ScoreScreen, CountsThenShowsTheScoreAndTheRank) {
    for (const std::uint32_t total : {7u, 15u}) {
        Scored s(result_of({{3, 2, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0, 0}}, total));
        std::vector<std::string> heard;
        for (int frame = 0; frame < 40 && !s.screen().rank_shown; ++frame) {
            s.frame();
            for (auto& name : s.sounds())
                heard.push_back(name + " at " + std::to_string(s.screen().tick));
            // An empty optional is unequal to any tick, so this also fails if a frame draws
            // nothing.
            EXPECT_EQ(s.screen().drawn, s.screen().tick) << "every tick is drawn";
        }
        EXPECT_EQ(s.screen().counted_at, 3u) << total;
        ASSERT_TRUE(s.screen().rank_shown) << total;
        // Adding the total itself works only because a total from 10 to 19 counts in steps of 1.
        const std::uint32_t rank_at = total < 10 ? 3 : 3 + total;
        EXPECT_EQ(heard, (std::vector<std::string>{"Sfx\\numbers.wav at 3",
                                                   "Sfx\\rank.wav at " + std::to_string(rank_at)}))
            << total;
        const std::uint32_t ticks = s.screen().tick;
        s.frame();
        EXPECT_EQ(s.screen().tick, ticks) << "no ticks once the rank is shown";
    }
}

TEST(ScoreScreen, AClickFinishesTheCountingAndTheNextLeaves) {
    // The first and third columns need 40 ticks, with steps of 100 and 125, so two frames leave
    // the counting unfinished.
    Scored s(result_of({{4000, 20, 5000, 0, 0, 0, 0}, {30, 40, 0, 0, 0, 0, 0}}, 12345));
    s.core->flow.game_kind = savefile::kinds::Campaign{4};
    s.core->flow.last_result->kind = kCampaignGame;
    s.core->flow.last_result->entry = 4;
    s.frame();
    s.frame();
    ASSERT_FALSE(s.screen().counted);
    // Sounds from the first two frames are discarded, so the next check hears the click's frame
    // alone.
    s.sounds();
    s.frame(true);
    EXPECT_TRUE(s.screen().counted);
    EXPECT_TRUE(s.screen().rank_shown);
    // The click ends the columns and the score together, so the rank's sound is heard without the
    // counting's.
    EXPECT_EQ(s.sounds(), (std::vector<std::string>{"Sfx\\rank.wav"}));
    EXPECT_EQ(shown_score(s.screen(), *s.core->flow.last_result), 12345u);
    EXPECT_EQ(s.core->requested_screen, Screen::None);

    s.core->jukebox.set_track(true, 14);
    s.frame(true);
    EXPECT_EQ(s.screen().exit.state, ExitState::Requested);
    EXPECT_EQ(s.screen().exit.fade_length, 150u);
    // Winning entry 4 leads to 6, not 5.
    EXPECT_EQ(s.screen().exit.follow_up, FlowStep{step::Mission{6}});
    // The music's fade, then the picture's, then the next step.
    for (int i = 0; i < 200 && s.core->requested_screen == Screen::None; ++i) s.frame();
    EXPECT_EQ(s.core->requested_screen, Screen::Briefing);
    // The mission step is not a stop of its own: it opens with the briefing of the same entry,
    // which becomes the current step.
    EXPECT_EQ(s.core->flow.current, FlowStep{step::Briefing{6}});
    EXPECT_EQ(s.screen().exit.state, ExitState::Idle);
}

TEST(ScoreScreen, TheStepThatFollows) {
    namespace kinds = savefile::kinds;
    struct Case {
        const char* what;
        std::uint8_t kind;
        std::uint8_t entry;
        bool victory;
        FlowStep next;
        std::uint32_t campaign_total;
    };
    const Case cases[] = {
        {"a lost mission again, from its first total", kCampaignGame, 9, false, step::Mission{9},
         100},
        {"won 26", kCampaignGame, 26, true, step::Ending{0, 0}, 900},
        {"won 27", kCampaignGame, 27, true, step::Ending{0, 1}, 900},
        {"won 50", kCampaignGame, 50, true, step::Ending{1, 0}, 900},
        {"won 51", kCampaignGame, 51, true, step::Ending{1, 1}, 900},
        {"won 4", kCampaignGame, 4, true, step::Mission{6}, 900},
        {"a custom game", kCustomGame, 0, true, step::Menu{}, 900},
        {"a network game", kNetworkGame, 0, false, step::MenuAfterNetGame{}, 900},
    };
    for (const Case& c : cases) {
        GameResult r = result_of({});
        r.kind = c.kind;
        r.entry = c.entry;
        r.victory = c.victory;
        Scored s(r, false);
        // The two totals differ so that the lost mission shows up: its campaign total returns to
        // 100, the value at the mission's start, while the other cases keep 900.
        s.core->flow.mission_start_total = 100;
        s.core->flow.campaign_total = 900;
        // With the rank already shown, the first click leaves at once instead of finishing the
        // counting.
        s.screen().rank_shown = true;
        s.frame(true);
        EXPECT_EQ(s.screen().exit.follow_up, c.next) << c.what;
        EXPECT_EQ(s.core->flow.campaign_total, c.campaign_total) << c.what;
    }
}

TEST(ScoreScreen, AScoreStepWithoutAResultIsPassedOver) {
    for (const bool with_state : {false, true}) {
        auto core = core::testing::make_core();
        core->current_screen = Screen::Score;
        core->flow.queue.steps = {step::Title{}};
        if (with_state) {
            // The state exists here but the result does not, so it is the absent result that sends
            // the flow on to the queued title.
            core->screens.score.emplace();
            core->screens.screen_clock = 0.0;
        }
        enter_score(*core);
        EXPECT_TRUE(core->deferred.empty()) << "nothing to enter without a result";
        score_section(*core);
        EXPECT_EQ(core->requested_screen, Screen::Title) << with_state;
    }
}

// The first row's band runs from 4 lines above its text to 44 below, x 16 to 623.
TEST(ScoreScreen, RowsDrawBandsBarsAndTexts) {
    const GameResult r = result_of({{10, 0, 0, 0, 0, 0, 0}, {5, 0, 0, 0, 0, 0, 0}});
    auto core = core::testing::make_core();
    ScoreScreen s;
    s.background = filled(640, 480, {90, 120, 150, 200});
    // The largest value is 10 and the step 1, so tick 10 is the first at which the bars are full.
    s.tick = 10;
    s.counted = true;
    s.counted_at = 10;
    const RgbaPicture p = draw_score(*core, s, r);
    const std::array<std::uint8_t, 4> plain = {90, 120, 150, 200};
    // Each colour channel is a third of the background's, 90 to 30 for example, and the alpha
    // stays at 200.
    const std::array<std::uint8_t, 4> dark = {30, 40, 50, 200};
    EXPECT_EQ(pixel(p, 16, 90), dark);
    EXPECT_EQ(pixel(p, 623, 137), dark);
    EXPECT_EQ(pixel(p, 15, 100), plain);
    EXPECT_EQ(pixel(p, 624, 100), plain);
    EXPECT_EQ(pixel(p, 100, 89), plain);
    EXPECT_EQ(pixel(p, 100, 138), plain);
    EXPECT_EQ(pixel(p, 100, 146), dark) << "the second row's band";
    // Full bars: 52 pixels for the largest value, 26 for half of it, 1 for a column of zeros.
    EXPECT_EQ(pixel(p, 196 + 51, 114), kBar);
    EXPECT_EQ(pixel(p, 196 + 52, 114), dark);
    EXPECT_EQ(pixel(p, 196 + 25, 170), kBar);
    EXPECT_EQ(pixel(p, 196 + 26, 170), dark);
    // Columns are 60 pixels apart, so the second column's bar starts at 196 + 60 = 256. Its values
    // are all zero, and the bar is still one pixel wide.
    EXPECT_EQ(pixel(p, 256, 114), kBar);
    EXPECT_EQ(pixel(p, 257, 114), dark);
    EXPECT_EQ(pixel(p, 256, 121), kBar);
    EXPECT_EQ(pixel(p, 256, 122), dark);

    // Half way: half the bar.
    s.tick = 5;
    // At tick 5 the count stands at 5 of 10, so the bar covers 26 of its 52 pixels, 196 to 221,
    // and 222 is the first dark one.
    EXPECT_EQ(pixel(draw_score(*core, s, r), 196 + 26, 114), dark);

    // No band on a picture narrower than 17 pixels; one on 17.
    for (const std::uint32_t width : {16u, 17u}) {
        // A band starts at x 16, so a picture 17 pixels wide holds just its first column.
        s.background = filled(width, 200, {90, 120, 150, 200});
        EXPECT_EQ(pixel(draw_score(*core, s, r), width - 1, 100), width == 17 ? dark : plain)
            << width;
    }
}

TEST(ScoreScreen, FourRowsAfterCounting) {
    GameResult r = result_of({{24, 9, 12400, 4100, 0, 31, 6},
                              {40, 12, 9000, 2500, 300, 11, 1},
                              {17, 4, 6100, 1800, 900, 3, 0},
                              {0, 2, 1500, 700, 0, 0, 0}},
                             5400);
    r.rows[0].label = "Zeved uv Azozizaz";
    Scored s(r);
    // The columns finish at tick 41, since 4100 in steps of 102 stands at 4080 after 40 ticks. The
    // score of 5400 then takes ten ticks of 540.
    for (int i = 0; i < 200 && !s.screen().rank_shown; ++i) s.frame();
    ASSERT_TRUE(s.screen().rank_shown);
    const RgbaPicture& p = s.picture();
    EXPECT_EQ(pixel(p, 196 + 51, 170), kBar) << "the second row's largest Units";
    EXPECT_EQ(pixel(p, 316 + 51, 114), kBar) << "the first row's largest Gold";
    // The rank's line is written.
    ScoreScreen uncounted = s.screen();
    uncounted.counted = false;
    const RgbaPicture without = draw_score(*s.core, uncounted, *s.core->flow.last_result);
    int lit = 0;
    for (std::uint32_t x = 24; x < 200; ++x) lit += pixel(p, x, 444) != pixel(without, x, 444);
    EXPECT_GT(lit, 10);
    const auto saved = testkit::save_picture("score_screen_four_rows", p);
    EXPECT_TRUE(saved) << saved.error();
}

// Without game files, title or rank text, the screen falls back to a blank picture and must still
// count through to the rank, silently.
TEST(ScoreScreen, MissingArtTablesAndSounds) {
    GameResult r = result_of({{3, 0, 0, 0, 0, 0, 0}}, 20);
    r.title_text.clear();
    r.rank_text.clear();
    Scored s(r, false);
    EXPECT_EQ(s.screen().background, blank_picture());
    for (int i = 0; i < 100 && !s.screen().rank_shown; ++i) s.frame();
    EXPECT_TRUE(s.screen().rank_shown);
    EXPECT_TRUE(s.sounds().empty());
    EXPECT_TRUE(s.core->audio.log().empty());
}

}  // namespace
}  // namespace kh::frontend

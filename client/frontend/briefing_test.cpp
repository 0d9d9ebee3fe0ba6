// The briefing: its names by entry, its picture with the panels, the speech schedule and
// the scroll pace, and its frames through the core's frame until it leaves.
#include "client/frontend/briefing.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>

#include "client/core/screen.h"
#include "client/core/test_core.h"
#include "client/frontend/flow.h"
#include "client/frontend/pictures.h"
#include "client/frontend/screens.h"
#include "client/frontend/test_files.h"
#include "client/frontend/text_tables.h"
#include "testkit/frontend_art.h"
#include "testkit/png.h"
#include "testkit/wav_writer.h"

namespace kh::frontend {
namespace {

using core::Screen;
using input::InputKey;
using input::KeyKind;

// The entries cover both races in both campaigns and, among them, briefings with one, two and
// three spoken parts, so each branch of speech_count and both file name forms are reached.
TEST(Briefing, NamesByEntry) {
    struct Case {
        std::uint8_t entry;
        std::string_view background;
        std::string narration;
        std::vector<std::string> speeches;
    };
    const Case cases[] = {
        {0, "Art\\hdspatch.pcx", "rez\\human1.tbl", {"Speech\\hum_1_1.wav", "Speech\\hum_1_2.wav"}},
        {29,
         "Art\\slash.pcx",
         "rez\\2xorc1.tbl",
         {"Speech\\vur2e\\orc1_1.wav", "Speech\\vur2e\\orc1_2.wav", "Speech\\vur2e\\orc1_3.wav"}},
        {1, "Art\\slash.pcx", "rez\\orc1.tbl", {"Speech\\orc_1_1.wav"}},
        {10, "Art\\ogreknit.pcx", "rez\\human6.tbl", {"Speech\\hum_6_1.wav"}},
        {27, "Art\\griffon.pcx", "rez\\orc14.tbl", {"Speech\\orc_14_1.wav"}},
        {46,
         "Art\\dethnite.pcx",
         "rez\\2xhum10.tbl",
         {"Speech\\vur2e\\hum10_1.wav", "Speech\\vur2e\\hum10_2.wav",
          "Speech\\vur2e\\hum10_3.wav"}},
        {43, "Art\\mage.pcx", "rez\\2xorc8.tbl", {"Speech\\vur2e\\orc8_1.wav"}},
        {44,
         "Art\\dethnite.pcx",
         "rez\\2xhum9.tbl",
         {"Speech\\vur2e\\hum9_1.wav", "Speech\\vur2e\\hum9_2.wav"}},
    };
    // The entry is widened to int for the failure message, since a std::uint8_t would be printed
    // as a character.
    for (const Case& c : cases) {
        EXPECT_EQ(cursor::briefing_picture(c.entry), c.background) << int{c.entry};
        EXPECT_EQ(narration_table(c.entry), c.narration) << int{c.entry};
        EXPECT_EQ(speech_names(c.entry), c.speeches) << int{c.entry};
    }
}

// Checks the two pure calculations with round figures, without a core or files. The second part
// starts at 5000 + 255 = 5255 and the third at 5255 + 4000 + 255 = 9510, so the end is 9510 + 3000
// = 12510.
TEST(Briefing, ScheduleAndPace) {
    const std::vector<std::string> names = {"a", "b", "c"};
    const std::vector<std::uint32_t> lengths = {5000, 4000, 3000};
    const SpeechSchedule s = speech_schedule(names, lengths);
    EXPECT_EQ(s.cues, (std::deque<SpeechCue>{{0, "a"}, {5255, "b"}, {9510, "c"}}));
    EXPECT_EQ(s.end, 12510u);
    // With no names the loop never runs, so the end keeps its initial 0.
    EXPECT_EQ(speech_schedule({}, {}).end, 0u);
    // Missing files measure 0 ms and keep their gaps.
    const std::vector<std::uint32_t> none = {0, 0, 0};
    // Two gaps of 255 ms come before the third part. The end is the same 510, because the last
    // part adds no length and no gap follows it.
    EXPECT_EQ(speech_schedule(names, none).cues.back().time, 510u);
    EXPECT_EQ(speech_schedule(names, none).end, 510u);

    // 40 lines of 14: R = 560 + 380 - 7.
    EXPECT_EQ(briefing_pace(40, 14, 12510), (ScrollPace{933, 13}));
    // 900 ms over 933 pixels would round to 0 ms a pixel, so the default of 100 is expected.
    EXPECT_EQ(briefing_pace(40, 14, 900), (ScrollPace{933, 100}));  // speech shorter
    // Even without lines the box's height remains to be scrolled: 380 less half a line of 14 is
    // 373.
    EXPECT_EQ(briefing_pace(0, 14, 0), (ScrollPace{373, 100}));
}

// A picture whose colour bytes are all 150 and whose alpha is 255. 150 divides by 3 exactly, so a
// darkened pixel reads 50 and one darkened twice would read 16.
RgbaPicture plain_picture(std::uint32_t w, std::uint32_t h) {
    RgbaPicture p{std::vector<std::uint8_t>(std::size_t{w} * h * 4, 0), w, h};
    for (std::size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = i % 4 == 3 ? 255 : 150;
    return p;
}

TEST(Briefing, DarkensThePanelsWithinThePicture) {
    // Reads the first colour byte only; the samples say nothing about the other channels or alpha.
    const auto at = [](const RgbaPicture& p, std::int32_t x, std::int32_t y) {
        return p.pixels[(std::size_t(y) * p.width + x) * 4];
    };
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        std::vector<std::tuple<std::int32_t, std::int32_t, std::uint8_t>> samples;
    };
    // The samples sit on both sides of each edge: column 309 is the left panel's last and 310 the
    // first outside, row 449 is darkened and row 450 is not.
    const Case cases[] = {
        {640,
         480,
         {{20, 70, 50},
          {309, 449, 50},
          {310, 70, 150},
          {19, 70, 150},
          {20, 69, 150},
          {20, 450, 150},
          {330, 70, 50},
          {619, 449, 50},
          {620, 100, 150}}},
        {20, 480, {{0, 100, 150}, {19, 100, 150}}},  // too narrow for either panel
        {330, 480, {{20, 100, 50}, {309, 100, 50}, {329, 100, 150}}},  // the left panel only
        {640, 100, {{20, 99, 50}, {330, 98, 50}}},                     // rows up to the last
    };
    for (const Case& c : cases) {
        RgbaPicture p = plain_picture(c.width, c.height);
        const auto w = static_cast<std::int32_t>(c.width);
        const auto h = static_cast<std::int32_t>(c.height);
        // These conditions and bounds repeat those of the briefing's own picture building, which
        // is local to its source file. A change to the panels there has to be made here by hand
        // too.
        const std::int32_t bottom = std::min(h - 1, 449) + 1;
        if (w >= 21) darken(p, 20, 70, std::min(w, 310), bottom);
        if (w > 330) darken(p, 330, 70, std::min(w, 620), bottom);
        for (const auto& [x, y, v] : c.samples)
            EXPECT_EQ(at(p, x, y), v) << c.width << ": " << x << "," << y;
    }
}

// A briefing entered over the synthetic art and run frame by frame; the title comes next.
struct BriefingRun {
    // The files are shared with the game data made from them in the constructor.
    std::shared_ptr<testing::MemoryFiles> files = std::make_shared<testing::MemoryFiles>();
    std::unique_ptr<core::Core> core = core::testing::make_core();
    core::testing::HeadlessHost host;

    using Keep = std::function<bool(const std::string&)>;
    static bool everything(const std::string&) { return true; }
    // A filter for runs without spoken parts. It drops the names under the speech folder and
    // leaves the tables and pictures in place.
    static bool no_speech(const std::string& name) { return !name.starts_with("Speech\\"); }

    using Files = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;
    explicit BriefingRun(std::uint8_t entry, const Keep& keep = everything,
                         std::optional<std::vector<std::uint8_t>> background = std::nullopt,
                         Files more = {}) {
        for (auto& [name, bytes] : testkit::frontend_art_files())
            if (keep(name)) files->add(name, std::move(bytes));
        // Extra files and the replaced background are added after the synthetic art, so they come
        // last for a name that the art also has.
        for (auto& [name, bytes] : more) files->add(name, std::move(bytes));
        if (background) files->add(cursor::briefing_picture(entry), *background);
        core->resources.data = testing::game_data(files);
        core->resources.fonts[core::kMenuFont] = *font::Font::parse(testkit::frontend_font(12));
        // The title step after the briefing gives the run a visible end: the tests take a request
        // for the Title screen as the sign that the briefing has left.
        core->flow.queue.steps = {step::Briefing{entry}, step::Title{}};
        core->requested_screen = next_screen(core->flow, core->resources.data, false);
        // Runs the switch to the briefing and its first frame. After construction the screen clock
        // and the state exist, which now() and state() need because they dereference without a
        // check.
        frame();
    }
    void frame(double ms = 16.67) {
        // The core takes whole nanoseconds, so fractions such as 16.67 ms are scaled first and
        // then rounded.
        core->frame(sdl::Nanos{static_cast<std::int64_t>(std::llround(ms * 1e6))}, host);
    }
    void press(KeyKind key) { core->input.push_key({std::nullopt, InputKey::of(key), true}); }
    // Queues only the press. The button stays down until release_click, and neither has an effect
    // before the next frame.
    void click() { core->input.push_button(0, 0, true); }
    void release_click() { core->input.push_button(0, 0, false); }
    double now() const { return *core->screens.screen_clock; }
    BriefingState& state() { return *core->screens.briefing; }
    // Frames until the next screen is asked for, or `limit` ms.
    void run_out(double limit = 200000) {
        while (core->requested_screen == Screen::None && now() < limit) frame(200);
    }
};

TEST(Briefing, EntersWithItsPictureScheduleAndMusic) {
    BriefingRun run(0);
    // An assertion that stops the test, as state() below would dereference an empty optional if
    // the briefing had not been entered.
    ASSERT_EQ(run.core->current_screen, Screen::Briefing);
    ASSERT_TRUE(run.core->screens.briefing);
    BriefingState& b = run.state();
    EXPECT_EQ(b.line_step, 14u);
    EXPECT_EQ(b.box, (TextBox{330, 70, 290, 380}));
    // Two spoken parts of 100 ms: the second at 355, K = 455; the first started at once.
    EXPECT_EQ(b.speeches, (std::deque<SpeechCue>{{355, "Speech\\hum_1_2.wav"}}));
    EXPECT_EQ(b.speech_time, 455u);
    ASSERT_FALSE(b.lines.empty());
    EXPECT_EQ(b.distance, b.lines.size() * 14 + 380 - 7);
    // This holds only while the synthetic narration is at most 5 lines long: 5 lines give a
    // distance of 443, but 6 give 457, more than the 455 ms of speech, and the pace would become
    // 100.
    EXPECT_EQ(b.pace, 455 / b.distance);  // the speech outlasts the distance: 1 ms a pixel
    // The first cue has time 0, so the constructor's frame has already played it.
    ASSERT_EQ(run.core->audio.log().size(), 1u);
    EXPECT_EQ(run.core->audio.log()[0].kind, audio::kBriefingKind);
    EXPECT_EQ(run.core->jukebox.music().track(), 20);

    // The panels are a third of the picture's colours; the title is drawn at row 24.
    const RgbaPicture plain = load_picture(run.core->resources.data, "Art\\hdspatch.pcx");
    // Compares the second colour byte, green, of the drawn background with that of the plain
    // picture.
    const auto px = [](const RgbaPicture& p, std::uint32_t x, std::uint32_t y) {
        return p.pixels[(std::size_t{y} * p.width + x) * 4 + 1];
    };
    // Column 25 lies in the left panel but left of the objectives at column 28, so no glyph can
    // disturb the value. Column 315 further down lies in the gap between the panels and must be
    // unchanged.
    EXPECT_EQ(px(b.background, 25, 300), px(plain, 25, 300) / 3);
    EXPECT_EQ(px(b.background, 600, 440), px(plain, 600, 440) / 3);
    EXPECT_EQ(px(b.background, 315, 300), px(plain, 315, 300));
    // Row 30 passes through the title and is above the panels, which begin at row 70, so each
    // difference counted there comes from glyphs.
    int title_pixels = 0;
    for (std::uint32_t x = 0; x < 640; ++x)
        title_pixels += px(b.background, x, 30) != px(plain, x, 30);
    EXPECT_GT(title_pixels, 20);

    while (run.now() < 360) run.frame();
    // The loop ends beyond 355 ms, the second part's start, so both parts are in the log.
    EXPECT_EQ(run.core->audio.log().size(), 2u);
    EXPECT_TRUE(run.state().speeches.empty());
}

TEST(Briefing, ScrollsAPixelPerPaceAndLeavesWhenDone) {
    BriefingRun run(28, BriefingRun::no_speech);  // no spoken parts: K = 0
    EXPECT_EQ(run.state().speech_time, 0u);
    EXPECT_EQ(run.state().pace, 100u);
    const std::uint32_t distance = run.state().distance;
    while (run.now() < 1000) run.frame(50);
    // At 100 ms a pixel the step is the whole hundreds of the clock; the clock is read again
    // because the loop may end past 1000.
    EXPECT_EQ(run.state().step, static_cast<std::uint32_t>(run.now()) / 100);
    EXPECT_EQ(run.state().drawn_step, run.state().step);
    run.run_out();
    EXPECT_EQ(run.core->requested_screen, Screen::Title);
    // Scrolled out, then the music's fade, then 100 ms of the picture's.
    EXPECT_GE(run.now(), distance * 100.0 + 100);
    // The room above the exact end allows for the music's fade and for the 200 ms frames of
    // run_out, which notice each stage late.
    EXPECT_LT(run.now(), distance * 100.0 + 2000);
}

// Follows the exit through its states one by one. The first click is released again so that it is
// not still held when the dead time is over.
TEST(Briefing, ClicksAndKeys) {
    BriefingRun run(29);
    run.click();  // within the first 100 ms: ignored
    run.frame(30);
    run.release_click();
    run.frame(30);
    run.press(KeyKind::Escape);
    run.frame(50);
    run.press(KeyKind::Space);
    run.frame(50);
    // The frames up to here add up to 160 ms, beyond the dead time, so staying Idle shows that
    // Escape and Space themselves do not leave.
    EXPECT_EQ(run.state().exit.state, ExitState::Idle);
    run.press(KeyKind::Return);
    run.frame(20);
    EXPECT_EQ(run.state().exit.state, ExitState::Requested);
    const double left = run.now();
    while (run.state().exit.state == ExitState::Requested) run.frame();  // the music fades
    EXPECT_EQ(run.state().exit.state, ExitState::Fading);
    const double faded = run.now();
    while (run.core->requested_screen == Screen::None) run.frame();
    EXPECT_EQ(run.core->requested_screen, Screen::Title);
    EXPECT_GE(faded, left);
    // The picture's fade lasts 100 ms and its end is seen at the next frame, hence a tolerance of
    // about one frame of 16.67 ms.
    EXPECT_NEAR(run.now(), faded + 100, 17);

    // A click after the first 100 ms leaves too.
    BriefingRun clicked(29);
    // One long frame takes the clock past the dead time before the button goes down.
    clicked.frame(120);
    clicked.click();
    clicked.frame();
    EXPECT_NE(clicked.state().exit.state, ExitState::Idle);
}

TEST(Briefing, MissingFilesStillRunToTheEnd) {
    // A broken background, no tables, no speech: a blank picture that still scrolls out.
    BriefingRun run(
        0,
        [](const std::string& name) {
            return !name.starts_with("Speech") && !name.starts_with("rez");
        },
        std::vector<std::uint8_t>{1, 2, 3});
    EXPECT_EQ(run.state().background.width, 640u);
    // Wrapping an empty text gives one empty line, not none, so the distance is 14 + 380 - 7 = 387
    // rather than 373.
    EXPECT_EQ(run.state().lines, std::vector<std::string>{""});  // the narration, empty
    EXPECT_EQ(run.state().distance, 387u);
    run.run_out();
    EXPECT_EQ(run.core->requested_screen, Screen::Title);

    // Pictures narrower than the panels.
    for (std::uint16_t width : {20, 330}) {
        // A single colour index fills the picture, so a pixel that differs from its neighbours has
        // been darkened. With 100 rows, row 80 read below is inside the panels' rows.
        const std::vector<std::uint8_t> indexes(std::size_t{width} * 100, 9);
        BriefingRun narrow(0, BriefingRun::no_speech,
                           testkit::pcx_file(width, 100, indexes, testkit::frontend_palette(1)));
        const RgbaPicture& b = narrow.state().background;
        ASSERT_EQ(b.width, width);
        const auto red = [&](std::uint32_t x) {
            return b.pixels[(80 * std::size_t{width} + x) * 4];
        };
        EXPECT_EQ(red(width - 1), 9);  // the right panel needs more than 330 columns
        if (width == 330) {
            // The left panel fits in 330 columns, and a third of 9 is 3. At 20 columns it is
            // absent, since it starts at column 20.
            EXPECT_EQ(red(25), 3);
        }
    }
}

TEST(Briefing, PictureForAPerson) {
    // Speeches of 10 s, so that the narration scrolls at the pace of a real briefing.
    BriefingRun::Files speeches;
    for (int p = 1; p <= 3; ++p) {
        speeches.emplace_back(
            fmt::format("Speech\\vur2e\\orc1_{}.wav", p),
            testkit::WavWriter().fmt({}).samples16(std::vector<std::int16_t>(220500, 5)).bytes());
    }
    BriefingRun run(29, BriefingRun::everything, std::nullopt, std::move(speeches));
    while (run.now() < 3000) run.frame();
    // Saves the picture as drawn after about 3 s for looking at; the test itself checks only that
    // it could be saved.
    ASSERT_TRUE(testkit::save_picture("briefing", *run.core->pictures.peek(run.state().picture)));
}

}  // namespace
}  // namespace kh::frontend

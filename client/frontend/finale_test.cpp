// The finale and the credits: the endings table, the scrolling text's set-up and frames
// through the core's frame, the credits pages' lines, painting and lengths.
#include "client/frontend/finale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "client/core/screen.h"
#include "client/core/test_core.h"
#include "client/frontend/act_screen.h"
#include "client/frontend/flow.h"
#include "client/frontend/pictures.h"
#include "client/frontend/screens.h"
#include "client/frontend/test_files.h"
#include "testkit/art_files.h"
#include "testkit/frontend_art.h"
#include "testkit/png.h"
#include "testkit/wav_writer.h"

namespace kh::frontend {
namespace {

using core::Screen;
using input::InputKey;
using input::KeyKind;

// The first campaign's human ending and the expansion's orc ending are checked in detail; the
// out-of-range calls then reach the other two, orc in the first campaign (video 9) and human in
// the expansion (finale text 3).
TEST(Ending, InfoByCampaignAndRace) {
    const EndingInfo orc_x = ending_info(1, 1);
    EXPECT_EQ(orc_x.video, 12);
    EXPECT_EQ(orc_x.picture, "art\\orcv.pcx");
    EXPECT_EQ(orc_x.finale, 4);
    EXPECT_EQ(
        std::vector<std::string_view>(orc_x.speeches.begin(), orc_x.speeches.end()),
        (std::vector<std::string_view>{"Speech\\vur2e\\orcvict1.wav", "Speech\\vur2e\\orcvict2.wav",
                                       "Speech\\vur2e\\orcvict3.wav"}));
    EXPECT_EQ(orc_x.credits, "rez\\crelst2x.tbl");
    EXPECT_EQ(orc_x.track, 17);
    const EndingInfo human = ending_info(0, 0);
    EXPECT_EQ(human.video, 8);
    EXPECT_EQ(human.picture, "art\\humanv.pcx");
    EXPECT_EQ(human.speeches.size(), 1u);
    EXPECT_EQ(human.credits, "rez\\crdt_lst.tbl");
    EXPECT_EQ(human.track, 16);
    // Any other value reads as orc and as the expansion.
    EXPECT_EQ(ending_info(7, 9).video, 12);
    EXPECT_EQ(ending_info(0, 3).video, 9);
    EXPECT_EQ(ending_info(2, 0).finale, 3);
}

// A font of one height whose every glyph is 6 wide with a solid 1, the space too.
font::Font solid_font(std::uint8_t height) {
    // Codes 32 to 255 make 224 glyphs, pushed in code order because the font file below is given
    // only the range, not a code for each glyph.
    std::vector<std::optional<testkit::FontGlyph>> glyphs;
    for (int code = 32; code <= 255; ++code) {
        glyphs.push_back(testkit::FontGlyph{
            6, height, 0, 0, testkit::glyph_codes(std::vector<std::uint8_t>(6 * height, 1))});
    }
    return *font::Font::parse(testkit::font_file(32, 255, 6, height, glyphs));
}

// At 22050 samples a second, 5000 ms takes 110250 samples. The product is 32 bits wide, so `ms`
// has to stay below about 194000.
std::vector<std::uint8_t> wav_of_ms(std::uint32_t ms) {
    return testkit::WavWriter()
        .fmt({})
        .samples16(std::vector<std::int16_t>(22050 * ms / 1000, 9))
        .bytes();
}

// The synthetic art with a menu font 10 high (t = 12) and the title font.
struct ScrollRun {
    std::shared_ptr<testing::MemoryFiles> files = std::make_shared<testing::MemoryFiles>();
    std::unique_ptr<core::Core> core = core::testing::make_core();
    core::testing::HeadlessHost host;

    // `keep` chooses which files of the synthetic art go in; a test drops a file here to leave it
    // missing or to put its own under the same name.
    explicit ScrollRun(const std::function<bool(const std::string&)>& keep = {}) {
        for (auto& [name, bytes] : testkit::frontend_art_files())
            if (!keep || keep(name)) files->add(name, std::move(bytes));
        core->resources.fonts[core::kMenuFont] = solid_font(10);
        core->resources.fonts[core::kTitleFont] = solid_font(20);
    }
    // Separate from the constructor, so that a test can add files and swap fonts before the data
    // is opened.
    void open() { core->resources.data = testing::game_data(files); }
    // Enters the first step's screen: next_screen picks it, the request is set, and the frame at
    // the end carries out the change. The steps after it decide where the screen leads when it
    // ends.
    void go(std::vector<FlowStep> steps) {
        core->flow.queue.steps = std::move(steps);
        core->requested_screen = next_screen(core->flow, core->resources.data, false);
        frame();
    }
    void frame(double ms = 16.67) {
        // The core counts in nanoseconds, so 16.67 ms is passed as 16670000; rounding keeps a
        // floating-point error from cutting off the last one.
        core->frame(sdl::Nanos{static_cast<std::int64_t>(std::llround(ms * 1e6))}, host);
    }
    // Only queues the key: the screen sees it in the next frame() call.
    void press(KeyKind key) { core->input.push_key({std::nullopt, InputKey::of(key), true}); }
    // Read unchecked, so a screen must have been entered first; scroll() below needs the scroll
    // record in the same way.
    double now() const { return *core->screens.screen_clock; }
    ScrollScreen& scroll() { return *core->screens.scroll; }
    // Frames of `ms` until a screen is asked for; the layer clock then.
    double run_out(double ms = 40) {
        while (core->requested_screen == Screen::None && now() < 100000) frame(ms);
        // The loop above also stops at 100000 ms, so a scroll that never ends fails the
        // expectations after it instead of hanging the test.
        return now();
    }
};

// The table part calls start_scroll directly with made-up speech lengths; the second part reaches
// the same 12510 ms through WAV files and whole frames, which covers the measuring of the files
// too.
TEST(Scroll, SetUpOfLinesSpeechesAndPace) {
    struct Case {
        const char* what;
        std::size_t lines;
        std::vector<std::uint32_t> lengths;
        bool fixed;
        std::int32_t box_height;
        std::uint32_t max_offset;
        std::uint32_t pace;
        std::uint32_t speech_end;
    };
    // The offsets come to lines × 12 + box height − 6: 480 + 380 − 6 = 854, 480 + 480 − 6 = 954, 0
    // + 380 − 6 = 374. Speeches stand 255 ms apart, with no gap after the last: 5000 + 255 + 4000
    // + 255 + 3000 = 12510. The pace is the whole part of 12510 / 854, which is 14; 245 / 854
    // gives 0, so 100 is used.
    const Case cases[] = {
        {"the expansion's orc finale", 40, {5000, 4000, 3000}, false, 380, 854, 14, 12510},
        {"speech shorter than the scroll", 40, {245}, false, 380, 854, 100, 245},
        {"campaign credits", 40, {}, true, 480, 954, 40, 0},
        {"no lines", 0, {}, false, 380, 374, 100, 0},
    };
    for (const Case& c : cases) {
        ScrollRun run;
        run.open();
        // The text is far narrower than the box's 400, so wrapping leaves the number of lines as
        // it is.
        std::vector<std::string> lines(c.lines, "a line");
        std::vector<std::string> names(c.lengths.size(), "Speech\\x.wav");
        start_scroll(*run.core, {blank_picture(),
                                 lines,
                                 {0, 0, 400, c.box_height},
                                 names,
                                 c.lengths,
                                 c.fixed,
                                 Screen::Finale});
        // start_scroll only queues the layer, the clock's restart and the record; before the queue
        // is drained scroll() has nothing to read.
        core::drain_deferred(*run.core);
        const ScrollScreen& s = run.scroll();
        EXPECT_EQ(s.line_step, 12u) << c.what;
        EXPECT_EQ(s.lines.size(), c.lines) << c.what;
        EXPECT_EQ(s.max_offset, c.max_offset) << c.what;
        EXPECT_EQ(s.pace, c.pace) << c.what;
        EXPECT_EQ(s.speech_end, c.speech_end) << c.what;
        EXPECT_EQ(run.core->screens.screen_clock, 0.0) << c.what;
        ASSERT_EQ(run.core->placed.size(), 1u) << c.what;
        EXPECT_EQ(run.core->placed[0].owner, Screen::Finale) << c.what;
    }
    // The expansion's orc finale speaks at 0, 5255 and 9510 ms.
    ScrollRun run;
    run.files->add("Speech\\vur2e\\orcvict1.wav", wav_of_ms(5000));
    run.files->add("Speech\\vur2e\\orcvict2.wav", wav_of_ms(4000));
    run.files->add("Speech\\vur2e\\orcvict3.wav", wav_of_ms(3000));
    run.open();
    run.go({step::Finale{1, 1}, step::Credits{1}});
    ASSERT_EQ(run.core->current_screen, Screen::Finale);
    EXPECT_EQ(run.scroll().speech_end, 12510u);
    // The first speech starts in the screen's first frame.
    ASSERT_EQ(run.core->audio.log().size(), 1u);
    std::vector<double> spoken;
    // New log entries get the clock as it stands after their frame. The loop ends at 9600 ms, just
    // past the last start at 9510.
    while (run.now() < 9600) {
        const std::size_t before = run.core->audio.log().size();
        run.frame(10);
        for (std::size_t i = before; i < run.core->audio.log().size(); ++i)
            spoken.push_back(run.now());
    }
    ASSERT_EQ(spoken.size(), 2u);
    // A speech starts in the first frame that reaches its time, so with 10 ms frames it can be up
    // to 10 ms late.
    EXPECT_NEAR(spoken[0], 5255, 11);
    EXPECT_NEAR(spoken[1], 9510, 11);
    for (const audio::SoundLogEntry& entry : run.core->audio.log()) EXPECT_EQ(entry.kind, 14);
}

TEST(Scroll, CampaignCreditsScrollOutThenFade) {
    // The art's own credits table is left out to make room for 40 names, which give the same 954
    // pixels as the campaign credits in the set-up test.
    ScrollRun run([](const std::string& name) { return name != "rez\\crdt_lst.tbl"; });
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back("Crew " + std::to_string(i));
    run.files->add("rez\\crdt_lst.tbl", testkit::tbl_file(names));
    run.open();
    run.go({step::Credits{0}, step::Menu{}});
    ASSERT_EQ(run.core->current_screen, Screen::Credits);
    EXPECT_EQ(run.scroll().max_offset, 954u);
    EXPECT_EQ(run.scroll().pace, 40u);
    while (run.scroll().phase == ClosePhase::Showing) run.frame(200);
    // 954 pixels at 40 ms each take 38160 ms, and the end is noticed up to one 200 ms frame late.
    EXPECT_NEAR(run.now(), 38160, 200);
    // A 200 ms frame covers 5 pixels, yet the offset has to stop at the maximum exactly.
    EXPECT_EQ(run.scroll().offset, 954u);
    // The fade has only begun: the next screen is asked for once the deadline has come, which
    // run_out finds to within a 10 ms frame.
    EXPECT_EQ(run.core->requested_screen, Screen::None);
    EXPECT_NEAR(run.run_out(10) - run.scroll().deadline, 0, 10);
    EXPECT_EQ(run.core->requested_screen, Screen::MainMenu);
}

TEST(Scroll, ASkipLeavesTheFinaleAtOnceAndTheCreditsAfterTheirFade) {
    ScrollRun finale;
    finale.open();
    finale.go({step::Finale{0, 0}, step::Credits{0}});
    finale.frame();
    finale.press(KeyKind::Space);
    finale.frame();
    // Asked for in the very frame that read the key, with no fade between.
    EXPECT_EQ(finale.core->requested_screen, Screen::Credits);

    ScrollRun credits;
    credits.open();
    credits.go({step::Credits{0}, step::Menu{}});
    credits.frame();
    credits.press(KeyKind::Escape);
    credits.frame();
    // Here the key only starts the 100 ms fade, whose deadline counts from the clock of the frame
    // that read it.
    EXPECT_EQ(credits.core->requested_screen, Screen::None);
    const double skipped = credits.now();
    EXPECT_EQ(credits.scroll().deadline, skipped + 100);
    credits.run_out(10);
    EXPECT_EQ(credits.core->requested_screen, Screen::MainMenu);
    EXPECT_NEAR(credits.now(), skipped + 100, 10);
}

TEST(Scroll, MissingTablesAndSpeechesStillRunToTheMaxOffset) {
    ScrollRun run([](const std::string& name) {
        return !name.starts_with("rez") && !name.starts_with("Speech");
    });
    run.files->add("Speech\\humvict.wav", {'R', 'I', 'F', 'F', 0, 0});  // no WAVE file
    run.open();
    run.go({step::Finale{0, 0}, step::Credits{0}});
    EXPECT_EQ(run.scroll().lines, std::vector<std::string>{""});  // the text, empty
    EXPECT_EQ(run.scroll().speech_end, 0u);
    // The one empty line still counts: 12 + 380 − 6 = 386.
    EXPECT_EQ(run.scroll().max_offset, 386u);
    // Without speech time the pace is 100 ms a pixel, hence 38600 ms.
    EXPECT_NEAR(run.run_out(200), 386 * 100, 200);
    EXPECT_EQ(run.core->requested_screen, Screen::Credits);
}

// Only the saving is checked; the picture, taken 4 seconds into the scroll, is for a person to
// look at.
TEST(Scroll, FinalePictureForAPerson) {
    ScrollRun run;
    run.core->resources.fonts[core::kMenuFont] = *font::Font::parse(testkit::frontend_font(12));
    run.open();
    run.go({step::Finale{0, 1}, step::Credits{0}});
    while (run.now() < 4000) run.frame(40);
    ASSERT_TRUE(testkit::save_picture("finale", *run.core->pictures.peek(run.scroll().picture)));
}

TEST(CreditsPages, LinesOfTheTitleAndNames) {
    ScrollRun run;
    run.open();
    const PageFonts fonts = page_fonts(*run.core);
    // Newlines and the tab steer the layout. Rows stand 25 apart, so the blank row between Bo
    // Haven at 154 and Cy Tiller at 204 takes up 179 without giving a line, and the tab moves Bo
    // Haven from 140 to 174.
    const std::vector<std::string> table = {"Page", "\n\nAda Keel\n\tBo Haven\n\nCy Tiller\n\n"};
    const CreditsPage page =
        credits_page(run.core->resources.data, fonts, &table, CREDITS_PAGES[0]);
    EXPECT_EQ(page.lines, (std::vector<CreditsLine>{{"Page", 140, 0, 1},
                                                    {"Ada Keel", 140, 129, 0},
                                                    {"Bo Haven", 174, 154, 0},
                                                    {"Cy Tiller", 140, 204, 0}}));
    // The last line's row, the menu font's height, and the 194 rows from the entry row 274 up to
    // the clip's first row 80. At offset 408 Cy Tiller stands at 204 + 274 − 408 = 70, and its
    // bottom row, 79, is just out of sight.
    EXPECT_EQ(page.length, 204u + 10 + 194);
    EXPECT_EQ(page_lengths(std::vector<CreditsPage>{}).size(), 0u);

    // A missing table: no lines, length 0.
    const CreditsPage empty =
        credits_page(run.core->resources.data, fonts, nullptr, CREDITS_PAGES[1]);
    EXPECT_TRUE(empty.lines.empty());
    EXPECT_EQ(empty.length, 0u);
    // The picture does not depend on the table.
    EXPECT_EQ(empty.picture.width, 640u);
}

TEST(CreditsPages, PaintedBetweenTheClipRows) {
    ScrollRun run;
    run.open();
    const PageFonts fonts = page_fonts(*run.core);
    // A line's screen row is its y + 274 − offset; X is 10 high and Y 20 high. The blank picture
    // must be transparent, since any opaque pixel counts as text below.
    CreditsPage page{blank_picture(), {{"X", 140, 0, 0}, {"Y", 140, 300, 1}}, 500};
    const auto opaque_rows = [](const RgbaPicture& p) {
        std::vector<std::uint32_t> rows;
        for (std::uint32_t y = 0; y < p.height; ++y)
            for (std::uint32_t x = 0; x < p.width; ++x)
                if (p.pixels[(std::size_t{y} * p.width + x) * 4 + 3] != 0) {
                    // One opaque pixel is enough, so a row is listed once and the list stays in
                    // rising order.
                    rows.push_back(y);
                    break;
                }
        return rows;
    };
    // Offset 0: "X" enters at row 274, 10 rows; "Y" at 574 is below the clip.
    std::vector<std::uint32_t> rows = opaque_rows(draw_credits_page(fonts, page, 0));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), 274u);
    EXPECT_EQ(rows.back(), 283u);
    // Offset 280: "X" at -6 is gone, "Y" at 294 drawn through row 313.
    rows = opaque_rows(draw_credits_page(fonts, page, 280));
    EXPECT_EQ(rows.front(), 294u);
    EXPECT_EQ(rows.back(), 313u);
    rows = opaque_rows(draw_credits_page(fonts, page, 500));  // "Y" at 74: rows 80 to 93
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), 80u);
    EXPECT_EQ(rows.back(), 93u);
    rows = opaque_rows(draw_credits_page(fonts, page, 200));  // "X" at 74: clipped to row 80
    EXPECT_EQ(rows.front(), 80u);
    // Y stands at 374 here, below the clip; were it drawn, the last row would be far past 83.
    EXPECT_EQ(rows.back(), 83u);
}

TEST(CreditsPages, EditionCreditsEnteredAndShownForAPerson) {
    ScrollRun run;
    run.core->resources.fonts[core::kMenuFont] = *font::Font::parse(testkit::frontend_font(12));
    run.core->resources.fonts[core::kTitleFont] = *font::Font::parse(testkit::frontend_font(32));
    run.open();
    run.go({step::EditionCredits{}, step::Menu{}});
    ASSERT_EQ(run.core->current_screen, Screen::Credits);
    ASSERT_TRUE(run.core->screens.credits);
    const CreditsPages& credits = *run.core->screens.credits;
    EXPECT_EQ(credits.pages.size(), 2u);
    EXPECT_EQ(credits.start_time, 100);
    EXPECT_EQ(credits.pages[0].lines.front(), (CreditsLine{"Page 1", 140, 0, 1}));
    while (run.now() < 100 + 40 * 150) run.frame(40);
    // The loop above stops 150 ticks of 40 ms after the start at 100 ms, when the title, at page
    // row 0, has risen to about screen row 274 − 150 = 124.
    ASSERT_TRUE(testkit::save_picture(
        "edition_credits", *run.core->pictures.peek(run.core->screens.credits->picture)));
}

}  // namespace
}  // namespace kh::frontend

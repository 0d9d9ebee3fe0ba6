// The act title's sequencer as one timeline, its skips, and its section through the core's
// frame (fades, the act sound, the video after it); the edition credits' page walk.
#include "client/frontend/act_screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "client/core/screen.h"
#include "client/core/test_core.h"
#include "client/frontend/enter.h"
#include "client/frontend/finale.h"
#include "client/frontend/flow.h"
#include "client/frontend/pictures.h"
#include "client/frontend/screens.h"
#include "client/frontend/test_files.h"
#include "testkit/frontend_art.h"
#include "testkit/png.h"

namespace kh::frontend {
namespace {

using core::Screen;
using input::InputKey;
using input::KeyKind;

struct Event {
    std::uint8_t code;
    double at;
    friend bool operator==(const Event&, const Event&) = default;
};

// The sequencer run every millisecond from total-clock time 5000 for `ms`, with skips at
// the given times after the start; the events at their times after the start.
std::vector<Event> timeline(double ms, std::vector<double> skips = {}, ActState* out = nullptr) {
    ActState act{.act = *act_at(0)};
    TickThrottle throttle;
    std::vector<Event> events;
    for (double t = 0; t <= ms; t += 1) {
        const bool skip = std::erase(skips, t) > 0;
        for (std::uint8_t code : act_step(act, throttle, 5000 + t, skip))
            events.push_back({code, t});
    }
    if (out) *out = act;
    return events;
}

TEST(ActStep, OneTimelineOfTicksAndWaits) {
    ActState act;
    const auto events = timeline(8000, {}, &act);
    EXPECT_EQ(events, (std::vector<Event>{{0, 0}, {1, 1120}, {2, 1744}, {3, 6444}, {4, 6860}}));
    EXPECT_TRUE(act.done);
    EXPECT_EQ(act.ticks, 60u);
    EXPECT_EQ(act.countdown, 0);
    // Done: nothing more, skips included.
    TickThrottle throttle;
    EXPECT_TRUE(act_step(act, throttle, 20000, true).empty());
}

TEST(ActStep, Skips) {
    struct Case {
        const char* what;
        std::vector<double> skips;
        std::vector<Event> events;
    };
    const Case cases[] = {
        {"before the first tick: lost", {0}, {{0, 0}, {1, 1120}, {2, 1744}, {3, 6444}, {4, 6860}}},
        {"in the first wait: kept until it ends", {100}, {{0, 0}, {3, 320}, {4, 736}}},
        {"between ticks: at once", {500}, {{0, 0}, {3, 500}, {4, 916}}},
        {"in the wait before the sound",
         {1500},
         {{0, 0}, {1, 1120}, {2, 1744}, {3, 1744}, {4, 2160}}},
        {"only the first counts", {500, 600, 900}, {{0, 0}, {3, 500}, {4, 916}}},
        {"after the fade-out began", {6500}, {{0, 0}, {1, 1120}, {2, 1744}, {3, 6444}, {4, 6860}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(timeline(8000, c.skips), c.events) << c.what;
    }
}

// The act screen entered over the synthetic art, run frame by frame.
struct ActRun {
    std::shared_ptr<testing::MemoryFiles> files = std::make_shared<testing::MemoryFiles>();
    std::unique_ptr<core::Core> core = core::testing::make_core();
    core::testing::HeadlessHost host;

    explicit ActRun(std::uint8_t entry) {
        for (auto& [name, bytes] : testkit::frontend_art_files())
            files->add(name, std::move(bytes));
        for (std::uint8_t v = 0; v < kVideoCount; ++v) files->add(*video_file(v), {1, 2, 3});
        core->resources.data = testing::game_data(files);
        for (std::size_t slot : {core::kMenuFont, core::kTitleFont, core::kLargeFont}) {
            const std::uint8_t height = slot == core::kMenuFont    ? 12
                                        : slot == core::kTitleFont ? 32
                                                                   : 50;
            core->resources.fonts[slot] = *font::Font::parse(testkit::frontend_font(height));
        }
        core->flow.queue.steps = {step::Act{*act_at(entry)}, step::Briefing{entry}};
        core->requested_screen = next_screen(core->flow, core->resources.data, false);
    }
    void frame(double ms = 16.67) {
        core->frame(sdl::Nanos{static_cast<std::int64_t>(std::llround(ms * 1e6))}, host);
    }
    // Frames until the act asks for the next screen; the ms it took.
    double run_out(std::vector<std::pair<double, KeyKind>> keys = {}) {
        double t = 0;
        frame();
        while (core->requested_screen == Screen::None && t < 20000) {
            for (auto& [at, key] : keys) {
                if (at >= 0 && t >= at) {
                    core->input.push_key({std::nullopt, InputKey::of(key), true});
                    at = -1;
                }
            }
            frame();
            t += 16.67;
        }
        return t;
    }
    const core::PlacedPicture& layer(std::uint8_t group) const {
        for (const auto& p : core->placed)
            if (p.owner == Screen::Act && p.group == group) return p;
        throw std::logic_error("no such layer");
    }
};

TEST(ActScreen, RunsItsEventsThenTheActsVideo) {
    ActRun run(8);  // act 2 of the humans: video 2
    ASSERT_EQ(run.core->requested_screen, Screen::Act);
    run.frame();
    ASSERT_TRUE(run.core->screens.act);
    run.frame();
    // The titles fade in at once, the picture not yet.
    ASSERT_TRUE(run.layer(1).animation);
    EXPECT_EQ(run.layer(1).animation->to, 1.0f);
    EXPECT_EQ(run.layer(1).animation->duration_ms, 300);
    EXPECT_EQ(run.layer(0).animation->to, 0.0f);
    const double t = run.run_out();
    EXPECT_NEAR(t, 6860, 50);
    EXPECT_EQ(run.layer(0).animation->to, 0.0f);  // faded out with the titles
    EXPECT_EQ(run.layer(0).animation->duration_ms, 400);
    EXPECT_EQ(run.layer(1).animation->duration_ms, 400);
    // The human act sound as the act title's voice.
    ASSERT_EQ(run.core->audio.log().size(), 1u);
    EXPECT_EQ(run.core->audio.log()[0].kind, audio::kActTitleKind);
    // The act's video comes first, the briefing after it.
    EXPECT_EQ(run.core->requested_screen, Screen::Video);
    EXPECT_EQ(run.core->flow.current, FlowStep{step::Video{2}});
    EXPECT_EQ(run.core->flow.queue.steps, (std::vector<FlowStep>{step::Briefing{8}}));
}

TEST(ActScreen, TheVideoShownLastIsNotQueuedAgainAndActsWithoutOneGoOn) {
    for (const std::uint8_t entry : {std::uint8_t{8}, std::uint8_t{29}}) {
        ActRun run(entry);
        run.core->flow.video_shown = 2;
        run.run_out();
        EXPECT_EQ(run.core->requested_screen, Screen::Briefing) << int{entry};
        EXPECT_EQ(run.core->flow.current, FlowStep{step::Briefing{entry}}) << int{entry};
    }
}

TEST(ActScreen, AnEarlySkipFadesOnlyTheTitles) {
    ActRun run(1);
    const double t = run.run_out({{500, KeyKind::Escape}});
    EXPECT_NEAR(t, 500 + 416, 50);
    EXPECT_EQ(run.layer(1).animation->to, 0.0f);
    EXPECT_EQ(run.layer(0).animation->duration_ms, 1);  // never faded in, not faded out
    EXPECT_TRUE(run.core->audio.log().empty());         // ended before the sound

    // After the picture came, both fade.
    ActRun later(1);
    later.run_out({{2000, KeyKind::Space}});
    EXPECT_EQ(later.layer(0).animation->duration_ms, 400);
    EXPECT_EQ(later.layer(0).animation->to, 0.0f);
    ASSERT_EQ(later.core->audio.log().size(), 1u);
}

TEST(ActScreen, PictureForAPerson) {
    ActRun run(46);
    run.frame();
    for (double t = 0; t < 2500; t += 16.67) run.frame();
    RgbaPicture shown = *run.core->pictures.peek(run.layer(0).picture);
    blit_opaque(shown, *run.core->pictures.peek(run.layer(1).picture), 0, 0);
    ASSERT_TRUE(testkit::save_picture("act_title", shown));
}

// Two pages of the given lengths with nothing on them, over a core on the edition credits.
struct CreditsRun {
    std::shared_ptr<testing::MemoryFiles> files = std::make_shared<testing::MemoryFiles>();
    std::unique_ptr<core::Core> core = core::testing::make_core();
    core::testing::HeadlessHost host;

    explicit CreditsRun(std::vector<std::uint32_t> lengths) {
        for (auto& [name, bytes] : testkit::frontend_art_files())
            files->add(name, std::move(bytes));
        core->resources.data = testing::game_data(files);
        CreditsPages credits;
        for (std::uint32_t length : lengths) credits.pages.push_back({blank_picture(), {}, length});
        credits.picture = core->pictures.add(blank_picture());
        core->placed.push_back(screen_layer(credits.picture, Screen::Credits, 0));
        core->screens.credits = std::move(credits);
        core->screens.screen_clock = 0;
        core->current_screen = Screen::Credits;
        core->flow.current = step::EditionCredits{};
        core->flow.queue.steps = {step::Menu{}};
    }
    void frame(double ms = 10) {
        core->frame(sdl::Nanos{static_cast<std::int64_t>(std::llround(ms * 1e6))}, host);
    }
    CreditsPages& credits() { return *core->screens.credits; }
    double now() const { return *core->screens.screen_clock; }
};

TEST(EditionCredits, WalksThePagesAndFadesOutAfterTheLast) {
    CreditsRun run({0, 50});
    std::vector<std::pair<double, std::uint32_t>> drawn;
    while (run.core->requested_screen == Screen::None && run.now() < 5000) {
        run.frame();
        if (run.credits().phase == ClosePhase::Showing)
            drawn.emplace_back(run.now(), run.credits().drawn_offset);
    }
    // The empty first page is passed over at once; page 1 runs its 50 ticks of 40 ms.
    EXPECT_EQ(run.credits().current_page, 1u);
    EXPECT_EQ(run.credits().drawn_page, 1u);
    EXPECT_EQ(run.files->opens("Art\\2xcredit.pcx"), 1);  // the cursor, once for the page
    EXPECT_NEAR(run.credits().deadline, 100 + 50 * 40 + 100, 10);
    EXPECT_EQ(run.core->requested_screen, Screen::MainMenu);
    EXPECT_GE(run.now(), run.credits().deadline);
    for (const auto& [now, offset] : drawn) {
        const double ticks = now < 100 ? 0 : (now - 100) / 40;
        EXPECT_EQ(offset, std::min<std::uint32_t>(50, static_cast<std::uint32_t>(ticks))) << now;
    }
}

TEST(EditionCredits, InputBeforeTheStartIsIgnored) {
    CreditsRun run({100, 100});
    run.core->input.push_button(0, 0, true);
    run.frame(50);
    EXPECT_EQ(run.credits().phase, ClosePhase::Showing);
    run.core->input.push_button(0, 0, false);
    run.frame(60);
    run.core->input.push_key({std::nullopt, InputKey::of(KeyKind::Return), true});
    run.frame(10);
    EXPECT_EQ(run.credits().phase, ClosePhase::Leaving);
    EXPECT_DOUBLE_EQ(run.credits().deadline, run.now() + 100);
    // The picture fade starts at once, whatever the music does.
    EXPECT_TRUE(std::ranges::all_of(run.core->placed, [](const core::PlacedPicture& p) {
        return p.animation && p.animation->to == 0.0f;
    }));
    EXPECT_EQ(run.files->opens("Art\\2xcredit.pcx"), 0);
}

}  // namespace
}  // namespace kh::frontend

// The front-end frame: the sections by screen, the Boot screen's first frame, a held
// Ctrl, the leave transition and the tick throttle.
#include "client/frontend/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "client/core/screen.h"
#include "client/core/test_core.h"
#include "client/frontend/flow.h"
#include "client/frontend/pictures.h"
#include "client/frontend/screens.h"

namespace kh::frontend {
namespace {

using core::Screen;

// The recorder and the dialog flag live at namespace scope because the section table holds plain
// function pointers, and a lambda that captures anything does not convert to one.
std::vector<std::string> ran;
bool dialog = false;

// The name is pasted into the lambda's body as a literal, so nothing is captured and each use
// yields its own function.
#define SECTION(name) [](core::Core&) { ran.emplace_back(name); }

// The entries are matched to the fields of Sections by position alone. All but the last have the
// same type, so two swapped lines would still compile and a screen would then report the wrong
// name.
Sections recording_sections() {
    return {SECTION("finale"),
            SECTION("edition_credits"),
            SECTION("credits"),
            SECTION("score"),
            SECTION("briefing"),
            SECTION("act"),
            SECTION("single_player"),
            SECTION("new_campaign"),
            SECTION("custom_setup"),
            SECTION("settings"),
            SECTION("multiplayer"),
            SECTION("save_dialog"),
            SECTION("main_menu"),
            SECTION("title"),
            SECTION("video"),
            SECTION("boot"),
            [](const core::Core&) { return dialog; }};
}

// Two inputs besides the screen choose a section: an open dialog replaces the section of MainMenu
// and SinglePlayer, and the flow's current step splits Credits in two. The expected value is the
// whole list of sections run, so a second section running in the same frame fails the case just as
// a missing one does.
TEST(FrontEndFrame, EachScreenRunsItsSection) {
    struct Case {
        Screen screen;
        bool dialog_open;
        bool edition_credits;
        std::vector<std::string> sections;
    };
    const Case cases[] = {
        {Screen::Boot, false, false, {"boot"}},
        {Screen::FirstRun, false, false, {}},
        {Screen::Video, false, false, {"video"}},
        {Screen::Title, false, false, {"title"}},
        {Screen::MainMenu, false, false, {"main_menu"}},
        {Screen::MainMenu, true, false, {"save_dialog"}},
        {Screen::SinglePlayer, false, false, {"single_player"}},
        {Screen::SinglePlayer, true, false, {"save_dialog"}},
        {Screen::NewCampaign, false, false, {"new_campaign"}},
        {Screen::CustomSetup, false, false, {"custom_setup"}},
        {Screen::Settings, false, false, {"settings"}},
        {Screen::Multiplayer, false, false, {"multiplayer"}},
        {Screen::Act, false, false, {"act"}},
        {Screen::Briefing, false, false, {"briefing"}},
        {Screen::Game, false, false, {}},
        {Screen::Score, false, false, {"score"}},
        {Screen::Finale, false, false, {"finale"}},
        {Screen::Credits, false, false, {"credits"}},
        {Screen::Credits, false, true, {"edition_credits"}},
    };
    for (const Case& c : cases) {
        // A fresh core for each case keeps an EditionCredits step from leaking into the next one.
        auto core = core::testing::make_core();
        core->current_screen = c.screen;
        if (c.edition_credits) core->flow.current = step::EditionCredits{};
        // The recorder outlives the loop's cores, so it has to be emptied before each frame.
        ran.clear();
        dialog = c.dialog_open;
        screen_frame(*core, recording_sections());
        EXPECT_EQ(ran, c.sections)
            << core::screen_name(c.screen) << (c.dialog_open ? " dialog" : "");
    }
}

TEST(FrontEndFrame, BootAsksTheFlowOnTheFirstFrame) {
    auto core = core::testing::make_core();
    core::testing::HeadlessHost host;
    // The time handed in is 16 ms, about one frame at 60 Hz. This goes through the core's own
    // frame, not screen_frame with the recording table, so the real sections run.
    core->frame(sdl::Nanos{16'000'000}, host);
    EXPECT_EQ(core->requested_screen, Screen::MainMenu);  // an empty flow ends in the menu

    // A Score step without a result is passed over.
    core = core::testing::make_core();
    core->current_screen = Screen::Score;
    core->flow.queue.steps = {step::Title{}};
    core->frame(sdl::Nanos{16'000'000}, host);
    EXPECT_EQ(core->requested_screen, Screen::Title);
}

// Both runs start from the same queue of a briefing and a title. Without Ctrl the briefing comes
// next; with it the briefing is dropped and the title is requested.
TEST(FrontEndFrame, AHeldCtrlReachesTheFlow) {
    for (const bool held : {false, true}) {
        auto core = core::testing::make_core();
        core->flow.queue.steps = {step::Briefing{2}, step::Title{}};
        // The key goes into the held set, not the pressed one: Ctrl counts for as long as it is
        // down, not just in the frame it went down.
        if (held) core->input.held.insert(input::InputKey::of(input::KeyKind::RightCtrl));
        held_skip(*core);
        EXPECT_EQ(core->requested_screen, held ? Screen::Title : Screen::Briefing);
    }
    auto core = core::testing::make_core();
    core->flow.queue.steps = {step::Title{}};
    // The queued Title must be gone, and Settings itself is taken off the queue by the advance,
    // which is why the queue ends up empty.
    replace_queue(*core, step::Settings{});
    EXPECT_EQ(core->requested_screen, Screen::Settings);
    EXPECT_TRUE(core->flow.queue.steps.empty());
}

// The transition is driven by hand with made-up times, one call for each frame, through Idle,
// Requested, Fading and back to Idle.
TEST(FrontEndFrame, ALeaveWaitsForTheMusicFadeThenFades) {
    auto core = core::testing::make_core();
    // The fade needs a layer to act on; its animation is what the checks below look at.
    core->placed.push_back(screen_layer(4, Screen::Title, 0));
    core->jukebox.set_track(true, 3);
    core->jukebox.fade_out(true, false, 0);
    // The Requested step is only exercised while the music is fading, so the test stops here if
    // the setup did not bring that about.
    ASSERT_TRUE(core->jukebox.music().fading());

    ScreenExit<int> exit;
    EXPECT_EQ(exit_step(*core, exit, 0), ExitProgress::Idle);
    // The 150 is the fade's length in milliseconds; the 7 is a mark that must still be there as
    // the follow-up when the transition finishes.
    exit.request(150, 7);
    EXPECT_EQ(exit_step(*core, exit, 10), ExitProgress::Busy);
    EXPECT_EQ(exit.state, ExitState::Requested);  // the music fades first
    (void)core->jukebox.music().update(1000, std::nullopt);
    ASSERT_FALSE(core->jukebox.music().fading());

    // The deadline counts from the frame that starts the fade, not from the request: 20 + 150 =
    // 170, although the leave was first tried at 10.
    EXPECT_EQ(exit_step(*core, exit, 20), ExitProgress::Busy);
    EXPECT_EQ(exit.state, ExitState::Fading);
    EXPECT_EQ(exit.deadline, 170);
    // The fade reaches the layers through a deferred action, so the animation is there only after
    // the drain.
    core::drain_deferred(*core);
    ASSERT_TRUE(core->placed[0].animation);
    EXPECT_EQ(core->placed[0].animation->duration_ms, 150);
    // One millisecond short of the deadline is still Busy; the deadline itself already counts as
    // reached.
    EXPECT_EQ(exit_step(*core, exit, 169), ExitProgress::Busy);
    EXPECT_EQ(exit_step(*core, exit, 170), ExitProgress::Finished);
    EXPECT_EQ(exit.state, ExitState::Idle);
    EXPECT_EQ(exit.follow_up, 7);

    // A length of 0 finishes in the frame of its request, without a fade.
    core->placed[0].animation.reset();
    exit.request(0, 8);
    // The music has stopped fading by now, so neither wait applies and a single call goes from the
    // request to Finished.
    EXPECT_EQ(exit_step(*core, exit, 200), ExitProgress::Finished);
    // Draining first makes the next check mean something: a fade that had been queued would show
    // up on the layer here.
    core::drain_deferred(*core);
    EXPECT_FALSE(core->placed[0].animation);
}

TEST(FrontEndFrame, GroupFadesAndSounds) {
    auto core = core::testing::make_core();
    // The two layers differ in their last argument, the group: 0 for the first and 1 for the
    // second. Fading group 1 must leave the first untouched.
    core->placed.push_back(screen_layer(1, Screen::Act, 0, 0));
    core->placed.push_back(screen_layer(2, Screen::Act, 0, 1));
    fade_group(*core, 1, true, 300);
    core::drain_deferred(*core);
    EXPECT_FALSE(core->placed[0].animation);
    ASSERT_TRUE(core->placed[1].animation);
    EXPECT_EQ(core->placed[1].animation->from, 0.0f);
    EXPECT_EQ(core->placed[1].animation->to, 1.0f);

    play_sound(*core, "missing.wav", 19);  // nothing to play: no voice, no failure
    EXPECT_TRUE(core->audio.log().empty());
    // A name that could not be loaded still leaves an entry among the sounds.
    EXPECT_TRUE(core->screens.sounds.contains("missing.wav"));
}

// Each row gives the throttle before the call, the time of the call, and the answer and throttle
// time expected after it.
TEST(TickThrottle, TicksAtMostEvery100MsAndStartsAfreshAfterAPause) {
    struct Case {
        const char* what;
        TickThrottle throttle;
        double now;
        bool tick;
        double time_after;
    };
    // An ordinary tick adds 100 to the throttle's time, not to now: 700 becomes 800 at 1000. Both
    // limits are exclusive. At 1200 the throttle just waits, while 1201 is pulled back to 1000 and
    // its tick moves it to 1100. At 699 it starts afresh and is left at 1000, without the added
    // 100.
    const Case cases[] = {
        {"unset", {0, 0}, 1000, true, 1000},
        {"due", {1, 900}, 1000, true, 1000},
        {"not yet", {1, 1050}, 1000, false, 1050},
        {"200 ahead", {1, 1200}, 1000, false, 1200},
        {"201 ahead pulled back", {1, 1201}, 1000, true, 1100},
        {"300 behind", {1, 700}, 1000, true, 800},
        {"301 behind", {1, 699}, 1000, true, 1000},
    };
    for (const Case& c : cases) {
        // The table is const and the call changes the throttle, so each case works on a copy.
        TickThrottle t = c.throttle;
        EXPECT_EQ(throttle_tick(t, c.now), c.tick) << c.what;
        EXPECT_EQ(t.time, c.time_after) << c.what;
        // The flag is expected after refused ticks too; only the first case starts without it.
        EXPECT_EQ(t.set, 1u) << c.what;
    }
    // 250 ms behind: three ticks at once, then none.
    TickThrottle t{1, 750};
    int ticks = 0;
    while (throttle_tick(t, 1000)) ++ticks;
    // The time goes 750, 850, 950, 1050; the last lies beyond 1000, so the fourth call refuses.
    // Short delays are therefore made up, unlike those over 300 ms.
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(t.time, 1050);
}

TEST(TotalClock, InMilliseconds) {
    auto core = core::testing::make_core();
    // The clock holds seconds and nanoseconds: 3 s give 3000 ms and 500,000,000 ns another 500.
    core->clock.total = {3, 500'000'000};
    EXPECT_DOUBLE_EQ(total_clock_ms(*core), 3500.0);
}

}  // namespace
}  // namespace kh::frontend

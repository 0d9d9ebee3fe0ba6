/*
 * Exercises the path from a chosen menu action to its effect: the action is armed with a fade
 * length, timed_step is called with the current time until that length has run out, and then the
 * flow queue or the quit flag changes. The time is passed in as an argument, so the waits are
 * checked with plain numbers and no real clock. Two further tests cover the state left by queueing
 * a saved game and the choice between a table's refusal texts and the default ones.
 */
#include "client/frontend/helpers.h"

#include <gtest/gtest.h>

#include <map>

#include "client/core/screen.h"
#include "client/core/test_core.h"
#include "client/frontend/flow.h"
#include "client/frontend/pictures.h"
#include "client/frontend/screens.h"

namespace kh::frontend {
namespace {

using Kind = MenuAction::Kind;

// The front end's next-screen choice, as a counter of how often it was asked.
struct Skips {
    int asked = 0;
    // The returned callable holds a pointer to this object, so the Skips must outlive the steps
    // that use it. Callables from repeated calls share the one counter.
    HeldSkip skip() {
        return [this](core::Core& c) {
            ++asked;
            c.requested_screen = core::Screen::MainMenu;
        };
    }
};

// Walks one action along a timeline: at 1000 the music is still fading, at 1500 the overlay fade
// starts, at 1699 it still runs, and at 1700 the action is performed.
TEST(MenuActions, WaitForTheMusicFadeThenTheirOverlay) {
    auto core = core::testing::make_core();
    jukebox::Jukebox& box = core->jukebox;
    box.set_track(true, 3);  // something plays, so the fade runs
    for (const std::uint64_t id : {7, 8, 9}) {
        core->placed.push_back(screen_layer(id, core::Screen::MainMenu, 0));
        if (id == 8) core->placed.back().kind = core::kMenuOverlay;  // never in a fade of all
    }
    // The deferred work is drained first, because the fades show up on the placed pictures only
    // once it has run. Returns the ids of the pictures that carry an animation, after checking
    // that it goes from opaque to clear in 200 ms and has no start time yet.
    const auto faded = [&] {
        core::drain_deferred(*core);
        std::vector<std::uint64_t> ids;
        for (const core::PlacedPicture& p : core->placed) {
            if (!p.animation) continue;
            EXPECT_EQ(p.animation->start_ms, std::nullopt);
            EXPECT_EQ(p.animation->duration_ms, 200);
            EXPECT_EQ(p.animation->from, 1.0f);
            EXPECT_EQ(p.animation->to, 0.0f);
            ids.push_back(p.picture);
        }
        return ids;
    };
    Skips skips;
    fade_and_switch(*core, {Kind::EditionCredits, std::nullopt, {}});
    EXPECT_EQ(core->screens.menu_exit.fade_length, 200u);
    ASSERT_TRUE(box.music().fading());

    EXPECT_EQ(timed_step(*core, 1000, skips.skip()), (StepResult{true, kNoScreen}));
    EXPECT_TRUE(faded().empty());                  // the fade waits for the music
    (void)box.music().update(1000, std::nullopt);  // the fade ends
    ASSERT_FALSE(box.music().fading());

    // The 200 ms count from this first step after the music has ended, not from fade_and_switch,
    // so the end falls at 1500 + 200 = 1700.
    EXPECT_TRUE(timed_step(*core, 1500, skips.skip()).busy);
    EXPECT_EQ(faded(), (std::vector<std::uint64_t>{7, 9}));
    EXPECT_EQ(core->screens.menu_exit.state, ExitState::Fading);
    // One millisecond before the end the next-screen choice must still be unasked.
    EXPECT_TRUE(timed_step(*core, 1699, skips.skip()).busy);
    EXPECT_EQ(skips.asked, 0);

    // The step that reaches the full length performs the action, asks for the next screen once and
    // reports it.
    EXPECT_EQ(timed_step(*core, 1700, skips.skip()), (StepResult{true, 4}));
    EXPECT_EQ(skips.asked, 1);
    EXPECT_EQ(core->flow.queue, FlowQueue::from_two(step::EditionCredits{}, step::Menu{}));
    // With the action performed nothing is pending, so a later step gives the default result.
    EXPECT_EQ(timed_step(*core, 1800, skips.skip()), StepResult{});
}

// A saved game of a map with a specification.
savefile::Loaded saved_game(std::string map) {
    savefile::Loaded loaded;
    loaded.header.map = std::move(map);
    loaded.header.setup.enhanced = false;
    return loaded;
}

// With a fade length of 0 a single step at time 0 performs the action. The kinds that put menu
// steps in the queue ask for the next screen; quitting and starting a game do not.
TEST(MenuActions, EachKindPerformed) {
    const auto save = saved_game("maps\\a.pud");
    struct Case {
        const char* what;
        MenuAction action;
        FlowQueue flow;
        bool quit;
        int asked;
    };
    const Case cases[] = {
        {"intro",
         {Kind::Intro, std::nullopt, {}},
         FlowQueue::from_two(step::Video{1}, step::Menu{}),
         false,
         1},
        {"steps",
         {Kind::Steps, std::nullopt, {step::Mission{3}, step::Briefing{3}}},
         {{step::Mission{3}, step::Briefing{3}}},
         false,
         1},
        {"settings",
         {Kind::Settings, std::nullopt, {step::Settings{}}},
         {{step::Settings{}}},
         false,
         1},
        {"quit", {Kind::Quit, std::nullopt, {}}, {{step::Title{}}}, true, 0},
        {"game",
         {Kind::StartGame, save, {}},
         {{step::Game{"maps\\a.pud", save.header.setup}}},
         false,
         0},
    };
    for (const Case& c : cases) {
        auto core = core::testing::make_core();
        // A step that the other actions must replace, and that quitting must leave in place.
        core->flow.queue.steps = {step::Title{}};
        Skips skips;
        arm(*core, c.action, 0);
        EXPECT_TRUE(timed_step(*core, 0, skips.skip()).busy) << c.what;
        EXPECT_EQ(core->flow.queue, c.flow) << c.what;
        EXPECT_EQ(core->quit_requested, c.quit) << c.what;
        EXPECT_EQ(skips.asked, c.asked) << c.what;
        // A zero length places no fade, so nothing may be left in the deferred work.
        EXPECT_TRUE(core->deferred.empty()) << c.what;
        EXPECT_EQ(core->screens.menu_exit.state, ExitState::Idle) << c.what;
    }
}

TEST(MenuActions, ANewActionReplacesThePendingOne) {
    auto core = core::testing::make_core();
    Skips skips;
    arm(*core, {Kind::Quit, std::nullopt, {}}, 200);
    // Starts the wait of the first action, so that the second one replaces an action already under
    // way.
    timed_step(*core, 0, skips.skip());
    arm(*core, {Kind::Intro, std::nullopt, {}}, 0);
    timed_step(*core, 10, skips.skip());
    EXPECT_FALSE(core->quit_requested);
    // The two steps are the intro's video and the menu after it; the quit was dropped, not
    // postponed.
    EXPECT_EQ(core->flow.queue.steps.size(), 2u);
}

TEST(SavedGame, QueuedAsTheOnlyStep) {
    auto core = core::testing::make_core();
    // The queue, the pending game and the saved game all start with older contents, so a field
    // left untouched by the call would show.
    core->flow.queue.steps = {step::Menu{}, step::CustomSetup{}};
    core->flow.pending_game = StartRequest{"old.pud", std::nullopt};
    core->flow.saved_game = saved_game("old.pud");
    const auto save = saved_game("x.pud");
    queue_saved_game(*core, save);
    EXPECT_EQ(core->flow.queue.steps,
              (std::vector<FlowStep>{step::Game{"x.pud", save.header.setup}}));
    EXPECT_EQ(core->flow.pending_game, (StartRequest{"x.pud", save.header.setup}));
    EXPECT_EQ(core->flow.saved_game, save);
    EXPECT_EQ(core->requested_screen, core::Screen::Boot);
}

TEST(RefusalTexts, TheTableReplacesWhatItHas) {
    EXPECT_EQ(with_refusal_texts([](std::uint32_t) { return std::string(); }), RoomTexts{});
    // Covers three situations: 6 and 89 have a text, 8 is present but empty, and 7 and 21 are
    // missing. An empty answer counts as no text, so the last three numbers keep their defaults.
    std::map<std::uint32_t, std::string> table = {{6, "Full."}, {8, ""}, {89, "Taken."}};
    std::vector<std::uint32_t> asked;
    RoomTexts texts = with_refusal_texts([&](std::uint32_t n) {
        asked.push_back(n);
        return table.count(n) ? table[n] : std::string();
    });
    // Pins both the numbers looked up and their order, with one lookup per number.
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{6, 7, 8, 21, 89}));
    EXPECT_EQ(texts.full, "Full.");
    EXPECT_EQ(texts.ended, "Game was terminated by the game creator.");
    EXPECT_EQ(texts.kicked, "You were kicked out by the game creator.");
    EXPECT_EQ(texts.too_many, "Too many players to load map");
    EXPECT_EQ(texts.duplicate, "Taken.");
}

}  // namespace
}  // namespace kh::frontend

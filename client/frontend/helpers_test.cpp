#include "client/frontend/helpers.h"

#include <gtest/gtest.h>

#include <map>

#include "client/jukebox/jukebox.h"

namespace kh::frontend {
namespace {

using Kind = MenuAction::Kind;

// The front end's next-screen choice, as a counter of how often it was asked.
struct Skips {
    int asked = 0;
    HeldSkip skip() {
        return [this](FrontEnd& f) {
            ++asked;
            f.requested_screen = 4;
        };
    }
};

TEST(MenuActions, WaitForTheMusicFadeThenTheirOverlay) {
    jukebox::Jukebox box;
    box.set_track(true, 3);  // something plays, so the fade runs
    FrontEnd front;
    front.pictures = {7, 9};
    Skips skips;
    fade_and_switch(box, front, {Kind::EditionCredits, nullptr, {}});
    EXPECT_EQ(front.pending.delay, 200u);
    ASSERT_TRUE(box.music().fading());

    EXPECT_EQ(timed_step(front, box.music(), 1000, skips.skip()), (StepResult{true, kNoScreen}));
    EXPECT_TRUE(front.deferred_fades.empty());     // the overlay waits for the music
    (void)box.music().update(1000, std::nullopt);  // the fade ends
    ASSERT_FALSE(box.music().fading());

    EXPECT_TRUE(timed_step(front, box.music(), 1500, skips.skip()).busy);
    EXPECT_EQ(front.deferred_fades, (std::vector<PictureFade>{{{7, 9}, 1.0f, 0.0f, 1500.0, 200}}));
    EXPECT_EQ(front.pending.state, PendingAction::State::Fading);
    EXPECT_TRUE(timed_step(front, box.music(), 1699, skips.skip()).busy);
    EXPECT_EQ(skips.asked, 0);

    EXPECT_EQ(timed_step(front, box.music(), 1700, skips.skip()), (StepResult{true, 4}));
    EXPECT_EQ(skips.asked, 1);
    EXPECT_EQ(front.flow, FlowQueue::from_two({kStepEditionCredits}, {kStepMenu}));
    EXPECT_EQ(timed_step(front, box.music(), 1800, skips.skip()), StepResult{});
}

TEST(MenuActions, EachKindPerformed) {
    const GameSetup setup{{"maps\\a.pud", "b", "c"}, {5, 6}};
    struct Case {
        const char* what;
        MenuAction action;
        FlowQueue flow;
        bool quit;
        int asked;
    };
    const Case cases[] = {
        {"intro",
         {Kind::Intro, nullptr, {}},
         FlowQueue::from_two({kStepVideo, 1}, {kStepMenu}),
         false,
         1},
        {"steps", {Kind::Steps, nullptr, {{8, 3}, {10, 3}}}, {{{8, 3}, {10, 3}}}, false, 1},
        {"settings", {Kind::Settings, nullptr, {{6}}}, {{{6}}}, false, 1},
        {"quit", {Kind::Quit, nullptr, {}}, {{{1}}}, true, 0},
        {"game",
         {Kind::StartGame, std::make_shared<const GameSetup>(setup), {}},
         {{{kStepGame, 0, "maps\\a.pud", {5, 6}}}},
         false,
         0},
    };
    for (const Case& c : cases) {
        FrontEnd front;
        front.flow.steps = {{1}};
        Skips skips;
        arm(front, c.action, 0);
        EXPECT_TRUE(timed_step(front, music::Music{}, 0, skips.skip()).busy) << c.what;
        EXPECT_EQ(front.flow, c.flow) << c.what;
        EXPECT_EQ(front.quit_request, c.quit) << c.what;
        EXPECT_EQ(skips.asked, c.asked) << c.what;
        EXPECT_TRUE(front.deferred_fades.empty()) << c.what;
        EXPECT_EQ(front.pending.state, PendingAction::State::None) << c.what;
    }
}

TEST(MenuActions, ANewActionReplacesThePendingOne) {
    FrontEnd front;
    Skips skips;
    arm(front, {Kind::Quit, nullptr, {}}, 200);
    timed_step(front, music::Music{}, 0, skips.skip());
    arm(front, {Kind::Intro, nullptr, {}}, 0);
    timed_step(front, music::Music{}, 10, skips.skip());
    EXPECT_FALSE(front.quit_request);
    EXPECT_EQ(front.flow.steps.size(), 2u);
}

TEST(GameStart, QueuedAsTheOnlyStep) {
    FrontEnd front;
    front.flow.steps = {{2}, {5}};
    front.pending_game_start = std::make_unique<GameSetup>();
    const GameSetup setup{{"x.pud", "", ""}, {1, 2}};
    queue_game_start(front, setup);
    EXPECT_EQ(front.flow.steps, (std::vector<FlowStep>{{kStepGame, 0, "x.pud", {1, 2}}}));
    ASSERT_TRUE(front.pending_game_start);
    EXPECT_EQ(*front.pending_game_start, setup);
    EXPECT_EQ(front.requested_screen, kBootScreen);
}

TEST(RefusalTexts, TheTableReplacesWhatItHas) {
    EXPECT_EQ(with_refusal_texts([](std::uint32_t) { return std::string(); }), RoomTexts{});
    std::map<std::uint32_t, std::string> table = {{6, "Full."}, {8, ""}, {89, "Taken."}};
    std::vector<std::uint32_t> asked;
    RoomTexts texts = with_refusal_texts([&](std::uint32_t n) {
        asked.push_back(n);
        return table.count(n) ? table[n] : std::string();
    });
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{6, 7, 8, 21, 89}));
    EXPECT_EQ(texts.full, "Full.");
    EXPECT_EQ(texts.ended, "Game was terminated by the game creator.");
    EXPECT_EQ(texts.kicked, "You were kicked out by the game creator.");
    EXPECT_EQ(texts.too_many, "Too many players to load map");
    EXPECT_EQ(texts.duplicate, "Taken.");
}

}  // namespace
}  // namespace kh::frontend

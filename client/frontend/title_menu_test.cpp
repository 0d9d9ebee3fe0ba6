/*
 * Tests the title's timeline, the update notice with its two items, and the main menu's choices.
 * The title tests drive title_step on a counted clock and compare each event with its time. The
 * notice tests call the functions on plain values. The menu tests build a test core, enter the
 * menu as if from the title, run frames of main_menu_section and then read the exit, the requested
 * screen or the list.
 */
#include "client/frontend/title_menu.h"

#include <gtest/gtest.h>

#include "client/core/screen.h"
#include "client/core/test_core.h"
#include "client/frontend/enter.h"
#include "client/frontend/flow.h"
#include "client/frontend/screens.h"
#include "client/frontend/sections.h"

namespace kh::frontend {
namespace {

using Kind = TitleEventKind;

// The timer starts set for 272 ms, the value of kTitleMusicDelay, because title_step sends no
// Music event when it starts with the timer off.
struct Timeline {
    TitleState state{.timer = kTimerSet, .due = 272};
    TickThrottle throttle;
    std::vector<std::pair<double, TitleEvent>> seen;

    // Steps every ms from `from` to `to`, skipping at the times listed.
    void run(double from, double to, std::vector<double> skips = {}) {
        for (double now = from; now <= to; now += 1) {
            // Whole milliseconds are exact in a double, so comparing for equality finds the listed
            // times.
            const bool skip = std::ranges::find(skips, now) != skips.end();
            for (const TitleEvent& e : title_step(state, throttle, now, skip))
                seen.emplace_back(now, e);
        }
    }
};

TEST(TitleStep, MusicTicksFadeAndLeaveOnTheirTimes) {
    Timeline t;
    // Running on to 20000, long after the leave at 10344, also shows that a finished title sends
    // nothing more.
    t.run(0, 20000);
    // The music at 272, where a fresh throttle lets two ticks through, then one every
    // 100 ms: the hundredth at 272 + 9800; the fade there and the leave 272 ms after it.
    const std::vector<std::pair<double, TitleEvent>> expected = {
        {272, {Kind::Music, 0}},
        {10072, {Kind::FadeOut, 250}},
        {10344, {Kind::Leave, 0}},
    };
    EXPECT_EQ(t.seen, expected);
    EXPECT_TRUE(t.state.done);
    EXPECT_EQ(t.state.progress, 100u);
}

TEST(TitleStep, SkipsShortenTheFadeAndStillStartTheMusic) {
    struct Case {
        const char* what;
        std::vector<double> skips;
        std::vector<std::pair<double, TitleEvent>> expected;
    };
    // A skip at 0 waits for the timer, so music and fade both come at 272 and the leave 32 ms
    // later, at 304. Once the fade has started a skip is only remembered and the due time stays,
    // which is why 10200 and the second skip at 510 change nothing.
    const std::vector<Case> cases = {
        {"a skip before the music",
         {0},
         {{272, {Kind::Music, 0}}, {272, {Kind::FadeOut, 1}}, {304, {Kind::Leave, 0}}}},
        {"a skip during the ticks",
         {1000},
         {{272, {Kind::Music, 0}}, {1000, {Kind::FadeOut, 1}}, {1032, {Kind::Leave, 0}}}},
        {"a skip during the fade changes nothing",
         {10200},
         {{272, {Kind::Music, 0}}, {10072, {Kind::FadeOut, 250}}, {10344, {Kind::Leave, 0}}}},
        {"two skips leave once",
         {500, 510},
         {{272, {Kind::Music, 0}}, {500, {Kind::FadeOut, 1}}, {532, {Kind::Leave, 0}}}},
    };
    for (const Case& c : cases) {
        Timeline t;
        t.run(0, 20000, c.skips);
        EXPECT_EQ(t.seen, c.expected) << c.what;
    }
}

TEST(UpdateNotice, TheUpdateStatesTexts) {
    using update::Shown;
    EXPECT_EQ(update_notice(std::nullopt), UpdateNotice{});
    EXPECT_EQ(update_notice(update::Offer{Shown::Available, "2.1"}),
              (UpdateNotice{"Keelhaven 2.1 is available", true}));
    EXPECT_EQ(update_notice(update::Offer{Shown::Downloading, ""}),
              (UpdateNotice{"Updating Keelhaven...", false}));
    EXPECT_EQ(update_notice(update::Offer{Shown::MoveToApplications, ""}),
              (UpdateNotice{"Move Keelhaven to Applications to enable updates.", false}));
}

TEST(ShowNotice, OfferItemsComeAndGoWithTheNoticeOnlyOnChange) {
    MenuList list;
    // Seven is the menu's fixed item count, so the offer's items land at 7 and 8. The drawn look
    // is given a value so that its clearing can be seen.
    list.items.resize(7);
    list.drawn = MenuListLook{};
    const UpdateNotice offer{"Keelhaven 2.1 is available", true};
    EXPECT_TRUE(show_notice(list, offer));
    // ASSERT stops the test here on a wrong size, as the next lines index items 7 and 8.
    ASSERT_EQ(list.items.size(), 9u);
    EXPECT_EQ(list.items[7], (MenuItem{"Update now", 150, 448, 164, 28, 'U', true, false}));
    EXPECT_EQ(list.items[8], (MenuItem{"Later", 326, 448, 164, 28, 'L', true, false}));
    EXPECT_EQ(list.notice, offer.text);
    EXPECT_FALSE(list.drawn);  // marked for redraw

    list.drawn = MenuListLook{};
    EXPECT_FALSE(show_notice(list, offer));  // unchanged: no redraw
    EXPECT_TRUE(list.drawn);

    // Index 8 is gone once the list is cut to seven: the focus moves to the last item, 6, while
    // the hover is cleared.
    list.focus = 8;  // "Later" chosen: the offer went
    list.hover = 8;
    EXPECT_TRUE(show_notice(list, {}));
    EXPECT_EQ(list.items.size(), 7u);
    EXPECT_EQ(list.focus, 6u);
    EXPECT_FALSE(list.hover);
    EXPECT_FALSE(list.notice);

    // The item count stays at seven here, so the new text alone makes this a change.
    EXPECT_TRUE(show_notice(list, {"Updating Keelhaven...", false}));
    EXPECT_EQ(list.items.size(), 7u);
}

struct MainMenuTest : ::testing::Test {
    std::unique_ptr<core::Core> core = core::testing::make_core();

    // The mark is set before enter_main_menu so that it is in place while the menu is built. Call
    // this before frame or list: list reads menu_page, and main_menu_section does nothing without
    // it.
    void enter(bool menu_mark = false) {
        core->flow.menu_mark = menu_mark;
        core->previous_screen = core::Screen::Title;
        core->current_screen = core::Screen::MainMenu;
        enter_main_menu(*core);
        core::drain_deferred(*core);
    }
    // The keys are cleared afterwards, so they count as pressed for one frame only.
    void frame(std::vector<input::InputKey> keys) {
        core->input.pressed = std::move(keys);
        main_menu_section(*core);
        core->input.pressed.clear();
    }
    const MenuList& list() const { return core->screens.menu_page->list; }
};

TEST_F(MainMenuTest, F2OpensTheSettingsOnlyWhileItsLinkIsEnabled) {
    for (bool menu_mark : {false, true}) {
        // Each pass gets a fresh core, so an exit requested in the first is not found in the
        // second.
        core = core::testing::make_core();
        enter(menu_mark);
        frame({input::InputKey::function(2)});
        const auto& exit = core->screens.menu_exit;
        EXPECT_EQ(exit.state == ExitState::Requested, !menu_mark) << menu_mark;
        if (menu_mark) continue;
        EXPECT_EQ(exit.follow_up.kind, MenuAction::Kind::Settings);
        EXPECT_EQ(exit.fade_length, 200u);
    }
}

TEST_F(MainMenuTest, ItemsChosenByTheirKeys) {
    using Kind = MenuAction::Kind;
    struct Case {
        std::uint32_t letter;
        std::optional<Kind> action;
        core::Screen requested;
    };
    // The first two ask for a screen directly and leave menu_exit unrequested; the other three
    // request an exit with a follow-up and no screen yet.
    const std::vector<Case> cases = {
        {'S', std::nullopt, core::Screen::SinglePlayer},
        {'M', std::nullopt, core::Screen::Multiplayer},
        {'R', Kind::Intro, core::Screen::None},
        {'C', Kind::EditionCredits, core::Screen::None},
        {'X', Kind::Quit, core::Screen::None},
    };
    for (const Case& c : cases) {
        core = core::testing::make_core();
        enter();
        frame({input::InputKey{input::KeyKind::Letter, 0, c.letter}});
        EXPECT_EQ(core->requested_screen, c.requested) << char(c.letter);
        const auto& exit = core->screens.menu_exit;
        EXPECT_EQ(exit.state == ExitState::Requested, c.action.has_value()) << char(c.letter);
        if (c.action) {
            EXPECT_EQ(exit.follow_up.kind, *c.action) << char(c.letter);
        }
    }
}

TEST_F(MainMenuTest, TheTouchItemFollowsTheTouchUseUnlessMarked) {
    enter();
    EXPECT_FALSE(list().items[6].enabled);
    core->real_touch_seen = true;  // the first finger arrives
    // The frame enables the item and clears the drawn look before the list takes its input, so a
    // look present afterwards means the list was drawn again.
    frame({});
    EXPECT_TRUE(list().items[6].enabled);
    EXPECT_TRUE(list().drawn);  // redrawn in that frame

    core = core::testing::make_core();
    enter(true);
    core->real_touch_seen = true;
    frame({});
    EXPECT_FALSE(list().items[6].enabled);
}

}  // namespace
}  // namespace kh::frontend

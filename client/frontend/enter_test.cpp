/*
 * Runs the screen handlers on a test core, drains the deferred queue and then reads the layers and
 * screen state that result. The drain is essential, since the handlers only queue their
 * placements, clock and state. Most cases come from small tables, with a new core for each row so
 * that nothing carries over. The title section's test differs: it installs the title state itself
 * and calls the section directly, with no queue involved.
 */
#include "client/frontend/enter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "client/core/screen.h"
#include "client/core/test_core.h"
#include "client/frontend/flow.h"
#include "client/frontend/frame.h"
#include "client/frontend/menuscreen.h"
#include "client/frontend/pictures.h"
#include "client/frontend/screens.h"
#include "client/frontend/sections.h"
#include "client/frontend/test_files.h"
#include "testkit/art_files.h"

namespace kh::frontend {
namespace {

using core::Screen;

// Sets both screens by hand without running a transition. The previous one matters most here,
// because menu_screen picks its art and its fade from it.
std::unique_ptr<core::Core> core_on(Screen previous, Screen current) {
    auto core = core::testing::make_core();
    core->previous_screen = previous;
    core->current_screen = current;
    return core;
}

// The fade lengths queued on the layers, as the deferred actions leave them.
std::vector<double> fade_lengths(const core::Core& core) {
    // Layers without an animation are left out, so an empty result means that no fade reached a
    // layer.
    std::vector<double> lengths;
    for (const core::PlacedPicture& layer : core.placed)
        if (layer.animation) lengths.push_back(layer.animation->duration_ms);
    return lengths;
}

TEST(FoldMenuItems, EnabledButtonsOfTheMenuSizeWithoutLinks) {
    // The second row leaves out its hot key, which checks that the default passes through to the
    // item.
    const std::array<MenuItemRow, 2> rows = {{{"One", 1, 2, 'O'}, {"Two", 3, 4}}};
    const std::vector<MenuItem> expected = {
        {"One", 1, 2, 224, 28, 'O', true, false},
        {"Two", 3, 4, 224, 28, kNoHotKey, true, false},
    };
    EXPECT_EQ(fold_menu_items(rows), expected);
}

TEST(MenuScreen, BetweenMenusNoFadeAndTheCachedArtElseAFreshArtFadingIn) {
    struct Case {
        Screen previous;
        bool cached_art_kept;
        std::vector<double> fades;
    };
    // Multiplayer counts as a menu like the two others, while Settings does not, although it can
    // be left for the main menu.
    const std::vector<Case> cases = {
        {Screen::SinglePlayer, true, {}}, {Screen::NewCampaign, true, {}},
        {Screen::Multiplayer, true, {}},  {Screen::Title, false, {200}},
        {Screen::Settings, false, {200}},
    };
    // A single pixel with distinct channels, so that a background equal to it can only have come
    // from the cache.
    const RgbaPicture marked{{1, 2, 3, 4}, 1, 1};
    for (const Case& c : cases) {
        auto core = core_on(c.previous, Screen::MainMenu);
        // The cache is filled in all cases, so the ones that expect fresh art prove that the
        // previous screen decides, not an empty cache.
        core->screens.title_menu = TitleMenuArt{marked, {}};
        enter_main_menu(*core);
        core::drain_deferred(*core);
        ASSERT_TRUE(core->screens.menu_page) << screen_name(c.previous);
        EXPECT_EQ(core->screens.menu_page->list.background == marked, c.cached_art_kept)
            << screen_name(c.previous);
        EXPECT_EQ(fade_lengths(*core), c.fades) << screen_name(c.previous);
        // The clock reads zero because the queued start has run and no frame has passed since.
        EXPECT_EQ(core->screens.screen_clock, 0.0);
        ASSERT_EQ(core->placed.size(), 1u);
        EXPECT_EQ(core->placed[0].owner, Screen::MainMenu);
        // The placed layer and the page must share one picture id, or a later redraw through the
        // page would not reach the screen.
        EXPECT_EQ(core->placed[0].picture, core->screens.menu_page->list.picture);
    }
}

TEST(MenuScreen, WithoutTheArtTheTextsAreColourZeroOnTransparentBlack) {
    auto core = core_on(Screen::Title, Screen::NewCampaign);
    core->resources.fonts[core::kMenuFont] = testkit::game_like_font();
    enter_new_campaign(*core);
    core::drain_deferred(*core);
    const RgbaPicture& picture = core->screens.menu_page->list.background;
    ASSERT_EQ(picture.width, 640u);
    std::size_t opaque = 0;
    std::uint32_t first_row = picture.height;
    // Four bytes make one RGBA pixel, so i is the offset of a pixel's red channel.
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
        const std::uint8_t* px = &picture.pixels[i];
        if (px[3] == 0) {
            // Untouched pixels must be zero in all channels, not merely have zero alpha.
            EXPECT_EQ(px[0] | px[1] | px[2], 0) << i;
            continue;
        }
        ++opaque;
        // Drawn pixels are black too, so alpha alone tells text from background in this test.
        EXPECT_EQ(px[0] | px[1] | px[2], 0) << i;
        // Turns a byte offset into a row: 552960 / 4 is pixel 138240, and 138240 / 640 is row 216.
        // The banner is counted as well, so the check below also holds it to row 216 or lower.
        first_row = std::min(first_row, static_cast<std::uint32_t>(i / 4 / picture.width));
    }
    EXPECT_GT(opaque, 0u);       // the captions and the banner were drawn
    EXPECT_EQ(first_row, 216u);  // the first caption's row
    const std::vector<std::string> captions = [&] {
        std::vector<std::string> out;
        for (const MenuItem& item : core->screens.menu_page->list.items)
            out.push_back(item.caption);
        return out;
    }();
    EXPECT_EQ(captions, (std::vector<std::string>{"Orc Campaign", "Human Campaign", "Orc Campaign",
                                                  "Human Campaign", "Previous Menu"}));
}

TEST(MenuScreen, CaptionsAreCentredInTheirWidth) {
    auto core = core_on(Screen::Title, Screen::NewCampaign);
    const font::Font font = testkit::game_like_font();
    core->resources.fonts[core::kMenuFont] = font;
    enter_new_campaign(*core);
    core::drain_deferred(*core);
    const RgbaPicture& picture = core->screens.menu_page->list.background;
    // The first caption's row span: its left edge at (640 - 1) / 2 - width / 2.
    std::int32_t left = 640, right = -1;
    // Scans rows 216 to 223 only, which keeps the second caption, starting at row 324, out of the
    // span.
    for (std::uint32_t y = 216; y < 216 + 8; ++y)
        for (std::int32_t x = 0; x < 640; ++x)
            if (picture.pixels[(y * 640 + static_cast<std::uint32_t>(x)) * 4 + 3] != 0)
                left = std::min(left, x), right = std::max(right, x);
    const auto width = static_cast<std::int32_t>(menuscreen::text_width(font, "Zeved uv Azozizaz"));
    // Right starts at -1, so this stops the test when no pixel was drawn at all, before the edges
    // are compared.
    ASSERT_GE(right, 0);
    // (640 - 1) / 2 is 319 in integers, so a text 101 wide should start near 319 - 50 = 269. One
    // pixel of slack is allowed.
    EXPECT_NEAR(left, 319 - width / 2, 1);
    // For the same width the bound is 269 + 101 + 2 = 372, exclusive.
    EXPECT_LT(right, 319 - width / 2 + width + 2);
    // The text must also cross the middle, which a caption cut off early would not.
    EXPECT_GT(right, 319);
}

TEST(MainMenu, LinksFollowTheMenuMarkAndTheTouchItemTheTouchUse) {
    struct Case {
        const char* what;
        bool menu_mark;
        bool touch_emulation;
        bool fingers_seen;
        bool settings_enabled;
        bool touch_enabled;
    };
    // The last row sets both touch signals together with the menu mark, to show that the mark
    // overrides them.
    const std::vector<Case> cases = {
        {"a plain menu", false, false, false, true, false},
        {"touch emulation", false, true, false, true, true},
        {"a finger seen", false, false, true, true, true},
        {"after a network game", true, true, true, false, false},
    };
    for (const Case& c : cases) {
        auto core = core_on(Screen::Title, Screen::MainMenu);
        core->flow.menu_mark = c.menu_mark;
        core->options.touch_emulation = c.touch_emulation;
        core->real_touch_seen = c.fingers_seen;
        enter_main_menu(*core);
        core::drain_deferred(*core);
        const std::vector<MenuItem>& items = core->screens.menu_page->list.items;
        // Five table rows and the two links appended after them; the indices below rely on that
        // order.
        ASSERT_EQ(items.size(), 7u) << c.what;
        EXPECT_EQ(items[5], (MenuItem{"Settings (F2)", 504, 448, 120, 28, kNoHotKey,
                                      c.settings_enabled, true}))
            << c.what;
        EXPECT_EQ(items[6].enabled, c.touch_enabled) << c.what;
        EXPECT_TRUE(items[6].link) << c.what;
        // The exit row is enabled because this core is not set up as a touch platform.
        EXPECT_TRUE(items[4].enabled) << c.what;
        EXPECT_EQ(items[0], (MenuItem{"Single Player Game", 208, 240, 224, 28, 'S', true, false}));
    }
}

TEST(EnterTitle, TimerDueAfterTheMusicDelayAndAFadeIn) {
    auto core = core_on(Screen::Video, Screen::Title);
    enter_title(*core);
    core::drain_deferred(*core);
    ASSERT_TRUE(core->screens.title);
    EXPECT_EQ(core->screens.title->timer, kTimerSet);
    // No time passes between entering and this check, so the total clock still reads what the
    // handler added its delay to.
    EXPECT_DOUBLE_EQ(core->screens.title->due, total_clock_ms(*core) + 272);
    EXPECT_EQ(core->screens.title->progress, 0u);
    EXPECT_EQ(fade_lengths(*core), std::vector<double>{250});
    EXPECT_EQ(core->placed.at(0).owner, Screen::Title);
}

TEST(TitleSection, ModifiersAloneDoNotSkip) {
    using input::InputKey;
    using input::KeyKind;
    struct Case {
        std::vector<InputKey> keys;
        std::vector<input::Button> buttons;
        bool skip;
    };
    // A modifier next to an ordinary key still skips, and so does a mouse button alone; no input
    // at all does not.
    const std::vector<Case> cases = {
        {{InputKey::of(KeyKind::LeftShift), InputKey::of(KeyKind::RightCtrl),
          InputKey::of(KeyKind::LeftAlt)},
         {},
         false},
        {{InputKey::of(KeyKind::LeftShift), InputKey::of(KeyKind::Space)}, {}, true},
        {{}, {input::kLeftButton}, true},
        {{}, {}, false},
    };
    for (const Case& c : cases) {
        auto core = core_on(Screen::Video, Screen::Title);
        core->screens.screen_clock = 0;
        // The due time lies far ahead, so the title's timer cannot run out and the input alone
        // decides the result.
        core->screens.title = TitleState{.timer = kTimerSet, .due = 1e12};
        core->input.pressed = c.keys;
        core->input.buttons_pressed = c.buttons;
        title_section(*core);
        EXPECT_EQ(core->screens.title->skip_request, c.skip) << c.keys.size();
    }
}

TEST(EnterVideo, AVideoThatDoesNotOpenLeavesNoStateAndEndsAtOnce) {
    auto files = std::make_shared<testing::MemoryFiles>();
    // Only two bytes follow the four-byte signature, so the file is found but its header is cut
    // short.
    files->add("Smk\\Intro_M.smk", {'S', 'M', 'K', '2', 0, 0});
    struct Case {
        const char* what;
        std::uint8_t number;
    };
    // The first case has no file to read, the second reads one that does not parse; both must end
    // the same way.
    for (const Case& c : {Case{"missing", 0}, Case{"broken", 1}}) {
        auto core = core_on(Screen::Boot, Screen::Video);
        core->resources.data = testing::game_data(files);
        core->flow.current = step::Video{c.number};
        enter_video(*core);
        core::drain_deferred(*core);
        EXPECT_FALSE(core->screens.video) << c.what;
        // The handler returns before it makes a picture, so no empty layer is left behind.
        EXPECT_TRUE(core->placed.empty()) << c.what;
        ASSERT_TRUE(core->screens.screen_clock) << c.what;
        EXPECT_TRUE(std::isinf(*core->screens.screen_clock)) << c.what;
        // The number is kept even on failure, since it is stored before the file is opened.
        EXPECT_EQ(core->flow.video_shown, c.number) << c.what;
    }
}

}  // namespace
}  // namespace kh::frontend

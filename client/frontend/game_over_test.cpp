// The game-over dialog through the frame step: when it opens, its drawing, the clicks and
// keys that close it or ask for the save page, the wait for the music before the score, and
// the game clock under it.
#include "client/frontend/game_over.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/core/frame.h"
#include "client/core/screen.h"
#include "client/core/test_core.h"
#include "client/frontend/dispatch.h"
#include "client/frontend/flow.h"
#include "client/frontend/gamemenu.h"
#include "client/frontend/score_fixture.h"
#include "client/game/game_state.h"
#include "client/game/messages.h"
#include "testkit/png.h"
#include "testkit/sim_world.h"

namespace kh::frontend {
namespace {

using core::Screen;
using sdl::InputKey;
using sdl::KeyKind;
using testing::pixel;

std::vector<std::string> opened;  // the pages the dispatch opened, by the test's steps
// The lambdas that write to these two capture nothing, so the counters live at file scope. Each
// new Decided resets both.
int ticks = 0;

// The dispatch with the real dialog, check and front-end frame; the game screen's own
// passes do nothing, and opening the menu is recorded.
void dialog_frame(core::Core& core) {
    // Built once, at the first call, and shared by the tests after it. The lambdas must therefore
    // not depend on one test's fixture.
    static const app::ScreenSteps steps = [] {
        app::ScreenSteps s = app::default_steps();
        // Each pass listed here becomes a no-op. Steps neither listed nor replaced below keep what
        // default_steps gave them, which is how the real dialog code gets to run.
        for (app::Step* pass :
             {&s.layout,        &s.scroll,       &s.cheats,          &s.screenshot_key,
              &s.gestures,      &s.command_card, &s.selection_boxes, &s.key_input,
              &s.pointer_input, &s.zoom,         &s.sounds,          &s.messages,
              &s.world_updates, &s.view_draw,    &s.ghost,           &s.info,
              &s.game_draw,     &s.menu_step,    &s.menu_pages,      &s.menu_request})
            *pass = [](core::Core&) {};
        // Answers with no page, so keys such as O or F11 pressed in a case cannot open the menu
        // through this step. What ends up in opened then comes from the dialog's request.
        s.page_to_open = [](core::Core&, bool,
                            const host::EnvLookup&) -> std::optional<gamemenu::PageChoice> {
            return std::nullopt;
        };
        s.open_menu = [](core::Core& c, gamemenu::PageChoice choice, bool for_dialog) {
            // Records the page's number and whether it was opened for the dialog, so a save
            // request is expected to read "9 for the dialog".
            opened.push_back(std::to_string(static_cast<int>(choice.page)) +
                             (for_dialog ? " for the dialog" : ""));
            // Leaves core with an open menu that holds only its page, without the picture and
            // settings copies that the real open makes.
            c.in_game_menu.emplace().pages = {choice};
        };
        s.env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
        s.print = [](std::string_view) {};
        return s;
    }();
    app::screen_frame(core, steps);
}

// A local session that says it is watched, to show that the check opens no dialog for an onlooker.
class Watching : public game::LocalSession {
  public:
    bool watching() const override { return true; }
};
// A local session that claims to be a network one, for the test of the game clock under the
// dialog.
class Networked : public game::LocalSession {
  public:
    bool is_network() const override { return true; }
};

// A core on the game screen with a simulated world and front-end resources. The constructor sets
// no outcome itself: a test does that through decide, open or the player's field. Outcomes go to
// player 0, whom the tests treat as the local player.
struct Decided {
    std::unique_ptr<core::Core> core = core::testing::make_core();
    core::testing::WindowHost host;

    Decided() {
        opened.clear();
        ticks = 0;
        testing::give_front_end(*core);
        core->current_screen = Screen::Game;
        core->game.emplace();
        core->game->world = testkit::sim_world();
        core->flow.start_owners = {5, 4, 0, 0, 0, 0, 0, 0};
    }

    void decide(std::uint8_t outcome) { core->game->world.players[0].outcome = outcome; }

    // Runs one real frame of 40 ms with the dispatch above and a few outer calls stubbed. The
    // release at the end makes a key or click given beforehand count for a single frame.
    void frame() {
        core::FrameCalls calls = core::kFrameCalls;
        calls.screen_frame = dialog_frame;
        calls.view_cursor_update = [](core::Core&) {};
        calls.text_line_step = [](core::Core&) {};
        calls.tick = [](core::Core&) {
            ++ticks;
            return false;
        };
        core::run_frame(*core, sdl::Nanos{40'000'000}, host, calls);
        testing::release_all(*core);
    }

    // Decides the game and runs the frames that open and draw the dialog.
    const GameOverDialog& open(bool victory) {
        // Two frames are needed because the check only queues the dialog: it is in core after the
        // first and is drawn in the second. The reference returned points into core->end_dialog
        // and is good only while that dialog exists.
        decide(victory ? world::kWon : world::kLost);
        frame();
        frame();
        EXPECT_TRUE(core->end_dialog);
        return *core->end_dialog;
    }

    // Needs an open dialog, as it follows end_dialog without a test.
    const RgbaPicture& picture() { return *core->pictures.peek(core->end_dialog->picture); }
};

// Calls the check directly instead of through a frame, so redraw can still be seen as true before
// anything is drawn.
TEST(GameOverCheck, OpensOnceTheLocalPlayerIsDecided) {
    struct Case {
        const char* what;
        std::optional<std::uint8_t> outcome;
        bool watching;
        Screen screen;
        bool opens;
        bool victory;
    };
    const Case cases[] = {
        {"undecided", std::nullopt, false, Screen::Game, false, false},
        {"won", world::kWon, false, Screen::Game, true, true},
        {"lost", world::kLost, false, Screen::Game, true, false},
        {"lost to a cheat", world::kLostToCheat, false, Screen::Game, true, false},
        {"decided while watching", world::kWon, true, Screen::Game, false, false},
        {"off the game screen", world::kWon, false, Screen::Score, false, false},
    };
    for (const Case& c : cases) {
        Decided d;
        d.core->game->world.players[0].outcome = c.outcome;
        if (c.watching) d.core->game->session = std::make_unique<Watching>();
        d.core->current_screen = c.screen;
        game_over_check(*d.core);
        // The check only queues its work, so without this drain end_dialog would be empty in every
        // case.
        core::drain_deferred(*d.core);
        ASSERT_EQ(d.core->end_dialog.has_value(), c.opens) << c.what;
        if (!c.opens) continue;
        const GameOverDialog& dialog = *d.core->end_dialog;
        EXPECT_EQ(dialog.victory, c.victory) << c.what;
        EXPECT_TRUE(dialog.redraw) << c.what;
        EXPECT_EQ(dialog.state, kDialogOpen) << c.what;
        ASSERT_EQ(d.core->placed.size(), 1u) << c.what;
        const core::PlacedPicture& layer = d.core->placed[0];
        EXPECT_EQ(layer.picture, dialog.picture);
        EXPECT_EQ(layer.owner, Screen::Game);
        EXPECT_EQ(layer.group, 1);
        EXPECT_EQ(layer.depth, 1);
        EXPECT_EQ(layer.kind, core::kPlainPicture);  // fades with the screen
    }
}

// 16 is the first seat outside 0 to 15. No outcome is set, as the seat must be refused before the
// players are indexed.
TEST(GameOverCheckDeathTest, ALocalSlotAbove15Stops) {
    Decided d;
    d.core->game->local_seat = 16;
    EXPECT_DEATH(game_over_check(*d.core), "slot above 15");
}

TEST(GameOverDialog, DrawsEitherDialog) {
    const std::array<std::uint8_t, 4> panel = {24, 20, 16, 255};
    const std::array<std::uint8_t, 4> button = {36, 32, 24, 255};
    const std::array<std::uint8_t, 4> outline = {180, 160, 100, 255};
    for (const bool victory : {true, false}) {
        Decided d;
        const GameOverDialog& dialog = d.open(victory);
        EXPECT_FALSE(dialog.redraw);
        const RgbaPicture& p = d.picture();
        ASSERT_EQ(p.width, 640u);
        EXPECT_EQ(pixel(p, 10, 10)[3], 0) << "around the panel all is transparent";
        // The first and last pixels of the panel: 200 + 240 - 1 = 439 across and 160 + 140 - 1 =
        // 299 down.
        EXPECT_EQ(pixel(p, 200, 160), outline);
        EXPECT_EQ(pixel(p, 439, 299), outline);
        EXPECT_EQ(pixel(p, 205, 165), panel);
        // Two pixels in from the button's corner at 230, 250, which is past the outline and well
        // left of the centred caption.
        EXPECT_EQ(pixel(p, 232, 252), button) << "the closing button";
        EXPECT_EQ(pixel(p, 230, 250), outline);
        EXPECT_EQ(pixel(p, 232, 218), victory ? button : panel) << "Save Game on a victory only";
        // The title's glyphs are lit across its centred width.
        int lit = 0;
        // Row 180 lies ten pixels below the title's top. The outline adds two pixels that differ
        // from the panel, at x 200 and 439, so the limit of 20 can only be passed by the title's
        // own.
        for (std::uint32_t x = 200; x < 440; ++x) lit += pixel(p, x, 180) != panel ? 1 : 0;
        EXPECT_GT(lit, 20) << victory;
        const auto saved =
            testkit::save_picture(victory ? "game_over_victory" : "game_over_defeat", p);
        EXPECT_TRUE(saved) << saved.error();
    }
}

TEST(GameOverDialog, ClicksAndKeys) {
    struct Case {
        const char* what;
        bool victory;
        std::optional<std::array<float, 2>> click;
        std::vector<InputKey> keys;
        bool closes;
        bool asks_to_save;
    };
    const InputKey v = InputKey::letter('V');
    const InputKey o = InputKey::letter('O');
    const InputKey ret = InputKey::of(KeyKind::Return);
    const InputKey f11 = InputKey::function(11);
    using P = std::array<float, 2>;
    // The first three click cases fix the half-open edges: 409.5 falls to pixel 409 and counts,
    // while 410 does not. The last three mix a click with a key, where the key still works and
    // closing goes before saving.
    const Case cases[] = {
        {"the button's corner", true, P{230, 250}, {}, true, false},
        {"its far corner", true, P{409.5f, 275.5f}, {}, true, false},
        {"just past it", true, P{410, 250}, {}, false, false},
        {"Save Game", true, P{300, 220}, {}, false, true},
        {"no Save Game on a defeat", false, P{300, 220}, {}, false, false},
        {"OK on a defeat", false, P{300, 260}, {}, true, false},
        {"O on a defeat", false, std::nullopt, {o}, true, false},
        {"O on a victory", true, std::nullopt, {o}, false, false},
        {"V on a victory", true, std::nullopt, {v}, true, false},
        {"V on a defeat", false, std::nullopt, {v}, false, false},
        {"Return on a victory", true, std::nullopt, {ret}, true, false},
        {"Return on a defeat", false, std::nullopt, {ret}, true, false},
        {"F11 on a victory", true, std::nullopt, {f11}, false, true},
        {"F11 on a defeat", false, std::nullopt, {f11}, false, false},
        {"a click elsewhere with Return", false, P{10, 10}, {ret}, true, false},
        {"a click elsewhere with F11", true, P{10, 10}, {f11}, false, true},
        {"a click on Save Game with V", true, P{300, 220}, {v}, true, false},
    };
    for (const Case& c : cases) {
        Decided d;
        d.open(c.victory);
        if (c.click) {
            // A click needs a known pointer place as well as the button, so the host is given the
            // position before the press.
            d.host.at = c.click;
            testing::press_left(*d.core);
        }
        for (const InputKey& key : c.keys) testing::press_key(*d.core, key);
        d.frame();
        // Closing keeps the dialog in core, so it is the state and not the dialog's absence that
        // shows it.
        ASSERT_TRUE(d.core->end_dialog) << c.what;
        EXPECT_EQ(d.core->end_dialog->state == kDialogClosed, c.closes) << c.what;
        const std::vector<std::string> pages = c.asks_to_save
                                                   ? std::vector<std::string>{"9 for the dialog"}
                                                   : std::vector<std::string>{};
        EXPECT_EQ(opened, pages) << c.what;
    }
}

TEST(GameOverDialog, TheScoreWaitsForTheMusicAndTheWorld) {
    Decided d;
    d.open(true);
    // Gives the jukebox a track, so that closing has music to fade. The test checks below that a
    // fade is really running.
    d.core->jukebox.set_track(true, 3);
    d.core->game->world.players[0].kill_points = 40;
    testing::press_key(*d.core, InputKey::of(KeyKind::Return));
    d.frame();
    ASSERT_EQ(d.core->end_dialog->state, kDialogClosed);
    ASSERT_TRUE(d.core->jukebox.music().fading());

    game_over_dialog(*d.core);
    EXPECT_FALSE(d.core->flow.last_result) << "the fade runs";
    (void)d.core->jukebox.music().update(10'000, std::nullopt);
    ASSERT_FALSE(d.core->jukebox.music().fading());

    // Takes the game out of core to show that a finished fade alone is not enough, then gives the
    // same game back.
    std::optional<game::GameState> world = std::move(*d.core->game);
    d.core->game.reset();
    game_over_dialog(*d.core);
    EXPECT_FALSE(d.core->flow.last_result) << "no world: it waits";
    d.core->game = std::move(world);

    // A step left in the queue shows that the score replaces what was waiting instead of joining
    // it.
    d.core->flow.queue.steps = {step::Title{}};
    game_over_dialog(*d.core);
    ASSERT_TRUE(d.core->flow.last_result);
    EXPECT_EQ(d.core->flow.last_result->mission_score, 540u);
    EXPECT_EQ(d.core->requested_screen, Screen::Score);
    EXPECT_TRUE(d.core->flow.queue.steps.empty());
    EXPECT_EQ(d.core->flow.campaign_total, 540u);

    // requested_screen is now Score, so this call returns before it stores a result, and the
    // campaign total stays at 540.
    game_over_dialog(*d.core);  // the screen change is still to come
    EXPECT_EQ(d.core->flow.campaign_total, 540u) << "the score is built once";
    EXPECT_EQ(d.core->end_dialog->state, kDialogClosed);
}

TEST(GameOverDialog, ANetworkGameStepsOnUnderIt) {
    for (const bool network : {false, true}) {
        Decided d;
        if (network) d.core->game->session = std::make_unique<Networked>();
        d.open(false);
        // The frames inside open may have ticked already, so counting starts again here.
        ticks = 0;
        for (int i = 0; i < 5; ++i) d.frame();
        // Over five frames the network game must tick at least once, while the local one must not
        // tick at all.
        EXPECT_EQ(ticks > 0, network) << network;
    }
}

TEST(GameOverDialog, ADismissAfterASaveCloses) {
    Decided d;
    d.open(true);
    // Sets the flag that a successful save from the dialog sets. No key or click is given, so the
    // flag alone must close it.
    d.core->end_dialog->dismiss = true;
    d.frame();
    EXPECT_EQ(d.core->end_dialog->state, kDialogClosed);
}

}  // namespace
}  // namespace kh::frontend

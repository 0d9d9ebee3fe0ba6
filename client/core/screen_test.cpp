// Screen changes: the leave and enter lists, the deferred actions' drain, the pictures and
// sounds of the screen left, and the arrow cursor of the screen entered.
#include "client/core/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "client/core/test_core.h"
#include "client/frontend/flow.h"      // upward: the flow state the core holds
#include "client/frontend/gamemenu.h"  // upward: the in-game menu the core holds
#include "client/frontend/screens.h"   // upward: the screens' states the core holds
#include "client/game/game_start.h"    // upward: the game start records the core holds
#include "client/game/view.h"          // upward: the map view the core holds

namespace kh::core {
namespace {

// Written by the recording handlers and by the queued test actions, so one list shows the order of
// both. It is file-wide because a ScreenHandler is a plain function pointer and cannot carry a
// captured list.
std::vector<std::string> g_log;

// Each index gets a function of its own, with N fixed at compile time, since a handler is given
// only the core and could not tell which slot of the table it was called from.
template <std::size_t N>
void record(Core&) {
    g_log.push_back(std::to_string(N));
}

// The pack expands to one function pointer per index, so slot N of the table logs "N".
template <std::size_t... N>
HandlerTable recording(std::index_sequence<N...>) {
    return {record<N>...};
}
const HandlerTable kRecording = recording(std::make_index_sequence<kHandlerCount>());

// Each test gets a fresh core and an empty log. The default table only logs, so whatever else
// changes in the core during a change was done by the screen change itself and not by a handler.
struct ScreenChange : ::testing::Test {
    void SetUp() override { g_log.clear(); }
    std::unique_ptr<Core> core = testing::make_core();

    // Writes the starting screen straight into the core, so the screen shown before is not left:
    // its handlers do not run and its pictures and sounds stay.
    void change(Screen from, Screen to, const HandlerTable& handlers = kRecording) {
        core->current_screen = from;
        core->requested_screen = to;
        apply_screen_request(*core, handlers);
    }
    // Adds an empty picture to the table first, so that the placed entry refers to a real id and a
    // test can check both the list and the table after a removal.
    std::uint64_t place(Screen owner, std::uint8_t kind = kPlainPicture) {
        std::uint64_t id = core->pictures.add({});
        PlacedPicture p;
        p.picture = id;
        p.owner = owner;
        p.kind = kind;
        core->placed.push_back(p);
        return id;
    }
    // Keeps the list's order, so a comparison also catches entries that were shuffled.
    std::vector<std::uint64_t> placed_ids() const {
        std::vector<std::uint64_t> ids;
        for (const PlacedPicture& p : core->placed) ids.push_back(p.picture);
        return ids;
    }
};

TEST_F(ScreenChange, LeaveThenEnterListsInOrder) {
    struct Case {
        Screen from, to;
        std::vector<std::string> handlers;
    };
    // The log does not mark where leaving ends. Game to Score reads as 1, 5, 6, 4 for leaving Game
    // and 18 for entering Score; Title to Video shows only 8, so Title has nothing to run when
    // left.
    const Case cases[] = {
        {Screen::Game, Screen::Score, {"1", "5", "6", "4", "18"}},
        {Screen::Boot, Screen::Game, {"0", "1", "2", "3"}},
        {Screen::MainMenu, Screen::SinglePlayer, {"7", "11"}},
        {Screen::SinglePlayer, Screen::MainMenu, {"7", "10"}},
        {Screen::Title, Screen::Video, {"8"}},
        {Screen::Briefing, Screen::Settings, {"14"}},
        {Screen::Act, Screen::Multiplayer, {"15"}},
        {Screen::Credits, Screen::FirstRun, {}},
        {Screen::Title, Screen::Title, {"9"}},  // applied like any other
    };
    for (const Case& c : cases) {
        // SetUp runs once per test, not once per case, so the log of the case before has to be
        // dropped here.
        g_log.clear();
        change(c.from, c.to);
        EXPECT_EQ(g_log, c.handlers) << screen_name(c.from) << " to " << screen_name(c.to);
        EXPECT_EQ(core->current_screen, c.to);
        EXPECT_EQ(core->previous_screen, c.from);
        // The request is used up; left in place it would be applied again on the next frame.
        EXPECT_EQ(core->requested_screen, Screen::None);
    }
}

// With the same screen on both sides, the leave list has to run before the enter list, or the end
// of the old game would clear what the new one had just set up. Every game record is filled first,
// so that an empty one afterwards shows it was cleared.
TEST_F(ScreenChange, GameToGameEndsTheGameBeforeEntering) {
    core->game.emplace();
    core->view.emplace();
    core->playing_time.emplace();
    core->player_bytes.emplace();
    core->end_dialog.emplace();
    core->in_game_menu.emplace();
    core->prepared.state = game::PreparedSlot::State::Present;
    // Both layers are owned by no screen, so removal by owner cannot take them. The game layer
    // goes because of its kind, and the overlay's kind lets it stay.
    std::uint64_t hud = place(Screen::None, kGameLayer);
    std::uint64_t overlay = place(Screen::None, kMenuOverlay);
    // Starts with the wrong value for the game screen, so that false afterwards proves the flag
    // was set again.
    core->not_in_game = true;

    change(Screen::Game, Screen::Game, SCREEN_HANDLERS);
    EXPECT_FALSE(core->game);  // the enter handlers found no game start
    EXPECT_FALSE(core->view);
    EXPECT_FALSE(core->playing_time);
    EXPECT_FALSE(core->player_bytes);
    EXPECT_FALSE(core->end_dialog);
    EXPECT_FALSE(core->in_game_menu);
    EXPECT_EQ(core->prepared.state, game::PreparedSlot::State::Empty);
    EXPECT_EQ(placed_ids(), (std::vector<std::uint64_t>{overlay}));
    EXPECT_FALSE(core->pictures.contains(hud));
    EXPECT_FALSE(core->not_in_game);  // handler 1 ran again on entering
    EXPECT_TRUE(std::holds_alternative<arrow::Default>(core->screen_arrow));

    change(Screen::Game, Screen::Score, SCREEN_HANDLERS);
    // Handler 1 is in Game's leave list but not in Score's enter list, so the flag has to turn
    // while Game is being left, when the current screen must already read as Score.
    EXPECT_TRUE(core->not_in_game);
}

// Handler 0 queues a first action that queues a third; handler 1 a second.
void queue_first(Core& core) {
    core.deferred.push_back([](Core& c) {
        g_log.push_back("first");
        // Grows the queue in the middle of a drain. "second" was taken together with the running
        // action, so this one comes after it.
        c.deferred.push_back([](Core&) { g_log.push_back("third"); });
    });
    core.deferred.push_back([](Core&) { g_log.push_back("second"); });
}

TEST_F(ScreenChange, AnActionQueuedByAnActionRunsInTheSameDrainLast) {
    HandlerTable handlers = kRecording;
    handlers[0] = queue_first;
    // No drain is called here: running a handler includes draining what it queued.
    run_screen_handler(*core, 0, handlers);
    EXPECT_EQ(g_log, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_TRUE(core->deferred.empty());

    // Within a change, the drain of each handler comes before the next handler.
    g_log.clear();
    handlers[1] = record<1>;
    // Title has no leave handlers, so the log begins with what handler 0 queued. Its three actions
    // come before "1", which shows that a later handler can rely on the effects of an earlier
    // one's actions.
    change(Screen::Title, Screen::Game, handlers);
    EXPECT_EQ(g_log, (std::vector<std::string>{"first", "second", "third", "1", "2", "3"}));
}

TEST_F(ScreenChange, TheScreenLeftTakesItsPicturesOnly) {
    std::uint64_t mine = place(Screen::Credits);
    std::uint64_t nobodys = place(Screen::None);
    std::uint64_t other = place(Screen::Title);
    std::uint64_t mine_too = place(Screen::Credits);
    // An entry whose id the table does not hold must still leave the list, and the failed lookup
    // must not stop the removal of the others.
    PlacedPicture gone;  // its picture left the table
    gone.picture = 99;
    gone.owner = Screen::Credits;
    core->placed.push_back(gone);
    // The recording handlers touch no pictures, so the removal seen below belongs to the screen
    // change itself.
    change(Screen::Credits, Screen::MainMenu);
    EXPECT_EQ(placed_ids(), (std::vector<std::uint64_t>{nobodys, other}));
    EXPECT_FALSE(core->pictures.contains(mine));
    EXPECT_FALSE(core->pictures.contains(mine_too));
    EXPECT_TRUE(core->pictures.contains(nobodys));
}

TEST_F(ScreenChange, TheScreenLeftStopsItsSounds) {
    audio::Sound sound = audio::Sound::from_frames(audio::Frames(100), 0);
    // 10 and 11 are the numbers of Act and Briefing; 19 and 17 lie above the screens' numbers, so
    // they can be stopped only by a rule beyond the screen's own kind.
    for (audio::SoundKind kind : {10, 19, 17, 11})
        core->audio.play(sound, 1, 65536, audio::PlayMode::Other, kind, 0);
    auto kinds = [&] {
        // The kinds are copied out while the mixer is locked, so no reference to a voice outlives
        // the lock.
        return core->audio.mixer().locked([](audio::Mixer& m) {
            std::vector<int> k;
            for (const audio::Voice& v : m.voices()) k.push_back(v.kind);
            return k;
        });
    };
    change(Screen::Act, Screen::Briefing);  // the act title's voices go with the act screen
    EXPECT_EQ(kinds(), (std::vector<int>{17, 11}));
    // The change starts from Game by assignment, so Briefing was never left and its kind 11 plays
    // on.
    change(Screen::Game, Screen::Score, SCREEN_HANDLERS);  // leaving the game stops kind 17
    EXPECT_EQ(kinds(), (std::vector<int>{11}));
}

TEST_F(ScreenChange, OnlyTheLastRequestAppliesAndNoneTouchesNothing) {
    core->current_screen = Screen::Title;
    core->requested_screen = Screen::Video;
    // The request is a single value and not a queue: the second write replaces Video, whose
    // handler 8 is therefore missing from the log.
    core->requested_screen = Screen::MainMenu;
    apply_screen_request(*core, kRecording);
    EXPECT_EQ(g_log, (std::vector<std::string>{"10"}));
    EXPECT_EQ(core->current_screen, Screen::MainMenu);

    g_log.clear();
    // A main menu arrow would not be Hidden, so this value survives only if the arrow is not
    // worked out again. The picture placed next belongs to the current screen and would vanish if
    // that screen were treated as left.
    core->screen_arrow = arrow::Hidden{};
    place(Screen::MainMenu);
    apply_screen_request(*core, kRecording);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(core->current_screen, Screen::MainMenu);
    EXPECT_EQ(core->previous_screen, Screen::Title);
    EXPECT_TRUE(std::holds_alternative<arrow::Hidden>(core->screen_arrow));
    EXPECT_EQ(core->placed.size(), 1u);
}

TEST_F(ScreenChange, PlacedPictureActions) {
    std::uint64_t a = place(Screen::None, kPlainPicture);
    std::uint64_t b = place(Screen::None, kMenuOverlay);
    // Kind 3 is neither plain nor an overlay: the first drain has to keep it, and the removal of
    // game layers, which takes kinds from 2 up, has to take it.
    std::uint64_t c = place(Screen::None, 3);
    core->deferred.push_back(action::remove_overlay_layers());
    PlacedPicture placed;
    // Set only to show that placing drops it, while the position is kept.
    placed.animation = Animation{0, 1, 0, 1};
    // This id was not added to the table, so placing does not depend on the table holding the
    // picture.
    placed.picture = 7;
    placed.x = 5;
    placed.kind = 2;
    placed.owner = Screen::Title;
    core->deferred.push_back(action::place_picture(placed));
    core->deferred.push_back(action::start_screen_clock());
    drain_deferred(*core);
    // The overlay b is gone and the new picture stands last, because actions run in the order they
    // were queued and placing appends.
    EXPECT_EQ(placed_ids(), (std::vector<std::uint64_t>{a, c, 7}));
    EXPECT_FALSE(core->placed.back().animation);
    EXPECT_EQ(core->placed.back().x, 5);
    EXPECT_EQ(core->screens.screen_clock, 0.0);
    EXPECT_FALSE(core->pictures.contains(b));

    core->deferred.push_back(action::remove_picture(a));
    core->deferred.push_back(action::remove_picture(12345));  // no such picture
    // After a is removed, kinds 3 and 2 are left. Both go, including entry 7, which has no picture
    // in the table to remove.
    core->deferred.push_back(action::remove_game_layers());
    drain_deferred(*core);
    EXPECT_TRUE(core->placed.empty());
    EXPECT_EQ(core->pictures.size(), 0u);
}

TEST_F(ScreenChange, PageAndMenuActions) {
    // Queuing alone changes nothing in the core; the page and the menu are set by the drain below.
    core->deferred.push_back(action::set_menu_page({.ready = 3}));
    gamemenu::GameMenu menu;
    menu.pages = {{gamemenu::MenuPage::Sound}};
    core->deferred.push_back(action::open_in_game_menu(std::move(menu)));
    drain_deferred(*core);
    EXPECT_EQ(core->screens.menu_page, frontend::MenuPage{.ready = 3});
    ASSERT_TRUE(core->in_game_menu);
    EXPECT_EQ(core->in_game_menu->pages,
              (std::vector<gamemenu::PageChoice>{{gamemenu::MenuPage::Sound}}));
    core->deferred.push_back(action::clear_menu_page());
    core->deferred.push_back(action::close_in_game_menu());
    drain_deferred(*core);
    EXPECT_FALSE(core->screens.menu_page);
    EXPECT_FALSE(core->in_game_menu);
}

// Ids start at 0 but stamps at 1: an entry carries the table's version after its own add. After
// two adds the next id and the version are both 2.
TEST(PictureTable, IdsAndVersionsCountFromTheStart) {
    PictureTable table;
    EXPECT_EQ(table.add({}), 0u);
    EXPECT_EQ(table.entry(0)->stamp, 1u);
    EXPECT_EQ(table.add({}), 1u);
    EXPECT_EQ(table.entry(1)->stamp, 2u);
    EXPECT_EQ(table.next_picture_id(), 2u);
    EXPECT_EQ(table.picture_version(), 2u);
}

}  // namespace
}  // namespace kh::core

namespace kh::cursor {
namespace {

using core::Screen;

// Flattens the three alternatives to text, so that a table row can hold the expected arrow as one
// string, such as "2 Art\\credits.pcx" for style 2.
std::string describe(
    const std::variant<core::arrow::Default, core::arrow::Hidden, ArrowSource>& s) {
    if (std::holds_alternative<core::arrow::Default>(s)) return "default";
    if (std::holds_alternative<core::arrow::Hidden>(s)) return "hidden";
    const auto& a = std::get<ArrowSource>(s);
    return std::to_string(a.style) + " " + std::string(a.picture);
}

TEST(Arrow, ByScreen) {
    frontend::FlowState none;
    frontend::FlowState briefing;
    // The step carries the mission entry, and 9 gives the picture expected in the first Briefing
    // row. The other flows have no briefing step, so the same screen falls back to the title
    // picture, even with a finished game on record.
    briefing.current = frontend::step::Briefing{9};
    frontend::FlowState scored;
    scored.last_result.emplace();
    scored.last_result->entry = 4;
    scored.last_result->victory = true;
    // Race 1 with a victory leads to the picture that outcome_picture gives for a winning orc
    // side.
    scored.last_result->race = 1;
    struct Case {
        Screen screen;
        // A reference, so the flows above must be declared before the cases and live as long as
        // they do.
        const frontend::FlowState& flow;
        std::string arrow;
    };
    const Case cases[] = {
        {Screen::Boot, none, "default"},
        {Screen::FirstRun, none, "default"},
        {Screen::Game, none, "default"},
        {Screen::Video, none, "hidden"},
        {Screen::Title, none, "hidden"},
        {Screen::Act, none, "hidden"},
        {Screen::Finale, none, "hidden"},
        {Screen::MainMenu, none, "1 Art\\TitleMenu_BNE.pcx"},
        {Screen::SinglePlayer, none, "1 Art\\TitleMenu_BNE.pcx"},
        {Screen::NewCampaign, none, "1 Art\\TitleMenu_BNE.pcx"},
        {Screen::CustomSetup, none, "1 Art\\TitleMenu_BNE.pcx"},
        {Screen::Settings, none, "1 Art\\TitleMenu_BNE.pcx"},
        {Screen::Multiplayer, none, "1 Art\\TitleMenu_BNE.pcx"},
        {Screen::Briefing, briefing, "2 Art\\odspatch.pcx"},
        {Screen::Briefing, none, "2 Art\\Title_Rel_BNE.pcx"},
        {Screen::Briefing, scored, "2 Art\\Title_Rel_BNE.pcx"},
        {Screen::Score, scored, "2 Art\\owinglu.pcx"},
        {Screen::Score, none, "2 Art\\Title_Rel_BNE.pcx"},
        {Screen::Credits, none, "2 Art\\credits.pcx"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(arrow_source(c.screen, c.flow)), c.arrow) << core::screen_name(c.screen);
}

TEST(Arrow, BriefingPictureByMissionAndParity) {
    struct Case {
        std::uint32_t mission;
        std::string_view picture;
    };
    // The pairs 7 and 8, 13 and 14, 21 and 22, 27 and 28 each stand on either side of a change of
    // picture. Pictures come back for later missions: 0 and 28 share one, as do 13 and 37, and 27
    // and 51. 51 is the last mission accepted.
    const Case cases[] = {
        {0, "Art\\hdspatch.pcx"},  {7, "Art\\slash.pcx"},     {8, "Art\\ogreknit.pcx"},
        {13, "Art\\odspatch.pcx"}, {14, "Art\\dethnite.pcx"}, {21, "Art\\mage.pcx"},
        {22, "Art\\dragon.pcx"},   {27, "Art\\griffon.pcx"},  {28, "Art\\hdspatch.pcx"},
        {37, "Art\\odspatch.pcx"}, {51, "Art\\griffon.pcx"},
    };
    for (const Case& c : cases) EXPECT_EQ(briefing_picture(c.mission), c.picture) << c.mission;
}

TEST(Arrow, OutcomePictures) {
    EXPECT_EQ(outcome_picture(false, true), "Art\\hwinglu.pcx");
    EXPECT_EQ(outcome_picture(false, false), "Art\\hlosglu.pcx");
    EXPECT_EQ(outcome_picture(true, true), "Art\\owinglu.pcx");
    EXPECT_EQ(outcome_picture(true, false), "Art\\olosglu.pcx");
}

TEST(Arrow, APictureThatCannotBeMadeLeavesMissing) {
    auto core = core::testing::make_core();  // empty game data: no picture loads
    for (Screen screen : {Screen::MainMenu, Screen::Credits}) {
        // Reset for each screen, so that Missing cannot be left over from the one before.
        core->screen_arrow = core::arrow::Default{};
        core->current_screen = screen;
        arrow_for_screen(*core);
        EXPECT_TRUE(std::holds_alternative<core::arrow::Missing>(core->screen_arrow));
    }
    // Title needs no picture, so having no game data does not matter, and Hidden replaces the
    // Missing left by the loop.
    core->current_screen = Screen::Title;
    arrow_for_screen(*core);
    EXPECT_TRUE(std::holds_alternative<core::arrow::Hidden>(core->screen_arrow));
}

}  // namespace
}  // namespace kh::cursor

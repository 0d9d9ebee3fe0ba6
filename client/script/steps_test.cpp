/*
 * Checks how a scripted scene turns its list of steps into synthetic input, shots and log lines,
 * frame by frame. The simpler tests hand a bare SceneRun to run_steps with made-up FrameFacts and
 * read back step_index, shots or the filled input::Input. Others set up a menu, a lobby or a whole
 * Core and go through frame_facts, lobby_facts or apply_steps, so that the facts and the log come
 * from screen state. One call stands for one frame, and what lasts between calls, such as the
 * position, the frame number and the log, lives in the SceneRun.
 */
#include "client/script/steps.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/core/extras.h"
#include "client/core/test_core.h"
#include "client/frontend/customsetup.h"
#include "client/frontend/flow.h"
#include "client/frontend/screens.h"
#include "client/game/game_state.h"
#include "client/game/session.h"
#include "client/mp/lobbyscreen.h"
#include "client/mp/mpmenu.h"
#include "client/net/room.h"
#include "client/script/scene_run.h"
#include "sim/world/rules.h"
#include "testkit/pud_builder.h"

namespace kh::script {
namespace {

using input::Button;
using input::InputKey;
using input::KeyKind;
using input::KeyRecord;

// Metrics with whole-number scaling. Fields not set here keep their defaults, so a test that needs
// a density or another picture width sets it afterwards. At 640 x 480 one picture pixel is one
// window pixel, which keeps expected positions equal to the scripted ones.
sdl::WindowMetrics window(std::uint32_t w, std::uint32_t h) {
    sdl::WindowMetrics m;
    m.window_w = w;
    m.window_h = h;
    m.scale_mode = sdl::kScaleWhole;
    return m;
}

// Fields other than the name and the steps keep their starting values: step_index and frame are 0,
// so the first run_steps call is frame 1.
SceneRun run_of(std::vector<SceneStep> steps) {
    SceneRun run;
    run.name = "test";
    run.steps = std::move(steps);
    return run;
}

// Runs `frames` frames with the same facts; "frame:shot" for every shot, "frame:done" for
// the frame the steps ran out.
std::vector<std::string> shots_by_frame(std::vector<SceneStep> steps, int frames,
                                        const FrameFacts& facts = {}) {
    SceneRun run = run_of(std::move(steps));
    input::Input in;
    bool touch = false;
    std::vector<std::string> seen;
    for (int i = 0; i < frames; ++i) {
        // done stays true once the steps have run out, so its value from before the call is what
        // singles out the frame on which it changed.
        bool was_done = run.done;
        run_steps(run, facts, in, window(640, 480), touch);
        // run.shots holds the shots of this call only; if it kept older ones, they would be listed
        // again under later frame numbers.
        for (std::string_view shot : run.shots)
            seen.push_back(fmt::format("{}:{}", run.frame, shot));
        if (run.done && !was_done) seen.push_back(fmt::format("{}:done", run.frame));
    }
    return seen;
}

// A Wait{n} reached on frame f lets the steps go on at frame f + n: Wait{2} and then Wait{3} put
// the shot on frame 1 + 2 + 3 = 6. A shot ends its frame if steps remain behind it, so "b" falls
// on frame 2 and the Wait{0} after it on frame 3. With nothing behind it, the run is done on the
// shot's own frame.
TEST(SceneSteps, EachEffectFallsOnItsFrame) {
    struct Case {
        const char* what;
        std::vector<SceneStep> steps;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"wait 0 holds nothing", {step::Wait{0}, step::Shot{"a"}}, {"1:a", "1:done"}},
        {"wait 1", {step::Wait{1}, step::Shot{"a"}}, {"2:a", "2:done"}},
        {"wait 5", {step::Wait{5}, step::Shot{"a"}}, {"6:a", "6:done"}},
        {"two waits add up", {step::Wait{2}, step::Wait{3}, step::Shot{"a"}}, {"6:a", "6:done"}},
        {"shots on consecutive frames",
         {step::Shot{"a"}, step::Shot{"b"}, step::Wait{0}},
         {"1:a", "2:b", "3:done"}},
        {"a last shot is done that frame",
         {step::Pointer{1, 2}, step::Shot{"a"}},
         {"1:a", "1:done"}},
        {"a wait as the last step", {step::Wait{2}}, {"3:done"}},
        {"no steps", {}, {"1:done"}},
    };
    // Eight frames are more than the longest case needs (6), so a shot or a done that came twice
    // would show up as an extra entry.
    for (const Case& c : cases) EXPECT_EQ(shots_by_frame(c.steps, 8), c.expected) << c.what;
}

// Each case plays a single step for one frame: step_index is 1 if the wait let go and still 0 if
// it holds.
TEST(SceneSteps, WaitsPassOnTheirFacts) {
    // No game, no menu and no lobby. WaitCycle{0} must hold here although a tick of 0 would
    // satisfy it, because without a game there is no cycle to reach; a wish for 0 LAN games is met
    // at once.
    FrameFacts none;
    FrameFacts game;
    game.game = true;
    game.tick = 7;
    FrameFacts menu_on_page;
    menu_on_page.lan_games = 2;
    menu_on_page.watchable = true;
    FrameFacts lobby;
    lobby.lobby = LobbyFacts{1, 0, false};  // the own person slot only
    FrameFacts host_lobby;
    // The values are persons, watchers, can_start and extras, in that order. The waits treat the
    // counts as lower limits: WaitLobby{0, 0} passes in a lobby with one person.
    host_lobby.lobby = LobbyFacts{2, 1, true, 2};
    FrameFacts over;
    over.game_over = true;

    struct Case {
        const char* what;
        SceneStep step;
        FrameFacts facts;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"cycle 0 without a game", step::WaitCycle{0}, none, false},
        {"cycle reached", step::WaitCycle{7}, game, true},
        {"cycle ahead", step::WaitCycle{8}, game, false},
        {"game over", step::WaitGameOver{}, over, true},
        {"no game over", step::WaitGameOver{}, game, false},
        {"0 lan games without a menu", step::WaitLanGames{0}, none, true},
        {"1 lan game on another page", step::WaitLanGames{1}, none, false},
        {"2 lan games listed", step::WaitLanGames{2}, menu_on_page, true},
        {"3 lan games wanted", step::WaitLanGames{3}, menu_on_page, false},
        {"lobby 0, 0 without a lobby", step::WaitLobby{0, 0}, none, false},
        {"lobby 0, 0", step::WaitLobby{0, 0}, lobby, true},
        {"lobby counts the own slot", step::WaitLobby{1, 0}, lobby, true},
        {"lobby short of a person", step::WaitLobby{2, 0}, lobby, false},
        {"lobby short of a watcher", step::WaitLobby{1, 1}, lobby, false},
        {"lobby with a watcher", step::WaitLobby{2, 1}, host_lobby, true},
        {"watchable", step::WaitWatchable{}, menu_on_page, true},
        {"not watchable (no menu, or past the end)", step::WaitWatchable{}, none, false},
        {"can start as the host", step::WaitCanStart{}, host_lobby, true},
        {"a joiner never starts", step::WaitCanStart{}, lobby, false},
        {"no lobby, no start", step::WaitCanStart{}, none, false},
        {"no extras wanted", step::WaitLobbyExtras{0}, lobby, true},
        {"extras not yet in force", step::WaitLobbyExtras{1}, lobby, false},
        {"extras in force", step::WaitLobbyExtras{2}, host_lobby, true},
        {"no lobby, no extras", step::WaitLobbyExtras{0}, none, false},
    };
    for (const Case& c : cases) {
        SceneRun run = run_of({c.step});
        input::Input in;
        bool touch = false;
        run_steps(run, c.facts, in, window(640, 480), touch);
        EXPECT_EQ(run.step_index == 1, c.passes) << c.what;
    }
}

// The facts the multiplayer waits read come from the menu and the lobby screen.
TEST(SceneSteps, TheMultiplayerScreensGiveTheirFacts) {
    auto core = core::testing::make_core();
    core->current_screen = core::Screen::Multiplayer;
    mpmenu::MultiplayerMenu& mp = core->screens.multiplayer.emplace();
    // Two games, the first without observer places and the second with two, so that moving the
    // selection is enough to change watchable.
    for (const std::uint8_t places : {0, 2}) {
        mpmenu::LanGame game;
        game.observer_places = places;
        mp.menu.games.push_back(game);
    }
    // The list already holds both games; only the page number decides whether they count.
    mp.menu.page = 1;
    EXPECT_EQ(frame_facts(*core).lan_games, 0u) << "listed only on the current-games page";
    mp.menu.page = 3;
    EXPECT_EQ(frame_facts(*core).lan_games, 2u);
    EXPECT_FALSE(frame_facts(*core).watchable) << "the first game has no observer places";
    mp.menu.selected = 1;
    EXPECT_TRUE(frame_facts(*core).watchable);
    EXPECT_FALSE(frame_facts(*core).lobby);

    // Binds to the core's own pointer, not to a copy, so the changes made through it below are
    // what frame_facts reads.
    auto& lobby = core->screens.lobby = std::make_shared<lobbyscreen::LobbyScreen>();
    lobby->role = lobbyscreen::LobbyRole::Joiner;
    EXPECT_EQ(frame_facts(*core).lan_games, 0u) << "the lobby covers the menu";
    // ASSERT rather than EXPECT, because the next line reads through this optional.
    ASSERT_TRUE(frame_facts(*core).lobby) << "a joiner's lobby before the host's state";
    EXPECT_EQ(frame_facts(*core).lobby->persons, 0u);
    net::LobbyState state;
    // Two of the four slots are persons. The computer and the available slot must not be counted,
    // which gives persons == 2.
    for (const net::SlotKind kind : {net::SlotKind::Person, net::SlotKind::Computer,
                                     net::SlotKind::Person, net::SlotKind::Available}) {
        net::LobbySlot slot;
        slot.kind = kind;
        state.slots.push_back(slot);
    }
    state.observers = {"Watcher"};
    state.extras.rally_points = true;
    state.named_extras = {{"speed-levels", 1}};
    // The state is handed over here, so its slots, observers and extras have to be filled in
    // before this line.
    lobby->lobby = state;
    const LobbyFacts facts = *frame_facts(*core).lobby;
    EXPECT_EQ(facts.persons, 2u);
    EXPECT_EQ(facts.watchers, 1u);
    EXPECT_EQ(facts.extras, 2u) << "the world's extras and the shared ones";
    EXPECT_FALSE(facts.can_start) << "a joiner has no room to start";

    // The lobby pointer is still set, so it is the current screen alone that takes the lobby out
    // of the facts.
    core->current_screen = core::Screen::MainMenu;
    EXPECT_FALSE(frame_facts(*core).lobby) << "only on the Multiplayer screen";
}

// WaitCanStart passes where the host may press Start Game: with no start problem, and with
// only too many players for the map (which Start Game then reports); not while the host is
// alone.
TEST(SceneSteps, WaitCanStartPassesWhereTheHostMayStart) {
    // Port 0 lets the system choose a free port, so the test does not depend on a particular one
    // being unused.
    auto listener = net::Socket::listen(net::SocketAddress::loopback_v4(0));
    ASSERT_TRUE(listener);
    net::LobbyState state;
    state.slots.resize(8);
    state.slots[0] = {net::SlotKind::Person, "Host", 0, true, {}, true};
    auto room = net::Room::create(std::move(*listener), {}, {}, state);
    ASSERT_TRUE(room);
    customsetup::ScenarioEntry duel;
    duel.path = duel.file_name = "duel.pud";
    duel.players = 2;
    // Declared before screen and therefore destroyed after it: the loader passed to host_state
    // captures these bytes by reference.
    const std::vector<std::uint8_t> map = testkit::PudBuilder().size(32).bytes();
    lobbyscreen::LobbyScreen screen =
        lobbyscreen::host_state(std::move(*room), {duel}, "duel.pud", {},
                                [&](std::string_view) -> std::optional<game::MapFile> {
                                    return game::MapFile{map, true};
                                });
    ASSERT_TRUE(screen.room);
    EXPECT_FALSE(lobby_facts(screen).can_start) << "alone";
    screen.room->set_slot_kind(1, 1);
    EXPECT_TRUE(lobby_facts(screen).can_start) << "with a computer";
    // The host and two computers make three players on a map for two. start_problem() now gives
    // TooMany, yet can_start stays true, so can_start must not be reduced to "no start problem".
    screen.room->set_slot_kind(2, 1);
    ASSERT_EQ(screen.room->start_problem(), net::StartProblem::TooMany);
    EXPECT_TRUE(lobby_facts(screen).can_start) << "one computer too many";
}

// The text is looked for in lines that begin with "msg ", and only behind that prefix: of "msg
// Ann" just "Ann" is searched, so "msg" is not found. Case matters. The log is filled before the
// first frame, which shows that a message older than the wait also counts.
TEST(SceneSteps, MessagesAreFoundInTheLog) {
    struct Case {
        const char* what;
        std::vector<std::string> log;
        std::string_view text;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"an old line", {"msg Ann: hello there", "state Game"}, "hello", true},
        {"an empty text needs a msg line", {"state Game"}, "", false},
        {"an empty text", {"msg x"}, "", true},
        {"another case", {"msg Ann: Hello"}, "hello", false},
        {"the prefix is not part of the text", {"msg Ann"}, "msg", false},
        {"only msg lines", {"game names=[Ann left the game]"}, "left the game", false},
    };
    for (const Case& c : cases) {
        SceneRun run = run_of({step::WaitMessage{c.text}});
        run.log = c.log;
        input::Input in;
        bool touch = false;
        run_steps(run, {}, in, window(640, 480), touch);
        EXPECT_EQ(run.step_index == 1, c.passes) << c.what;
    }
}

// None of the twelve steps is a wait or a shot, so they all run in one frame, and the order within
// each list has to be that of the steps. Keys, buttons and the wheel share in.raw, while files,
// fingers and pads each have a list of their own.
TEST(SceneSteps, InputGoesInStepOrder) {
    const InputKey a = InputKey::letter('A');
    SceneRun run = run_of({step::KeyDown{a}, step::ButtonDown{Button{3, 2}}, step::Wheel{-1},
                           step::KeyUp{a}, step::ButtonUp{Button{0, 0}}, step::DropFile{"x.pud"},
                           step::Touch{0, 320, 240, 9}, step::PadAdded{}, step::PadDown{15},
                           step::PadAxis{2, -0.5f}, step::PadUp{15}, step::TouchDevice{}});
    input::Input in;
    bool touch = false;
    run_steps(run, {}, in, window(1280, 960), touch);

    const std::vector<input::RawInputEvent> raw = {
        KeyRecord{std::nullopt, a, true}, input::ButtonEntry{{3, 2}, true},
        input::WheelEntry{-1, 1}, KeyRecord{std::nullopt, a, false},
        input::ButtonEntry{{0, 0}, false}};
    EXPECT_EQ(in.raw, raw);
    EXPECT_EQ(in.paths, (std::vector<input::PathEntry>{{0, "x.pud"}}));
    // A touch is scripted in picture coordinates and arrives in window ones: at 1280 x 960 the
    // picture is doubled, so 320, 240 becomes 640, 480. The step's last value, 9, is the first one
    // in the event.
    EXPECT_EQ(in.fingers, (std::vector<input::FingerEvent>{{9, 640, 480, 0}}));
    // PadDown{15} and PadUp{15} give the same kind of event, 2, told apart by the third value: 1
    // for down, 0 for up. The axis event stays between them, as its step does.
    EXPECT_EQ(in.pads,
              (std::vector<input::PadEvent>{
                  {0, 0, 0, 0, 0}, {2, 15, 1, 0, 0}, {3, 2, 0, 0, -0.5f}, {2, 15, 0, 0, 0}}));
    EXPECT_TRUE(touch);
    EXPECT_TRUE(run.done);
}

// The four characters take 1, 2, 3 and 4 bytes in UTF-8. The 10 bytes must give four presses, so
// the text has to be cut at characters and not at bytes. The key-down record carries the character
// and the release carries no text; every press uses the same key.
TEST(SceneSteps, TypingPressesOneKeyPerCharacter) {
    SceneRun run = run_of({step::Type{"a\u00e9\u20ac\U0001D11E"}});
    input::Input in;
    bool touch = false;
    run_steps(run, {}, in, window(640, 480), touch);
    const InputKey typed{KeyKind(32), 0, 0};
    std::vector<KeyRecord> expected;
    for (std::string ch : {"a", "\u00e9", "\u20ac", "\U0001D11E"}) {
        expected.push_back({ch, typed, true});
        expected.push_back({std::nullopt, typed, false});
    }
    EXPECT_EQ(in.key_events_since(0), expected);
    // Confirms that the literals are held as UTF-8, without which the check above would say
    // nothing about characters of several bytes.
    EXPECT_EQ(std::string("\u00e9").size(), 2u);
    EXPECT_EQ(std::string("\U0001D11E").size(), 4u);
}

// Plays press_ctrl for six frames. Control goes down on frame 1 and the letter on frame 2; both
// come up on frame 3, the letter first, so control is held for the whole press. The closing
// Wait{2} begins on frame 3 and ends on frame 5, so the run is done within the six.
TEST(SceneSteps, ControlIsDownFirstAndUpLast) {
    const InputKey u = InputKey::letter('U');
    const InputKey ctrl = InputKey::of(KeyKind::LeftCtrl);
    std::vector<SceneStep> steps = press_ctrl(u);
    SceneRun run = run_of(steps);
    input::Input in;
    bool touch = false;
    std::vector<std::string> frames;
    for (int i = 0; i < 6; ++i) {
        // Emptied before each call so that a string holds the keys of its own frame only.
        in.raw.clear();
        run_steps(run, {}, in, window(640, 480), touch);
        std::string keys;
        for (const auto& e : in.raw) {
            // Throws std::bad_variant_access for anything but a key record, so a stray button or
            // wheel event fails the test too.
            const auto& k = std::get<KeyRecord>(e);
            keys += fmt::format("{}{} ", k.key == ctrl ? "ctrl" : "u", k.down ? "+" : "-");
        }
        frames.push_back(keys);
    }
    EXPECT_EQ(frames, (std::vector<std::string>{"ctrl+ ", "u+ ", "u- ctrl- ", "", "", ""}));
    EXPECT_TRUE(run.done);
}

// A picture point is multiplied by the scale and moved by the margin. In a 700 x 500 window the
// scale is 1 and the margins are (700 - 640) / 2 = 30 and (500 - 480) / 2 = 10, so 0, 0 lands on
// 30, 10.
TEST(SceneSteps, ThePointerInWindowCoordinates) {
    struct Case {
        const char* what;
        sdl::WindowMetrics metrics;
        float x, y;
        input::PointerPos expected;
    };
    // At scale 2 the point 320, 240 lies at 640, 480; dividing by the density of 2 brings it back
    // to 320, 240.
    sdl::WindowMetrics dense = window(1280, 960);
    dense.density = 2;
    // 1728 / 864 and 960 / 480 are both 2, so there is no margin and x 863 becomes 1726.
    sdl::WindowMetrics wide = window(1728, 960);
    wide.picture_w = 864;
    sdl::WindowMetrics touch_dense = window(640, 480);
    touch_dense.touch_density = 2;
    const std::vector<Case> cases = {
        {"640 x 480 at 1", window(640, 480), 320, 240, {320, 240}},
        {"1280 x 960 at 2", window(1280, 960), 320, 240, {640, 480}},
        {"700 x 500 letterboxed", window(700, 500), 0, 0, {30, 10}},
        {"density 2", dense, 320, 240, {320, 240}},
        {"the touch density is not the density", touch_dense, 100, 50, {100, 50}},
        {"an 864-wide picture", wide, 863, 0, {1726, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(window_position(c.x, c.y, c.metrics), c.expected) << c.what;
}

// Gives each test a core that carries an empty scene. The tests fill run().steps themselves and
// then call apply_steps once per frame.
class SceneOnCore : public ::testing::Test {
  protected:
    void SetUp() override {
        core::testing::CoreInputs in;
        // A scene has to be given even though it has no steps, because run() dereferences
        // core->scene.
        in.scene = run_of({});
        core = core::testing::make_core(std::move(in));
    }
    SceneRun& run() { return *core->scene; }
    std::unique_ptr<core::Core> core;
};

// A call without a window is not counted as a frame: no step runs, nothing is logged and the
// pointer gets no place. The shot therefore waits for the first call with real metrics, which
// becomes frame 1 and also puts the pointer at 320, 240, the middle of the picture.
TEST_F(SceneOnCore, AFrameWithoutAWindowDoesNothing) {
    run().steps = {step::Shot{"a"}};
    core->input.push_key({std::nullopt, InputKey::letter('Q'), true});
    apply_steps(*core, input::no_window_metrics());
    EXPECT_TRUE(core->input.raw.empty());  // the real input is still dropped
    EXPECT_TRUE(core->input.key_events_since(0).empty());
    EXPECT_EQ(run().frame, 0u);
    EXPECT_TRUE(run().log.empty());
    EXPECT_FALSE(run().window_pointer);
    apply_steps(*core, window(640, 480));
    EXPECT_EQ(run().frame, 1u);
    EXPECT_EQ(run().shots, (std::vector<std::string_view>{"a"}));
    EXPECT_EQ(run().window_pointer, (input::PointerPos{320, 240}));
}

// The wait compares its number with current_screen as the call finds it. The first call finds
// MainMenu and holds; the second finds Settings, lets go and takes the shot in the same frame.
// Each call also logs the screen it found, since it is new both times.
TEST_F(SceneOnCore, WaitScreenSeesTheScreenOfTheFramesStart) {
    run().steps = {step::WaitScreen{static_cast<std::uint8_t>(core::Screen::Settings)},
                   step::Shot{"settings"}};
    core->current_screen = core::Screen::MainMenu;
    apply_steps(*core, window(640, 480));
    EXPECT_EQ(run().step_index, 0u);
    core->current_screen = core::Screen::Settings;  // the change the click asked for
    apply_steps(*core, window(640, 480));
    EXPECT_EQ(run().shots, (std::vector<std::string_view>{"settings"}));
    EXPECT_EQ(run().log, (std::vector<std::string>{"state MainMenu", "state Settings"}));
}

// A network game watched from slot 3 whose first slot has no name and whose shared extras
// show all health bars.
class WatchedNetworkSession : public game::LocalSession {
  public:
    bool is_network() const override { return true; }
    bool watching() const override { return true; }
    std::string player_name(std::uint8_t seat) const override {
        return seat == 0 ? "" : game::default_player_name(seat);
    }
    std::optional<extras::ExtraValues> shared_extras() const override {
        extras::ExtraValues values{};
        // The value 3 is written as "always", while the player's own 2 is written as "selected",
        // so the game line shows which of the two was read.
        values[extras::find_row("health-bars")->index] = 3;
        return values;
    }
};

// Each case runs five frames: Game without a game, Game with one, Game once more, Score, and Game
// again. The game line comes on the second, is not repeated on the third, and comes anew on the
// fifth because the screen was left in between.
TEST_F(SceneOnCore, TheGameLineFollowsTheStateLineOnce) {
    const std::size_t health_bars = extras::find_row("health-bars")->index;
    const std::size_t game_clock = extras::find_row("game-clock")->index;
    struct Case {
        const char* what;
        bool network;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a local game", false,
         "game slot=3 rules=classic multiplayer=false observing=false network=false "
         "sim-extras=[rally points, selection of 12] cl-extras=[health-bars selected] "
         "names=[Player 1, Player 2, Player 3, Player 4, Player 5, Player 6, Player 7, Player 8]"},
        {"a watched network game", true,
         "game slot=3 rules=classic multiplayer=true observing=true network=true "
         "sim-extras=[rally points, selection of 12] cl-extras=[health-bars always] "
         "names=[, Player 2, Player 3, Player 4, Player 5, Player 6, Player 7, Player 8]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // googletest has already called SetUp once for this test. Calling it again gives each case
        // its own core, with an empty log and no game.
        SetUp();
        core->current_screen = core::Screen::Game;
        apply_steps(*core, window(640, 480));  // no game yet: the state line alone
        core->game.emplace();
        if (c.network) core->game->session = std::make_unique<WatchedNetworkSession>();
        core->game->local_seat = 3;
        // A reference into core->game, so it is good only as long as that game is not replaced.
        world::Rules& rules = core->game->world.rules;
        rules.enhanced = false;
        rules.multiplayer = c.network;
        rules.extras.rally_points = true;
        rules.extras.selection_limit = 12;
        core->extras[health_bars] = 2;
        core->extras[game_clock] = 2;  // the player's own: not in the line
        apply_steps(*core, window(640, 480));
        apply_steps(*core, window(640, 480));
        core->current_screen = core::Screen::Score;
        apply_steps(*core, window(640, 480));
        core->current_screen = core::Screen::Game;  // back: a new state line, a new game line
        apply_steps(*core, window(640, 480));
        EXPECT_EQ(run().log, (std::vector<std::string>{"state Game", c.expected, "state Score",
                                                       "state Game", c.expected}));
    }
}

// The first line that cannot be written fails the run's output: it is printed once, and the
// log still grows.
TEST_F(SceneOnCore, AnUnwritableEventsFileIsReportedAndTheLogGrows) {
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / "scene-events-folder";
    std::filesystem::create_directories(folder);
    // A folder cannot be opened as a file for writing, so the failure comes about without relying
    // on access rights, which an administrator's account may bypass.
    run().log_path = folder;
    ::testing::internal::CaptureStderr();
    log_line(run(), "msg one");
    log_line(run(), "msg two");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(run().log, (std::vector<std::string>{"msg one", "msg two"}));
    // Only the beginning is compared, because the reason that follows the colon depends on the
    // system.
    EXPECT_TRUE(err.starts_with(fmt::format("can't write {}: ", folder.string()))) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_TRUE(run().output_failed);
    // Reached even when a check above has failed, since EXPECT does not leave the test.
    std::filesystem::remove_all(folder);
}

TEST_F(SceneOnCore, TheEventsFileHoldsTheLogLines) {
    const std::filesystem::path file =
        std::filesystem::path(::testing::TempDir()) / "scene-events-test.txt";
    // Lines left by an earlier run could otherwise end up in the comparison. A file that does not
    // exist is no error for remove.
    std::filesystem::remove(file);
    run().log_path = file;
    core->current_screen = core::Screen::MainMenu;
    apply_steps(*core, window(640, 480));
    log_line(run(), "msg Ann: hi");
    // The file is read while the run is still alive, so each line has to be in the file when
    // log_line returns and not just when the run ends.
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "state MainMenu\nmsg Ann: hi\n");
    std::filesystem::remove(file);
}

// Lines are grouped by play mode, in the order in which the modes were first heard, which
// classes_heard keeps as 2, 0, 1. So 0x18 moves up beside 0x3, ahead of the two music sounds.
// Within a group the lines ascend: on frame 5, 0x30 comes before 0x170 although it was given
// second.
TEST(SceneSounds, LinesByClassFirstHeard) {
    using audio::PlayMode;
    SceneRun run;
    run.frame = 4;
    add_sound_lines(run, {{0x3, 1.0f, 3, PlayMode::Other},
                          {0x16, 0.5f, 16, PlayMode::LoopingMusic},
                          {0x17, 0.03125f, 17, PlayMode::MusicOnce},
                          {0x18, 0.25f, 18, PlayMode::Other}});
    run.frame = 5;
    add_sound_lines(run, {{0x170, 1.0f, 17, PlayMode::Other}, {0x30, 1.0f, 0, PlayMode::Other}});
    EXPECT_EQ(run.classes_heard, (std::vector<std::uint8_t>{2, 0, 1}));
    // The second column is run.frame at the time of the call, ids are written with 16 hex digits
    // and volumes with four decimals. 0.03125 lies exactly between 0.0312 and 0.0313 and is
    // rounded to the even digit, hence 0.0312.
    EXPECT_EQ(run.fingerprints.lines, (std::vector<std::string>{
                                          "sound\t4\t0000000000000003\t1.0000\tDespawn",
                                          "sound\t4\t0000000000000018\t0.2500\tDespawn",
                                          "sound\t4\t0000000000000016\t0.5000\tLoop",
                                          "sound\t4\t0000000000000017\t0.0312\tOnce",
                                          "sound\t5\t0000000000000030\t1.0000\tDespawn",
                                          "sound\t5\t0000000000000170\t1.0000\tDespawn",
                                      }));
}

}  // namespace
}  // namespace kh::script

// The screen dispatch: the order of a game frame and its gates, the development hooks, the
// layer clock's tweens and the settings that reach the running game.
#include "client/frontend/dispatch.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "client/core/frame.h"
#include "client/core/screen.h"
#include "client/core/test_core.h"
#include "client/frontend/firstrun.h"
#include "client/frontend/flow.h"
#include "client/frontend/gamemenu.h"
#include "client/frontend/pictures.h"
#include "client/frontend/screens.h"
#include "client/game/game_save.h"
#include "client/game/game_start.h"
#include "client/game/messages.h"

namespace kh::app {
namespace {

using core::Screen;

// What the recording steps saw, in order; one test at a time fills it.
std::vector<std::string> calls;
// The transparent comparison lets find take a string_view without building a string.
std::map<std::string, std::string, std::less<>> environment;
std::vector<std::string> printed;
// The step that leaves the Game screen when it runs, if any.
std::string leaves_game;

// The name is recorded before the screen changes, so the step that leaves the game is itself in
// the list. Score serves as a screen other than Game.
void note(core::Core& core, const char* name) {
    calls.emplace_back(name);
    if (leaves_game == name) core.current_screen = Screen::Score;
}

// The lambda captures nothing, which is what lets it convert to the plain function pointer Step;
// the name must therefore be a literal, and the records have to be globals.
#define RECORD(name) [](core::Core& core) { note(core, name); }

ScreenSteps recording_steps() {
    // The lines below replace the whole table. A field added to ScreenSteps would keep its real
    // step in these tests until it gets a line here.
    ScreenSteps s = default_steps();
    s.jukebox = RECORD("jukebox");
    s.leave_game = RECORD("leave_game");
    s.game_over_dialog = RECORD("game_over_dialog");
    s.game_over_check = RECORD("game_over_check");
    s.frontend_frame = RECORD("frontend_frame");
    s.first_run = RECORD("first_run");
    s.layout = RECORD("layout");
    s.scroll = RECORD("scroll");
    s.cheats = RECORD("cheats");
    s.screenshot_key = RECORD("screenshot_key");
    s.gestures = RECORD("gestures");
    s.command_card = RECORD("command_card");
    s.selection_boxes = RECORD("selection_boxes");
    s.key_input = RECORD("key_input");
    s.pointer_input = RECORD("pointer_input");
    s.zoom = RECORD("zoom");
    // The queued action makes the drain visible: "drained" appears in the list at the point where
    // the queue is emptied.
    s.sounds = [](core::Core& core) {
        note(core, "sounds");
        core.deferred.push_back([](core::Core&) { calls.emplace_back("drained"); });
    };
    s.messages = RECORD("messages");
    s.world_updates = RECORD("world_updates");
    s.view_draw = RECORD("view_draw");
    s.ghost = RECORD("ghost");
    s.info = RECORD("info");
    s.game_draw = RECORD("game_draw");
    // The name tells whether the button press arrived. With a press it returns a default choice,
    // which is page 0 and shows up as "open 0".
    s.page_to_open = [](core::Core& core, bool button,
                        const host::EnvLookup&) -> std::optional<gamemenu::PageChoice> {
        note(core, button ? "page_to_open(button)" : "page_to_open");
        if (!button) return std::nullopt;
        return gamemenu::PageChoice{};
    };
    // A menu is really put into the core, because the dispatch decides by its presence whether the
    // menu's steps run. The name is pushed directly, so this step cannot leave the game.
    s.open_menu = [](core::Core& core, gamemenu::PageChoice choice, bool for_dialog) {
        calls.push_back("open " + std::to_string(static_cast<int>(choice.page)) +
                        (for_dialog ? " for dialog" : ""));
        core.in_game_menu.emplace().pages = {choice};
    };
    s.menu_step = RECORD("menu_step");
    s.menu_pages = RECORD("menu_pages");
    s.menu_request = RECORD("menu_request");
    s.env = [](std::string_view name) -> std::optional<std::string> {
        auto found = environment.find(name);
        if (found == environment.end()) return std::nullopt;
        return found->second;
    };
    // The line is copied, since the view points into a temporary string that is gone after the
    // call.
    s.print = [](std::string_view line) { printed.emplace_back(line); };
    return s;
}

// Gives the dispatch with its recording table the one-argument form that the core's frame calls
// take.
void recorded_frame(core::Core& core) { screen_frame(core, recording_steps()); }

// Answers as a network game while keeping the rest of the local session, so the gates can be
// tested without a connection.
class NetworkSession : public game::LocalSession {
  public:
    bool is_network() const override { return true; }
};

struct Fixture : ::testing::Test {
    std::unique_ptr<core::Core> core = core::testing::make_core();

    // The records are globals and outlive a test, so they are emptied here. The core then gets
    // what the gates and the settings step look for: the Game screen, a game, the panel, the
    // scroll state and the sounds.
    Fixture() {
        calls.clear();
        environment.clear();
        printed.clear();
        leaves_game.clear();
        core->current_screen = Screen::Game;
        core->game.emplace();
        core->panel.emplace();
        core->scroll.emplace();
        core->game_sounds.emplace(install::GameData::empty());
    }

    void frame() {
        // A whole core frame is run with the recording dispatch in place of the real one. The
        // cursor, text line and tick calls are replaced by functions that do nothing to the core.
        core::FrameCalls frame_calls = core::kFrameCalls;
        frame_calls.screen_frame = recorded_frame;
        frame_calls.view_cursor_update = [](core::Core&) {};
        frame_calls.text_line_step = [](core::Core&) {};
        frame_calls.tick = [](core::Core&) { return false; };
        core::testing::HeadlessHost host;
        core::run_frame(*core, sdl::Nanos{16'000'000}, host, frame_calls);
    }

    // Names are compared whole, so "page_to_open" does not match a call recorded as
    // "page_to_open(button)".
    bool ran(std::string_view name) const { return std::ranges::find(calls, name) != calls.end(); }
};

using Dispatch = Fixture;

// The frame with nothing open and nothing requested. Two tests rely on its order: one compares it
// whole, the other cuts it after the step that leaves the game.
const std::vector<std::string> kGameFrame = {
    "jukebox",         "game_over_check", "frontend_frame", "layout",
    "scroll",          "cheats",          "screenshot_key", "command_card",
    "selection_boxes", "key_input",       "pointer_input",  "zoom",
    "sounds",          "drained",         "messages",       "world_updates",
    "view_draw",       "ghost",           "info",           "game_draw",
    "page_to_open",
};

TEST_F(Dispatch, AGameFrameInItsOrder) {
    frame();
    EXPECT_EQ(calls, kGameFrame);

    // A leave request, the dialog and the gestures take their places.
    calls.clear();
    // The pause request would call for gestures, yet they are absent from the list below: the
    // leave request and the dialog already block the input steps.
    core->touch.pause_request = true;
    // Action 0 counts as a request too, because the dispatch tests whether a value is present and
    // not what it is.
    core->pending_flow_action = 0;
    core->end_dialog.emplace();
    frame();
    EXPECT_EQ(calls, (std::vector<std::string>{"jukebox", "leave_game", "game_over_dialog",
                                               "game_over_check", "frontend_frame", "layout",
                                               "cheats", "screenshot_key", "world_updates",
                                               "view_draw", "ghost", "info", "game_draw"}));
    calls.clear();
    core->pending_flow_action.reset();
    core->end_dialog.reset();
    frame();
    // Index 7 follows jukebox, game_over_check, frontend_frame, layout, scroll, cheats and
    // screenshot_key, so the gestures come just before the command card.
    EXPECT_EQ(calls[7], "gestures");
    // The game pad's gesture request too.
    calls.clear();
    core->touch.pause_request = false;
    core->pad.gesture_request = true;
    frame();
    EXPECT_EQ(calls[7], "gestures");
}

TEST_F(Dispatch, OffTheGameScreenOnlyTheSharedSteps) {
    // The fixture's game is still there; the current screen alone keeps the game block from
    // running.
    core->current_screen = Screen::FirstRun;
    frame();
    EXPECT_EQ(calls, (std::vector<std::string>{"jukebox", "frontend_frame", "first_run"}));
}

TEST_F(Dispatch, AStepThatLeavesTheGameEndsTheBlock) {
    // The steps are picked from different places: before the input gate, between the gates, inside
    // the input loop, in the sounds loop and among the drawing passes, so each group's screen
    // check is tried.
    for (const std::string step : {"layout", "cheats", "key_input", "sounds", "view_draw"}) {
        SCOPED_TRACE(step);
        calls.clear();
        leaves_game = step;
        // The round before ended on the Score screen, so the game has to be entered again.
        core->current_screen = Screen::Game;
        // The two values differ, so a copy of the settings into the game would show as a 1 in
        // place of the 6.
        core->settings.mouse_scroll = 1;
        core->scroll->mouse_scroll = 6;
        core->deferred.push_back([](core::Core&) { calls.emplace_back("late action"); });
        screen_frame(*core, recording_steps());
        auto last = std::ranges::find(kGameFrame, step);
        // The end is one past the step found, so the expected list includes the step that left the
        // game.
        std::vector<std::string> expected(kGameFrame.begin(), last + 1);
        if (step == "sounds") expected.emplace_back("drained");  // the drain of step 21
        // The actions queued before the frame run in the drain after the block.
        auto late = std::ranges::find(calls, "late action");
        ASSERT_NE(late, calls.end());
        // Its place differs from step to step: with view_draw it runs in the drain after the
        // sounds, with layout in the one after the block. It is taken out so that the remaining
        // order can be compared.
        calls.erase(late);
        EXPECT_EQ(calls, expected);
        EXPECT_EQ(core->scroll->mouse_scroll, 6) << "the settings stay out of a game left";
    }
}

TEST_F(Dispatch, MenuAndDialogSuspendTheInputStepsAndLocalSounds) {
    struct Case {
        const char* what;
        bool network, menu, dialog;
        bool scroll, input, sounds;
    };
    // A local game loses input, sounds and messages under a menu or dialog; a network game loses
    // its input but keeps the other two.
    const Case cases[] = {
        {"local, nothing open", false, false, false, true, true, true},
        {"local, menu", false, true, false, false, false, false},
        {"network, menu", true, true, false, false, false, true},
        {"local, dialog", false, false, true, false, false, false},
        {"network, dialog", true, false, true, false, false, true},
    };
    for (const Case& c : cases) {
        calls.clear();
        // Both branches must give one pointer type; the network session's pointer converts to that
        // of its base, LocalSession.
        core->game->session =
            c.network ? std::make_unique<NetworkSession>() : std::make_unique<game::LocalSession>();
        // The same core serves each row, so the menu and the dialog of the row before are cleared
        // first.
        core->in_game_menu.reset();
        if (c.menu) core->in_game_menu.emplace();
        core->end_dialog.reset();
        if (c.dialog) core->end_dialog.emplace();
        screen_frame(*core, recording_steps());
        EXPECT_EQ(ran("scroll"), c.scroll) << c.what;
        EXPECT_EQ(ran("key_input"), c.input) << c.what;
        EXPECT_EQ(ran("sounds"), c.sounds) << c.what;
        EXPECT_EQ(ran("messages"), c.sounds) << c.what;
        // Drawing is expected in each row, since no menu or dialog gates it.
        EXPECT_TRUE(ran("game_draw")) << c.what;
        EXPECT_EQ(ran("menu_step"), c.menu) << c.what;
        EXPECT_EQ(ran("page_to_open"), !c.menu && !c.dialog) << c.what;
    }
}

TEST_F(Dispatch, TheMenuButtonIsTakenEveryFrameAndOpensMain) {
    core->panel->menu_request = true;
    core->end_dialog.emplace();  // no page may open
    screen_frame(*core, recording_steps());
    EXPECT_FALSE(core->panel->menu_request);
    EXPECT_FALSE(core->in_game_menu);

    core->end_dialog.reset();
    // The press has to be made again: the first one was used up by the frame in which no page
    // could open.
    core->panel->menu_request = true;
    calls.clear();
    screen_frame(*core, recording_steps());
    EXPECT_FALSE(core->panel->menu_request);
    EXPECT_TRUE(ran("page_to_open(button)"));
    // Page 0 comes from the default choice that the recording page_to_open returns for a press.
    EXPECT_TRUE(ran("open 0"));
    // The menu opened in this frame runs its step in the same frame.
    EXPECT_TRUE(ran("menu_step"));
}

TEST_F(Dispatch, TheDialogsSaveRequestOpensTheSavePage) {
    core->end_dialog.emplace();
    core->end_dialog->save_requested = true;
    screen_frame(*core, recording_steps());
    // 9 is the number of the save and load page, and the suffix shows that the menu was opened on
    // behalf of the dialog.
    EXPECT_TRUE(ran("open 9 for dialog"));
    EXPECT_FALSE(core->end_dialog->save_requested);
    EXPECT_TRUE(core->end_dialog->redraw);
    // The menu opens after the game block, so its three steps are the last calls of the frame.
    const std::vector<std::string> tail(calls.end() - 3, calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"menu_step", "menu_pages", "menu_request"}));
}

// The open menu's pointer summary is made once, before the menu's step, and the menu step
// and the hosted pages read that one; without a running game it is still made, and no step
// runs.
TEST_F(Dispatch, TheOpenMenusPointerSummaryIsMadeBeforeItsSteps) {
    struct Seen {
        std::int32_t wheel = 0;
        bool pressed = false;
    };
    // Both are static so that the lambdas below can use them without a capture and still convert
    // to function pointers.
    static std::vector<Seen> seen;
    static ScreenSteps steps = recording_steps();
    // One function serves both steps, so a frame with a game adds two entries; the menu request
    // keeps its plain recording.
    steps.menu_step = steps.menu_pages = [](core::Core& core) {
        const sdl::ScreenInput& in = core.in_game_menu->pointer;
        seen.push_back({in.wheel_steps, in.left_pressed});
    };
    // The round with a game must come first, because the second one removes the game and nothing
    // puts it back.
    for (bool game : {true, false}) {
        SCOPED_TRACE(game);
        seen.clear();
        if (!game) core->game.reset();
        // The marks are set to the present key sequence before the events are pushed, so the wheel
        // step and the click below count as new.
        core->in_game_menu.emplace().marks = {core->input.key_sequence, core->input.key_sequence};
        core->input.push_wheel(1, 1);
        // Pressed and released before the frame runs: the click must still read as pressed,
        // although the button is up by then.
        core->input.push_button(0, 0, true);
        core->input.push_button(0, 0, false);
        core::FrameCalls frame_calls = core::kFrameCalls;
        frame_calls.screen_frame = [](core::Core& c) { screen_frame(c, steps); };
        frame_calls.view_cursor_update = [](core::Core&) {};
        frame_calls.text_line_step = [](core::Core&) {};
        frame_calls.tick = [](core::Core&) { return false; };
        core::testing::HeadlessHost host;
        core::run_frame(*core, sdl::Nanos{16'000'000}, host, frame_calls);
        // Read after the frame, which works because the recording steps leave the menu open.
        const sdl::ScreenInput& made = core->in_game_menu->pointer;
        EXPECT_EQ(made.wheel_steps, 1);
        EXPECT_TRUE(made.left_pressed);
        if (game) {
            ASSERT_EQ(seen.size(), 2u);
            for (const Seen& s : seen) {
                EXPECT_EQ(s.wheel, 1) << "the same wheel step for both";
                EXPECT_TRUE(s.pressed);
            }
        } else {
            EXPECT_TRUE(seen.empty());
        }
    }
}

// A storage that holds one saved game under "demo.sav".
class SaveStorage : public core::testing::FakeStorage {
  public:
    // Mutable because the read function is const but has to log the names it was asked for.
    mutable std::vector<std::string> read;
    IoResult<storage::Bytes> read_data_file(std::string_view name) const override {
        read.emplace_back(name);
        // A name other than this one fails, and the load hook reports that as CantOpen.
        if (name != "demo.sav")
            return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
        savefile::SaveHeader header;
        header.map = "maps\\demo.pud";
        // The bytes come from the real encoder, so the load hook's reader has a well-formed save
        // to parse.
        const codec::Buffer bytes = savefile::encode(header, {});
        return storage::Bytes(bytes.begin(), bytes.end());
    }
};

TEST(DispatchHooks, SaveAtCycle200AndLoadPast299) {
    // A null save or load leaves that variable unset, which is different from setting it to an
    // empty text.
    struct Case {
        const char* what;
        const char* save;
        const char* load;
        std::optional<std::uint32_t> cycle;  // none: no game
        int frames;
        std::vector<std::string> lines;
        bool loaded;
    };
    // The bytes 0xff and 0xfe cannot occur in UTF-8, so the hooks must treat the variable as unset
    // and print nothing.
    const std::string bad_utf8 = "\xff\xfe";
    // The cycles sit on both sides of each limit: 199, 200 and 201 for the save, 299 and 300 for
    // the load. Saving fails on this storage, so a save row proves that the hook ran and how it
    // reports an error, not that a file was written.
    const Case cases[] = {
        {"save at 199", "demo", nullptr, 199, 1, {}, false},
        {"save at 200, twice",
         "demo",
         nullptr,
         200,
         2,
         {"demo save demo: failed (WriteFailed)\n", "demo save demo: failed (WriteFailed)\n"},
         false},
        {"save at 201", "demo", nullptr, 201, 1, {}, false},
        {"a name with a slash",
         "a/b",
         nullptr,
         200,
         1,
         {"demo save a/b: failed (WriteFailed)\n"},
         false},
        {"save not Unicode", bad_utf8.c_str(), nullptr, 200, 1, {}, false},
        {"load at 299", nullptr, "demo", 299, 1, {}, false},
        {"load at 300, trimmed", nullptr, "demo ", 300, 1, {"demo load demo \n"}, true},
        {"load without a game", nullptr, "demo", std::nullopt, 1, {}, false},
        {"load of a missing save", nullptr, "gone", 300, 1, {"demo load gone: CantOpen\n"}, false},
        {"load through a folder",
         nullptr,
         "../demo",
         300,
         1,
         {"demo load ../demo: CantOpen\n"},
         false},
        {"load not Unicode", nullptr, bad_utf8.c_str(), 300, 1, {}, false},
    };
    for (const Case& c : cases) {
        // The test keeps its own pointer to the storage, to look at the names read after the
        // frames have run.
        auto storage = std::make_shared<SaveStorage>();
        core::testing::CoreInputs inputs;
        inputs.storage = storage;
        auto core = core::testing::make_core(std::move(inputs));
        core->current_screen = Screen::Game;
        if (c.cycle) {
            core->game.emplace();
            core->game->world.tick = *c.cycle;
        }
        environment.clear();
        printed.clear();
        if (c.save) environment["KEELHAVEN_DEMO_SAVE"] = c.save;
        if (c.load) environment["KEELHAVEN_DEMO_LOAD"] = c.load;
        // The recorded steps do not move the tick, so two frames at cycle 200 give two saves and
        // two lines.
        for (int i = 0; i < c.frames; ++i) screen_frame(*core, recording_steps());
        EXPECT_EQ(printed, c.lines) << c.what;
        EXPECT_EQ(core->flow.saved_game.has_value(), c.loaded) << c.what;
        // A load that worked asks for the Boot screen; a failed one must leave no request behind.
        EXPECT_EQ(core->requested_screen, c.loaded ? Screen::Boot : Screen::None) << c.what;
        if (c.loaded) {
            // The value "demo " is read as "demo.sav", once, while the printed line keeps its
            // trailing space.
            EXPECT_EQ(storage->read, (std::vector<std::string>{"demo.sav"})) << c.what;
            EXPECT_EQ(core->flow.pending_game->map, "maps\\demo.pud") << c.what;
        }
    }
}

TEST_F(Dispatch, TweensPlayClockAndSettingsIntoTheGame) {
    struct Case {
        const char* what;
        double duration_ms;
        std::uint8_t digital_volume;
        std::uint32_t bits;
        std::uint8_t music_volume;
        float value;                  // the layer's after one 16 ms frame
        std::uint8_t effects_volume;  // the game's
        std::uint32_t mask;
        bool second_mouse_style;
        std::uint32_t jukebox_volume;  // 75 at first
    };
    // The fade runs from 1 to 0, so 16 of 160 ms leave 0.9 and 16 of 32 leave 0.5. Volume 1
    // becomes (255 + 99) / 100 = 3. With all bits set the options keep just 0x40007. Bit 0x800
    // turns the second mouse style off, and bits of 0 turn it on.
    const Case cases[] = {
        {"duration 0 as 1 ms", 0, 0, 0x800, 75, 0.0f, 0, 0, false, 75},
        {"a long fade", 160, 1, 0xffffffff, 75, 0.9f, 3, 0x40007, false, 75},
        {"full volume", 32, 100, 0, 40, 0.5f, 255, 0, true, 40},
    };
    for (const Case& c : cases) {
        core->screens.screen_clock = 1000.0;
        core->placed.assign(1, frontend::screen_layer(1, Screen::Game, 0));
        core->placed[0].animation = core::Animation{std::nullopt, c.duration_ms, 1, 0};
        // The frame time is zero here, so the fade is given its start at 1000 and the clock stays
        // where it is.
        screen_frame(*core, recording_steps());  // the fade takes its start
        core->settings.digital_volume = c.digital_volume;
        core->settings.bits = c.bits;
        core->settings.music_volume = c.music_volume;
        core->clock.frame_time = clock::Duration::from_nanos(16'000'000);
        // Taken before the settings reach the jukebox, to show that the round began at 75 and a
        // change to 40 came from this frame.
        const std::uint32_t before = core->jukebox.music().volume_percent();
        screen_frame(*core, recording_steps());
        EXPECT_FLOAT_EQ(core->placed[0].value, c.value) << c.what;
        EXPECT_DOUBLE_EQ(*core->screens.screen_clock, 1016.0) << c.what;
        EXPECT_EQ(core->game_sounds->state.effects_volume, c.effects_volume) << c.what;
        EXPECT_EQ(core->game_sounds->state.options, c.mask) << c.what;
        EXPECT_EQ(core->panel->second_mouse_style, c.second_mouse_style) << c.what;
        EXPECT_EQ(core->jukebox.music().volume_percent(), c.jukebox_volume) << c.what;
        EXPECT_EQ(before, 75u) << c.what;
        core->settings.music_volume = 75;
        screen_frame(*core, recording_steps());  // back to the jukebox's first volume
        // Back to zero, so the first frame of the next round starts its fade without moving the
        // clock.
        core->clock.frame_time = {};
    }
}

TEST_F(Dispatch, ADecidedGameStopsThePlayClockAndTheMusicRequestIsTaken) {
    struct Case {
        const char* what;
        bool game_over;
        game::PlayingTime timer;
        std::optional<std::uint32_t> stopped;
    };
    const clock::Duration now{5, 250'000'000};
    // At 5250 ms, a start at 1000 with 10 ms carried gives 4250 + 10 = 4260. A start at 9 s adds
    // nothing and leaves 10. 5250 + 4,294,967,000 passes the 32-bit limit and stays at
    // 4,294,967,295. A time already stopped at 7 is kept.
    const Case cases[] = {
        {"running on", false, {{1, 0}, 0, std::nullopt}, std::nullopt},
        {"stopped", true, {{1, 0}, 10, std::nullopt}, 4260},
        {"started after now", true, {{9, 0}, 10, std::nullopt}, 10},
        {"saturating", true, {{0, 0}, 4'294'967'000u, std::nullopt}, 4'294'967'295u},
        {"stopped before", true, {{0, 0}, 0, 7}, 7},
    };
    for (const Case& c : cases) {
        core->game->world.game_over = c.game_over;
        core->playing_time = c.timer;
        core->clock.total = now;
        screen_frame(*core, recording_steps());
        EXPECT_EQ(core->playing_time->stopped_ms, c.stopped) << c.what;
    }

    core->settings.bits = 0;  // the music is off: the track waits
    core->music_cheat = 1;
    screen_frame(*core, recording_steps());
    // The request is back at 2, the idle value, so the next frame does not ask for the track
    // again.
    EXPECT_EQ(core->music_cheat, 2);
    // The track is held as pending although the music is off, so the request was passed on and not
    // thrown away.
    EXPECT_EQ(core->jukebox.pending_track(), 25);
}

}  // namespace
}  // namespace kh::app

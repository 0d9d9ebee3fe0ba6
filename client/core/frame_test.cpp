// The core's frame step: the picture width, the key events' lists, the pointer rules, the
// game screen's hot keys, the order of its calls and the statistics it keeps.
#include "client/core/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "client/core/test_core.h"
#include "client/frontend/gamemenu.h"  // upward: the in-game menu the core holds
#include "client/game/view.h"          // upward: the map view the core holds
#include "client/script/scene_run.h"   // upward: the scene run the core holds

namespace kh::core {
namespace {

using input::InputKey;
using input::KeyKind;
using input::PointerPos;

// Index of the widescreen setting in the extras, used for the player's own extras and for a
// session's shared ones alike. The tables below exercise 0 as off, 1 as 16:10, 2 as 16:9 and 3 as
// auto.
constexpr std::uint8_t kWidescreen = 16;
// A sixtieth of a second in nanoseconds, rounded up: sixty of these make 1,000,000,020, so they
// never fall short of a full second.
constexpr sdl::Nanos kSixtieth{16'666'667};

// The safe area covers the whole window from its origin. The other metrics, scale mode included,
// keep their defaults, so a test that wants no window must set the scale mode afterwards.
sdl::WindowMetrics window(std::uint32_t safe_w, std::uint32_t safe_h) {
    sdl::WindowMetrics m;
    m.window_w = safe_w;
    m.window_h = safe_h;
    m.safe = {0, 0, safe_w, safe_h};
    return m;
}

// A host that answers the frame's three questions and counts them.
class FakeHost : public sdl::Shell {
  public:
    bool fixed = false;
    sdl::WindowMetrics metrics = window(640, 480);
    // The fields run known, x, y, focused. Clearing known makes the frame drop the pointer even
    // though the coordinates are still filled in.
    Pointer answer{true, 10, 20, true};
    int fixed_asked = 0, metrics_asked = 0, pointer_asked = 0;
    bool last_grab = false;

    // The comma operator counts the question first and then yields the canned answer, so the
    // counters tell how often a frame asks, whatever it does with the reply.
    bool fixed_surface() override { return ++fixed_asked, fixed; }
    sdl::WindowMetrics window_metrics() override { return ++metrics_asked, metrics; }
    Pointer pointer(bool grab, const input::Input&) override {
        ++pointer_asked;
        // Keeps just the latest grab flag; a test has to check it after each frame, before the
        // next one overwrites it.
        last_grab = grab;
        return answer;
    }
};

// A session that records what the hot keys call and may fix extras.
class RecordingSession : public game::LocalSession {
  public:
    // The log is borrowed, not owned, so it has to outlive the session. The tests declare it ahead
    // of the core that ends up holding the session.
    RecordingSession(bool network, std::vector<std::string>* log,
                     std::optional<extras::ExtraValues> shared = std::nullopt)
        : network_(network), log_(log), shared_(shared) {}
    bool is_network() const override { return network_; }
    std::optional<extras::ExtraValues> shared_extras() const override { return shared_; }
    void leave() override { log_->push_back("leave"); }
    void drop_waited() override { log_->push_back("drop_waited"); }

  private:
    bool network_;
    std::vector<std::string>* log_;
    std::optional<extras::ExtraValues> shared_;
};

// A core on the game screen of a running game with its HUD.
std::unique_ptr<Core> game_core(std::uint8_t widescreen) {
    // Sets up the three things a wide picture needs together: the game screen, a game and a HUD.
    // The screen is set directly rather than requested, so the very first frame already counts as
    // in the game.
    auto core = testing::make_core();
    core->extras[kWidescreen] = widescreen;
    core->current_screen = Screen::Game;
    core->game.emplace();
    core->hud.emplace();
    return core;
}

TEST(PictureWidth, ByTheWidescreenExtraAndTheSafeArea) {
    struct Case {
        const char* what;
        std::uint8_t widescreen;
        sdl::WindowMetrics metrics;
        std::uint32_t width;
    };
    sdl::WindowMetrics none = window(1920, 1080);
    // The 1920 by 1080 sizes stay in place, so a width of 640 in auto mode must come from the
    // scale mode and not from missing sizes.
    none.scale_mode = sdl::kNoWindow;
    // Auto scales the safe width to a height of 480. 1920 by 1080 gives 853.3 and ends at 864;
    // 1000 by 700 gives 685.7 and ends at 672, which fits rounding to the nearest multiple of 32.
    // Results stay within 640 and 864: 1280 by 1024 would give 600, 2560 by 1080 would give 1137.
    // A zero side falls back to 640 instead of dividing. The 16:10 and 16:9 choices ignore the
    // window, as their rows show with a 640 by 480 window and with none.
    const Case cases[] = {
        {"auto 1920 by 1080", 3, window(1920, 1080), 864},
        {"auto 1280 by 1024", 3, window(1280, 1024), 640},
        {"auto 1680 by 1050", 3, window(1680, 1050), 768},
        {"auto 1000 by 700", 3, window(1000, 700), 672},
        {"auto 2560 by 1080", 3, window(2560, 1080), 864},
        {"auto 3,000,000 wide", 3, window(3'000'000, 1080), 864},
        {"auto without a window", 3, none, 640},
        {"auto with no safe height", 3, window(1920, 0), 640},
        {"auto with no safe width", 3, window(0, 1080), 640},
        {"16:10", 1, window(640, 480), 768},
        {"16:9", 2, none, 864},
        {"off", 0, window(1920, 1080), 640},
        {"a value past the list", 9, window(1920, 1080), 640},
    };
    for (const Case& c : cases) {
        auto core = game_core(c.widescreen);
        EXPECT_EQ(picture_width(*core, c.metrics), c.width) << c.what;
    }

    // The same 16:9 setting that gives 864 in the table falls back to 640 when either the HUD or
    // the game screen is gone. The core is rebuilt between the two checks so that each one lacks a
    // single condition.
    auto core = game_core(2);
    core->hud.reset();
    EXPECT_EQ(picture_width(*core, window(1920, 1080)), 640u) << "no HUD";
    core = game_core(2);
    core->current_screen = Screen::Score;
    EXPECT_EQ(picture_width(*core, window(1920, 1080)), 640u) << "off the game screen";
}

TEST(PictureWidth, TheSessionsSharedExtrasDecide) {
    std::vector<std::string> log;
    // Starts from the defaults and changes one entry, so the room differs from the replay row in
    // the widescreen value alone.
    extras::ExtraValues room = extras::defaults();
    room[kWidescreen] = 1;
    struct Case {
        const char* what;
        std::uint8_t local;
        std::optional<extras::ExtraValues> shared;
        std::uint32_t width;
    };
    // In the first two rows the shared value disagrees with the local one, in both directions:
    // shared off beats local 16:9, and shared 16:10 beats local off. An empty optional hands the
    // decision back to the local setting.
    const Case cases[] = {
        {"a replay keeps the defaults", 2, extras::defaults(), 640},
        {"a network room's value", 0, room, 768},
        {"a local game follows the setting", 2, std::nullopt, 864},
    };
    for (const Case& c : cases) {
        auto core = game_core(c.local);
        // The session says it is no network game in every row, the room's row included, so the
        // width is shown to depend on the shared extras and not on the kind of session.
        core->game->session = std::make_unique<RecordingSession>(false, &log, c.shared);
        EXPECT_EQ(picture_width(*core, window(1920, 1080)), c.width) << c.what;
    }
}

TEST(Frame, TheWidthChangesInTheFrameThatEntersTheGame) {
    auto core = testing::make_core();
    core->extras[kWidescreen] = 1;
    core->current_screen = Screen::Title;
    core->game.emplace();
    core->hud.emplace();
    FakeHost host;
    // The setting, the game and the HUD are all present here, yet the title screen keeps the width
    // at 640.
    run_frame(*core, sdl::Nanos{0}, host);
    EXPECT_EQ(core->picture_width, 640u);
    EXPECT_EQ(core->input.metrics.picture_w, 640u);
    core->requested_screen = Screen::Game;
    // The screen changes inside this frame, after the width was first settled, so the width has to
    // be worked out again before the frame ends. Otherwise the first game picture would still be
    // 640 wide.
    run_frame(*core, kSixtieth, host);
    EXPECT_EQ(core->current_screen, Screen::Game);
    EXPECT_EQ(core->picture_width, 768u);
    EXPECT_EQ(core->picture_height, 480u);
    EXPECT_EQ(core->input.metrics.picture_w, 768u);
    // Two frames, two questions of each kind: the recomputed width reuses the metrics already
    // measured in the frame instead of asking the host again.
    EXPECT_EQ(host.metrics_asked, 2);
    EXPECT_EQ(host.fixed_asked, 2);
}

TEST(Frame, AFixedPictureWindowIsThePicture) {
    auto core = testing::make_core();
    FakeHost host;
    host.fixed = true;
    host.metrics = window(1920, 1080);
    // Set to something other than the picture's own scale so the test can see that the density
    // survives while the window and safe sizes are replaced by the picture's.
    host.metrics.density = 2;
    run_frame(*core, sdl::Nanos{0}, host);
    const sdl::WindowMetrics& m = core->input.metrics;
    EXPECT_EQ(m.window_w, 640u);
    EXPECT_EQ(m.window_h, 480u);
    EXPECT_EQ(m.safe, (sdl::SafeArea{0, 0, 640, 480}));
    EXPECT_EQ(m.touch_density, 280.0f);
    EXPECT_EQ(m.scale_mode, 1);

    host.metrics.scale_mode = sdl::kNoWindow;  // no window: nothing to fix
    run_frame(*core, kSixtieth, host);
    // Without a window the measured sizes pass through unchanged, in contrast to the 640 by 480 of
    // the frame before.
    EXPECT_EQ(core->input.metrics.window_w, 1920u);
    EXPECT_EQ(core->input.metrics.scale_mode, sdl::kNoWindow);
}

TEST(Frame, EnteringTheGameWidensAFixedPictureWindowByTheMeasuredWindow) {
    auto core = testing::make_core();
    core->extras[kWidescreen] = 3;  // auto
    core->current_screen = Screen::Title;
    core->game.emplace();
    core->hud.emplace();
    FakeHost host;
    host.fixed = true;
    // The auto width must come from these measured sizes. Taken from the fixed 640 by 480 window
    // it would be 640 again, and the picture could never widen.
    host.metrics = window(1920, 1080);
    run_frame(*core, sdl::Nanos{0}, host);
    EXPECT_EQ(core->input.metrics.window_w, 640u);
    core->requested_screen = Screen::Game;
    run_frame(*core, kSixtieth, host);
    EXPECT_EQ(core->picture_width, 864u);
    EXPECT_EQ(core->input.metrics.picture_w, 864u);
    // The fixed window and its safe area follow the new picture width in the same frame, so
    // pointer and touch positions are not measured against the old 640.
    EXPECT_EQ(core->input.metrics.window_w, 864u);
    EXPECT_EQ(core->input.metrics.safe, (sdl::SafeArea{0, 0, 864, 480}));
}

TEST(Frame, KeyEventsAreSeenOnceWhetherOrNotTheListsSwap) {
    auto core = testing::make_core();
    // A step lasts 2.4 frames at this rate, so some frames take no step, which is what makes the
    // key lists stay unswapped now and then.
    core->clock.create(25.0);  // 40 ms steps at 60 frames a second
    FakeHost host;
    std::uint64_t seen = 0;
    std::vector<std::string> read;
    std::vector<bool> swapped;
    for (int frame = 0; frame < 12; ++frame) {
        // The list size and both clock flags are read before the frame runs, because the frame's
        // swap decision rests on what the previous frame left and the frame then changes them.
        std::size_t gathered = core->input.key_events_next.size();
        bool stepped_before = core->clock.stepped, ever_before = core->clock.ever_stepped;
        core->input.push_key({std::to_string(frame), InputKey::letter('A'), true});
        run_frame(*core, frame == 0 ? sdl::Nanos{0} : kSixtieth, host);
        // A key was pushed just before the frame, so an empty gathering list afterwards can only
        // mean that the lists were swapped.
        bool swap = core->input.key_events_next.empty();
        swapped.push_back(swap);
        // No swap exactly after a frame whose clock took no step, once it has stepped.
        EXPECT_EQ(swap, !(ever_before && !stepped_before)) << frame;
        if (!swap) {
            // Without a swap the new key joins those already waiting; none is dropped or cleared.
            EXPECT_EQ(core->input.key_events_next.size(), gathered + 1) << frame;
        }
        // Unswapped lists can still hold events from earlier frames. Asking for those past the
        // last seen sequence number is what keeps a reader from handling the same key twice.
        for (const input::KeyRecord& r : core->input.key_events_since(seen))
            read.push_back(*r.text);
        seen = core->input.key_sequence;
    }
    std::vector<std::string> all;
    for (int frame = 0; frame < 12; ++frame) all.push_back(std::to_string(frame));
    EXPECT_EQ(read, all);
    // Guards the test itself: if every frame had swapped, the unswapped path would go untested and
    // the checks above would still pass.
    EXPECT_NE(std::find(swapped.begin(), swapped.end(), false), swapped.end());
}

TEST(Frame, AScenesPointerWithoutAWindowIsNoneAndTheHostIsNotAsked) {
    testing::CoreInputs in;
    in.scene.emplace();
    in.scene->pointer = PointerPos{3, 4};
    auto core = testing::make_core(std::move(in));
    FakeHost host;
    host.metrics.scale_mode = sdl::kNoWindow;
    // The scene's own pointer is held back while there is no window, but the frame still counts as
    // focused, so a scripted run is not treated as being in the background.
    run_frame(*core, sdl::Nanos{0}, host);
    EXPECT_FALSE(core->input.pointer);
    EXPECT_TRUE(core->input.focus);
    host.metrics.scale_mode = sdl::kScaleAutomatic;
    run_frame(*core, kSixtieth, host);
    EXPECT_EQ(core->input.pointer, (PointerPos{3, 4}));
    // Covers both frames: a scene that gives a pointer replaces the host's answer completely, with
    // or without a window.
    EXPECT_EQ(host.pointer_asked, 0);
}

TEST(Frame, TheHostsPointerAndTheGameCursorFlag) {
    auto core = game_core(0);
    FakeHost host;
    host.answer = {true, 7, 8, false};
    run_frame(*core, sdl::Nanos{0}, host);
    EXPECT_EQ(core->input.pointer, (PointerPos{7, 8}));
    EXPECT_FALSE(core->input.focus);
    EXPECT_FALSE(host.last_grab);  // the game cursors are not loaded
    core->hud->art.emplace();
    // Indexing by file name creates an empty entry for each cursor shape. Presence is enough for
    // the frame to treat the game cursors as loaded; no picture is needed.
    for (Cursor shape : Cursor::all())
        core->hud->art->cursors[std::string(hud::cursor_file(shape, false))];
    run_frame(*core, kSixtieth, host);
    EXPECT_TRUE(host.last_grab);
    // With the menu open the grab flag goes back to false although the cursors are still loaded.
    core->in_game_menu.emplace();
    run_frame(*core, kSixtieth, host);
    EXPECT_FALSE(host.last_grab);
    host.answer.known = false;
    run_frame(*core, kSixtieth, host);
    EXPECT_FALSE(core->input.pointer);
}

TEST(PointerRules, WhichPointerTheFrameUses) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    enum class Rig { Pad, TouchPlatform, Emulation, EmulationOption, EmulationFingerDown };
    struct Case {
        const char* what;
        Rig rig;
        std::vector<std::optional<PointerPos>> frames;  // the real pointer of each frame
        std::optional<PointerPos> pointer;              // the last frame's result
        bool flag;  // pad active, mouse seen, or emulation driving, by the rig
    };
    // The second and third pad samples are each 1.5 from the pad's pointer but about 2.12 from
    // each other, so distance is measured from the pad's pointer and not from the last sample. A
    // NaN differs from everything, so it counts as movement, yet its distance fails any comparison
    // and the pad stays. In the emulation rows without a touch pointer the result is no pointer at
    // all, not the mouse's.
    const Case cases[] = {
        {"the pad stays within 1.5 units of its pointer",
         Rig::Pad,
         {PointerPos{100, 100}, PointerPos{101.5f, 100}, PointerPos{100, 98.5f}},
         PointerPos{100, 100},
         true},
        {"a mouse 2 units from the pad pointer ends the pad",
         Rig::Pad,
         {PointerPos{100, 100}, PointerPos{102, 100}},
         PointerPos{102, 100},
         false},
        {"no pointer keeps the pad",
         Rig::Pad,
         {std::nullopt, std::nullopt},
         PointerPos{100, 100},
         true},
        {"a NaN pointer counts as moved but is no distance",
         Rig::Pad,
         {PointerPos{100, 100}, PointerPos{nan, 100}},
         PointerPos{100, 100},
         true},
        {"mouse movement on a touch platform",
         Rig::TouchPlatform,
         {PointerPos{1, 1}, PointerPos{2, 1}},
         PointerPos{2, 1},
         true},
        {"a first pointer is no movement",
         Rig::TouchPlatform,
         {PointerPos{1, 1}},
         PointerPos{1, 1},
         false},
        {"a pointer that vanishes is no mouse use",
         Rig::TouchPlatform,
         {PointerPos{1, 1}, std::nullopt},
         std::nullopt,
         false},
        {"a NaN is mouse use",
         Rig::TouchPlatform,
         {PointerPos{1, 1}, PointerPos{1, nan}},
         PointerPos{1, nan},
         true},
        {"the mouse takes the pointer back from the emulation",
         Rig::Emulation,
         {PointerPos{1, 1}, PointerPos{3, 3}},
         PointerPos{3, 3},
         false},
        {"a still mouse leaves the emulation's pointer",
         Rig::Emulation,
         {PointerPos{1, 1}, PointerPos{1, 1}},
         std::nullopt,
         true},
        {"with --touch-emulation the emulated pointer wins",
         Rig::EmulationOption,
         {PointerPos{1, 1}, PointerPos{3, 3}},
         PointerPos{5, 6},
         true},
        {"an emulated finger down keeps the emulation",
         Rig::EmulationFingerDown,
         {PointerPos{1, 1}, PointerPos{3, 3}},
         std::nullopt,
         true},
    };
    for (const Case& c : cases) {
        auto core = testing::make_core();
        switch (c.rig) {
            case Rig::Pad:
                core->pad.active = true;
                core->pad.pointer = PointerPos{100, 100};
                break;
            case Rig::TouchPlatform:
                core->touch_platform = true;
                break;
            case Rig::EmulationOption:
                core->options.touch_emulation = true;
                // The one rig that supplies an emulated pointer, so 5, 6 in the result can come
                // from nowhere else.
                core->touch.touch_pointer = touch::Vec{5, 6};
                core->touch.touch_mode = true;
                break;
            case Rig::EmulationFingerDown:
                core->touch.emulation = touchemu::kOneFinger;
                core->touch.touch_mode = true;
                break;
            case Rig::Emulation:
                core->touch.touch_mode = true;
                break;
        }
        for (const auto& p : c.frames) {
            // The bookkeeping overwrites the input's pointer with the one it picks, so the real
            // pointer is put back before each call, as a new frame would do.
            core->input.pointer = p;
            pointer_bookkeeping(*core);
        }
        const auto& got = core->input.pointer;
        // Stops the test on a mismatch, since the lines below read through both optionals.
        ASSERT_EQ(got.has_value(), c.pointer.has_value()) << c.what;
        if (got) {
            EXPECT_EQ(got->x, c.pointer->x) << c.what;
            // A NaN never equals itself, so the row that expects one has its y left out; its x is
            // still compared.
            if (!std::isnan(c.pointer->y)) {
                EXPECT_EQ(got->y, c.pointer->y) << c.what;
            }
            EXPECT_TRUE(core->pad.last_pointer.has_value()) << c.what;
        }
        // Each rig is judged by the state it is about: whether the pad is still active, whether a
        // mouse was noticed, or whether the emulation still drives.
        bool flag = c.rig == Rig::Pad             ? core->pad.active
                    : c.rig == Rig::TouchPlatform ? core->mouse_seen
                                                  : core->touch.touch_mode;
        EXPECT_EQ(flag, c.flag) << c.what;
    }
}

TEST(PointerRules, MovedAgainstARememberedSample) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Two kinds of empty are kept apart. Unset means no sample was taken yet, so nothing can have
    // moved; absent means a sample was taken and there was no pointer, so one appearing is
    // movement.
    const RememberedPointer unset;
    const RememberedPointer absent{std::optional<PointerPos>{}};
    const RememberedPointer at{PointerPos{1, 2}};
    EXPECT_FALSE(moved(unset, PointerPos{1, 2}));
    EXPECT_TRUE(moved(absent, PointerPos{1, 2}));
    EXPECT_FALSE(moved(absent, std::nullopt));
    EXPECT_TRUE(moved(at, std::nullopt));
    // Passing false for the last argument stops a vanished pointer from counting as movement; by
    // default it does, as the line above shows.
    EXPECT_FALSE(moved(at, std::nullopt, false));
    EXPECT_FALSE(moved(at, PointerPos{1, 2}));
    EXPECT_TRUE(moved(at, PointerPos{1, 3}));
    // Even an identical sample counts as moved when it holds a NaN, because the comparison of a
    // NaN with itself fails.
    EXPECT_TRUE(moved(RememberedPointer{PointerPos{nan, 2}}, PointerPos{nan, 2}));
}

TEST(Frame, TheNetworkGamesHotKeys) {
    struct Case {
        const char* what;
        bool network;
        std::vector<InputKey> keys;
        std::vector<std::string> calls;
    };
    const InputKey ctrl = InputKey::of(KeyKind::RightCtrl), alt = InputKey::of(KeyKind::LeftAlt);
    const InputKey f1 = InputKey::function(1), f2 = InputKey::function(2);
    // The first row presses Alt+F2 before Ctrl+F1 and still expects leave first, so the calls
    // follow a fixed order and not the order of the keys. The right Ctrl and left Alt serve as the
    // modifiers, and Alt does not stand in for Ctrl.
    const Case cases[] = {
        {"both in one frame, Ctrl+F1 first", true, {alt, f2, ctrl, f1}, {"leave", "drop_waited"}},
        {"F1 without Ctrl", true, {f1, alt}, {}},
        {"Alt+F2", true, {alt, f2}, {"drop_waited"}},
        {"a local game or a replay ignores both", false, {ctrl, f1, alt, f2}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> log;
        auto core = game_core(0);
        core->game->session = std::make_unique<RecordingSession>(c.network, &log);
        for (InputKey k : c.keys) core->input.push_key({std::nullopt, k, true});
        FakeHost host;
        // A clock that has never stepped lets the key lists swap, so the keys pushed above are
        // already seen in this first frame.
        run_frame(*core, sdl::Nanos{0}, host);
        EXPECT_EQ(log, c.calls) << c.what;
    }
}

std::vector<std::string> g_calls;
Screen g_screen_at_text_line = Screen::None;

// The entries are matched by position, so their order here must follow the struct's members. The
// tick answers false, as game::tick does once the world has stepped.
FrameCalls recording_calls() {
    return {
        [](Core&, const sdl::WindowMetrics&) { g_calls.push_back("scene steps"); },
        [](Core&, clock::Duration, const sdl::WindowMetrics&) { g_calls.push_back("pad"); },
        [](Core& c) {
            g_calls.push_back("text line");
            g_screen_at_text_line = c.current_screen;
        },
        [](Core&) { g_calls.push_back("screen frame"); },
        [](Core&) { g_calls.push_back("view and cursor"); },
        [](Core&) { g_calls.push_back("screenshot"); },
        [](Core&) { g_calls.push_back("sound log"); },
        [](Core&) {
            g_calls.push_back("tick");
            return false;
        },
    };
}

TEST(Frame, ItsCallsInOrderAndTheScreenChangeAfterTheTextLine) {
    testing::CoreInputs in;
    in.scene.emplace();
    auto core = testing::make_core(std::move(in));
    core->current_screen = Screen::Game;
    core->requested_screen = Screen::Score;
    FakeHost host;
    g_calls.clear();
    run_frame(*core, sdl::Nanos{0}, host, recording_calls());
    // No tick appears because this core has no game to step.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"scene steps", "pad", "text line", "screen frame",
                                                 "view and cursor", "screenshot", "sound log"}));
    // The text line still sees the old screen, while the requested one is in place when the frame
    // ends; a key typed in this frame therefore belongs to the screen it was typed on.
    EXPECT_EQ(g_screen_at_text_line, Screen::Game);
    EXPECT_EQ(core->current_screen, Screen::Score);
    EXPECT_TRUE(core->dispatched_once);

    // The view records the frame as drawn after the screen's frame.
    core->view.emplace(game::MapView{5, 6, 2, 0, 0, 1, false});
    // The last four values given to the view are 0, 0, 1 and false, so finding 5, 6, 2 and true
    // afterwards shows that this frame wrote them.
    run_frame(*core, kSixtieth, host, recording_calls());
    ASSERT_TRUE(core->view);
    EXPECT_TRUE(core->view->drawn);
    EXPECT_EQ(core->view->drawn_x, 5);
    EXPECT_EQ(core->view->drawn_y, 6);
    EXPECT_EQ(core->view->drawn_zoom, 2);
}

TEST(Frame, TheClockStepsAStandInGameUnderItsGates) {
    auto core = game_core(0);
    core->clock.create(25.0);
    FakeHost host;
    g_calls.clear();
    run_frame(*core, sdl::Nanos{130'000'000}, host, recording_calls());
    // 130 ms hold three whole steps of 40 ms, with 10 ms left over.
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "tick"), 3);
    EXPECT_EQ(core->clock.steps, 3u);
    host.answer.focused = false;  // a single-player game in the background
    g_calls.clear();
    run_frame(*core, sdl::Nanos{130'000'000}, host, recording_calls());
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "tick"), 0);
    // The frame ran no tick although enough time had passed for three, yet the clock still counts
    // as stepped. By the swap rule tested above, the key lists therefore keep swapping while the
    // game is held.
    EXPECT_TRUE(core->clock.stepped);
}

TEST(Frame, StatisticsReadTheClockOnlyWhenOn) {
    auto core = testing::make_core();
    core->read_clock = testing::counting_clock;
    FakeHost host;
    frame_stats::set_on(false);
    // The read counter is a global, so it is reset right before the frame it measures.
    testing::clock_reads = 0;
    run_frame(*core, sdl::Nanos{0}, host);
    EXPECT_EQ(testing::clock_reads, 1);

    // The switch and the slots are global too. Draining the slots before the frame keeps earlier
    // times out of the result.
    frame_stats::set_on(true);
    (void)frame_stats::take_slots();
    run_frame(*core, kSixtieth, host);
    frame_stats::PhaseTimes slots = frame_stats::take_slots();
    // Switched off before the checks, so that a failing one cannot leave the statistics on for
    // later tests.
    frame_stats::set_on(false);
    for (std::size_t slot = 0; slot < slots.size(); ++slot) {
        // The four slots this bare core is expected to fill; a time in any other slot fails the
        // test just as a missing one does.
        bool filled = slot == 0 || slot == 1 || slot == 2 || slot == 8;
        EXPECT_EQ(slots[slot] > 0, filled) << frame_stats::kPhaseNames[slot];
    }
}

TEST(FrameDeathTest, AFrameTimeThatOverflowsTheTotalStops) {
    auto core = testing::make_core();
    // The largest total there is: one more nanosecond carries into the seconds, which are already
    // at their maximum. The frame must stop there instead of wrapping round to zero.
    core->clock.total = {std::numeric_limits<std::uint64_t>::max(), 999'999'999};
    FakeHost host;
    EXPECT_DEATH(run_frame(*core, sdl::Nanos{1}, host), "overflow when adding durations");
}

}  // namespace
}  // namespace kh::core

// The run loop over a fake platform: start-up, the order of a frame's steps, the
// background rules, the touch overlay and shut-down.
#include <gtest/gtest.h>

#include <algorithm>

#include "client/shell/fake_core.h"
#include "client/shell/fake_platform.h"
#include "client/shell/loop.h"

namespace kh::sdl {
namespace {

using testing::FakeCore;
using testing::FakePlatform;

// Holds what a run leaves behind: the platform with its log, and the error lines. The core writes
// to the platform's log even while it is dropped, so the platform has to outlive it. The core
// pointer is good only until run() returns; tests copy what they need from within on_frame.
struct Harness {
    FakePlatform platform;
    std::vector<std::string> errors;
    FakeCore* core = nullptr;

    // The core asks to quit in its frame number quit_after. Tests that end by an event or a scene
    // pass 100, so that the core's own quit cannot come first.
    std::unique_ptr<FakeCore> make(int quit_after = 2) {
        auto c = std::make_unique<FakeCore>(&platform.log, quit_after);
        core = c.get();
        return c;
    }
    // Replaces any title and error_line the caller set; the other fields go through as given.
    std::expected<int, ShellError> run(std::unique_ptr<Core> c, RunConfig config = {}) {
        config.title = "Keelhaven";
        config.error_line = [this](std::string_view l) { errors.emplace_back(l); };
        return run_loop(std::move(c), platform, std::move(config));
    }
    // The log from the first entry equal to the given text to its end, or nothing if there is no
    // such entry.
    std::vector<std::string> from(std::string_view first) const {
        auto it = std::find(platform.log.begin(), platform.log.end(), first);
        return {it, platform.log.end()};
    }
};

// Keeps every mute call in order, so that a repeated one shows up as well as a wrong one.
class CountingMixer : public SoundSource {
  public:
    void mix_locked(std::span<std::int16_t>) override {}
    void set_muted(bool m) override { mutes.push_back(m); }
    std::vector<bool> mutes;
};

// Compares the whole log, so an added, lost or moved platform call fails here. The grab appears in
// the first frame only, because the shell reports changes alone, and the settings are written in
// the quitting frame before it is drawn.
TEST(RunLoop, StartUpFramesAndShutDownInOrder) {
    Harness h;
    auto core = h.make(2);
    // Fullscreen would add to the window's flags, which the expected log spells out.
    core->settings.fullscreen = false;
    // This checks that the run gave a status and not an error; the status itself is not compared.
    ASSERT_TRUE(h.run(std::move(core)));
    EXPECT_EQ(h.platform.log, (std::vector<std::string>{
                                  "update check",
                                  "init audio 512",
                                  "window Keelhaven 640x480 flags 3",
                                  "icon 32x32",
                                  "minimum 640x480",
                                  "size 1280x960",  // the 1920 by 1080 desktop fits twice
                                  "centre",
                                  "renderer 640x480 vsync",
                                  "text input",
                                  "audio 22050",
                                  "core frame",
                                  "grab",
                                  "draw 0,0 1280x960",
                                  "present",
                                  "core frame",
                                  "settings written",
                                  "draw 0,0 1280x960",
                                  "present",
                                  "close audio",
                                  "destroy renderer",
                                  "destroy window",
                                  "quit",
                                  "core dropped",
                              }));
}

TEST(RunLoop, TimeStepsAreTheRealTimeBetweenFrames) {
    Harness h;
    auto core = h.make(3);
    std::vector<Nanos> steps;
    // Each frame replaces the copy, so after the run it holds the steps of all three frames
    // although the core is gone.
    core->on_frame = [&](FakeCore& c) { steps = c.steps; };
    ASSERT_TRUE(h.run(std::move(core)));
    // The fake clock moves 1 ms at each reading, and every frame reads it as often.
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0], Nanos{0});
    EXPECT_GT(steps[1], Nanos{0});
    EXPECT_EQ(steps[2], steps[1]);
}

TEST(RunLoop, UiScaleAndScriptWindow) {
    Harness h;
    auto core = h.make(1);
    RunConfig config;
    config.ui_scale = 2;
    ASSERT_TRUE(h.run(std::move(core), config));
    // Entry 2 is the window, after the update check and the platform's start. A given scale makes
    // the window at its final size, so no resize to the same size may follow.
    EXPECT_EQ(h.platform.log[2], "window Keelhaven 1280x960 flags 3");
    EXPECT_EQ(std::count(h.platform.log.begin(), h.platform.log.end(), "size 1280x960"), 0);

    // Only the first text is accepted. The others lack a number, carry a sign without digits,
    // exceed 32 bits, are zero, or are wider than the 1920 by 1080 desktop, and each falls back to
    // 640 by 480.
    for (auto [text, window] :
         {std::pair{"800x600", "800x600"}, std::pair{"800x", "640x480"},
          std::pair{"+x600", "640x480"}, std::pair{"8000000000x600", "640x480"},
          std::pair{"0x0", "640x480"}, std::pair{"4000x600", "640x480"}}) {
        Harness s;
        auto c = s.make(1);
        c->scripted = true;
        // One step without shots that ends the scene, so each run lasts a single frame.
        c->scene_steps = {{{}, true}};
        RunConfig script;
        script.script_window = text;
        ASSERT_TRUE(s.run(std::move(c), script));
        EXPECT_EQ(s.platform.log[1], "init 512") << text;  // no audio in scripted runs
        EXPECT_EQ(s.platform.log[2], std::string("window Keelhaven ") + window + " flags 24");
        // The default size stands for a refused text here, so an accepted "640x480" could not be
        // told apart and must not be added to the table.
        EXPECT_EQ(s.errors.size(), std::string(window) == "640x480" ? 1u : 0u) << text;
        EXPECT_EQ(std::count(s.platform.log.begin(), s.platform.log.end(), "audio 22050"), 0);
    }
}

// The scene ends the run, not the core, so no settings are written. The shot is taken between
// drawing and present, and with no audio opened there is none to close. The scene gets the picture
// because a 640 by 480 window shows it at scale 1.
TEST(RunLoop, ScriptedSceneStepsAndShots) {
    Harness h;
    auto core = h.make(100);
    core->scripted = true;
    core->scene_steps = {{{"title"}, false}, {{}, true}};
    ASSERT_TRUE(h.run(std::move(core)));
    EXPECT_EQ(h.from("core frame"),
              (std::vector<std::string>{"core frame", "grab", "draw 0,0 640x480",
                                        "scene frame with picture", "shot title with pixels",
                                        "present", "core frame", "draw 0,0 640x480",
                                        "scene frame with picture", "present", "destroy renderer",
                                        "destroy window", "quit", "core dropped"}));
}

// The fake clock moves by whole milliseconds, so these steps can come only from the fixed frame
// time.
TEST(RunLoop, FixedFrameTimeInScriptedRuns) {
    Harness h;
    auto core = h.make(100);
    core->scripted = true;
    core->scene_steps = {{{}, false}, {{}, false}, {{}, true}};
    std::vector<Nanos> steps;
    core->on_frame = [&](FakeCore& c) { steps = c.steps; };
    ASSERT_TRUE(h.run(std::move(core)));
    EXPECT_EQ(steps, (std::vector<Nanos>{Nanos{0}, Nanos{16'666'667}, Nanos{16'666'667}}));
}

// All requests are made in the first frame. The log then shows their order, and the second frame
// shows that none of them is repeated.
TEST(RunLoop, Requests) {
    Harness h;
    auto core = h.make(2);
    core->on_frame = [](FakeCore& c) {
        if (c.frames != 0) return;
        c.warp = Core::Warp{3, 4};
        c.settings.fullscreen = true;
        // The web address must be refused with an error line without keeping the folder after it
        // from being opened.
        c.open_folders = {"https://example.com/", file_url(std::filesystem::temp_directory_path())};
        c.window_title = "Keelhaven - Map";
        c.system_cursor = false;
        // The field runs from 10.5 to 30.5, so the area that covers it starts at pixel 10 and is
        // 21 wide, logged as "10,21".
        c.field = FloatRect{10.5f, 0, 20, 10};
        // Two dialogs to open, and also the mark of a first run: the list is empty by the second
        // frame, yet the quit there must still write no settings.
        c.first_run_dialogs = std::vector<std::uint8_t>{0, 1};
    };
    ASSERT_TRUE(h.run(std::move(core)));
    std::string temp_url = file_url(std::filesystem::temp_directory_path());
    EXPECT_EQ(h.from("core frame"),
              (std::vector<std::string>{"core frame",
                                        "grab",
                                        "warp 7",
                                        "fullscreen",
                                        "open " + temp_url,
                                        "text area 10,21",
                                        "dialog 0",
                                        "dialog 1",
                                        "title Keelhaven - Map",
                                        "no cursor",
                                        "draw 0,0 1280x960",
                                        "present",
                                        "core frame",  // first run: no settings
                                        "draw 0,0 1280x960",
                                        "present",
                                        "close audio",
                                        "destroy renderer",
                                        "destroy window",
                                        "quit",
                                        "core dropped"}));
    EXPECT_EQ(h.errors, (std::vector<std::string>{"can't open the folder: https://example.com/ is "
                                                  "not a folder on this computer"}));
}

// The quit arrives with the first frame's events, yet that frame runs in full: the core's frame,
// one write, the drawing and the present.
TEST(RunLoop, QuitWritesTheSettingsOnceAndStillDraws) {
    Harness h;
    auto core = h.make(100);
    h.platform.events = {{event::Key{4, true}, event::Quit{}}};
    // Starts at -1 so that the 0 expected below also proves that the core's frame ran.
    int writes = -1;
    core->on_frame = [&](FakeCore& c) { writes = c.settings_writes; };
    ASSERT_TRUE(h.run(std::move(core)));
    EXPECT_EQ(writes, 0);  // not before the core's frame
    EXPECT_EQ(h.from("core frame"),
              (std::vector<std::string>{
                  "core frame", "grab", "settings written", "draw 0,0 1280x960", "present",
                  "close audio", "destroy renderer", "destroy window", "quit", "core dropped"}));
}

TEST(RunLoop, SettingsWriteFailureIsPrinted) {
    Harness h;
    auto core = h.make(1);
    core->settings_error = "writing /x/settings.txt: Permission denied";
    // The run still succeeds: a failed write is printed and does not change the outcome.
    ASSERT_TRUE(h.run(std::move(core)));
    EXPECT_EQ(h.errors,
              (std::vector<std::string>{
                  "can't write the settings: writing /x/settings.txt: Permission denied"}));

    Harness first_run;  // no settings are written while the first-run screen exists
    auto c = first_run.make(1);
    // An empty list is enough to count as a first run; what matters is that the optional has a
    // value.
    c->first_run_dialogs = std::vector<std::uint8_t>{};
    // Would turn up among the errors if a write were tried after all.
    c->settings_error = "never";
    ASSERT_TRUE(first_run.run(std::move(c)));
    EXPECT_TRUE(first_run.errors.empty());
}

// The frame that goes to the background still runs the core but is not drawn, so no "draw" or
// "present" appears. Each dormant round then sleeps for 50 ms, and the quit ends the last one
// before its sleep.
TEST(RunLoop, BackgroundPausesOnceMutesAndSleeps) {
    Harness h;
    auto core = h.make(100);
    auto mixer = std::make_shared<CountingMixer>();
    core->mixer = mixer;
    // Despite its name, writes_at_quit holds the count seen in the only core frame of this run.
    // That is 1, from going to the background; the quit's own write comes later and shows in the
    // log alone.
    int writes_at_quit = 0, pauses = 0;
    // Frame 1: to the background (twice: one pause). Frames 2-3 dormant. Frame 4: quit.
    h.platform.events = {{}, {}, {}, {event::Quit{}}};
    h.platform.lifecycle = {{true, true}, {}, {}, {}};
    core->on_frame = [&](FakeCore& c) {
        writes_at_quit = c.settings_writes;
        pauses = c.pauses;
    };
    ASSERT_TRUE(h.run(std::move(core)));
    // Written on going to the background (before the frame), and once more at the quit.
    EXPECT_EQ(
        h.from("settings written"),
        (std::vector<std::string>{"settings written", "core frame", "grab", "sleep 50", "sleep 50",
                                  "settings written", "close audio", "destroy renderer",
                                  "destroy window", "quit", "core dropped"}));
    EXPECT_EQ(mixer->mutes, (std::vector<bool>{true}));
    EXPECT_EQ(writes_at_quit, 1);
    EXPECT_EQ(pauses, 1);
}

// The third round starts suspended, learns of the return and runs the core in that same round. It
// is the core's second frame, hence frames == 1 in the hook, which then asks to quit.
TEST(RunLoop, BackgroundCountsAndForeground) {
    Harness h;
    auto core = h.make(100);
    auto mixer = std::make_shared<CountingMixer>();
    core->mixer = mixer;
    int pauses = 0, writes = 0;
    bool focus_lost = false;
    core->on_frame = [&](FakeCore& c) {
        pauses = c.pauses;
        // Copied inside the core's frame, before the write that the quit brings, so 1 is the
        // background's write alone.
        writes = c.settings_writes;
        // Gathered over the frames with an or, so it does not matter which of them saw the event.
        for (const auto& e : c.input.raw) focus_lost |= std::holds_alternative<input::FocusLost>(e);
        if (c.frames == 1) c.quit_requested = true;
    };
    // Frame 1 goes to the background after its events; frame 2 dormant; frame 3 back.
    h.platform.lifecycle = {{true}, {}, {false}};
    ASSERT_TRUE(h.run(std::move(core)));
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(writes, 1);  // written on going to the background
    EXPECT_TRUE(focus_lost);
    EXPECT_EQ(mixer->mutes, (std::vector<bool>{true, false}));
}

// Each case breaks one platform call and checks that only what was made before it is taken down.
// The platform's quit and the drop of the core close every list, even when init itself failed.
TEST(RunLoop, StartUpFailuresShutDownInOrder) {
    struct Case {
        const char* call;
        std::vector<std::string> tail;
    };
    const Case cases[] = {
        {"init", {"quit", "core dropped"}},
        {"window", {"quit", "core dropped"}},
        {"renderer", {"destroy window", "quit", "core dropped"}},
        {"texture", {"close audio", "destroy renderer", "destroy window", "quit", "core dropped"}},
    };
    for (const Case& c : cases) {
        Harness h;
        h.platform.fail[c.call] = std::string("SDL_Something: ") + c.call + " failed";
        auto core = h.make(3);
        // The renderer starts with 640 by 480, so a width of 768 makes the first frame ask for a
        // new picture size. That is the call the "texture" case breaks, and by then the audio is
        // open and has to be closed.
        core->picture.width = 768;  // a new picture size needs a texture
        core->picture.pixels.assign(768 * 480 * 4, 0);
        auto result = h.run(std::move(core));
        ASSERT_FALSE(result) << c.call;
        EXPECT_EQ(result.error().text, std::string("SDL_Something: ") + c.call + " failed");
        auto log = h.platform.log;
        ASSERT_GE(log.size(), c.tail.size());
        // Only the end of the log is compared, since the calls before it differ from case to case.
        EXPECT_EQ(std::vector<std::string>(log.end() - c.tail.size(), log.end()), c.tail) << c.call;
    }
}

// The failure is told twice, as an error line and as a statistics note. It is the only note: the
// closing audio line is left out when no device was opened, and so is "close audio".
TEST(RunLoop, NoSoundIsNotFatal) {
    Harness h;
    h.platform.fail["audio"] = "SDL_OpenAudioDeviceStream: no device";
    struct Notes : FrameStats {
        void note(std::string_view t) override { lines.emplace_back(t); }
        std::vector<std::string> lines;
    } notes;
    RunConfig config;
    config.stats = &notes;
    ASSERT_TRUE(h.run(h.make(1), config));
    EXPECT_EQ(h.errors,
              (std::vector<std::string>{"no sound: SDL_OpenAudioDeviceStream: no device"}));
    EXPECT_EQ(notes.lines,
              (std::vector<std::string>{"no sound: SDL_OpenAudioDeviceStream: no device"}));
    EXPECT_EQ(std::count(h.platform.log.begin(), h.platform.log.end(), "close audio"), 0);
}

// One note comes from start-up with the device's format, the other from shut-down with the audio
// counts. The last line is compared only by its beginning.
TEST(RunLoop, AudioNotesAndCompositor) {
    Harness h;
    struct Notes : FrameStats {
        void note(std::string_view t) override { lines.emplace_back(t); }
        std::vector<std::string> lines;
    } notes;
    RunConfig config;
    config.stats = &notes;
    config.compositor = "gpu";
    bool gpu = false;
    auto core = h.make(1);
    // Read during the core's frame, which shows that the flag is set before the core first runs.
    core->on_frame = [&](FakeCore& c) { gpu = c.host_composes; };
    ASSERT_TRUE(h.run(std::move(core), config));
    EXPECT_TRUE(gpu);
    ASSERT_EQ(notes.lines.size(), 2u);
    EXPECT_EQ(notes.lines[0], "audio device (rate, channels, sample frames): (48000, 2, 480)");
    EXPECT_TRUE(notes.lines[1].starts_with("audio: 0 callbacks")) << notes.lines[1];
}

// With the flag the layers are drawn by the renderer; without a target the picture stands
// in, and without a ready picture either nothing is drawn and the flag goes.
TEST(RunLoop, TheGpuCompositorDrawsTheLayers) {
    Harness h;
    RunConfig config;
    config.compositor = "gpu";
    auto core = h.make(4);
    // A white picture of 2 by 2 pixels under id 4, which the layer below names. The layer is drawn
    // at scale 1, so it lands as 2 by 2 at the origin.
    core->pictures.insert(4,
                          {{std::vector<std::uint8_t>(2 * 2 * 4, 255), 2, 2}, 0, std::nullopt, 1});
    core->layers.layers = {{gpu::LayerKind::Picture, 4, 1, 0, 0, 1, 1, {0, 0, 640, 480}, 1}};
    std::vector<bool> flags;
    // The second frame loses the render target and the third also the ready picture. The flag is
    // noted during the core's frame, so clearing it in the third frame shows only in the fourth.
    // That one does not even ask for a target, and draws nothing.
    core->on_frame = [&](FakeCore& c) {
        if (c.frames == 1) h.platform.renderer.target_fails = true;
        if (c.frames == 2) c.picture.ready = false;
        flags.push_back(c.host_composes);
    };
    ASSERT_TRUE(h.run(std::move(core), config));
    std::vector<std::string> draws;
    for (const std::string& line : h.platform.log)
        if (line.starts_with("draw") || line.starts_with("gpu") || line.starts_with("create"))
            draws.push_back(line);
    EXPECT_EQ(draws, (std::vector<std::string>{
                         "gpu target", "create 2x2", "draw 0 clip 0,0,640,480 from 2x2 to 0,0 2x2",
                         "draw composed 0,0 1280x960",       // the first frame
                         "gpu target", "draw 0,0 1280x960",  // the second: the picture
                         "gpu target",                       // the third: nothing
                     }));
    EXPECT_EQ(flags, (std::vector<bool>{true, true, true, false}));
}

// Keeps the draw calls and the overlay calls in their order; the test on the line's end is there
// for "no overlay".
std::vector<std::string> overlay_and_draws(const std::vector<std::string>& log) {
    std::vector<std::string> kept;
    for (const std::string& line : log)
        if (line.starts_with("draw") || line.ends_with("overlay") || line.starts_with("overlay"))
            kept.push_back(line);
    return kept;
}

// In touch mode the side bars' picture is handed to the renderer before the frame's picture
// is drawn, and built again only when the controls change, the window takes another size or
// touch mode ends; on the GPU path as on the CPU path.
TEST(RunLoop, TheTouchOverlayIsBuiltWhenTheControlsOrTheWindowChange) {
    // Both paths must hand over the overlay at the same moments; only the wording of the draw line
    // differs.
    for (bool composed : {false, true}) {
        SCOPED_TRACE(composed);
        Harness h;
        auto core = h.make(5);
        // One change in each of three frames: touch mode starts in the first, the controls change
        // in the third, and touch mode ends in the fifth. The second is left alone to show that
        // nothing is rebuilt.
        core->on_frame = [](FakeCore& c) {
            if (c.frames == 0) c.touch.touch_mode = true;
            if (c.frames == 2) ++c.touch.overlay_generation;
            if (c.frames == 4) c.touch.touch_mode = false;
        };
        std::size_t bytes = 0;
        // One entry for each frame, null where nothing happens. The second measures the overlay
        // that the first frame built, and the fourth shrinks the window.
        h.platform.changes = {nullptr,
                              [&](testing::FakePlatform& p) {
                                  if (p.overlay) bytes = p.overlay->rgba.size();
                              },
                              nullptr,
                              [](testing::FakePlatform& p) {
                                  p.window = {800, 600};
                              }};
        RunConfig config;
        if (composed) config.compositor = "gpu";
        ASSERT_TRUE(h.run(std::move(core), config));
        const std::string big = composed ? "draw composed 0,0 1280x960" : "draw 0,0 1280x960";
        // 800 by 600 shows the 640 by 480 picture at 1.25, which is not a whole scale, so the draw
        // line carries a sharp factor. At 1280 by 960 the scale is exactly 2 and the line has
        // none.
        const std::string small =
            composed ? "draw composed 0,0 800x600 sharp 2" : "draw 0,0 800x600 sharp 2";
        EXPECT_EQ(overlay_and_draws(h.platform.log),
                  (std::vector<std::string>{"overlay 1280x960", big,   // built on the first frame
                                            big,                       // nothing changed
                                            "overlay 1280x960", big,   // the controls changed
                                            "overlay 800x600", small,  // the window did
                                            "no overlay", small}));    // touch mode ended
        // Four bytes for each window pixel, 4,915,200 in all: the overlay has the window's size,
        // not the picture's.
        EXPECT_EQ(bytes, 1280u * 960 * 4);
        EXPECT_FALSE(h.platform.overlay);
    }
}

// A scripted scene shows the overlay only in a window of the size it asked for, and never
// when touch mode is off.
TEST(RunLoop, TheTouchOverlayInScriptedRuns) {
    struct Case {
        bool touch;
        std::optional<std::string> window;
        std::vector<std::string> overlays;
    };
    // Touch mode and an accepted window size are both needed; the first and last case each lack
    // one of them.
    const Case cases[] = {
        {true, std::nullopt, {}},
        {true, "800x600", {"overlay 800x600"}},
        {false, "800x600", {}},
    };
    for (const Case& c : cases) {
        Harness h;
        auto core = h.make(100);
        core->scripted = true;
        // Two frames, so a single overlay line also shows that the second frame did not build it
        // again.
        core->scene_steps = {{{}, false}, {{}, true}};
        core->touch.touch_mode = c.touch;
        RunConfig config;
        config.script_window = c.window;
        ASSERT_TRUE(h.run(std::move(core), config));
        std::vector<std::string> overlays;
        for (const std::string& line : overlay_and_draws(h.platform.log))
            if (!line.starts_with("draw")) overlays.push_back(line);
        EXPECT_EQ(overlays, c.overlays) << c.touch << " " << c.window.value_or("none");
    }
}

// A key press followed by its text becomes one record holding both. Key 200 has no kind of its own
// and is known by the name the platform gives it, so two records come from three events.
TEST(RunLoop, EventsReachTheCoreInput) {
    Harness h;
    auto core = h.make(1);
    std::vector<input::KeyRecord> keys;
    std::vector<input::PathEntry> paths;
    core->on_frame = [&](FakeCore& c) {
        // Copied into records here, because the core and its input are gone when the run returns.
        for (auto& e : c.input.key_events_next) keys.push_back({e.text, e.key, e.down});
        paths = c.input.paths;
    };
    h.platform.events = {{event::Key{5, true}, event::Text{"b"}, event::Key{200, true}}};
    h.platform.dialog_results = {{"/games/war2"}, {std::nullopt}};
    ASSERT_TRUE(h.run(std::move(core)));
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], (input::KeyRecord{"b", InputKey::letter('B'), true}));
    EXPECT_EQ(keys[1].key, other_key("Name"));
    // Dialog answers in order; a cancelled one has no path.
    EXPECT_EQ(paths, (std::vector<input::PathEntry>{{1, "/games/war2"}, {1, std::nullopt}}));
}

}  // namespace
}  // namespace kh::sdl

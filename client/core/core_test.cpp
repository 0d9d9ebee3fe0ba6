// The core as start-up builds it, and run by the shell loop.
#include "client/core/core.h"
#include "client/frontend/gamemenu.h"  // upward: the in-game menu the core holds
#include "client/game/game_start.h"    // upward: the game start records the core holds
#include "client/script/scene_run.h"   // upward: the scene run the core holds

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/core/test_core.h"
#include "client/shell/fake_platform.h"
#include "client/shell/loop.h"

namespace kh::core {
namespace {

// These are row numbers in the extras table. They index `settings.extras` and `core->extras`
// directly, and are also the first field of an override. The volume row must stay equal to the
// core's own constant, which can't be reached from here because it sits in an unnamed namespace.
constexpr std::uint8_t kHealthBars = 0;
constexpr std::uint8_t kVolumeMusic = 7;
constexpr std::uint8_t kWidescreen = 16;

// The volume is read back from the mixer under its lock rather than from `extras`, so a test sees
// what the constructor really handed over. The result is a fixed-point factor in which 65536 is
// full volume.
std::int32_t music_volume(Core& core) {
    return core.audio.mixer().locked(
        [](audio::Mixer& m) { return m.category_volume(audio::SoundCategory::Music); });
}

TEST(CoreCreate, StartValues) {
    auto core = testing::make_core();
    const sdl::FramePicture& p = core->picture;
    ASSERT_EQ(p.pixels.size(), 640u * 480 * 4);
    EXPECT_EQ(p.width, 640u);
    EXPECT_EQ(p.height, 480u);
    bool black = true;
    // Pixels are four bytes each with the opacity last, so bytes 3, 7, 11 and so on must be 255
    // and the rest 0. Folding the result into one flag gives a single failure instead of up to
    // 1,228,800.
    for (std::size_t i = 0; i < p.pixels.size(); ++i)
        black &= p.pixels[i] == (i % 4 == 3 ? 255 : 0);
    EXPECT_TRUE(black);

    EXPECT_EQ(core->current_screen, Screen::Boot);
    EXPECT_EQ(core->previous_screen, Screen::Boot);
    EXPECT_EQ(core->requested_screen, Screen::None);
    EXPECT_EQ(static_cast<int>(core->requested_screen), 255);
    // 15,625,000 ns is 1/64 of a second, so the clock starts out with 64 steps a second.
    EXPECT_EQ(core->clock.step, clock::Duration::from_nanos(15'625'000));
    EXPECT_TRUE(core->clock.total.is_zero());
    EXPECT_TRUE(core->system_cursor);
    EXPECT_FALSE(core->quit_requested);
    EXPECT_FALSE(core->host_composes);
    EXPECT_TRUE(core->not_in_game);
    EXPECT_EQ(core->mission_cheat, 2);
    EXPECT_EQ(core->music_cheat, 2);
    EXPECT_EQ(core->cheat_outcome.outcome, 2);
    EXPECT_EQ(core->picture_width, 640u);
    // While the scale mode is `kNoWindow`, `text_field_area` returns nothing, because there is no
    // window to place the field in.
    EXPECT_EQ(core->input.metrics.scale_mode, sdl::kNoWindow);
    EXPECT_TRUE(std::holds_alternative<arrow::Default>(core->screen_arrow));
    EXPECT_EQ(core->pictures.next_picture_id(), 0u);
    EXPECT_EQ(core->pictures.picture_version(), 0u);
    EXPECT_EQ(core->prepared.state, game::PreparedSlot::State::Empty);
    // The shell plays through `mixer` and the game through `audio`. Both must be handles to one
    // mixer, or the volumes set in the constructor would not reach what the shell plays.
    EXPECT_EQ(core->mixer, core->audio.shared_mixer());
    EXPECT_FALSE(core->audio.mixer().locked([](audio::Mixer& m) { return m.muted(); }));
}

// Each case follows the values through `live_extras`: stored settings first, then the command
// line's overrides, then the scene's, with the last writer winning.
TEST(CoreCreate, ExtrasVolumesAndKeys) {
    struct Case {
        const char* what;
        std::uint8_t music_percent;
        std::vector<extras::ExtraOverride> args;
        std::optional<script::SceneRun> scene;
        // The expected factor is the percentage times 65536 / 100: 50 gives 32768 and 100 gives
        // 65536. A stored 150 is held at 65536 rather than growing louder.
        std::int32_t music_volume;
        std::uint8_t health_bars;
        std::uint8_t widescreen;
    };
    script::SceneRun scene_extras;
    // A scene names its extras in text, and the core turns the pairs into row overrides: "off"
    // becomes 0 and "16:9" becomes 2. Both differ from the 1 the command line sets in the same
    // case, so the order of applying shows in the result.
    scene_extras.extras = {{"health-bars", "off"}, {"widescreen", "16:9"}};
    const Case cases[] = {
        {"half", 50, {}, std::nullopt, 32768, 0, 0},
        {"full", 100, {}, std::nullopt, 65536, 0, 0},
        {"above full", 150, {}, std::nullopt, 65536, 0, 0},
        {"silent", 0, {}, std::nullopt, 0, 0, 0},
        {"the command line",
         100,
         {{kHealthBars, 1, 1}, {kWidescreen, 1, 1}},
         std::nullopt,
         65536,
         1,
         1},
        {"a default override", 0, {{kVolumeMusic, 0, 0}}, std::nullopt, 65536, 0, 0},
        {"the scene wins over the command line",
         100,
         {{kHealthBars, 1, 1}, {kWidescreen, 1, 1}},
         scene_extras,
         65536,
         0,
         2},
    };
    // The inputs are moved into the core, so each case builds its own. In the default override
    // case the stored 0 would be silent, yet the override brings back full volume: its zeros stand
    // for the default, not for 0 percent.
    for (const Case& c : cases) {
        testing::CoreInputs in;
        in.settings.extras[kVolumeMusic] = c.music_percent;
        in.args.extras = c.args;
        in.scene = c.scene;
        auto core = testing::make_core(std::move(in));
        EXPECT_EQ(music_volume(*core), c.music_volume) << c.what;
        EXPECT_EQ(core->extras[kHealthBars], c.health_bars) << c.what;
        EXPECT_EQ(core->extras[kWidescreen], c.widescreen) << c.what;
        EXPECT_EQ(core->settings.extras[kHealthBars], 0) << c.what;  // the stored values stay
    }
}

TEST(CoreCreate, ASceneKeysTextReplacesTheBindings) {
    testing::CoreInputs in;
    in.settings.key_map.lines = {"pause=f9"};
    in.settings.key_warnings = {"an old warning"};
    in.scene.emplace();
    // One good binding and one bad one, with both kinds of line ending. The old `pause=f9` must
    // vanish even though the new pause line is unusable, since the scene's text replaces the
    // bindings instead of being merged into them.
    in.scene->keys = "idle-worker=ctrl+i\r\npause=nothing-at-all\n";
    auto core = testing::make_core(std::move(in));
    EXPECT_EQ(core->settings.key_map.lines,
              (std::vector<std::string>{"idle-worker=ctrl+i", "pause=nothing-at-all"}));
    EXPECT_TRUE(core->settings.key_map.idle_worker);
    ASSERT_EQ(core->settings.key_warnings.size(), 1u);  // a bad line only warns
    // The count of one and this check together show that the warnings are replaced too, not
    // appended to.
    EXPECT_NE(core->settings.key_warnings[0], "an old warning");
}

TEST(CoreCreate, KeyLines) {
    struct Case {
        std::string_view text;
        std::vector<std::string> lines;
    };
    // A carriage return is dropped only when a line feed follows it, so "a\r" keeps its own. A
    // line feed closes a line and doesn't open another: "\n" gives one empty line and "a\n" gives
    // just "a", while the blank line inside "a\n\nb" is kept.
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r", {"a\r"}},
        {"\n", {""}},
    };
    for (const Case& c : cases) EXPECT_EQ(key_lines(c.text), c.lines) << c.text;
}

TEST(CoreCreateDeathTest, ASceneExtraTheCatalogueRefusesStops) {
    struct Case {
        std::string_view name, value;
        const char* text;
    };
    const Case cases[] = {
        {"no-such-extra", "on", "no extra named no-such-extra"},
        {"widescreen", "21:9", "21:9 is not a value of widescreen"},
    };
    for (const Case& c : cases) {
        testing::CoreInputs in;
        in.scene.emplace();
        // The first pair is valid, so the stop must come from the second one, and the expected
        // text names it.
        in.scene->extras = {{"health-bars", "always"}, {c.name, c.value}};
        // The statement runs in a child process, and the text is matched as a regular expression
        // against what that process writes to standard error.
        EXPECT_DEATH(testing::make_core(std::move(in)), c.text);
    }
}

TEST(CoreSettings, WrittenThroughTheStorage) {
    // The test keeps its own handle to the storage, so it can change the errors and read the
    // record after the core has been built.
    auto storage = std::make_shared<testing::FakeStorage>();
    testing::CoreInputs in;
    in.storage = storage;
    auto core = testing::make_core(std::move(in));
    ASSERT_TRUE(core->write_settings("game_speed=3\n"));
    EXPECT_EQ(storage->settings_written, (std::vector<std::string>{"game_speed=3\n"}));
    storage->settings_error = std::make_error_code(std::errc::read_only_file_system);
    auto failed = core->write_settings("x");
    ASSERT_FALSE(failed);
    // A failed write passes on the bare system message, unlike a failed read of the existing file,
    // which is wrapped in a longer sentence.
    EXPECT_EQ(failed.error(), std::make_error_code(std::errc::read_only_file_system).message());
}

TEST(CoreSettings, AFileThatCannotBeReadIsNeverWrittenOver) {
    // Only `no_such_file_or_directory` lets the write go ahead after a failed read. These three
    // stand for the other errors, which must all block it.
    for (const std::errc reason :
         {std::errc::permission_denied, std::errc::file_too_large, std::errc::io_error}) {
        const std::error_code error = std::make_error_code(reason);
        SCOPED_TRACE(error.message());
        auto storage = std::make_shared<testing::FakeStorage>();
        storage->settings_read_error = error;
        testing::CoreInputs in;
        in.storage = storage;
        auto core = testing::make_core(std::move(in));
        const auto written = core->write_settings("game_speed=3\n");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(),
                  "the file there can't be read (" + error.message() + "), so it is kept");
        EXPECT_TRUE(storage->settings_written.empty());
    }
}

TEST(CoreBackground, OnePauseForALiveGame) {
    auto core = testing::make_core();
    core->pause_game_for_background();  // no game: nothing
    core->game.emplace();
    core->game->local_seat = 3;
    core->pause_game_for_background();  // not on the game screen
    EXPECT_TRUE(core->game->commands.empty());
    core->current_screen = Screen::Game;
    core->pause_game_for_background();
    core->pause_game_for_background();  // one is queued already
    ASSERT_EQ(core->game->commands.size(), 1u);
    EXPECT_EQ(std::get<world::Command::Pause>(core->game->commands[0].v).player, 3);

    // The queue is emptied first, because a pause still waiting in it would stop a second one by
    // itself and hide whether the menu and the paused flag do so.
    core->game->commands.clear();
    core->in_game_menu.emplace();
    core->pause_game_for_background();
    // The menu is removed before the world is paused, so each condition is tried alone.
    core->in_game_menu.reset();
    core->game->world.paused = true;
    core->pause_game_for_background();
    EXPECT_TRUE(core->game->commands.empty());
}

TEST(CoreInTheShell, TheLoopRunsTheCoreAndDropsItLast) {
    sdl::testing::FakePlatform platform;
    // The storage writes into the platform's log, which puts both objects' events in one order
    // that can be compared.
    auto storage = std::make_shared<testing::FakeStorage>(&platform.log);
    testing::CoreInputs in;
    in.storage = storage;
    in.settings.mouse_lock = false;
    auto core = testing::make_core(std::move(in));
    core->requested_screen = Screen::Title;
    storage.reset();  // the core holds the last handle
    // One batch of events for each frame: an empty one, then the quit. The quitting frame is still
    // shown, hence the two "present" lines below.
    platform.events = {{}, {sdl::event::Quit{}}};

    sdl::RunConfig config{"Keelhaven", 1, {}, {}, nullptr, [](std::string_view) {}};
    auto ran = sdl::run_loop(std::move(core), platform, std::move(config));
    ASSERT_TRUE(ran);

    // The settings are written on the quit, the platform goes, and the core is dropped last.
    auto at = [&](std::string_view what) {
        // A line that isn't found gives the log's size, so the check below first makes sure that
        // the settings were written at all before positions are compared.
        return std::find(platform.log.begin(), platform.log.end(), what) - platform.log.begin();
    };
    ASSERT_LT(at("settings written"), std::ptrdiff_t(platform.log.size()));
    EXPECT_LT(at("settings written"), at("quit"));
    EXPECT_EQ(platform.log.back(), "storage dropped");
    EXPECT_EQ(std::count(platform.log.begin(), platform.log.end(), "present"), 2);
}

// A player on a touch screen: the first finger turns touch mode on and the side bars are
// drawn over the picture; pressing and lifting a finger on the Keyboard button draws them
// again each time, as does a window of another size; moving the mouse ends touch mode and
// the bars go. Each time the overlay reaches the renderer before the frame is shown.
TEST(CoreInTheShell, TheTouchBarsAreDrawnOverThePictureInTouchMode) {
    sdl::testing::FakePlatform platform;
    testing::CoreInputs in;
    in.settings.mouse_lock = false;
    auto core = testing::make_core(std::move(in));
    core->requested_screen = Screen::Title;
    // The loop takes ownership of the core, so the hooks look at it through this plain pointer. It
    // is valid only while `run_loop` is running.
    const Core* live = core.get();
    using sdl::event::Touch;
    // Touch positions are fractions of the window, while the bar buttons are laid out in window
    // pixels. The button's centre is therefore divided by the window's size.
    auto at_keyboard = [&](const sdl::Size& window, std::uint8_t phase) -> sdl::ShellEvent {
        const auto& buttons = live->touch.bars.buttons;
        // With no button laid out there is nothing to aim at. An ignored event then leaves the
        // overlay alone, and the final comparison fails instead of the lambda reading past the
        // list.
        if (buttons.size() != 1) return sdl::event::Ignored{};
        const chrome::BarButton& b = buttons[0];
        return Touch{2, (b.x + b.w / 2) / float(window.w), (b.y + b.h / 2) / float(window.h),
                     phase};
    };
    platform.events = {{Touch{1, 0.5f, 0.5f, 0}, Touch{1, 0.5f, 0.5f, 3}},
                       {},
                       {},
                       {},
                       {},
                       {},
                       {sdl::event::Quit{}}};
    platform.changes = {
        nullptr,
        [&](sdl::testing::FakePlatform& p) {  // the bars are laid out: aim at them
            // The button's place is known only once the first finger has brought up the bars, so
            // these touches can't be written in advance. Batches already handled are gone from the
            // list by now, which makes entries 0 and 1 the next two frames.
            p.events[0] = {at_keyboard(p.window, 0)};
            p.events[1] = {at_keyboard(p.window, 2)};
        },
        nullptr,
        nullptr,
        [](sdl::testing::FakePlatform& p) {
            // This frame's batch is empty, so the redraw at 800x600 has to come from the changed
            // window size alone.
            p.window = {800, 600};
        },
        [](sdl::testing::FakePlatform& p) {
            p.pointer = sdl::Shell::Pointer{true, 300, 200, true};
        },
    };

    sdl::RunConfig config{"Keelhaven", 1, {}, {}, nullptr, [](std::string_view) {}};
    ASSERT_TRUE(sdl::run_loop(std::move(core), platform, std::move(config)));

    std::vector<std::string> seen;
    // Only overlay and present lines are kept, in their order, so the comparison also proves that
    // each overlay comes before its frame is shown. The two tests catch both "no overlay" and
    // "overlay 640x480".
    for (const std::string& line : platform.log)
        if (line == "present" || line.ends_with("overlay") || line.starts_with("overlay"))
            seen.push_back(line);
    // Seven batches give seven "present" lines. An overlay line stands only before the five frames
    // where the bars changed, so a needless redraw would fail the test as surely as a missing one.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "overlay 640x480",
                        "present",  // the first finger
                        "present",  // nothing changed
                        "overlay 640x480",
                        "present",  // a finger on Keyboard
                        "overlay 640x480",
                        "present",  // lifted: the keyboard is wanted
                        "overlay 800x600",
                        "present",  // another window
                        "no overlay",
                        "present",  // the mouse moved
                        "present",
                    }));
}

}  // namespace
}  // namespace kh::core

#include "client/host/headless.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/core/test_core.h"
#include "client/frontend/firstrun.h"  // upward: the first-run state the core holds
#include "client/frontend/flow.h"      // upward: the flow state the core holds
#include "client/game/game_state.h"    // upward: the game records the core holds
#include "client/script/runner.h"
#include "client/script/scene_run.h"  // upward: the scene run the core holds
#include "client/script/steps.h"
#include "client/shell/loop.h"
#include "testkit/temp_dir.h"

namespace kh::host {
namespace {

using core::testing::FakeStorage;

// The folder the runner writes the scenes' files into.
const std::filesystem::path& out_folder() {
    static const testkit::TempDir dir;
    return dir.path();
}

script::SceneRun scene_of(std::uint32_t frames) {
    script::SceneRun run;
    run.name = "s";
    run.steps = {script::step::Wait{frames}};
    run.out_dir = out_folder();
    run.windowed = false;
    return run;
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Outcome {
    std::vector<std::string> log;    // the storage's: settings written, storage dropped
    std::vector<std::string> lines;  // printed
};

// Runs the loop over a core with a scene of `frames` frames; `prepare` changes the core.
Outcome run(std::uint32_t frames, const std::function<void(core::Core&)>& prepare,
            std::optional<std::error_code> write_error = std::nullopt) {
    Outcome out;
    auto storage = std::make_shared<FakeStorage>(&out.log);
    storage->settings_error = write_error;
    auto core = core::testing::make_core({{}, std::move(storage), {}, {}, scene_of(frames)});
    prepare(*core);
    headless_loop(std::move(core), [&](std::string_view line) { out.lines.emplace_back(line); });
    return out;
}

TEST(HeadlessLoop, TheFixedFrameTime) {
    EXPECT_EQ(sdl::fixed_frame_time(true), sdl::Nanos{0});
    EXPECT_EQ(sdl::fixed_frame_time(false), sdl::Nanos{16'666'667});
}

TEST(HeadlessLoop, SettingsAreWrittenOnAQuitOnly) {
    // A quit on the first frame: the settings, then the scene's step, then the core goes.
    auto quit = run(5, [](core::Core& c) { c.quit_requested = true; });
    EXPECT_EQ(quit.log, (std::vector<std::string>{"settings written", "storage dropped"}));
    EXPECT_TRUE(quit.lines.empty());

    auto ended = run(3, [](core::Core&) {});
    EXPECT_EQ(ended.log, (std::vector<std::string>{"storage dropped"}));

    auto first_run = run(5, [](core::Core& c) {
        c.quit_requested = true;
        c.first_run = firstrun::FirstRunState{};
        c.first_run_dialogs.emplace();
    });
    EXPECT_EQ(first_run.log, (std::vector<std::string>{"storage dropped"}));

    auto failed = run(
        5, [](core::Core& c) { c.quit_requested = true; },
        std::make_error_code(std::errc::read_only_file_system));
    EXPECT_EQ(failed.lines, (std::vector<std::string>{
                                "can't write the settings: " +
                                std::make_error_code(std::errc::read_only_file_system).message()}));
    EXPECT_EQ(failed.log, (std::vector<std::string>{"storage dropped"}));
}

TEST(HeadlessLoop, TheSceneRunsItsFramesAtAFixedWidth) {
    auto storage = std::make_shared<FakeStorage>();
    settings::Settings settings;
    settings.extras[16] = 3;  // widescreen: auto
    auto core = core::testing::make_core({{}, storage, {}, settings, scene_of(4)});
    HeadlessShell shell;
    core->frame(sdl::fixed_frame_time(true), shell);
    EXPECT_EQ(core->picture_width, 640u);
    EXPECT_EQ(shell.window_metrics().scale_mode, sdl::kScaleWhole);
}

TEST(SceneRunner, ASceneEndsWhenItsStepsHaveRunOut) {
    auto core =
        core::testing::make_core({{}, std::make_shared<FakeStorage>(), {}, {}, scene_of(3)});
    HeadlessShell shell;
    const sdl::FramePicture picture;
    std::vector<bool> ended;
    for (int i = 0; i < 5; ++i) {
        core->frame(sdl::fixed_frame_time(i == 0), shell);
        ended.push_back(script::run_frame(*core->scene, &picture, nullptr, false).finished);
    }
    // Wait 3 holds three frames; the fourth passes it and ends the steps.
    EXPECT_EQ(ended, (std::vector<bool>{false, false, false, true, true}));
}

// The loop hands the runner every frame's picture and the core's mixer: four frames of
// one picture, and their share of sound in the tail (367 + 368 + 367 + 368).
TEST(SceneRunner, TheHeadlessLoopLeavesTheFingerprintFiles) {
    std::filesystem::remove(out_folder() / "s.txt");
    run(3, [](core::Core&) {});
    const std::string prints = file_text(out_folder() / "s.txt");
    EXPECT_TRUE(prints.find("\nframes\t1-4\t") != std::string::npos) << prints;
    EXPECT_EQ(prints.find("# the program ended"), std::string::npos) << prints;
    const std::string audio = file_text(out_folder() / "s-audio.txt");
    EXPECT_TRUE(audio.find("\ntail\t1470\t") != std::string::npos) << audio;
    EXPECT_FALSE(std::filesystem::exists(out_folder() / "s-compare.txt"));
}

// A scene drives a headless core frame by frame, its facts set between the frames; the
// events file holds its state, game and msg lines as they were written.
TEST(SceneRunner, TheEventsFileFollowsAHeadlessRun) {
    testkit::TempDir dir;
    const std::filesystem::path events = dir.path() / "s-events.txt";
    script::SceneRun run = scene_of(0);
    run.log_path = events;
    run.steps = {script::step::WaitScreen{static_cast<std::uint8_t>(core::Screen::Game)},
                 script::step::WaitMessage{"hello"}, script::step::Shot{"greeted"}};
    auto core =
        core::testing::make_core({{}, std::make_shared<FakeStorage>(), {}, {}, std::move(run)});
    HeadlessShell shell;
    auto frame = [&] { core->frame(sdl::fixed_frame_time(false), shell); };

    frame();
    // The Boot screen asked the flow for the menu; the scene's game comes instead.
    EXPECT_EQ(core->requested_screen, core::Screen::MainMenu);
    core->requested_screen = core::Screen::None;
    core->current_screen = core::Screen::Game;
    core->game.emplace();
    frame();
    EXPECT_EQ(core->scene->step_index, 1u);  // waiting for the message
    script::log_line(*core->scene, "msg Player 2: hello there");
    frame();
    EXPECT_EQ(core->scene->shots, (std::vector<std::string_view>{"greeted"}));
    EXPECT_TRUE(core->scene->done);

    std::string text;
    for (const std::string& line : core->scene->log) text += line + "\n";
    std::ifstream in(events);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    ASSERT_EQ(core->scene->log.size(), 4u);
    EXPECT_TRUE(core->scene->log[0].starts_with("state ")) << core->scene->log[0];
    EXPECT_EQ(core->scene->log[1], "state Game");
    EXPECT_TRUE(core->scene->log[2].starts_with("game slot=0 rules=enhanced ")) << text;
    EXPECT_EQ(core->scene->log[3], "msg Player 2: hello there");
}

}  // namespace
}  // namespace kh::host

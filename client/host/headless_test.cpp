#include "client/host/headless.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/core/test_core.h"
#include "client/shell/loop.h"

namespace kh::host {
namespace {

using core::testing::FakeStorage;

script::SceneRun scene_of(std::uint32_t frames) {
    script::SceneRun run;
    run.name = "s";
    run.steps = {script::step::Wait{frames}};
    return run;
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

}  // namespace
}  // namespace kh::host

/*
 * Drives the core without a window until a quit or the end of its scene. Each round runs one frame
 * at the fixed time, saves the settings if a quit was asked for, then lets the scene take its
 * step, so the scene sees the finished frame.
 */
#include "client/host/headless.h"

#include <cstdio>
#include <utility>

#include "client/core/core.h"
#include "client/script/runner.h"     // upward: the scene runner
#include "client/script/scene_run.h"  // upward: the scene run the core holds
#include "client/shell/loop.h"

namespace kh::host {

sdl::WindowMetrics HeadlessShell::window_metrics() {
    sdl::WindowMetrics m;
    m.window_w = 640;
    m.window_h = 480;
    m.density = 1.0f;
    m.safe = {0, 0, 640, 480};
    m.touch_density = 140.0f;
    m.picture_w = 640;
    m.picture_h = 480;
    m.scale_mode = sdl::kScaleWhole;
    return m;
}

sdl::Shell::Pointer HeadlessShell::pointer(bool, const input::Input&) { return {}; }

int headless_loop(std::unique_ptr<core::Core> core,
                  const std::function<void(std::string_view)>& error_line) {
    const auto print = error_line ? error_line : [](std::string_view line) {
        // A string_view need not end in a zero, so the length is passed along.
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    };
    HeadlessShell shell;
    bool first = true;
    for (;;) {
        core->frame(sdl::fixed_frame_time(first), shell);
        first = false;
        // Reads and clears the request in one step; the scene's step is told of it through `quit`.
        const bool quit = std::exchange(core->quit_requested, false);
        if (quit) sdl::save_settings(*core, print);  // not while the first-run screen is open
        const script::FrameOutcome outcome =
            core->scene ? script::run_frame(*core->scene, &core->picture, core->mixer.get(), quit)
                        : script::FrameOutcome{};
        // A failure alone doesn't stop the loop; it only sets the status returned at the end.
        if (outcome.failed) core->exit_status = 1;
        if (quit || outcome.finished) break;
    }
    // Read before the reset, since the status lives in the core.
    const int status = core->exit_status;
    core.reset();
    return status;
}

}  // namespace kh::host

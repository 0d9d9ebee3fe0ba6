/*
 * Sets up the state of a scripted run and the first flow steps that go with it. SceneRun::create
 * prepares the output folder first, then moves the scene's data out of SceneStart into the run. A
 * folder error goes through fail_output, whose flag keeps the run to one printed line.
 */
#include "client/script/scene_run.h"

#include <fmt/core.h>

#include <cstdio>
#include <system_error>

#include "base/utf8.h"

namespace kh::script {

namespace fs = std::filesystem;

void fail_output(SceneRun& run, std::string_view verb, const fs::path& path,
                 std::string_view error) {
    if (run.output_failed) return;
    run.output_failed = true;
    std::fprintf(stderr, "%s\n",
                 fmt::format("can't {} {}: {}", verb, utf8::lossy(path.native()), error).c_str());
}

SceneRun SceneRun::create(SceneStart start) {
    SceneRun run;
    std::error_code ec;
    fs::create_directories(start.out, ec);
    if (ec) fail_output(run, "make", start.out, ec.message());
    // Built while start.out still holds the folder, which is moved into the run below. A scene
    // named multi gives multi-events.txt.
    fs::path events = start.out / fmt::format("{}-events.txt", start.scene.name);
    fs::remove(events, ec);  // none there is fine

    run.start_flow = std::move(start.scene.flow);
    run.steps = std::move(start.scene.steps);
    run.name = start.scene.name;
    run.extras = std::move(start.scene.extras);
    run.keys = start.scene.keys;
    run.out_dir = std::move(start.out);
    run.picture_every = start.picture_every;
    run.windowed = start.windowed;
    run.pictures = start.pictures;
    run.log_path = std::move(events);
    return run;
}

std::vector<frontend::FlowStep> start_steps(bool no_intro_a, bool no_intro_b, bool second_video) {
    std::vector<frontend::FlowStep> steps;
    // Either skip flag drops both videos and the title, and second_video then changes nothing.
    if (!no_intro_a && !no_intro_b) {
        steps.push_back(frontend::step::Video{0});
        if (second_video) steps.push_back(frontend::step::Video{1});
        steps.push_back(frontend::step::Title{});
    }
    steps.push_back(frontend::step::Menu{});
    return steps;
}

}  // namespace kh::script

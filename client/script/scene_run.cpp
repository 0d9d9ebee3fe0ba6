#include "client/script/scene_run.h"

#include <fmt/core.h>

#include <cstdio>
#include <system_error>

#include "base/utf8.h"

namespace kh::script {

namespace fs = std::filesystem;

SceneRun SceneRun::create(SceneStart start) {
    std::error_code ec;
    fs::create_directories(start.out, ec);
    if (ec) {
        std::fprintf(stderr, "%s\n",
                     fmt::format("can't make {}: {}", utf8::lossy(start.out.native()), ec.message())
                         .c_str());
    }
    fs::path events = start.out / fmt::format("{}-events.txt", start.scene.name);
    fs::remove(events, ec);  // none there is fine

    SceneRun run;
    run.keys = start.scene.keys;
    run.extras = start.scene.extras;
    run.pointer = input::PointerPos{320.0f, 240.0f};  // the centre of the 640 × 480 picture
    run.scene = std::move(start.scene);
    run.picture_every = start.picture_every;
    run.pictures = start.pictures;
    run.windowed = start.windowed;
    run.out = std::move(start.out);
    run.events_file = std::move(events);
    return run;
}

std::vector<Scene> scene_table() {
    std::vector<Scene> table;
    table.push_back(Scene{"firstrun", {SceneStep{3}}, {}, std::nullopt, {}});
    return table;
}

bool run_frame(SceneRun& run, const sdl::FramePicture&, const std::shared_ptr<sdl::SoundSource>&,
               bool) {
    ++run.frames;
    const auto& steps = run.scene.steps;
    if (run.step < steps.size() && ++run.step_frames >= steps[run.step].frames) {
        ++run.step;
        run.step_frames = 0;
    }
    return run.step >= steps.size();
}

std::vector<frontend::FlowStep> start_steps(bool skip, bool skip_videos, bool play_intro) {
    std::vector<frontend::FlowStep> steps;
    if (!skip && !skip_videos) {
        steps.push_back(frontend::step::Video{0});
        if (play_intro) steps.push_back(frontend::step::Video{1});
        steps.push_back(frontend::step::Title{});
    }
    steps.push_back(frontend::step::Menu{});
    return steps;
}

}  // namespace kh::script

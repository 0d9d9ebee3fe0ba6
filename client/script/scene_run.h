// Scripted scenes: the built-in scene table, the core's scripted-run state, and the scene
// runner's step after each frame.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/audio/mixer.h"
#include "client/core/input.h"
#include "client/frontend/flow.h"
#include "client/shell/core.h"

namespace kh::script {

// Stand-in: one step of a scene; the scene runner brings the whole step language. Until
// then a step only lets frames pass.
struct SceneStep {
    std::uint32_t frames = 1;  // the frames the step lasts
    friend bool operator==(const SceneStep&, const SceneStep&) = default;
};

// One built-in scene.
struct Scene {
    std::string_view name;
    std::vector<SceneStep> steps;
    std::vector<frontend::FlowStep> flow;                               // its own first flow steps
    std::optional<std::string_view> keys;                               // its [keys] text
    std::vector<std::pair<std::string_view, std::string_view>> extras;  // (name, value)
};

// What start-up keeps of a scripted run until the core is built.
struct SceneStart {
    Scene scene;
    std::filesystem::path out;        // --script-out
    std::uint32_t picture_every = 0;  // KEELHAVEN_SCRIPT_PICTURES; 0 when absent or bad
    bool pictures = false;            // whether the variable exists at all
    bool windowed = true;             // not --headless
};

// The core's scripted-run state.
struct SceneRun {
    // Makes the output folder (a failure is printed and the run goes on) and removes the
    // scene's events file left by an earlier run.
    static SceneRun create(SceneStart start);

    std::optional<std::string_view> keys;                               // the scene's [keys] text
    std::vector<std::pair<std::string_view, std::string_view>> extras;  // (name, value)
    std::optional<input::PointerPos> pointer;                           // the scene's pointer
    std::vector<audio::SoundLogEntry> sounds;                           // the frames' sound logs

    Scene scene;
    std::uint32_t picture_every = 0;
    bool pictures = false;
    bool windowed = true;
    std::filesystem::path out;
    std::filesystem::path events_file;  // "<name>-events.txt" in the output folder
    std::vector<std::string> events;
    std::vector<std::string> shots;
    std::uint64_t frames = 0;
    std::size_t step = 0;           // the step running
    std::uint32_t step_frames = 0;  // frames the running step has had
    std::uint8_t screen_seen = 255;
};

// Every built-in scene. Stand-in: the scene runner brings the table; only "firstrun" is
// here, which waits on the first-run screen for a few frames.
std::vector<Scene> scene_table();

// The scene runner's step after a frame: true when the scene has ended. Stand-in: it
// counts the frames of the steps and writes no output yet.
bool run_frame(SceneRun& run, const sdl::FramePicture& picture,
               const std::shared_ptr<sdl::SoundSource>& mixer, bool quit);

// The default first flow steps: without a skip flag video 0, then video 1 when the intro
// plays, then the title; the menu always last.
std::vector<frontend::FlowStep> start_steps(bool skip, bool skip_videos, bool play_intro);

}  // namespace kh::script

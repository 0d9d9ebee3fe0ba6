// Scripted scenes: the core's scripted-run state and the default first flow steps.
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
#include "client/script/steps.h"
#include "client/script/table.h"
#include "client/shell/core.h"
#include "client/shell/scene.h"

namespace kh::script {

// A shot waiting for the window's read-back: its frame picture, RGBA.
struct PendingCapture {
    std::string_view name;
    std::vector<std::uint8_t> picture;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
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
    // Makes the output folder and removes the scene's events file left by an earlier run. A
    // folder that cannot be made is printed and fails the run's output.
    static SceneRun create(SceneStart start);

    std::vector<frontend::FlowStep> start_flow;
    std::vector<SceneStep> steps;
    std::string_view name;
    std::vector<std::pair<std::string_view, std::string_view>> extras;  // (extra, value text)
    std::string_view keys;                                              // its [keys] lines
    std::filesystem::path out_dir;
    std::uint32_t picture_every = 0;  // a frame picture every so many frames; 0 none
    bool windowed = true;
    bool pictures = false;                          // KEELHAVEN_SCRIPT_PICTURES is set
    std::optional<std::filesystem::path> log_path;  // the events file
    std::vector<std::string> log;                   // the scene log's lines
    std::uint64_t step_index = 0;                   // the next step to run
    bool waiting = false;                           // a Wait is counting
    std::uint32_t wait_left = 0;
    input::PointerPos pointer{320, 240};  // picture pixels
    std::uint32_t frame = 0;              // 1 on the first frame the steps run
    std::vector<std::string_view> shots;  // requested this frame
    bool done = false;
    std::optional<input::PointerPos> window_pointer;  // this frame's, in window coordinates
    std::uint8_t last_state = 255;                    // the screen of the last state line
    bool game_line_written = false;
    std::vector<std::uint8_t> classes_heard;  // sound classes, first heard first
    sdl::FrameFingerprints fingerprints;      // the lines and the open run of equal frames
    bool ended = false;
    sdl::SoundFingerprint sound;
    std::vector<PendingCapture> pending_captures;
    std::vector<std::pair<std::string_view, std::uint64_t>> comparisons;  // differing pixels
    bool files_written = false;
    // An output file could not be made or written: its line was printed, nothing more is
    // written, and the run ends at once with the error status.
    bool output_failed = false;
};

// Prints "can't {verb} {path}: {error}" for the first output that fails and marks the
// run's output failed; later failures print nothing.
void fail_output(SceneRun& run, std::string_view verb, const std::filesystem::path& path,
                 std::string_view error);

// The default first flow steps: without a skip flag video 0, then video 1 when the intro
// plays, then the title; the menu always last.
std::vector<frontend::FlowStep> start_steps(bool no_intro_a, bool no_intro_b, bool second_video);

}  // namespace kh::script

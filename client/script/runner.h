// The scene runner: after every frame of a scripted run it hashes the picture, takes that
// frame's share of the mixed sound, records the shots, writes pictures, and, once, the
// files two runs are compared by.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/picture.h"
#include "client/script/scene_run.h"
#include "client/shell/audio.h"

namespace kh::script {

// What a frame gives back: the shots to read the window back for (windowed runs only),
// whether the scene is over, and whether it ended because an output could not be written
// (the run's error status, 1, then ends the program).
struct FrameOutcome {
    std::vector<std::string_view> shots;
    bool finished = false;
    bool failed = false;
};

// Called after every frame while the core holds a scene. A frame without a picture is
// skipped whole. `mixer` may be null (silence); `quitting` when the program ends now.
FrameOutcome run_frame(SceneRun& run, const RgbaPicture* picture, sdl::SoundSource* mixer,
                       bool quitting);

// FNV-1a 64 over the whole pixels, each folded in once as R + G·256 + B·65536: alpha and a
// trailing partial pixel take no part.
std::uint64_t frame_hash(std::span<const std::uint8_t> rgba);

// The stereo sample frames of frame n's share at 22,050 Hz and 60 frames a second:
// alternately 367 and 368.
std::uint32_t sound_share(std::uint32_t frame);

// A saved file's bytes, or none when it can't be read.
using FileReader =
    std::function<std::optional<std::vector<std::uint8_t>>(const std::filesystem::path&)>;
std::optional<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path);

// One "file" line for every regular file directly in `folder`, in byte order of the names,
// with the FNV-1a 64 of its bytes (of no bytes when it can't be read).
std::string saved_file_lines(const std::filesystem::path& folder,
                             const FileReader& read = read_whole_file);

// Writes "{}-compare.txt": one line per capture taken. A failure is not reported.
void write_comparisons(const SceneRun& run);

}  // namespace kh::script

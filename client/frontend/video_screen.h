// The video screen: a Smacker video played full-screen frame by frame on its own clock,
// with its soundtrack started in step with the picture, until it ends or is skipped.
#pragma once

#include <cstdint>
#include <memory>

#include "base/picture.h"
#include "client/video/soundtrack.h"
#include "formats/smk.h"

namespace kh::core {
class Core;
}

namespace kh::frontend {

// How the video's lines fill the picture: one picture line each, or two with the second
// black (interlaced) or a copy (doubled).
enum class LineMode : std::uint8_t { Normal = 0, Interlaced = 1, Doubled = 2 };

// The playing video, made when the screen is entered and dropped when it ends.
struct VideoState {
    std::uint8_t shown = 0;  // 1 once a frame is held
    std::uint64_t frame_number = 0;
    bool audio_pending = true;
    std::unique_ptr<video::SoundtrackReader> audio;  // the soundtrack's worker
    smk::Smk decoder;
    std::int32_t frame_rate = 0;  // the file's field
    std::uint64_t picture = 0;
    double elapsed = 0;  // ms of video played
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    LineMode line_mode = LineMode::Normal;
};

// Frames per second of the rate field: above 0 ms per frame, below 0 in units of 10 us,
// 0 ten a second.
double frames_per_second(std::int32_t rate);

// The frame due after `elapsed_ms`, saturating.
std::uint64_t target_frame(double elapsed_ms, double fps);

// The frame's palette colours, opaque, with the line mode's second lines.
RgbaPicture video_picture(const smk::SmkFrame& frame, std::uint32_t width, std::uint32_t height,
                          LineMode mode);

// The Video screen's frame: the time, the soundtrack, the frames due and the picture; when
// the video is over or skipped it is closed and the flow goes on.
void video_section(core::Core& core);

}  // namespace kh::frontend

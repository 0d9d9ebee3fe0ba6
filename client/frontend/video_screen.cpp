/*
 * Moves a video on by one step in each frame of the core. The time played gives the frame due, the
 * decoder runs up to it, and the last frame decoded becomes the picture on screen. The sound is
 * started once, as soon as its reader has an answer. The end of the video, a decoding failure and
 * a skip all leave by the same path.
 */
#include "client/frontend/video_screen.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "client/core/core.h"
#include "client/frontend/frame.h"
#include "client/frontend/screens.h"
#include "client/script/scene_run.h"  // upward: the scene run the core holds

namespace kh::frontend {

namespace {

constexpr double kMsPerSecond = 1000;

double ms_of(const clock::Duration& d) {
    return static_cast<double>(d.seconds) * kMsPerSecond + d.nanos / 1e6;
}

// A scripted run waits for the worker, so that its sound is the same on every machine.
std::optional<std::optional<audio::Sound>> soundtrack_word(core::Core& core, VideoState& v) {
    // The outer optional says whether there is an answer yet, the inner one whether there is a
    // sound. Without a reader the answer is known at once.
    if (!v.audio) return std::optional<audio::Sound>{};
    if (core.scene) return v.audio->wait();
    return v.audio->poll();
}

void take_soundtrack(core::Core& core, VideoState& v) {
    auto word = soundtrack_word(core, v);
    if (!word) return;  // not yet: asked again next frame
    v.audio_pending = false;
    v.audio.reset();
    if (!*word) return;  // no soundtrack: the video plays silent
    // Started where the picture is, at the mixer's rate.
    const double at = std::max(0.0, v.elapsed * audio::kRate / kMsPerSecond);
    core.audio.play_from(**word, 1.0f, audio::kUnity, audio::PlayMode::Other, audio::kVideoKind,
                         static_cast<std::uint64_t>(std::llround(at)));
}

// Decodes up to the frame due and shows the last one; true once the video is over (its
// end, or data that does not decode).
bool play_video(core::Core& core, VideoState& v) {
    // Time counts only once a frame is shown, so the first picture belongs to 0 ms. It is added
    // before the soundtrack is taken, so that the sound's start includes it.
    if (v.shown == 1) v.elapsed += ms_of(core.clock.anim_time);
    if (v.audio_pending) take_soundtrack(core, v);
    const std::uint64_t due = target_frame(v.elapsed, frames_per_second(v.frame_rate));
    std::optional<smk::SmkFrame> held;
    bool over = false;
    // The shown test forces the first decode, since frame_number 0 already meets a due frame 0.
    // With 4 shown and 7 due, frames 5, 6 and 7 are decoded but only 7 becomes a picture.
    while (!(v.shown == 1 && v.frame_number >= due)) {
        auto frame = v.decoder.decode_frame();
        if (!frame || !*frame) {
            over = true;
            break;
        }
        v.shown = 1;
        v.frame_number = (*frame)->index;
        held = std::move(**frame);
    }
    if (held) core.pictures.put(v.picture, video_picture(*held, v.width, v.height, v.line_mode));
    return over;
}

}  // namespace

double frames_per_second(std::int32_t rate) {
    if (rate > 0) return 1000.0 / rate;
    // Widened before the minus, as the lowest int32 has no positive counterpart.
    if (rate < 0) return 100000.0 / -static_cast<double>(rate);
    return 10;
}

std::uint64_t target_frame(double elapsed_ms, double fps) {
    const double frames = std::floor(std::max(elapsed_ms, 0.0) * fps / kMsPerSecond);
    constexpr double kPast = 18446744073709551616.0;  // 2^64
    // Converting 2^64 or more to the integer would be undefined; the negated test catches NaN too.
    if (!(frames < kPast)) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(frames);
}

RgbaPicture video_picture(const smk::SmkFrame& frame, std::uint32_t width, std::uint32_t height,
                          LineMode mode) {
    const std::uint32_t lines = mode == LineMode::Normal ? 1 : 2;
    RgbaPicture out{std::vector<std::uint8_t>(std::size_t{width} * height * lines * 4), width,
                    height * lines};
    const std::size_t row_bytes = std::size_t{width} * 4;
    // With too few pixels the picture keeps its full size, all zero and so transparent.
    if (frame.pixels.size() < std::size_t{width} * height) return out;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = out.pixels.data() + std::size_t{y} * lines * row_bytes;
        const std::uint8_t* source = frame.pixels.data() + std::size_t{y} * width;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* rgb = frame.palette.data() + 3 * std::size_t{source[x]};
            std::uint8_t* p = row + 4 * std::size_t{x};
            p[0] = rgb[0];
            p[1] = rgb[1];
            p[2] = rgb[2];
            p[3] = 255;
        }
        if (mode == LineMode::Doubled) std::copy_n(row, row_bytes, row + row_bytes);
        if (mode == LineMode::Interlaced) {
            // The buffer starts zeroed, so opaque black needs only the alpha bytes.
            for (std::size_t i = 3; i < row_bytes; i += 4) row[row_bytes + i] = 255;
        }
    }
    return out;
}

void video_section(core::Core& core) {
    const bool skip = skip_pressed(core);
    // Plays even when a skip was pressed, so that frame still shows its picture.
    const bool over = !core.screens.video || play_video(core, *core.screens.video);
    if (!over && !skip) return;
    core.deferred.push_back([](core::Core& c) { c.screens.video.reset(); });
    held_skip(core);
}

}  // namespace kh::frontend

// Arbitrary bytes as a video: its first soundtrack rewrapped as WAV, then read back the way
// the player reads it. A WAV the chain made is always one the sound reader takes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/audio/wav.h"
#include "client/video/soundtrack.h"

using namespace kh;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto video = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
    const auto wav = video::smk_audio_wav(std::move(video));
    if (!wav) return 0;
    if (!video::wav_duration_ms(*wav)) __builtin_trap();
    const auto sound = audio::Sound::from_wav(*wav);
    // A few samples at a rate of megahertz resample to no frame at all, which plays nothing.
    if (!sound || sound->frame_count() > audio::kMaxFrames) __builtin_trap();
    return 0;
}

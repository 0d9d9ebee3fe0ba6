// Arbitrary bytes as a video: its first soundtrack rewrapped as WAV, then read back the way
// the player reads it. A WAV the chain made is always one the sound reader takes, and it
// holds no more than the cut it was made for. The cut is ten seconds, not the player's twenty
// minutes: a soundtrack of twenty minutes takes seconds to decode here, and the arithmetic of
// the cut is the same.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/le.h"
#include "client/audio/wav.h"
#include "client/video/soundtrack.h"

using namespace kh;

namespace {

constexpr std::uint64_t kCut = std::uint64_t{audio::kRate} * 10;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto video = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
    const auto wav = video::smk_audio_wav(std::move(video), kCut);
    if (!wav) return 0;
    if (!video::wav_duration_ms(*wav)) __builtin_trap();
    // The header the chain writes: rate at 24, channels at 22, the samples' bytes at 40.
    const std::uint32_t rate = *le::u32_at(*wav, 24, 0);
    const std::uint16_t channels = *le::u16_at(*wav, 22, 0);
    const std::uint64_t frames = *le::u32_at(*wav, 40, 0) / (2u * channels);
    if (frames > audio::max_source_frames(rate, kCut)) __builtin_trap();
    const auto sound = audio::Sound::from_wav(*wav);
    // A few samples at a rate of megahertz resample to no frame at all, which plays nothing.
    if (!sound || sound->frame_count() > audio::kMaxFrames) __builtin_trap();
    return 0;
}

// Arbitrary bytes as a WAV file: the decoder, the length reader and the music tracks' data
// size walk the same chunks; none may crash, and the decoder's output stays bounded.
#include <cstddef>
#include <cstdint>
#include <span>

#include "client/audio/wav.h"
#include "client/music/track_file.h"
#include "client/video/soundtrack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (auto frames = kh::audio::wav_frames(bytes)) {
        if (frames->size() > kh::audio::kMaxFrames) __builtin_trap();
    }
    (void)kh::video::wav_duration_ms(bytes);
    (void)kh::music::data_chunk_size(bytes);
    return 0;
}

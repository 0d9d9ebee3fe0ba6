// The soundtracks of the game's videos, rewrapped as WAV files so that they play like any
// other sound, and the length of a WAV file without decoding it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "base/channel.h"
#include "client/audio/wav.h"
#include "formats/smk.h"

namespace kh::video {

// The first decodable audio track (of a rate above 0) of a Smacker video as a 16-bit PCM
// WAV file; nothing when the video does not open or has no track that decodes to samples.
// The track is cut where it would pass `max_frames` once resampled to 22050 Hz.
std::optional<std::vector<std::uint8_t>> smk_audio_wav(
    smk::SharedBytes video, std::uint64_t max_frames = audio::kMaxFrames);

// The playing time of a WAV file from its header and data chunk size.
std::optional<std::uint64_t> wav_duration_ms(std::span<const std::uint8_t> wav);

// Decodes a video's soundtrack on a worker thread; the video player polls once per frame.
class SoundtrackReader {
  public:
    explicit SoundtrackReader(smk::SharedBytes video);
    ~SoundtrackReader();
    SoundtrackReader(const SoundtrackReader&) = delete;
    SoundtrackReader& operator=(const SoundtrackReader&) = delete;

    // Nothing while the worker runs; then once the soundtrack, or nothing inside when
    // the video has none.
    std::optional<std::optional<audio::Sound>> poll();
    // Blocks until the worker answers: a scripted run takes the soundtrack at the frame
    // that starts the video, so that its sound fingerprints come out alike every run. After
    // it, poll gives nothing more.
    std::optional<audio::Sound> wait();

  private:
    using Result = std::optional<audio::Sound>;
    SoundtrackReader(smk::SharedBytes video, std::pair<Sender<Result>, Receiver<Result>> channel);

    Receiver<Result> results_;
    std::thread worker_;
};

}  // namespace kh::video

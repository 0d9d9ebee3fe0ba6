/*
 * Turns the audio of a Smacker video into a WAV file in memory, reads a WAV file's length from its
 * chunks, and does the decoding on a worker thread. The worker builds the WAV, parses it into a
 * sound and sends exactly one answer through a channel, empty if either step gives nothing. The
 * reader holds the receiving end and must join the worker before it goes away.
 */
#include "client/video/soundtrack.h"

#include <algorithm>
#include <string_view>

#include "base/le.h"
#include "base/thread.h"
#include "client/audio/riff.h"

namespace kh::video {

namespace {

using Bytes = std::span<const std::uint8_t>;

void put_text(std::vector<std::uint8_t>& out, std::string_view s) {
    out.insert(out.end(), s.begin(), s.end());
}

std::vector<std::uint8_t> wav_of(const std::vector<std::int16_t>& samples, std::uint32_t rate,
                                 std::uint16_t channels) {
    // Two bytes per sample. For 44100 mono samples this is 88200, the RIFF size below is 88236 and
    // the whole file 88244 bytes.
    const auto data_size = std::uint32_t(samples.size() * 2);
    std::vector<std::uint8_t> out;
    out.reserve(44 + data_size);
    put_text(out, "RIFF");
    le::put_u32(out, data_size + 36);
    put_text(out, "WAVEfmt ");
    le::put_u32(out, 16);
    le::put_u16(out, 1);
    le::put_u16(out, channels);
    le::put_u32(out, rate);
    le::put_u32(out, rate * channels * 2);
    le::put_u16(out, std::uint16_t(channels * 2));
    le::put_u16(out, 16);
    put_text(out, "data");
    le::put_u32(out, data_size);
    for (std::int16_t s : samples) le::put_u16(out, std::uint16_t(s));
    return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> smk_audio_wav(smk::SharedBytes video,
                                                       std::uint64_t max_frames) {
    auto opened = smk::Smk::open(std::move(video), smk::SmkOpen::AudioOnly);
    if (!opened) return std::nullopt;
    // The first fitting track is the only one tried: if it decodes to no samples, later tracks are
    // not looked at.
    auto track =
        std::find_if(opened->tracks.begin(), opened->tracks.end(),
                     // A track of rate 0 has no playing time: no reader takes it.
                     [](const smk::SmkAudioTrack& t) { return !t.other_codec && t.rate != 0; });
    if (track == opened->tracks.end()) return std::nullopt;
    // Samples past the cut are never decoded.
    const std::uint64_t most = audio::max_source_frames(track->rate, max_frames) * track->channels;
    std::vector<std::int16_t> samples = opened->decode_audio(track->index, most);
    if (samples.empty()) return std::nullopt;
    return wav_of(samples, track->rate, track->channels);
}

// The walk ends at the first data chunk, so fmt has to come before it.
std::optional<std::uint64_t> wav_duration_ms(Bytes wav) {
    auto walk = audio::RiffChunks::open(wav);
    if (!walk) return std::nullopt;
    std::optional<std::uint32_t> bytes_per_second;
    while (auto chunk = walk->next()) {
        if (chunk->id == "data") {
            if (!bytes_per_second || *bytes_per_second == 0) return std::nullopt;
            // Widened to 64 bits before the multiplication, which would overflow 32 bits from
            // about 4.3 MB of data. The result is rounded down: 30000 bytes at 44100 per second
            // give 680 ms.
            return std::uint64_t{chunk->data.size()} * 1000 / *bytes_per_second;
        }
        // The field may lie past a short chunk's declared end, as long as the file has it.
        if (chunk->id == "fmt " && le::fits(wav, chunk->start + 8, 4))
            bytes_per_second = le::u32(wav, std::size_t(chunk->start + 8));
    }
    return std::nullopt;
}

// Delegates so that the two ends of one channel can be split: the receiver stays here and the
// sender moves into the worker.
SoundtrackReader::SoundtrackReader(smk::SharedBytes video)
    : SoundtrackReader(std::move(video), make_channel<Result>()) {}

SoundtrackReader::SoundtrackReader(smk::SharedBytes video,
                                   std::pair<Sender<Result>, Receiver<Result>> channel)
    : results_(std::move(channel.second)) {
    worker_ = spawn_thread("soundtrack",
                           [video = std::move(video), out = std::move(channel.first)]() mutable {
                               std::optional<audio::Sound> sound;
                               if (auto wav = smk_audio_wav(video))
                                   sound = audio::Sound::from_wav(*wav);
                               out.send(std::move(sound));
                           });
}

SoundtrackReader::~SoundtrackReader() {
    // Destroying a joinable std::thread ends the program. The join waits for the decoding to
    // finish, as nothing cancels it.
    if (worker_.joinable()) worker_.join();
}

std::optional<audio::Sound> SoundtrackReader::wait() {
    auto got = results_.recv();
    // Joining here also makes a later poll return nothing, since poll reports a lost worker only
    // while it is joinable.
    if (worker_.joinable()) worker_.join();
    if (got) return std::move(*got);
    return std::nullopt;
}

std::optional<std::optional<audio::Sound>> SoundtrackReader::poll() {
    auto got = results_.try_recv();
    if (got) return std::move(*got);
    // A worker that ended without a word counts as a video with no soundtrack.
    if (got.error() == RecvError::Disconnected && worker_.joinable()) {
        worker_.join();
        return std::optional<audio::Sound>{};
    }
    return std::nullopt;
}

}  // namespace kh::video

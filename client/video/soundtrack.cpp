#include "client/video/soundtrack.h"

#include <algorithm>
#include <string_view>

#include "base/le.h"
#include "base/thread.h"

namespace kh::video {

namespace {

using Bytes = std::span<const std::uint8_t>;

void put_text(std::vector<std::uint8_t>& out, std::string_view s) {
    out.insert(out.end(), s.begin(), s.end());
}

std::vector<std::uint8_t> wav_of(const std::vector<std::int16_t>& samples, std::uint32_t rate,
                                 std::uint16_t channels) {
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

bool tag_at(Bytes b, std::uint64_t at, std::string_view tag) {
    return std::equal(tag.begin(), tag.end(), b.begin() + at,
                      [](char c, std::uint8_t x) { return std::uint8_t(c) == x; });
}

std::uint32_t u32(Bytes b, std::uint64_t at) { return le::u32_at(b, at, 0).value_or(0); }

}  // namespace

std::optional<std::vector<std::uint8_t>> smk_audio_wav(smk::SharedBytes video) {
    auto opened = smk::Smk::open(std::move(video), smk::SmkOpen::AudioOnly);
    if (!opened) return std::nullopt;
    auto track = std::find_if(opened->tracks.begin(), opened->tracks.end(),
                              [](const smk::SmkAudioTrack& t) { return !t.other_codec; });
    if (track == opened->tracks.end()) return std::nullopt;
    std::vector<std::int16_t> samples = opened->decode_audio(track->index);
    if (samples.empty()) return std::nullopt;
    return wav_of(samples, track->rate, track->channels);
}

std::optional<std::uint64_t> wav_duration_ms(Bytes wav) {
    if (wav.size() < 20 || !tag_at(wav, 0, "RIFF") || !tag_at(wav, 8, "WAVE")) return std::nullopt;
    std::optional<std::uint32_t> bytes_per_second;
    for (std::uint64_t at = 12; at + 8 <= wav.size();) {
        const std::uint64_t size = u32(wav, at + 4), start = at + 8;
        if (tag_at(wav, at, "data")) {
            if (!bytes_per_second || *bytes_per_second == 0) return std::nullopt;
            return std::min<std::uint64_t>(size, wav.size() - start) * 1000 / *bytes_per_second;
        }
        if (tag_at(wav, at, "fmt ") && le::fits(wav, start + 8, 4))
            bytes_per_second = u32(wav, start + 8);
        at = start + size + (size & 1);
    }
    return std::nullopt;
}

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
    if (worker_.joinable()) worker_.join();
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

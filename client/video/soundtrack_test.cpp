/*
 * Checks the soundtrack code on small videos and WAV files built in memory. Recipes are turned
 * into Smacker bytes, and the resulting WAV is compared by header field, by sample count and
 * against what libavcodec and libavformat read. The remaining tests cover the length cap, the
 * duration reader, and the threaded reader through both polling and waiting.
 */
#include "client/video/soundtrack.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/le.h"
#include "testkit/smk_libav.h"
#include "testkit/smk_writer.h"
#include "testkit/wav_writer.h"

namespace kh::video {
namespace {

namespace tk = kh::testkit;

smk::SharedBytes share(std::vector<std::uint8_t> bytes) {
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

// The 16 x 16 picture only has to be valid. A track holds frames * samples_per_frame samples per
// channel, which is where the expected sizes below come from.
tk::SmkFileSpec video_with(std::vector<tk::SmkTrackRecipe> tracks, std::uint32_t frames) {
    tk::SmkVideoRecipe recipe;
    recipe.width = 16;
    recipe.height = 16;
    recipe.frames = frames;
    recipe.tracks = std::move(tracks);
    return tk::smk_made_up_video(recipe);
}

// Dereferences without a check, so the caller must know that four bytes exist at that offset.
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return *le::u32_at(b, at, 0);
}

TEST(SmkAudioWav, WrapsTheTrackInAWavHeader) {
    // Four frames of 11025 samples make 44100 mono samples: 88200 bytes of data, and two seconds
    // at 22050 Hz.
    auto file = tk::build_smk(video_with({{.samples_per_frame = 11025}}, 4));
    auto wav = smk_audio_wav(share(file));
    ASSERT_TRUE(wav);
    ASSERT_EQ(wav->size(), 88244u);
    EXPECT_EQ(std::string(wav->begin(), wav->begin() + 4), "RIFF");
    EXPECT_EQ(u32(*wav, 4), 88236u);
    EXPECT_EQ(std::string(wav->begin() + 8, wav->begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32(*wav, 16), 16u);
    EXPECT_EQ(*le::u16_at(*wav, 20, 0), 1);
    EXPECT_EQ(*le::u16_at(*wav, 22, 0), 1);
    EXPECT_EQ(u32(*wav, 24), 22050u);
    EXPECT_EQ(u32(*wav, 28), 44100u);
    EXPECT_EQ(*le::u16_at(*wav, 32, 0), 2);
    EXPECT_EQ(*le::u16_at(*wav, 34, 0), 16);
    EXPECT_EQ(std::string(wav->begin() + 36, wav->begin() + 40), "data");
    EXPECT_EQ(u32(*wav, 40), 88200u);
    // The samples are libavcodec's too.
    auto theirs = tk::LibavSmk(file).decode_audio(0);
    ASSERT_EQ(theirs.size(), 44100u);
    // Compares every 997th sample; sample i starts at byte 44 + 2 * i, right after the header.
    for (std::size_t i = 0; i < theirs.size(); i += 997)
        EXPECT_EQ(std::int16_t(*le::u16_at(*wav, 44 + 2 * i, 0)), theirs[i]) << i;
    auto sound = audio::Sound::from_wav(*wav);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->frame_count(), 44100u);
    EXPECT_EQ(wav_duration_ms(*wav), 2000u);
    // libavformat reads the WAV we wrote as the same track.
    const tk::LibavWav read = tk::libav_read_wav(*wav);
    EXPECT_EQ(read.channels, 1);
    EXPECT_EQ(read.rate, 22050);
    EXPECT_EQ(read.samples, theirs);
}

TEST(SmkAudioWav, SkipsATrackOfAnotherCodec) {
    auto movie = video_with({{.index = 0, .rate = 22050, .samples_per_frame = 50},
                             {.index = 1, .rate = 11025, .channels = 2, .samples_per_frame = 30}},
                            2);
    // Only the track's format word is replaced, after the video has been made, so track 0 claims
    // another codec and track 1 has to be picked.
    movie.audio_rates[0] = tk::smk_track_word(22050, false, true, true, 3);
    auto wav = smk_audio_wav(share(tk::build_smk(movie)));
    ASSERT_TRUE(wav);
    EXPECT_EQ(u32(*wav, 24), 11025u);
    EXPECT_EQ(*le::u16_at(*wav, 22, 0), 2);
    // Two frames, two channels, 30 samples per channel and two bytes per sample: 240 bytes.
    EXPECT_EQ(u32(*wav, 40), 2u * 2 * 30 * 2);
}

TEST(SmkAudioWav, SkipsATrackOfRateZero) {
    auto movie = video_with({{.index = 0, .rate = 0, .samples_per_frame = 50},
                             {.index = 1, .rate = 11025, .samples_per_frame = 30}},
                            2);
    auto wav = smk_audio_wav(share(tk::build_smk(movie)));
    ASSERT_TRUE(wav);
    EXPECT_EQ(u32(*wav, 24), 11025u);
    // A rate of 0 would have put a byte rate of 0 in the header, for which wav_duration_ms gives
    // nothing.
    EXPECT_TRUE(wav_duration_ms(*wav));
    EXPECT_FALSE(
        smk_audio_wav(share(tk::build_smk(video_with({{.rate = 0, .samples_per_frame = 50}}, 2)))));
}

// Three ways to end up with nothing: bytes that don't open as a video, a video without tracks, and
// one whose only track has another codec.
TEST(SmkAudioWav, NothingWithoutDecodableAudio) {
    EXPECT_FALSE(smk_audio_wav(share({1, 2, 3})));
    EXPECT_FALSE(smk_audio_wav(share(tk::build_smk(video_with({}, 2)))));
    auto other = video_with({{.samples_per_frame = 50}}, 2);
    other.audio_rates[0] = tk::smk_track_word(22050, false, true, true, 3);
    EXPECT_FALSE(smk_audio_wav(share(tk::build_smk(other))));
}

// Four silent packed chunks whose headers ask for 12,599,302 samples each: under 200 bytes that
// once made a 100 MB WAV and a sound of nearly twice the 20 minutes a sound may last.
std::vector<std::uint8_t> tiny_video_of_a_huge_track() {
    tk::SmkFileSpec movie;
    movie.width = 4;
    movie.height = 4;
    movie.audio_sizes[0] = 0xFFFFFFFF;
    movie.audio_rates[0] = tk::smk_track_word(22050, false, true, true);
    // The chunk declares its unpacked size in bytes: 25,198,604 is 12,599,302 samples of two
    // bytes.
    const auto chunk = tk::smk_audio_chunk(tk::smk_pack_audio({0}, 1, true, 25'198'604));
    for (int i = 0; i < 4; ++i) movie.frames.push_back({.type = 2, .bytes = chunk});
    return tk::build_smk(movie);
}

TEST(SmkAudioWav, ATinyVideoMakesNoSoundLongerThanTheCap) {
    const auto file = tiny_video_of_a_huge_track();
    EXPECT_LT(file.size(), 200u);
    const auto wav = smk_audio_wav(share(file));
    ASSERT_TRUE(wav);
    // Two chunks fit within 20 minutes; the third would pass them and ends the track.
    EXPECT_EQ(u32(*wav, 40), 2u * 2 * 12'599'302);
    const auto sound = audio::Sound::from_wav(*wav);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->frame_count(), 2u * 12'599'302);
    EXPECT_LE(sound->frame_count(), audio::kMaxFrames);
}

TEST(WavDuration, FromTheDataChunkAndTheByteRate) {
    using tk::WavWriter;
    const tk::WavFormat stereo{.channels = 2, .rate = 22050, .bits = 16};
    // One second: 22050 frames of two channels and two bytes each are 88200 bytes.
    std::vector<std::uint8_t> second(88200);
    EXPECT_EQ(wav_duration_ms(WavWriter().fmt(stereo).data(second).bytes()), 1000u);
    // A data chunk running past the end counts the bytes present.
    EXPECT_EQ(wav_duration_ms(WavWriter().fmt(stereo).data(second, 200000).bytes()), 1000u);
    // Chunks of other kinds before fmt are stepped over; this one has an odd length, for which
    // RIFF calls for a pad byte.
    EXPECT_EQ(wav_duration_ms(WavWriter().chunk("LIST", {1}).fmt(stereo).data(second).bytes()),
              1000u);
    // With data first, the byte rate is not yet known when the walk stops. The next cases have a
    // rate of 0, no data chunk, and bytes that are no RIFF file.
    EXPECT_FALSE(wav_duration_ms(WavWriter().data(second).fmt(stereo).bytes()));
    EXPECT_FALSE(wav_duration_ms(WavWriter().fmt({.rate = 0}).data(second).bytes()));
    EXPECT_FALSE(wav_duration_ms(WavWriter().fmt(stereo).bytes()));
    EXPECT_FALSE(wav_duration_ms(std::vector<std::uint8_t>(19)));
}

// Polls as a player would, but gives up after 5000 tries of at least 1 ms each. An empty result
// can mean a video without a soundtrack or a timeout; only the timeout marks the test as failed.
std::optional<audio::Sound> wait_for(SoundtrackReader& reader) {
    for (int i = 0; i < 5000; ++i) {
        if (auto got = reader.poll()) return *got;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "the soundtrack worker never answered";
    return std::nullopt;
}

TEST(SoundtrackReader, DecodesOnAWorker) {
    SoundtrackReader good(share(tk::build_smk(video_with({{.samples_per_frame = 100}}, 3))));
    auto sound = wait_for(good);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->frame_count(), 300u);
    // Bytes that don't open must still bring an answer, an empty one, or the polling would run
    // into its limit.
    SoundtrackReader broken(share({0, 1}));
    EXPECT_FALSE(wait_for(broken));
    // Dropped while it may still run: joins quietly.
    SoundtrackReader dropped(share(tk::build_smk(video_with({{.samples_per_frame = 100}}, 3))));
}

// A scripted run waits for the worker at the frame that starts the video.
TEST(SoundtrackReader, WaitBlocksForTheWorkersAnswer) {
    SoundtrackReader good(share(tk::build_smk(video_with({{.samples_per_frame = 100}}, 3))));
    const auto sound = good.wait();
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->frame_count(), 300u);
    // The wait has taken the only answer and joined the worker, so poll has nothing left to
    // report.
    EXPECT_FALSE(good.poll());
    SoundtrackReader broken(share({0, 1}));
    EXPECT_FALSE(broken.wait());
}

}  // namespace
}  // namespace kh::video

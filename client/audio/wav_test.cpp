/*
 * Checks the WAV decoder and the resampler on files built in memory, mostly by WavWriter and in
 * one test by libavformat. Expected frames are worked out by hand where the input is small; the
 * long inputs test the 20-minute cap. The error cases expect an empty optional, which is different
 * from a sound with no frames.
 */
#include "client/audio/wav.h"

#include <gtest/gtest.h>

#include "base/fnv.h"
#include "testkit/smk_libav.h"
#include "testkit/wav_writer.h"

namespace kh::audio {
namespace {

using testkit::WavFormat;
using testkit::WavWriter;

// Output frame k sits at source position k / 2. Frame 99 is therefore at 49.5, between the last
// 0x80 and the first 0xFF, and gets half of 32512. Frame 199 is at 99.5, past the last source
// frame, which is held.
TEST(Wav, EightBitMonoAt11025DoublesAndCentres) {
    std::vector<std::uint8_t> data(100, 0x80);
    for (int i = 50; i < 100; ++i) data[i] = 0xFF;
    auto frames = wav_frames(WavWriter().fmt({.rate = 11025, .bits = 8}).data(data).bytes());
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->size(), 200u);
    EXPECT_EQ((*frames)[0], (Frame{0, 0}));
    EXPECT_EQ((*frames)[50], (Frame{0, 0}));
    EXPECT_EQ((*frames)[150], (Frame{32512, 32512}));
    EXPECT_EQ((*frames)[199], (Frame{32512, 32512}));
    // Between a 0x80 and a 0xFF source frame, halfway.
    EXPECT_EQ((*frames)[99], (Frame{16256, 16256}));
}

TEST(Wav, SixteenBitStereoAt22050IsUnchanged) {
    // The extremes 32767 and -32768 are included so that any scaling or clipping on the way would
    // show.
    std::vector<std::int16_t> samples = {1, -1, 32767, -32768, 1000, 2000, -5, 7};
    auto frames =
        wav_frames(WavWriter().fmt({.channels = 2, .bits = 16}).samples16(samples).bytes());
    ASSERT_TRUE(frames);
    EXPECT_EQ(*frames, (Frames{{1, -1}, {32767, -32768}, {1000, 2000}, {-5, 7}}));
}

TEST(Wav, At44100KeepsTheEvenFrames) {
    std::vector<std::int16_t> samples;
    for (int i = 0; i < 9; ++i) samples.push_back(std::int16_t(i * 100 - 300));
    auto frames = wav_frames(WavWriter().fmt({.rate = 44100}).samples16(samples).bytes());
    ASSERT_TRUE(frames);
    // Nine frames at twice the rate make 4.5, rounded down to 4, taken from source frames 0, 2, 4
    // and 6.
    ASSERT_EQ(frames->size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ((*frames)[i], (Frame{samples[2 * i], samples[2 * i]})) << i;
}

// Files from an independent writer, libavformat's muxer, whose RIFF and data sizes are
// 0xFFFFFFFF and which puts a LIST chunk before the data.
TEST(Wav, ReadsWhatLibavWrites) {
    const std::vector<std::uint8_t> bytes8 = {0x80, 0xFF, 0x00, 0x81};
    auto mono8 = wav_frames(testkit::libav_wav(bytes8, 1, 22050, 8));
    ASSERT_TRUE(mono8);
    EXPECT_EQ(*mono8, (Frames{{0, 0}, {32512, 32512}, {-32768, -32768}, {256, 256}}));

    const std::vector<std::int16_t> samples = {1, -1, 32767, -32768, 1000, 2000, -5, 7};
    std::vector<std::uint8_t> bytes16;
    // WAV samples are little-endian, so the low byte goes first.
    for (std::int16_t v : samples)
        bytes16.insert(bytes16.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
    const auto stereo = testkit::libav_wav(bytes16, 2, 22050, 16);
    EXPECT_EQ(wav_frames(stereo), (Frames{{1, -1}, {32767, -32768}, {1000, 2000}, {-5, 7}}));
    // The same 16 bytes are now read under other headers: four stereo frames halve to two, and
    // below, eight mono frames double to 16.
    auto at44100 = wav_frames(testkit::libav_wav(bytes16, 2, 44100, 16));
    EXPECT_EQ(at44100, (Frames{{1, -1}, {1000, 2000}}));
    auto at11025 = wav_frames(testkit::libav_wav(bytes16, 1, 11025, 16));
    ASSERT_TRUE(at11025);
    EXPECT_EQ(at11025->size(), 16u);
}

TEST(Wav, ExtraChannelsAreIgnored) {
    std::vector<std::int16_t> samples = {1, 2, 3, 4, 5, 6};
    auto frames = wav_frames(WavWriter().fmt({.channels = 3}).samples16(samples).bytes());
    ASSERT_TRUE(frames);
    // Six samples make two frames of three; samples 3 and 6 belong to the third channel and are
    // dropped.
    EXPECT_EQ(*frames, (Frames{{1, 2}, {4, 5}}));
}

TEST(Wav, OddChunkIsPaddedAndPartialFramesDropped) {
    // A RIFF chunk of odd length is followed by a pad byte. If the walk did not skip it, it would
    // look for the fmt chunk one byte too early.
    auto bytes = WavWriter()
                     .chunk("LIST", {1, 2, 3})
                     .fmt({.channels = 2})
                     .data({0x10, 0, 0x20, 0, 0x30})  // one frame and a stray byte
                     .bytes();
    auto frames = wav_frames(bytes);
    ASSERT_TRUE(frames);
    EXPECT_EQ(*frames, (Frames{{0x10, 0x20}}));
}

TEST(Wav, DataPastTheEndIsCut) {
    // Four data bytes are present while the header claims 100 or 0xFFFFFFFF; the decoder has to
    // use what is there and not the claim.
    for (std::int64_t declared : {std::int64_t{100}, std::int64_t{0xFFFFFFFF}}) {
        auto frames = wav_frames(WavWriter().fmt({}).data({1, 0, 2, 0}, declared).bytes());
        ASSERT_TRUE(frames) << declared;
        EXPECT_EQ(*frames, (Frames{{1, 1}, {2, 2}}));
    }
}

TEST(Wav, UnreadableFilesGiveNoSound) {
    // Enough data for a frame in the mono cases, so that the format is what gets them refused.
    const std::vector<std::uint8_t> some = {0, 0, 0, 0};
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"14-byte fmt", WavWriter().fmt({.fmt_size = 14}).data(some).bytes()},
        {"float tag", WavWriter().fmt({.tag = 3}).data(some).bytes()},
        {"24 bits", WavWriter().fmt({.bits = 24}).data(some).bytes()},
        {"no channels", WavWriter().fmt({.channels = 0}).data(some).bytes()},
        {"rate 0", WavWriter().fmt({.rate = 0}).data(some).bytes()},
        {"no data", WavWriter().fmt({}).bytes()},
        {"no fmt", WavWriter().data(some).bytes()},
        {"empty", {}},
        {"not RIFF", std::vector<std::uint8_t>(40, 'x')},
        {"fmt cut short",
         [] {
             auto b = WavWriter().fmt({}).bytes();
             // The RIFF header takes 12 bytes and the chunk header 8, so 30 bytes leave 10 of the
             // 16 that the format needs.
             b.resize(30);
             return b;
         }()},
    };
    for (const Case& c : cases) EXPECT_FALSE(wav_frames(c.bytes)) << c.what;
    // Every truncation of a good file is read or refused, never read past its end.
    auto good = WavWriter().fmt({.channels = 2}).samples16({1, 2, 3, 4}).bytes();
    // The results are not compared, because a prefix that reaches into the data is still a valid,
    // shorter sound.
    for (std::size_t n = 0; n < good.size(); ++n) wav_frames(std::span(good).first(n));
}

TEST(Wav, TinyRatesAreCapped) {
    // At 1 Hz the 4000 frames would grow to 88,200,000; the cap is 26,460,000, and 1202 source
    // frames are enough to reach it.
    auto frames = wav_frames(WavWriter()
                                 .fmt({.rate = 1, .bits = 8})
                                 .data(std::vector<std::uint8_t>(4000, 0x80))
                                 .bytes());
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->size(), kMaxFrames);
}

// A file at the mixer's own rate is not resampled, and is held to the same 20 minutes.
TEST(Wav, TheMixersOwnRateIsCappedToo) {
    // One byte is one frame here, so the file is five frames too long. No resampling takes place,
    // so the cut has to come from building the frames.
    const auto bytes =
        WavWriter().fmt({.bits = 8}).data(std::vector<std::uint8_t>(kMaxFrames + 5, 0xFF)).bytes();
    auto sound = Sound::from_wav(bytes);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->frame_count(), kMaxFrames);
    EXPECT_EQ(sound->frames->back(), (Frame{32512, 32512}));
}

// Source frames past the cap are never decoded, and leaving them out changes no output frame:
// the last ones still interpolate towards the frames after them.
TEST(Wav, TheCutBeforeResamplingKeepsEveryOutputFrame) {
    constexpr std::uint32_t kRate7 = 7;
    // At 7 Hz the cap needs 8400 source frames, and two more make 8402. The nine added here are
    // the ones that must not matter.
    const std::uint64_t n = max_source_frames(kRate7) + 9;
    std::vector<std::int16_t> samples(n);
    // The product wraps in 16 bits, so neighbouring samples differ widely and a wrong neighbour at
    // the cut would change the output.
    for (std::uint64_t i = 0; i < n; ++i) samples[i] = std::int16_t(i * 7919);
    auto frames = wav_frames(WavWriter().fmt({.rate = kRate7}).samples16(samples).bytes());
    ASSERT_TRUE(frames);
    Frames all(n);
    for (std::uint64_t i = 0; i < n; ++i) all[i] = {samples[i], samples[i]};
    // Resamples all 8411 frames without the early cut, as the reference for the decoder's result.
    const Frames whole = resample_22050(all, kRate7);
    ASSERT_EQ(whole.size(), kMaxFrames);
    EXPECT_TRUE(*frames == whole);
    // At the mixer's own rate nothing is interpolated, so no extra frames are added.
    EXPECT_EQ(max_source_frames(kRate), kMaxFrames);
}

TEST(Resample, InterpolatesInIntegers) {
    Frames two = {{0, 100}, {1000, -100}};
    // Half a step between the two frames, and the last frame held.
    Frames out = resample_22050(two, 11025);
    // The four outputs sit at source positions 0, 0.5, 1 and 1.5.
    EXPECT_EQ(out, (Frames{{0, 100}, {500, 0}, {1000, -100}, {1000, -100}}));
    EXPECT_TRUE(resample_22050({}, 8000).empty());
    // 8000 Hz: 10 frames give 27 (floor of 27.56).
    EXPECT_EQ(resample_22050(Frames(10), 8000).size(), 27u);
}

TEST(Sound, FromWavHashesTheFileBytes) {
    auto bytes = WavWriter().fmt({}).samples16({5, 6}).bytes();
    auto sound = Sound::from_wav(bytes);
    ASSERT_TRUE(sound);
    // The hash covers the whole file, header included, so equal samples in different files may
    // hash differently.
    EXPECT_EQ(sound->hash, fnv::fnv1a64(bytes));
    EXPECT_EQ(sound->frame_count(), 2u);
    EXPECT_FALSE(Sound::from_wav(std::vector<std::uint8_t>(10)));
}

}  // namespace
}  // namespace kh::audio

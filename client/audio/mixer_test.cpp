/*
 * Checks the mixer's arithmetic, looping, ids and stopping on a bare `Mixer`, then the logging and
 * channel rules of `Audio` over a `SharedMixer`. The tests build small sounds in memory, mix a few
 * frames and compare exact samples, positions and ids. Voices and positions carry over from one
 * mix to the next within a test, so the order of its steps matters.
 */
#include "client/audio/mixer.h"

#include <gtest/gtest.h>

namespace kh::audio {
namespace {

// With every frame alike, the output shows gain and summing alone, whatever the position.
Sound constant(std::size_t n, std::int16_t left, std::int16_t right, std::uint64_t hash = 0) {
    return Sound::from_frames(Frames(n, Frame{left, right}), hash);
}

// Frames numbered 0, 1, 2, ... on the left, negated on the right.
Sound ramp(std::size_t n) {
    Frames f(n);
    // The left sample equals the frame index, so a test can read a voice's position from the
    // output.
    for (std::size_t i = 0; i < n; ++i) f[i] = {std::int16_t(i), std::int16_t(-std::int16_t(i))};
    return Sound::from_frames(std::move(f), 0);
}

std::vector<std::int16_t> mix(Mixer& m, std::size_t frames) {
    // The filler 123 shows that `mix` overwrites the whole buffer, silence included.
    std::vector<std::int16_t> out(frames * 2, 123);
    m.mix(out);
    return out;
}

TEST(Mixer, FullScaleVoicesClamp) {
    Mixer m;
    m.play(constant(4, 32767, -32768), {});
    m.play(constant(4, 32767, -32768), {});
    // Left sums to 65534 and right to -65536, both outside 16 bits, so each saturates at its own
    // limit.
    EXPECT_EQ(mix(m, 2), (std::vector<std::int16_t>{32767, -32768, 32767, -32768}));
}

TEST(Mixer, CategoryVolumesScaleWithoutStopping) {
    Mixer m;
    m.set_category_volumes(50, 0, 100);
    EXPECT_EQ(m.category_volume(SoundCategory::Voices), 32768);
    m.play(constant(8, 1000, -1000), {.category = SoundCategory::Voices});
    // 50% is a gain of 32768, so 1000 * 32768 >> 16 = 500.
    EXPECT_EQ(mix(m, 1), (std::vector<std::int16_t>{500, -500}));
    m.set_category_volumes(100, 0, 100);
    // The first voice was played with the default kind 0, so this removes it.
    m.stop_kind(0);
    m.play(constant(8, 1000, -1000), {.category = SoundCategory::Effects});
    EXPECT_EQ(mix(m, 1), (std::vector<std::int16_t>{0, 0}));
    EXPECT_EQ(m.voices().size(), 1u);
    // A category at volume 0 is still mixed: the voice moved on by the one frame asked for.
    EXPECT_EQ(m.voices()[0].position, 1u);
}

TEST(Mixer, PercentagesRoundAndClamp) {
    Mixer m;
    struct Case {
        int percent;
        std::int32_t volume;
    };
    // 1% shows the rounding: 65586 / 100 = 655. The last two cases fall outside 0-100 and clamp to
    // its ends.
    for (Case c : {Case{0, 0}, Case{50, 32768}, Case{100, 65536}, Case{1, 655}, Case{-5, 0},
                   Case{250, 65536}}) {
        m.set_category_volumes(c.percent, c.percent, c.percent);
        EXPECT_EQ(m.category_volume(SoundCategory::Music), c.volume) << c.percent;
    }
}

TEST(Mixer, OneMusicVoiceAtATime) {
    Mixer m;
    m.play(constant(10, 1, 1), {.kind = kMusicKind});
    m.play(constant(10, 2, 2), {.kind = kGameKind});
    std::uint64_t second = m.play(constant(10, 3, 3), {.kind = kMusicKind});
    std::vector<std::uint64_t> music;
    for (const Voice& v : m.voices())
        if (v.kind == kMusicKind) music.push_back(v.id);
    // The second music voice replaced the first, while the game voice between them stayed.
    EXPECT_EQ(music, std::vector<std::uint64_t>{second});
    EXPECT_EQ(m.voices().size(), 2u);
}

TEST(Mixer, LoopingStartPastTheEndWraps) {
    Mixer m;
    // Loop [2, 6): start 9 is 3 past the end, so 2 + 3 % 4 = 5.
    m.play(ramp(6), {.looping = true, .loop_start = 2, .start = 9});
    ASSERT_EQ(m.voices().size(), 1u);
    EXPECT_EQ(m.voices()[0].position, 5u);
    // Frame 5 is the last of the loop, so the next read goes back to frame 2.
    EXPECT_EQ(mix(m, 4), (std::vector<std::int16_t>{5, -5, 2, -2, 3, -3, 4, -4}));
    // A loop start at or past the end does not loop: that start adds nothing.
    m.play(ramp(6), {.looping = true, .loop_start = 6, .start = 9});
    // Still one voice: the first one loops and never finishes, and the new request was turned
    // away.
    EXPECT_EQ(m.voices().size(), 1u);
}

TEST(Mixer, LoopingVoiceWrapsAtTheBufferEnd) {
    Mixer m;
    m.play(ramp(4), {.looping = true, .loop_start = 1, .start = 2});
    mix(m, 2);
    // Frames 2 and 3 were played, reaching the end at 4, which wraps to the loop start at once.
    EXPECT_EQ(m.voices()[0].position, 1u);
    m.play(ramp(4), {.looping = true, .loop_start = 0, .start = 3});
    // This one frame moves both voices: the first from 1 to 2, the second from 3 past the end and
    // back to 0.
    mix(m, 1);
    EXPECT_EQ(m.voices()[1].position, 0u);
    // With no frames asked for, nothing moves.
    mix(m, 0);
    EXPECT_EQ(m.voices()[0].position, 2u);
}

TEST(Mixer, IdsAreConsumedEvenWhenNothingPlays) {
    Mixer m;
    EXPECT_EQ(m.play(ramp(3), {}), 0u);
    // A start equal to the frame count is already past the last frame, so only the id is used up.
    EXPECT_EQ(m.play(ramp(3), {.start = 3}), 1u);
    EXPECT_EQ(m.play(Sound{}, {}), 2u);
    EXPECT_EQ(m.play(ramp(3), {}), 3u);
    // Just the plays with ids 0 and 3 added a voice.
    EXPECT_EQ(m.voices().size(), 2u);
}

TEST(Mixer, FinishedVoicesAreDroppedAfterTheirLastFrame) {
    Mixer m;
    m.play(ramp(3), {.start = 1});
    // Starting at frame 1 leaves two frames, so the third is silence.
    EXPECT_EQ(mix(m, 3), (std::vector<std::int16_t>{1, -1, 2, -2, 0, 0}));
    EXPECT_TRUE(m.voices().empty());
}

TEST(Mixer, MutedMixingKeepsPositions) {
    Mixer m;
    m.play(ramp(10), {});
    m.set_muted(true);
    EXPECT_EQ(mix(m, 3), std::vector<std::int16_t>(6, 0));
    EXPECT_EQ(m.voices()[0].position, 0u);
    m.set_muted(false);
    // The first frame heard is frame 0, since muted mixing consumed nothing.
    EXPECT_EQ(mix(m, 2), (std::vector<std::int16_t>{0, 0, 1, -1}));
}

TEST(Mixer, StopsByIdAndVolumeById) {
    Mixer m;
    std::uint64_t a = m.play(constant(5, 100, 100), {});
    std::uint64_t b = m.play(constant(5, 10, 10), {});
    m.set_voice_volume(a, kUnity / 2);
    m.set_voice_volume(99, 0);  // gone: nothing happens
    // Half of 100 plus the untouched 10.
    EXPECT_EQ(mix(m, 1), (std::vector<std::int16_t>{60, 60}));
    m.stop_voice(b);
    // Stopping an id that is already gone changes nothing.
    m.stop_voice(b);
    EXPECT_EQ(mix(m, 1), (std::vector<std::int16_t>{50, 50}));
}

TEST(Mixer, OddSampleCountLeavesTheLastSampleSilent) {
    Mixer m;
    m.play(constant(5, 100, 100), {});
    std::vector<std::int16_t> out(3, 7);
    m.mix(out);
    // Three samples hold one whole pair; the filler in the last one is cleared to 0.
    EXPECT_EQ(out, (std::vector<std::int16_t>{100, 100, 0}));
}

TEST(Audio, StopChannelTakesTheActTitleWithTheActScreen) {
    auto shared = std::make_shared<SharedMixer>();
    Audio audio(shared);
    Sound s = constant(100, 1, 1);
    audio.play_from(s, 1.0f, kUnity, PlayMode::Other, kActScreenKind, 0);
    audio.play_from(s, 1.0f, kUnity, PlayMode::Other, kActTitleKind, 0);
    audio.play(s, 1.0f, kUnity, PlayMode::Other, kGameKind, 0);
    audio.play_from(s, 1.0f, kUnity, PlayMode::Other, 12, 0);
    auto kinds = [&] {
        std::vector<SoundKind> k;
        shared->locked([&](Mixer& m) {
            for (const Voice& v : m.voices()) k.push_back(v.kind);
        });
        return k;
    };
    audio.stop_channel(12);
    // Only kind 12 went. Erasing keeps the rest in the order they were played.
    EXPECT_EQ(kinds(), (std::vector<SoundKind>{10, 19, 17}));
    audio.stop_channel(10);
    EXPECT_EQ(kinds(), (std::vector<SoundKind>{17}));
}

TEST(Audio, LogsEveryPlayWithItsMode) {
    auto shared = std::make_shared<SharedMixer>();
    Audio audio(shared);
    Sound s = constant(10, 1, 1, 77);
    audio.play_music(s, 0.5f, kUnity, true, 0);
    audio.play_music(s, 0.5f, kUnity, false, 0);
    // The sound has 10 frames, so a start of 20 adds no voice, yet the play must appear in the
    // log.
    audio.play(s, 0.25f, gain_of_byte(64), PlayMode::Other, kGameKind, 20);  // past the end
    // Kind 16 makes this play stop the music before it and take the Music category, without
    // looping.
    audio.play_from(s, 1.0f, kUnity, PlayMode::Other, kMusicKind, 0);
    EXPECT_EQ(audio.take_log(), (std::vector<SoundLogEntry>{
                                    {77, 0.5f, kMusicKind, PlayMode::LoopingMusic},
                                    {77, 0.5f, kMusicKind, PlayMode::MusicOnce},
                                    {77, 0.25f, kGameKind, PlayMode::Other},
                                    {77, 1.0f, kMusicKind, PlayMode::Other},
                                }));
    // `take_log` hands over the entries and leaves an empty log behind.
    EXPECT_TRUE(audio.log().empty());
    shared->locked([](Mixer& m) {
        // A failed `ASSERT_EQ` returns from the lambda only, but that is enough to protect the
        // indexing below it.
        ASSERT_EQ(m.voices().size(), 1u);
        EXPECT_EQ(m.voices()[0].category, SoundCategory::Music);
        EXPECT_FALSE(m.voices()[0].loop_start);
    });
    // The two ends of the byte range must map exactly: (255 * 65536 + 127) / 255 = 65536, and 127
    // / 255 = 0.
    EXPECT_EQ(gain_of_byte(255), kUnity);
    EXPECT_EQ(gain_of_byte(0), 0);
}

TEST(Audio, StopAllButMusic) {
    auto shared = std::make_shared<SharedMixer>();
    Audio audio(shared);
    Sound s = constant(10, 1, 1);
    audio.play_music(s, 1.0f, kUnity, true, 0);
    audio.play(s, 1.0f, kUnity, PlayMode::Other, kGameKind, 0);
    audio.stop_all_but_music();
    shared->locked([](Mixer& m) {
        ASSERT_EQ(m.voices().size(), 1u);
        EXPECT_EQ(m.voices()[0].kind, kMusicKind);
    });
    std::vector<std::int16_t> out(4);
    // Goes through the free function, which takes the lock itself, so it must not be called inside
    // `locked`.
    mix_locked(*shared, out);
    EXPECT_EQ(out, (std::vector<std::int16_t>{1, 1, 1, 1}));
}

}  // namespace
}  // namespace kh::audio

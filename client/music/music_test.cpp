/*
 * Drives the music state machine with requests, elapsed milliseconds and playback positions, and
 * compares the events it returns with exact lists. No mixer or sound file takes part: time passes
 * when a test calls update, and a Position says how far the track has played. Each test starts
 * from a fresh Music, which is stopped at 75 percent, hence the level -248 in many expected
 * events. The order inside a list counts, so a stop has to come before the play that replaces it.
 */
#include "client/music/music.h"

#include <gtest/gtest.h>

namespace kh::music {
namespace {

using Kind = MusicEvent::Kind;

// Takes loops and file from the table because MusicEvent's equality compares those fields too; a
// test then states just the track and level.
MusicEvent play_event(std::uint8_t track, std::int32_t level) {
    return {.kind = Kind::Play,
            .track = track,
            .loops = kTracks[track].after_end == AfterEnd::Loop,
            .level = level,
            .file = kTracks[track].file};
}

TEST(MusicTable, TracksAndLevels) {
    EXPECT_EQ(kTracks[5].next, 0);
    EXPECT_EQ(kTracks[11].next, 6);
    EXPECT_EQ(kTracks[20].loop_start, 66596);
    EXPECT_EQ(kTracks[12].after_end, AfterEnd::Stop);
    EXPECT_EQ(kTracks[24].file, "HUMAN5.WAV");
    int loops = 0;
    for (const TrackInfo& t : kTracks) loops += t.after_end == AfterEnd::Loop;
    EXPECT_EQ(loops, 4);
    struct Case {
        std::uint32_t percent;
        std::int32_t level;
    };
    for (Case c : {Case{0, kSilent}, Case{1, -4000}, Case{40, -794}, Case{75, -248}, Case{98, -20},
                   Case{99, -20}, Case{100, -20}, Case{250, -20}})
        EXPECT_EQ(level_of_percent(c.percent), c.level) << c.percent;
    EXPECT_EQ(gain_of_level(0), 65536);
    EXPECT_EQ(gain_of_level(-2000), 6554);
    // Level -9999 works out at about 0.66 of a gain unit and rounds to 1. Level -10000 would round
    // to 1 as well, so the 0 below shows that silence is a case of its own.
    EXPECT_EQ(gain_of_level(-9999), 1);
    EXPECT_EQ(gain_of_level(-10000), 0);
    EXPECT_FLOAT_EQ(volume_of_level(-2000), 0.1f);
}

TEST(Music, VolumeZeroRemembersTheWantedTrack) {
    Music m;
    EXPECT_TRUE(m.set_volume(0).empty());
    EXPECT_TRUE(m.play(true, 3, false).empty());
    EXPECT_EQ(m.set_volume(40), Events{play_event(3, -794)});
    EXPECT_EQ(m.set_volume(50), Events{MusicEvent::volume(-602)});
    EXPECT_EQ(m.set_volume(0), Events{MusicEvent::stop()});
}

TEST(Music, OnlyIfChangedKeepsThePlayingTrack) {
    Music m;
    EXPECT_EQ(m.play(true, 2, true), Events{play_event(2, -248)});
    EXPECT_TRUE(m.play(true, 2, true).empty());
    EXPECT_EQ(m.play(true, 2, false), (Events{MusicEvent::stop(), play_event(2, -248)}));
    EXPECT_EQ(m.play(false, 2, false), Events{MusicEvent::stop()});
    EXPECT_EQ(m.level(), kSilent);
    // The table has 26 entries, so 26 is the first number past its end; such a request gives no
    // events and leaves the state alone.
    EXPECT_TRUE(m.play(true, 26, false).empty());
    EXPECT_TRUE(m.play(true, 255, false).empty());
    EXPECT_EQ(m.state(), PlayState::Stopped);
}

TEST(Music, SkipFirstTracks) {
    Music m;
    m.skip_first_tracks = true;
    EXPECT_EQ(m.play(true, 6, false), Events{play_event(7, -248)});
    EXPECT_EQ(kTracks[7].file, "ORC2.WAV");
}

TEST(Music, RequestedFadeGrowsEachStep) {
    Music full;
    full.set_volume(100);
    full.play(true, 0, false);
    ASSERT_EQ(full.level(), -20);
    Events start = full.fade_step(false, false, 0);
    EXPECT_EQ(start, Events{MusicEvent::volume(-30)});
    // The 10 ms are not lost: they carry over, and the next 10 ms complete a 20 ms step. The drops
    // grow by 10 a step: 10, 20, 30, 40.
    EXPECT_EQ(full.update(10, std::nullopt), Events{});  // under one step
    EXPECT_EQ(full.update(10, std::nullopt), Events{MusicEvent::volume(-50)});
    EXPECT_EQ(full.update(20, std::nullopt), Events{MusicEvent::volume(-80)});
    EXPECT_EQ(full.update(20, std::nullopt), Events{MusicEvent::volume(-120)});
    // Three updates have stepped so far; the first drop, made by fade_step itself, is not counted.
    int step = 3;
    Events last;
    while (full.fading()) {
        last = full.update(20, std::nullopt);
        ++step;
    }
    EXPECT_EQ(step, 27);  // about 540 ms
    EXPECT_EQ(last, Events{MusicEvent::stop()});
    EXPECT_EQ(full.level(), kSilent);
    EXPECT_EQ(full.state(), PlayState::Stopped);
}

TEST(Music, FadeThenPlayTheNextTrack) {
    Music m;
    m.play(true, 0, false);
    m.fade_step(true, true, 12);
    Events out;
    for (int i = 0; i < 60 && m.fading(); ++i) out = m.update(20, std::nullopt);
    EXPECT_EQ(out, (Events{MusicEvent::stop(), play_event(12, -248)}));
    // Fading while stopped plays at once; stop_effects comes first.
    Music quiet;
    EXPECT_EQ(quiet.fade_step(true, true, 4),
              (Events{MusicEvent::stop_effects(), play_event(4, -248)}));
}

TEST(Music, EndFadeInTheLast616000Bytes) {
    Music m;
    m.play(true, 12, false);  // stops at its end
    const std::uint32_t length = 1000000;
    // Exactly 616000 bytes remain at 384000, which is not yet inside the fade; one byte further on
    // it starts, with a first drop from -248 to -258.
    EXPECT_TRUE(m.update(20, Position{384000, length}).empty());
    EXPECT_EQ(m.update(20, Position{384001, length}), Events{MusicEvent::volume(-258)});
    EXPECT_TRUE(m.end_fade());
    std::uint32_t at = 384001;
    while (m.level() != kSilent) {
        at += 1764;  // 20 ms of 22050 Hz stereo 16-bit
        m.update(20, Position{at, length});
    }
    EXPECT_LT(at, length);
    EXPECT_EQ(m.update(20, Position{length, length}), Events{MusicEvent::volume(kSilent)});
    EXPECT_TRUE(m.ended());
    // HDEFEAT stays silent after its end.
    for (int i = 0; i < 200; ++i) EXPECT_TRUE(m.update(20, std::nullopt).empty());
    EXPECT_EQ(m.state(), PlayState::Playing);

    Music short_track;
    short_track.play(true, 12, false);
    // The whole track is shorter than the fade's 616000 bytes, so it must play through at its set
    // level.
    for (std::uint32_t p = 0; p < 600000; p += 1764) {
        EXPECT_TRUE(short_track.update(20, Position{p, 600000}).empty()) << p;
    }
}

TEST(Music, NextTrackAfterTwoSeconds) {
    Music m;
    m.play(true, 5, false);
    m.update(20, Position{1000, 1000});  // the end
    Events out;
    int frames = 0;
    do {
        out = m.update(100, std::nullopt);
        ++frames;
        if (out.empty()) {
            EXPECT_EQ(m.state(), PlayState::Waiting);
        }
    } while (out.empty());
    EXPECT_EQ(frames, 21);  // the frame after the end starts the wait at 0
    EXPECT_EQ(out, (Events{MusicEvent::stop(), play_event(0, -248)}));
}

TEST(Music, LoopingTracksNeverEnd) {
    Music m;
    m.play(true, 20, false);
    // A position past the length does not end a looping track, and the later one, 10000 bytes
    // before the end, starts no fade.
    EXPECT_TRUE(m.update(20, Position{5000, 1000}).empty());
    EXPECT_FALSE(m.ended());
    EXPECT_TRUE(m.update(20, Position{990000, 1000000}).empty());
}

}  // namespace
}  // namespace kh::music

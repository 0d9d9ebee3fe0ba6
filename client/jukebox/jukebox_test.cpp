/*
 * Runs the jukebox frame by frame against a mixer with no device and checks the resulting voices
 * and audio log. Rig ties the box to FakeTracks, whose readers stay open until a test sends a
 * result or closes the channel, so loading delays happen just where a test wants them. Scripted
 * rigs have no such delay. The last tests cover the WAV size field, the reader threads on a small
 * archive, and the arithmetic that picks a game track.
 */
#include "client/jukebox/jukebox.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "formats/install.h"
#include "testkit/mpq_builder.h"
#include "testkit/temp_dir.h"
#include "testkit/wav_writer.h"

namespace kh::jukebox {
namespace {

using namespace std::chrono_literals;
using audio::Audio;
using audio::SharedMixer;
using music::kTracks;

// Tracks of `frames` silent frames each, read when the test says so: a spawned reader
// finishes only when the test finishes (or fails) it.
class FakeTracks final : public TrackSource {
  public:
    explicit FakeTracks(std::uint64_t frames = 1000) : frames_(frames) {}

    std::optional<TrackReader> spawn_reader(std::uint8_t track) override {
        spawned.push_back(track);
        if (no_threads) return std::nullopt;
        // The reader gets no thread, so there is nothing to join or detach. The sender kept in
        // senders_ holds the channel open, and poll() keeps finding it empty.
        auto [sender, receiver] = make_channel<TrackReader::Result>();
        // Sent before the caller has the reader, so even its first poll or wait finds the track.
        if (instant) sender.send(loaded(track));
        senders_.insert_or_assign(track, std::move(sender));
        return TrackReader(track, std::move(receiver));
    }
    std::optional<LoadedTrack> load_now(std::uint8_t track) override {
        loaded_now.push_back(track);
        return loaded(track);
    }

    void finish(std::uint8_t track) { sender(track).send(loaded(track)); }
    // Erasing destroys the sender, which closes the channel as a thread does that ended without a
    // result.
    void fail(std::uint8_t track) { senders_.erase(track); }

    std::vector<std::uint8_t> spawned;
    std::vector<std::uint8_t> loaded_now;
    bool no_threads = false;
    bool instant = false;  // readers finish as they start

  private:
    // The hash, 100 + track, lets a test read from the audio log which track started. The length
    // is in bytes, so 1000 frames are 4000.
    LoadedTrack loaded(std::uint8_t track) const {
        audio::Frames frames(frames_, audio::Frame{1000, -1000});
        return {audio::Sound::from_frames(std::move(frames), 100 + track),
                std::uint32_t(frames_ * 4)};
    }
    Sender<TrackReader::Result>& sender(std::uint8_t track) {
        auto it = senders_.find(track);
        EXPECT_NE(it, senders_.end()) << "no reader for track " << int(track);
        return it->second;
    }

    std::uint64_t frames_;
    std::map<std::uint8_t, Sender<TrackReader::Result>> senders_;
};

struct Rig {
    explicit Rig(std::uint64_t frames = 1000) : tracks(frames) {}

    // Both flags go together: a scripted frame blocks in wait() on a prefetched reader, and the
    // test, stuck in that call, could not finish it.
    void script() { scripted = tracks.instant = true; }
    void frame(std::chrono::nanoseconds elapsed = 16ms) {
        box.frame({elapsed, audio, tracks, scripted});
    }
    std::vector<audio::Voice> voices() {
        return audio.mixer().locked([](audio::Mixer& m) { return m.voices(); });
    }
    // Plays `frames` of the mixer's output, as the audio device would.
    void mix(std::size_t frames) {
        // Two samples per stereo frame.
        std::vector<std::int16_t> out(frames * 2);
        audio.mixer().mix_locked(out);
    }

    FakeTracks tracks;
    Audio audio{std::make_shared<SharedMixer>()};
    Jukebox box;
    bool scripted = false;
};

TEST(Jukebox, ScriptedRunsStartTheTrackInTheSameFrame) {
    Rig rig;
    rig.script();
    rig.box.set_track(true, 3);
    EXPECT_TRUE(rig.voices().empty());  // requests wait for the frame
    rig.frame();
    ASSERT_EQ(rig.voices().size(), 1u);
    EXPECT_EQ(rig.voices()[0].kind, audio::kMusicKind);
    EXPECT_EQ(rig.voices()[0].volume, music::gain_of_level(-248));
    // Nothing is prefetched yet and a scripted run spawns no reader for the wanted track, so it
    // comes from load_now.
    EXPECT_EQ(rig.tracks.loaded_now, std::vector<std::uint8_t>{3});
    ASSERT_EQ(rig.audio.log().size(), 1u);
    EXPECT_EQ(rig.audio.log()[0].hash, 103u);
    EXPECT_EQ(rig.audio.log()[0].mode, audio::PlayMode::MusicOnce);
    // The next track of the cycle is read ahead as soon as a track starts.
    EXPECT_EQ(rig.box.prefetching(), 4);
}

TEST(Jukebox, OtherRunsStartTheTrackOnceItsReaderFinished) {
    Rig rig;
    rig.box.set_track(true, 3);
    rig.frame();
    EXPECT_TRUE(rig.box.start_pending());
    EXPECT_TRUE(rig.tracks.loaded_now.empty());
    // The reader has sent nothing, so this frame's poll comes back empty and the start stays
    // pending.
    rig.frame();
    EXPECT_TRUE(rig.voices().empty());
    rig.tracks.finish(3);
    rig.frame();
    EXPECT_FALSE(rig.box.start_pending());
    ASSERT_EQ(rig.voices().size(), 1u);
    EXPECT_EQ(rig.box.music_voice(), rig.voices()[0].id);
    // Reader 3 came from the Play event, reader 4 from the prefetch when track 3 started.
    EXPECT_EQ(rig.tracks.spawned, (std::vector<std::uint8_t>{3, 4}));
}

TEST(Jukebox, StopDropsAPendingStart) {
    Rig rig;
    rig.box.set_track(true, 3);
    rig.frame();
    rig.box.set_track(false, 3);
    rig.frame();
    EXPECT_FALSE(rig.box.start_pending());
    // The reader is gone by now, so this late result must reach nobody.
    rig.tracks.finish(3);
    rig.frame();
    EXPECT_TRUE(rig.voices().empty());
    EXPECT_TRUE(rig.audio.log().empty());
}

TEST(Jukebox, UsesThePrefetchedNextTrack) {
    Rig rig;
    rig.box.set_track(true, 0);
    rig.frame();
    rig.tracks.finish(0);
    rig.frame();
    EXPECT_EQ(rig.box.prefetching(), 1);
    rig.box.set_track(true, 1);
    rig.frame();
    // Track 1 appears once: its Play takes over the reader that was prefetched when track 0
    // started.
    EXPECT_EQ(rig.tracks.spawned, (std::vector<std::uint8_t>{0, 1}));
    EXPECT_TRUE(rig.voices().empty());  // the old track stopped, the new one not yet read
    rig.tracks.finish(1);
    rig.frame();
    ASSERT_EQ(rig.voices().size(), 1u);
    EXPECT_EQ(rig.audio.log().back().hash, 101u);
}

TEST(Jukebox, MissingTracksAndFailedReadersStaySilent) {
    Rig rig;
    rig.box.set_track(true, 12);  // HDEFEAT: no prefetch
    rig.frame();
    // The closed channel ends the wait with no track, so the start is given up without a voice.
    rig.tracks.fail(12);
    rig.frame();
    EXPECT_FALSE(rig.box.start_pending());
    EXPECT_TRUE(rig.voices().empty());
    EXPECT_FALSE(rig.box.music_voice());

    // No thread could start: the track is read on the main thread at once.
    rig.tracks.no_threads = true;
    rig.box.set_track(true, 13);
    rig.frame();
    EXPECT_EQ(rig.tracks.loaded_now, std::vector<std::uint8_t>{13});
    EXPECT_EQ(rig.voices().size(), 1u);
}

TEST(Jukebox, VolumeZeroThenFortyStartsTheWantedTrack) {
    Rig rig;
    rig.script();
    rig.box.set_volume(0);
    rig.box.set_track(true, 3);
    rig.frame();
    // Volume 0 gives no voice, yet the request for track 3 is remembered and starts when the
    // volume rises.
    EXPECT_TRUE(rig.voices().empty());
    rig.box.set_volume(40);
    rig.frame();
    ASSERT_EQ(rig.voices().size(), 1u);
    EXPECT_EQ(rig.voices()[0].volume, music::gain_of_level(-794));
    EXPECT_FLOAT_EQ(rig.audio.log().back().volume, music::volume_of_level(-794));

    rig.box.set_volume(50);
    rig.frame();
    EXPECT_EQ(rig.voices()[0].volume, music::gain_of_level(-602));
}

TEST(Jukebox, PlayLeavesThePlayingTrackAlone) {
    Rig rig;
    rig.script();
    rig.box.play(3);
    rig.frame();
    const std::uint64_t voice = *rig.box.music_voice();
    rig.box.play(3);
    rig.box.play(5);  // something plays: ignored
    rig.frame();
    EXPECT_EQ(rig.box.music_voice(), voice);
    rig.box.set_track(true, 3);  // restarts from the beginning
    rig.frame();
    // The same track gets a new voice id, which tells a restart from a track left alone.
    EXPECT_NE(rig.box.music_voice(), voice);
    EXPECT_EQ(rig.voices().size(), 1u);
}

TEST(Jukebox, TheNextTrackFollowsTwoSecondsAfterTheEnd) {
    Rig rig(100);
    rig.script();
    rig.box.set_track(true, 5);
    rig.frame();
    rig.mix(512);  // the track's 100 frames end and its voice goes
    EXPECT_TRUE(rig.voices().empty());
    // The voice is gone from the mixer, so position() reports all 400 bytes as played and Music
    // sees the end.
    rig.frame();
    EXPECT_TRUE(rig.box.music().ended());
    // The pause counts from the frame after the one that saw the end.
    for (int i = 0; i < 20; ++i) rig.frame(100ms);
    // 20 frames of 100 ms make exactly 2000 ms, which is not yet enough; the 21st starts the next
    // track.
    EXPECT_EQ(rig.audio.log().size(), 1u);
    rig.frame(100ms);
    ASSERT_EQ(rig.audio.log().size(), 2u);
    EXPECT_EQ(rig.audio.log().back().hash, 100u);  // track 5 goes on with track 0
    EXPECT_EQ(rig.box.music().track(), 0);
}

TEST(Jukebox, TrackTwentyLoopsFromItsLoopStart) {
    // Longer than the loop start at frame 66596, so there is sound to repeat.
    Rig rig(70000);
    rig.script();
    rig.box.set_track(true, 20);
    rig.frame();
    ASSERT_EQ(rig.voices().size(), 1u);
    EXPECT_EQ(rig.voices()[0].loop_start, 66596u);
    EXPECT_EQ(rig.audio.log()[0].mode, audio::PlayMode::LoopingMusic);
    EXPECT_FALSE(rig.box.prefetching());
}

TEST(Jukebox, FadeOutLowersTheVoiceThenStopsIt) {
    Rig rig;
    rig.script();
    rig.box.set_track(true, 12);
    rig.frame();
    rig.box.fade_out(false, false, 0);
    // The request alone already lowers the level, which shows with no time passed. The next 20 ms
    // take off 20 more, from -258 to -278.
    rig.frame(0ms);
    EXPECT_EQ(rig.voices()[0].volume, music::gain_of_level(-258));
    rig.frame(20ms);
    EXPECT_EQ(rig.voices()[0].volume, music::gain_of_level(-278));
    rig.frame(1s);
    EXPECT_TRUE(rig.voices().empty());
    EXPECT_EQ(rig.box.music().state(), music::PlayState::Stopped);
}

std::vector<std::uint8_t> wav_of_frames(std::size_t frames) {
    // Two 16-bit samples per frame, so 10 frames give a data chunk of 40 bytes.
    std::vector<std::int16_t> samples(frames * 2, 7);
    return testkit::WavWriter().fmt({.channels = 2}).samples16(samples).bytes();
}

TEST(TrackFile, DataChunkSizeIsTheDeclaredField) {
    EXPECT_EQ(music::data_chunk_size(wav_of_frames(10)), 40u);
    // Four bytes of data under a header that declares 1,000,000: the declared number counts, not
    // the bytes present.
    auto cut = testkit::WavWriter().fmt({}).data({1, 2, 3, 4}, 1'000'000).bytes();
    EXPECT_EQ(music::data_chunk_size(cut), 1'000'000u);
    // No data chunk, or no RIFF file at all, gives 0.
    EXPECT_EQ(music::data_chunk_size(testkit::WavWriter().fmt({}).bytes()), 0u);
    std::vector<std::uint8_t> not_riff(64, 'x');
    EXPECT_EQ(music::data_chunk_size(not_riff), 0u);
    EXPECT_EQ(music::track_path(20), "Music\\HWARROOM.WAV");
}

// The real reader threads, on game data from an archive that StormLib wrote.
TEST(GameTracks, ReadTracksOnMusicReadThreads) {
    testkit::TempDir dir;
    testkit::MpqArchiveSpec spec;
    // HUMAN2.WAV is track 1 and HUMAN3.WAV track 2; track 0 has no file in this archive.
    spec.files.push_back({.name = "Music\\HUMAN2.WAV", .data = wav_of_frames(300)});
    spec.files.push_back({.name = "Music\\HUMAN3.WAV", .data = {'b', 'a', 'd'}});
    testkit::write_mpq(dir / "War2Dat.mpq", spec);
    auto data = install::GameData::open(std::make_unique<install::FolderSource>(dir.path()));
    ASSERT_TRUE(data);
    GameTracks tracks(*data);

    auto reader = tracks.spawn_reader(1);
    ASSERT_TRUE(reader);
    auto loaded = reader->wait();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->sound.frame_count(), 300u);
    // 300 frames of 4 bytes.
    EXPECT_EQ(loaded->length, 1200u);

    for (std::uint8_t missing : {0, 2}) {  // absent, undecodable
        auto r = tracks.spawn_reader(missing);
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->wait()) << int(missing);
    }
    EXPECT_TRUE(tracks.load_now(1));
    EXPECT_FALSE(tracks.load_now(26));
    EXPECT_FALSE(tracks.load_now(255));

    // A reader dropped unfinished leaves its thread to end on its own.
    tracks.spawn_reader(1).reset();
}

TEST(GameTrack, ByRequestRaceTrackByteAndGenerator) {
    struct Case {
        const char* what;
        bool special;
        std::uint8_t race;
        std::optional<std::uint8_t> byte;
        std::uint8_t track;
        // Whether the generator must have moved on.
        bool drawn;
    };
    // The special track wins over race and byte. Byte 255 for race 1 halves to 127, mod 6 that is
    // 1, plus 6 is track 7.
    const Case cases[] = {
        {"special", true, 1, 4, 25, false},
        {"byte, human", false, 0, 9, 4, false},  // (9 / 2) mod 6
        {"byte, orc", false, 1, 13, 6 + 0, false},
        {"byte 255, orc", false, 1, 255, 6 + 1, false},
        {"drawn, human", false, 0, std::nullopt, 2, true},
        {"drawn, neutral plays orc", false, 2, std::nullopt, 8, true},
    };
    for (const Case& c : cases) {
        std::uint32_t generator = 1;
        EXPECT_EQ(game_track(c.special, c.race, c.byte, generator), c.track) << c.what;
        // One draw from 1 gives 1 * 1103515245 + 12345 = 1103527590; the special track or a track
        // byte leaves the state at 1.
        EXPECT_EQ(generator, c.drawn ? 1103527590u : 1u) << c.what;
    }
    // The generator's sequence from a known state; an orc never draws 0-5.
    std::uint32_t generator = 1;
    std::vector<std::uint8_t> drawn;
    // Each draw goes on from the state the last one left.
    for (int i = 0; i < 4; ++i) drawn.push_back(game_track(false, 0, std::nullopt, generator));
    EXPECT_EQ(drawn, (std::vector<std::uint8_t>{2, 4, 3, 1}));
    for (int i = 0; i < 200; ++i) EXPECT_GE(game_track(false, 1, std::nullopt, generator), 6);
}

TEST(GameTrack, SilencedKeepsThePendingTrackElseFadesOver) {
    struct Case {
        const char* what;
        std::uint8_t byte;
        bool skip_first;
        std::uint8_t race;
        std::uint8_t pending;
    };
    // A byte of 0 is a given byte, not a missing one. The skip moves only the first track of each
    // race, 0 to 1 and 6 to 7; byte 4 gives track 2, which stays.
    const Case cases[] = {
        {"human 0", 0, false, 0, 0},
        {"human 0, first tracks skipped", 0, true, 0, 1},
        {"orc 6, first tracks skipped", 0, true, 1, 7},
        {"human 2 stays", 4, true, 0, 2},
    };
    for (const Case& c : cases) {
        Jukebox box;
        box.music().skip_first_tracks = c.skip_first;
        std::uint32_t generator = 0;
        box.request_game_track(false, c.race, c.byte, generator, true);
        EXPECT_EQ(box.pending_track(), c.pending) << c.what;
        // A silenced request leaves Music alone.
        EXPECT_EQ(box.music().state(), music::PlayState::Stopped) << c.what;
    }
    Jukebox box;
    std::uint32_t generator = 0;
    // Byte 6 is track 3 for race 0. Not silenced, it goes to Music and leaves no pending track.
    box.request_game_track(false, 0, 6, generator, false);
    EXPECT_EQ(box.pending_track(), std::nullopt);
    EXPECT_EQ(box.music().track(), 3);  // nothing played: the track starts at once
}

}  // namespace
}  // namespace kh::jukebox

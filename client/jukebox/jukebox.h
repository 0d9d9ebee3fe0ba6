// The music player: carries out what `music::Music` decides against the mixer, with the
// tracks read on "music read" threads so that a frame never waits for a file (scripted
// runs, which must be deterministic, wait at once).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include "base/channel.h"
#include "client/audio/mixer.h"
#include "client/music/music.h"
#include "client/music/track_file.h"

namespace kh::install {
class GameData;
}

namespace kh::jukebox {

using music::LoadedTrack;

// A track being read on a thread of its own, which reports once over its channel. Dropped
// while the thread runs, it detaches the thread, whose result is then ignored.
class TrackReader {
  public:
    using Result = std::optional<LoadedTrack>;

    TrackReader(std::uint8_t track, Receiver<Result> result, std::thread thread = {});
    TrackReader(TrackReader&&) noexcept = default;
    TrackReader& operator=(TrackReader&& other) noexcept;
    ~TrackReader();

    std::uint8_t track() const { return track_; }
    // Nothing while the thread runs; then the track, or nothing inside when the thread
    // failed or found no track.
    std::optional<Result> poll();
    // Waits for the thread's result.
    Result wait();

  private:
    Result finish(std::expected<Result, RecvError> got);

    std::uint8_t track_ = 0;
    Receiver<Result> result_;
    std::thread thread_;
};

// Where the jukebox gets its tracks.
class TrackSource {
  public:
    virtual ~TrackSource() = default;
    // Starts reading a track on a thread; nothing when no thread could be started.
    virtual std::optional<TrackReader> spawn_reader(std::uint8_t track) = 0;
    // Reads a track on the calling thread.
    virtual std::optional<LoadedTrack> load_now(std::uint8_t track) = 0;
};

// The game files. Each reader thread opens game data of its own from the shared file source
// and mod set; `load_now` reads through the main thread's game data.
class GameTracks final : public TrackSource {
  public:
    explicit GameTracks(install::GameData& data) : data_(data) {}
    std::optional<TrackReader> spawn_reader(std::uint8_t track) override;
    std::optional<LoadedTrack> load_now(std::uint8_t track) override;

  private:
    install::GameData& data_;
};

// What one frame of the jukebox uses.
struct FrameContext {
    std::chrono::nanoseconds elapsed{0};
    audio::Audio& audio;
    TrackSource& tracks;
    bool scripted = false;
};

class Jukebox {
  public:
    // Requests only queue Music's events; nothing reaches the mixer before the next frame.
    // `play` starts the track only when nothing plays or the playing track has ended.
    void play(std::uint8_t track);
    void play_if_silent(std::uint8_t track);
    // Always restarts the track (or stops the music when `on` is false).
    void set_track(bool on, std::uint8_t track);
    void fade_out(bool stop_effects, bool play_afterwards, std::uint8_t next_track);
    void set_volume(std::uint32_t percent);

    // A game track for the screen dispatch's music request: the special track 25, else a
    // track of the local race (humans 0-5, any other race 6-11) from the music state's track byte
    // or, without one, drawn from `generator`. While `silenced` (the music is off) the track is
    // only kept as pending, 0 and 6 as 1 and 7 where the first tracks are skipped;
    // otherwise the music fades over to it.
    void request_game_track(bool special, std::uint8_t race, std::optional<std::uint8_t> track_byte,
                            std::uint32_t& generator, bool silenced);
    std::optional<std::uint8_t> pending_track() const { return pending_track_; }

    // Once per frame, from the front end's frame dispatch.
    void frame(const FrameContext& context);

    music::Music& music() { return music_; }
    const music::Music& music() const { return music_; }
    std::optional<std::uint64_t> music_voice() const { return voice_; }
    bool start_pending() const { return pending_start_.has_value(); }
    std::optional<std::uint8_t> prefetching() const {
        return prefetch_ ? std::optional(prefetch_->track()) : std::nullopt;
    }

  private:
    struct PendingStart {
        TrackReader reader;
        std::int32_t level = 0;
        std::uint8_t track = 0;
        bool loops = false;
    };

    void queue(music::Events events);
    void carry_out(const music::Events& events, const FrameContext& context);
    void begin_play(const music::MusicEvent& play, const FrameContext& context);
    void start(std::uint8_t track, std::optional<LoadedTrack> loaded, bool loops,
               std::int32_t level, const FrameContext& context);
    void stop_voice(audio::Audio& audio);
    std::optional<music::Position> position(audio::Audio& audio) const;

    music::Music music_;
    music::Events pending_;
    std::optional<std::uint64_t> voice_;
    std::optional<std::int32_t> applied_level_;
    std::chrono::nanoseconds clock_remainder_{0};
    std::optional<TrackReader> prefetch_;
    std::optional<PendingStart> pending_start_;
    std::uint32_t track_length_ = 0;
    std::int32_t level_ = 0;
    std::optional<std::uint8_t> pending_track_;
};

// The game track chosen for a request (see Jukebox::request_game_track); the generator
// moves on only when it is drawn from.
std::uint8_t game_track(bool special, std::uint8_t race, std::optional<std::uint8_t> track_byte,
                        std::uint32_t& generator);

}  // namespace kh::jukebox

// Which music track plays and at what level: a pure state machine that turns requests and
// elapsed time into events for the jukebox to carry out against the mixer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kh::music {

enum class AfterEnd : std::uint8_t { Stop, Loop, Next };

struct TrackInfo {
    AfterEnd after_end = AfterEnd::Stop;
    std::uint8_t next = 0;
    std::int32_t loop_start = 0;  // a frame at 22050 Hz
    std::string_view file;        // under "Music\"
};

inline constexpr std::size_t kTrackCount = 26;
extern const std::array<TrackInfo, kTrackCount> kTracks;

// Levels are hundredths of a decibel: 0 full, -10000 silence.
inline constexpr std::int32_t kSilent = -10000;

// The level of a music volume setting of 1-100 percent (0 is silence).
std::int32_t level_of_percent(std::uint32_t percent);
// The mixer gain of a level (16.16), and the volume the play log records.
std::int32_t gain_of_level(std::int32_t level);
float volume_of_level(std::int32_t level);

struct MusicEvent {
    enum class Kind : std::uint8_t { Stop = 0, Play = 1, Volume = 2, StopEffects = 4 };
    Kind kind = Kind::Stop;
    std::uint8_t track = 0;
    bool loops = false;
    std::int32_t level = 0;
    std::string_view file;

    static MusicEvent stop() { return {}; }
    static MusicEvent stop_effects() {
        MusicEvent e;
        e.kind = Kind::StopEffects;
        return e;
    }
    static MusicEvent volume(std::int32_t level) {
        MusicEvent e;
        e.kind = Kind::Volume;
        e.level = level;
        return e;
    }
    friend bool operator==(const MusicEvent&, const MusicEvent&) = default;
};

using Events = std::vector<MusicEvent>;

enum class PlayState : std::uint32_t { Playing = 0, Waiting = 1, Stopped = 2 };

// Where the playing track is, in bytes of its data chunk.
struct Position {
    std::uint32_t bytes = 0;
    std::uint32_t length = 0;
};

class Music {
  public:
    Events play(bool on, std::uint8_t track, bool only_if_changed);
    Events set_volume(std::uint32_t percent);
    Events fade_step(bool stop_effects, bool play_afterwards, std::uint8_t next);
    Events update(std::uint32_t ms, std::optional<Position> position);

    // Set for early campaign missions: tracks 0 and 6 are played as 1 and 7.
    bool skip_first_tracks = false;

    PlayState state() const { return state_; }
    std::int32_t level() const { return level_; }
    std::uint8_t track() const { return track_; }
    bool ended() const { return ended_; }
    bool end_fade() const { return end_fade_; }
    bool fading() const { return fade_.has_value(); }
    std::uint32_t volume_percent() const { return percent_; }

  private:
    struct Fade {
        std::uint32_t steps = 0;
        bool play_afterwards = false;
        std::uint8_t next = 0;
    };

    void play_into(Events& out, bool on, std::uint8_t track, bool only_if_changed);
    void stop_into(Events& out);
    void fade_into(Events& out, std::uint32_t steps);
    void end_fade_into(Events& out, std::uint32_t steps);
    const TrackInfo& info() const { return kTracks[track_]; }

    PlayState state_ = PlayState::Stopped;
    std::uint32_t wait_ = 0;
    bool ended_ = false;
    bool end_fade_ = false;
    std::uint8_t track_ = 0;
    std::optional<Fade> fade_;
    std::int32_t level_ = -248;
    std::uint32_t remainder_ = 0;
    std::uint32_t last_position_ = 0;
    bool wanted_on_ = false;
    std::uint8_t wanted_track_ = 0;
    bool volume_was_on_ = true;
    std::uint32_t percent_ = 75;
};

}  // namespace kh::music

/*
 * Decides what the music does next and returns it as events; it plays no sound itself. The play,
 * volume and fade calls change the state at once, while update moves it on with the elapsed time
 * and the track's reported position. Every start goes through play_into and every stop through
 * stop_into, which keep state_ and level_ in line with the events sent. A requested fade, held in
 * fade_, takes precedence over the fade at a track's end.
 */
#include "client/music/music.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kh::music {

namespace {

constexpr TrackInfo next(std::uint8_t track, std::string_view file) {
    return {AfterEnd::Next, track, 0, file};
}
constexpr TrackInfo stop(std::string_view file) { return {AfterEnd::Stop, 0, 0, file}; }
constexpr TrackInfo loop(std::string_view file, std::int32_t start = 0) {
    return {AfterEnd::Loop, 0, start, file};
}

// About 2000 × log10(p / 100), as the game's own table has it (98 to 100 all give -20).
constexpr std::array<std::int16_t, 100> kVolumeCb = {
    -4000, -3396, -3044, -2794, -2602, -2442, -2308, -2192, -2090, -2000, -1917, -1840, -1772,
    -1706, -1646, -1590, -1539, -1489, -1442, -1396, -1354, -1315, -1275, -1238, -1204, -1170,
    -1137, -1104, -1075, -1044, -1017, -988,  -961,  -937,  -910,  -887,  -862,  -840,  -816,
    -794,  -774,  -752,  -733,  -713,  -692,  -674,  -654,  -636,  -618,  -602,  -583,  -566,
    -551,  -535,  -519,  -502,  -488,  -473,  -458,  -442,  -429,  -415,  -401,  -386,  -374,
    -359,  -346,  -333,  -322,  -308,  -297,  -285,  -273,  -260,  -248,  -238,  -227,  -214,
    -203,  -192,  -183,  -172,  -160,  -151,  -141,  -131,  -119,  -111,  -101,  -90,   -80,
    -72,   -63,   -52,   -43,   -35,   -26,   -20,   -20,   -20};

// The last 616,000 bytes of a track (about 7 s of 22050 Hz stereo 16-bit) fade out.
constexpr std::uint32_t kEndFadeBytes = 616000;
constexpr std::uint32_t kStepMs = 20;
constexpr std::uint32_t kPauseMs = 2000;
// One below the table's lowest entry, so a requested fade ends once it is quieter than 1 percent.
constexpr std::int32_t kFadeFloor = -4001;
// The table's level for 2 percent.
constexpr std::int32_t kEndFadeFloor = -3396;

}  // namespace

// The numbers given to next() are indexes into this table, so inserting or moving a row breaks the
// chains: 0 to 5 and 6 to 11 each run in a ring, and 16 and 17, 18 and 19, 23 and 24 alternate.
const std::array<TrackInfo, kTrackCount> kTracks = {
    next(1, "HUMAN1.WAV"),  next(2, "HUMAN2.WAV"),  next(3, "HUMAN3.WAV"),
    next(4, "HUMAN4.WAV"),  next(5, "HUMAN5.WAV"),  next(0, "HUMAN6.WAV"),
    next(7, "ORC1.WAV"),    next(8, "ORC2.WAV"),    next(9, "ORC3.WAV"),
    next(10, "ORC4.WAV"),   next(11, "ORC5.WAV"),   next(6, "ORC6.WAV"),
    stop("HDEFEAT.WAV"),    stop("ODEFEAT.WAV"),    stop("HVICTORY.WAV"),
    stop("OVICTORY.WAV"),   next(17, "HUMAN5.WAV"), next(16, "HUMAN6.WAV"),
    next(19, "ORC5.WAV"),   next(18, "ORC6.WAV"),   loop("HWARROOM.WAV", 66596),
    loop("OWARROOM.WAV"),   loop("OWARROOM.WAV"),   next(24, "HUMAN4.WAV"),
    next(23, "HUMAN5.WAV"), loop("DISCOWC.WAV"),
};

std::int32_t level_of_percent(std::uint32_t percent) {
    if (percent == 0) return kSilent;
    // Entry 0 belongs to 1 percent, hence the less one: 50 percent reads entry 49, which is -602.
    return kVolumeCb[std::min<std::uint32_t>(percent, 100) - 1];
}

// Turns a level in hundredths of a decibel into a factor where 65536 is full volume: 0 gives 65536
// and -2000 gives 6554. The clamp comes before the conversion because a double outside the
// integer's range has no defined result.
std::int32_t gain_of_level(std::int32_t level) {
    if (level < -9999) return 0;
    double gain = std::round(std::pow(10.0, level / 2000.0) * 65536.0);
    return std::int32_t(std::clamp<double>(gain, std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::int32_t>::max()));
}

float volume_of_level(std::int32_t level) { return std::pow(10.0f, float(level) / 100.0f / 20.0f); }

void Music::stop_into(Events& out) {
    if (state_ != PlayState::Stopped) out.push_back(MusicEvent::stop());
    state_ = PlayState::Stopped;
    level_ = kSilent;
}

void Music::play_into(Events& out, bool on, std::uint8_t track, bool only_if_changed) {
    fade_.reset();
    if (!on) {
        wanted_on_ = false;
        stop_into(out);
        return;
    }
    // A track the table does not have is ignored rather than read past the table.
    if (track >= kTrackCount) return;
    if (skip_first_tracks && (track == 0 || track == 6)) ++track;
    // The wish is recorded before the volume is looked at, so a track asked for at volume 0 starts
    // when set_volume raises it.
    wanted_on_ = true;
    wanted_track_ = track;
    if (only_if_changed && state_ != PlayState::Stopped && track == track_) return;
    // Stops the old track first, so its stop event precedes the new play event.
    stop_into(out);
    if (percent_ == 0) return;
    level_ = level_of_percent(percent_);
    last_position_ = 0;
    state_ = PlayState::Playing;
    wait_ = 0;
    ended_ = false;
    end_fade_ = false;
    // Has to be set before the event is built, because info() is called without a track number.
    track_ = track;
    out.push_back({.kind = MusicEvent::Kind::Play,
                   .track = track,
                   .loops = info().after_end == AfterEnd::Loop,
                   .level = level_,
                   .file = info().file});
}

Events Music::play(bool on, std::uint8_t track, bool only_if_changed) {
    Events out;
    play_into(out, on, track, only_if_changed);
    return out;
}

Events Music::set_volume(std::uint32_t percent) {
    Events out;
    percent_ = std::min<std::uint32_t>(percent, 100);
    if (percent_ == 0) {
        fade_.reset();
        stop_into(out);
        volume_was_on_ = false;
    } else if (state_ != PlayState::Stopped) {
        level_ = level_of_percent(percent_);
        out.push_back(MusicEvent::volume(level_));
        // Only a rise from 0 restarts the wanted track. If the music stopped while the volume was
        // on, a later change of volume leaves it stopped.
        volume_was_on_ = true;
    } else if (!volume_was_on_) {
        volume_was_on_ = true;
        play_into(out, wanted_on_, wanted_track_, false);
    }
    return out;
}

Events Music::fade_step(bool stop_effects, bool play_afterwards, std::uint8_t next) {
    Events out;
    if (stop_effects) out.push_back(MusicEvent::stop_effects());
    if (state_ == PlayState::Stopped) {
        if (play_afterwards) play_into(out, true, next, true);
        return out;
    }
    // Drops the part step left over, so the next step comes a full 20 ms after this one.
    remainder_ = 0;
    level_ -= 10;
    if (level_ > kFadeFloor) {
        // The 1 stands for the step of 10 just taken, so the first step in fade_into takes 20.
        fade_ = Fade{1, play_afterwards, next};
        out.push_back(MusicEvent::volume(level_));
        return out;
    }
    fade_.reset();
    stop_into(out);
    if (play_afterwards) play_into(out, true, next, true);
    return out;
}

// Each 20 ms step of a requested fade takes 10 more than the one before.
void Music::fade_into(Events& out, std::uint32_t steps) {
    for (std::uint32_t k = 1; k <= steps; ++k) {
        level_ -= std::int32_t(10 * (fade_->steps + k));
        if (level_ <= kFadeFloor) {
            // Copied because the reset on the next line destroys the fade that names the following
            // track.
            Fade done = *fade_;
            fade_.reset();
            stop_into(out);
            if (done.play_afterwards) play_into(out, true, done.next, true);
            return;
        }
    }
    // Added after the loop, since the loop counts k on top of the old value.
    fade_->steps += steps;
    out.push_back(MusicEvent::volume(level_));
}

// Drops evenly by 10 a step. From -20 it takes 338 steps, or 6.76 s, to pass the floor, which fits
// in the roughly 7 s that remain.
void Music::end_fade_into(Events& out, std::uint32_t steps) {
    const std::int32_t before = level_;
    end_fade_ = true;
    for (std::uint32_t k = 0; k < steps; ++k) {
        level_ -= 10;
        if (level_ < kEndFadeFloor) {
            level_ = kSilent;
            end_fade_ = false;
            break;
        }
    }
    if (level_ != before) out.push_back(MusicEvent::volume(level_));
}

Events Music::update(std::uint32_t ms, std::optional<Position> position) {
    Events out;
    // Time short of a step is carried over: 30 ms makes one step and leaves 10, and 10 ms more
    // makes the next.
    const std::uint32_t total = remainder_ + ms;
    const std::uint32_t steps = total / kStepMs;
    remainder_ = total % kStepMs;
    if (fade_) {
        if (total >= kStepMs) fade_into(out, steps);
        return out;
    }
    if (state_ == PlayState::Stopped) return out;
    if (position && !ended_) {
        const Position p = *position;
        last_position_ = p.bytes;
        if (info().after_end != AfterEnd::Loop) {
            if (p.bytes >= p.length) {
                level_ = kSilent;
                out.push_back(MusicEvent::volume(kSilent));
                // The next track is not started here; later updates see ended_ and count the
                // pause.
                ended_ = true;
                end_fade_ = false;
                return out;
            }
            // A track no longer than the fade itself plays to its end at full level. The position
            // is below the length by now, so the subtraction cannot wrap.
            if (p.length > kEndFadeBytes && p.length - p.bytes < kEndFadeBytes) {
                end_fade_into(out, steps);
                return out;
            }
        }
    } else if (ended_ && info().after_end == AfterEnd::Next) {
        // The first update after the end sets the wait to 0 and enters Waiting; later ones add
        // their time, so at 20 ms each the next track starts 100 updates after that.
        wait_ = state_ == PlayState::Waiting ? wait_ + ms : 0;
        if (wait_ < kPauseMs) {
            state_ = PlayState::Waiting;
        } else {
            play_into(out, true, info().next, false);
        }
        return out;
    }
    // Carries on an end fade already begun when an update brings no position.
    if (end_fade_ && !ended_) end_fade_into(out, steps);
    return out;
}

}  // namespace kh::music

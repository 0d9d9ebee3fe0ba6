/*
 * Turns music requests into voices on the mixer. A request goes through music_ at once, but the
 * events it answers with wait in pending_ until frame() carries them out, polls the reader of a
 * track waiting to start, feeds the playback position back into music_ and applies the level last.
 * A Play event gets its track from the prefetched reader, a new reader or a read on the calling
 * thread. Each way leads to start(), which also begins reading the follow-up track.
 */
#include "client/jukebox/jukebox.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "base/thread.h"
#include "formats/install.h"

namespace kh::jukebox {

using music::AfterEnd;
using music::kTracks;
using music::MusicEvent;

TrackReader::TrackReader(std::uint8_t track, Receiver<Result> result, std::thread thread)
    : track_(track), result_(std::move(result)), thread_(std::move(thread)) {}

TrackReader& TrackReader::operator=(TrackReader&& other) noexcept {
    // Assigning over a joinable std::thread ends the program, so the old thread is let go first.
    if (thread_.joinable()) thread_.detach();
    track_ = other.track_;
    result_ = std::move(other.result_);
    thread_ = std::move(other.thread_);
    return *this;
}

TrackReader::~TrackReader() {
    if (thread_.joinable()) thread_.detach();
}

// The thread has sent its result or ended without one: either way it is done.
TrackReader::Result TrackReader::finish(std::expected<Result, RecvError> got) {
    if (thread_.joinable()) thread_.join();
    if (!got) return std::nullopt;
    return std::move(*got);
}

std::optional<TrackReader::Result> TrackReader::poll() {
    auto got = result_.try_recv();
    // Only an empty, still open channel means "not yet". A closed one goes on to finish() and
    // gives a filled outer optional with nothing inside, so frame() stops waiting.
    if (!got && got.error() == RecvError::Empty) return std::nullopt;
    return finish(std::move(got));
}

TrackReader::Result TrackReader::wait() { return finish(result_.recv()); }

std::optional<TrackReader> GameTracks::spawn_reader(std::uint8_t track) {
    auto [sender, receiver] = make_channel<TrackReader::Result>();
    // The closure takes the source, the mods and the sender with it and refers to nothing of this
    // object, since the thread can outlive a GameTracks made for a single frame.
    auto body = [source = data_.source(), mods = data_.mods(), track,
                 out = std::move(sender)]() mutable {
        // A thread that fails ends without a word, which counts as no track.
        try {
            auto data = install::GameData::open_shared(source);
            if (!data) {
                out.send(std::nullopt);
                return;
            }
            auto own = std::move(*data).with_mods(mods);
            out.send(music::load_track(own, track));
        } catch (...) {
        }
    };
    try {
        return TrackReader(track, std::move(receiver), spawn_thread("music read", std::move(body)));
    } catch (const std::system_error&) {
        // Without a thread the caller gets no reader, and begin_play() reads the track itself.
        return std::nullopt;
    }
}

std::optional<LoadedTrack> GameTracks::load_now(std::uint8_t track) {
    return music::load_track(data_, track);
}

void Jukebox::queue(music::Events events) {
    pending_.insert(pending_.end(), events.begin(), events.end());
}

void Jukebox::play(std::uint8_t track) {
    // An ended track may be replaced even while the state is not Stopped; play_if_silent() does
    // not make that exception.
    if (music_.state() == music::PlayState::Stopped || music_.ended())
        queue(music_.play(true, track, true));
}

void Jukebox::play_if_silent(std::uint8_t track) {
    if (music_.state() == music::PlayState::Stopped) queue(music_.play(true, track, true));
}

void Jukebox::set_track(bool on, std::uint8_t track) { queue(music_.play(on, track, false)); }

void Jukebox::fade_out(bool stop_effects, bool play_afterwards, std::uint8_t next_track) {
    queue(music_.fade_step(stop_effects, play_afterwards, next_track));
}

void Jukebox::set_volume(std::uint32_t percent) { queue(music_.set_volume(percent)); }

std::uint8_t game_track(bool special, std::uint8_t race, std::optional<std::uint8_t> track_byte,
                        std::uint32_t& generator) {
    constexpr std::uint8_t kSpecialTrack = 25;
    constexpr std::uint8_t kRaceTracks = 6;
    if (special) return kSpecialTrack;
    const std::uint8_t offset = race != 0 ? kRaceTracks : 0;  // any race but human plays orc
    // Byte 13 for race 1: 13 / 2 is 6, mod 6 gives 0, plus 6 is track 6.
    if (track_byte) return static_cast<std::uint8_t>(*track_byte / 2 % kRaceTracks + offset);
    // Unsigned arithmetic wraps at 32 bits. From 1 the state becomes 1103527590; shifted and
    // masked that is 16838, and mod 6 it gives 2.
    generator = generator * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(((generator >> 16) & 0x7fff) % kRaceTracks + offset);
}

void Jukebox::request_game_track(bool special, std::uint8_t race,
                                 std::optional<std::uint8_t> track_byte, std::uint32_t& generator,
                                 bool silenced) {
    // Chosen before `silenced` is looked at, so without a track byte the generator moves on in
    // both cases.
    std::uint8_t track = game_track(special, race, track_byte, generator);
    if (!silenced) {
        queue(music_.fade_step(false, true, track));
        return;
    }
    if (music_.skip_first_tracks && (track == 0 || track == 6)) ++track;
    pending_track_ = track;
}

void Jukebox::frame(const FrameContext& context) {
    using std::chrono::milliseconds;
    clock_remainder_ += context.elapsed;
    const auto whole = std::chrono::duration_cast<milliseconds>(clock_remainder_);
    // The part below a millisecond is carried over: 16.7 ms gives 16 now and leaves 0.7 for the
    // next frame, so the music's clock does not fall behind.
    clock_remainder_ -= whole;
    const auto ms = std::uint32_t(
        std::min<std::int64_t>(whole.count(), std::numeric_limits<std::uint32_t>::max()));

    // Requests come before the poll, so a Stop made since the last frame drops a pending start
    // before its track can sound.
    carry_out(std::exchange(pending_, {}), context);
    if (pending_start_) {
        if (auto done = pending_start_->reader.poll()) {
            PendingStart pending = std::move(*pending_start_);
            pending_start_.reset();
            start(pending.track, std::move(*done), pending.loops, pending.level, context);
        }
    }
    carry_out(music_.update(ms, position(context.audio)), context);
    // Events only set level_, so several changes in one frame reach the mixer as one. A track
    // starts at the level of its Play event; if the volume changed while it was being read, this
    // corrects it in the same frame.
    if (voice_ && applied_level_ != level_) {
        const std::int32_t gain = music::gain_of_level(level_);
        context.audio.mixer().locked([&](audio::Mixer& m) { m.set_voice_volume(*voice_, gain); });
        applied_level_ = level_;
    }
}

void Jukebox::carry_out(const music::Events& events, const FrameContext& context) {
    for (const MusicEvent& event : events) {
        switch (event.kind) {
            case MusicEvent::Kind::Stop:
                stop_voice(context.audio);
                pending_start_.reset();
                break;
            case MusicEvent::Kind::Volume:
                level_ = event.level;
                break;
            case MusicEvent::Kind::StopEffects:
                context.audio.stop_all_but_music();
                break;
            case MusicEvent::Kind::Play:
                begin_play(event, context);
                break;
        }
    }
}

void Jukebox::begin_play(const MusicEvent& play, const FrameContext& context) {
    stop_voice(context.audio);
    level_ = play.level;
    // Zero makes position() report nothing until start() knows the new length.
    track_length_ = 0;
    pending_start_.reset();

    // Taken out whether it fits or not: a reader for another track is dropped, and start()
    // prefetches anew.
    std::optional<TrackReader> reader = std::exchange(prefetch_, std::nullopt);
    if (reader && reader->track() != play.track) reader.reset();
    if (!reader && !context.scripted) reader = context.tracks.spawn_reader(play.track);

    // A scripted run blocks on the prefetched reader if it has one. Without a reader, either kind
    // of run reads on this thread.
    if (context.scripted || !reader) {
        auto loaded = reader ? reader->wait() : context.tracks.load_now(play.track);
        start(play.track, std::move(loaded), play.loops, play.level, context);
        return;
    }
    pending_start_.emplace(PendingStart{std::move(*reader), play.level, play.track, play.loops});
}

void Jukebox::start(std::uint8_t track, std::optional<LoadedTrack> loaded, bool loops,
                    std::int32_t level, const FrameContext& context) {
    const music::TrackInfo& info = kTracks[track];
    // Comes before the check for a failed load, so the follow-up is prefetched even when this
    // track is missing.
    if (info.after_end == AfterEnd::Next) prefetch_ = context.tracks.spawn_reader(info.next);
    if (!loaded) return;
    track_length_ = loaded->length;
    // The event and the track table must both ask for the loop.
    const bool looping = loops && info.after_end == AfterEnd::Loop;
    voice_ = context.audio.play_music(loaded->sound, music::volume_of_level(level),
                                      music::gain_of_level(level), looping,
                                      std::uint64_t(info.loop_start));
    applied_level_ = level;
}

void Jukebox::stop_voice(audio::Audio& audio) {
    if (!voice_) return;
    audio.mixer().locked([&](audio::Mixer& m) { m.stop_voice(*voice_); });
    voice_.reset();
}

// Bytes played of the track's data: four per stereo frame; a voice that finished and was
// removed has played all of it.
std::optional<music::Position> Jukebox::position(audio::Audio& audio) const {
    if (track_length_ == 0 || !voice_) return std::nullopt;
    const std::uint32_t bytes = audio.mixer().locked([&](const audio::Mixer& m) {
        const auto& voices = m.voices();
        auto v = std::find_if(voices.begin(), voices.end(),
                              [&](const audio::Voice& voice) { return voice.id == *voice_; });
        return v == voices.end() ? track_length_ : std::uint32_t(v->position * 4);
    });
    return music::Position{bytes, track_length_};
}

}  // namespace kh::jukebox

/*
 * Loads a music track by its table number: the path leads to the file's bytes, which are decoded
 * into a sound and walked again for the data chunk's size.
 */
#include "client/music/track_file.h"

#include "client/audio/riff.h"
#include "client/music/music.h"
#include "formats/install.h"

namespace kh::music {

std::string track_path(std::uint8_t track) { return "Music\\" + std::string(kTracks[track].file); }

std::uint32_t data_chunk_size(std::span<const std::uint8_t> wav) {
    auto walk = audio::RiffChunks::open(wav);
    if (!walk) return 0;
    while (auto chunk = walk->next())
        if (chunk->id == "data") return chunk->size;
    return 0;
}

std::optional<LoadedTrack> load_track(install::GameData& data, std::uint8_t track) {
    // Must come before track_path, which indexes the table without a check of its own.
    if (track >= kTrackCount) return std::nullopt;
    auto bytes = data.read(track_path(track));
    if (!bytes) return std::nullopt;
    auto sound = audio::Sound::from_wav(*bytes);
    if (!sound) return std::nullopt;
    return LoadedTrack{std::move(*sound), data_chunk_size(*bytes)};
}

}  // namespace kh::music

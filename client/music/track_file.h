// Reading a music track from the game files: the decoded sound and the size of its data
// chunk, by which the jukebox follows how far the track has played.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "client/audio/wav.h"

namespace kh::install {
class GameData;
}

namespace kh::music {

struct LoadedTrack {
    audio::Sound sound;
    std::uint32_t length = 0;  // bytes, the data chunk's size field
};

// "Music\" and the file name of a track of the table.
std::string track_path(std::uint8_t track);

// The size field of the first "data" chunk; 0 when the bytes are not RIFF/WAVE or no
// data chunk header fits.
std::uint32_t data_chunk_size(std::span<const std::uint8_t> wav);

// Nothing for a track number outside the table, a file that cannot be read or one that
// does not decode.
std::optional<LoadedTrack> load_track(install::GameData& data, std::uint8_t track);

}  // namespace kh::music

// Where a CD image's data track lies: which file, at which byte offset, and how each sector
// is stored. Understands plain 2048-byte images, raw 2352/2448/2336-byte images with or
// without a cue sheet, cue sheets, .mds/.mdf pairs and NRG images.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "import/disc/error.h"

namespace kh::disc {

// Logical sector n's 2048 user-data bytes lie at track_offset + n * sector_size + data_offset.
struct SectorLayout {
    std::uint64_t track_offset = 0;
    std::uint32_t sector_size = 2048;  // 2048, 2352, 2448 or 2336
    std::uint32_t data_offset = 0;     // 0, 8, 16 or 24

    bool operator==(const SectorLayout&) const = default;
};

// The byte position of logical sector n's user data, or "a sector number is out of range"
// when it does not fit in 64 bits.
DiscResult<std::uint64_t> sector_position(const SectorLayout& layout, std::uint64_t sector);

// A place where an ISO 9660 volume may start.
struct TrackCandidate {
    std::filesystem::path path;
    std::vector<std::uint64_t> offsets;        // tried in this order
    std::optional<std::uint32_t> sector_size;  // only a cue sheet gives one

    bool operator==(const TrackCandidate&) const = default;
};

struct DataTrack {
    std::filesystem::path path;  // the file that holds the track
    SectorLayout layout;
};

DiscResult<DataTrack> locate_data_track(const std::filesystem::path& image);

// Whether a path is a CD image: by its extension alone for cue, mdf, mds, nrg and img,
// otherwise exactly when its data track can be found.
bool is_disc_image(const std::filesystem::path& path);

// The data tracks of a cue sheet, in sheet order.
DiscResult<std::vector<TrackCandidate>> parse_cue_sheet(const std::filesystem::path& sheet);

// The cue reader's state between its lines.
struct CueTrackState {
    std::optional<std::filesystem::path> file;
    std::uint32_t sector_size = 0;  // 0: not a data track
    std::optional<std::uint64_t> index00;
    std::optional<std::uint64_t> index01;
};

// Ends the current track: a data track in a found file with an INDEX becomes a candidate.
void finish_track(const CueTrackState& state, std::vector<TrackCandidate>& out);

// The path itself when it is a regular file, else the first regular file beside it whose
// name equals its name in ASCII case-insensitive comparison.
std::optional<std::filesystem::path> find_beside(const std::filesystem::path& path);

// The text after the last dot of the file name, ASCII-lowercased; empty when there is none.
std::string lowercase_extension(const std::filesystem::path& path);

// Whether a cue sheet's file is the image itself, both made canonical (links resolved) and
// compared component by component; false when either cannot be made canonical.
bool cue_path_matches(const std::filesystem::path& cue_file, const std::filesystem::path& image);

// The byte offsets where an NRG image's tracks start, from its footer and chunk table, with 0
// last; a file without NRG chunks gives {0}.
DiscResult<std::vector<std::uint64_t>> nrg_offsets(const std::filesystem::path& path);

}  // namespace kh::disc

// The file tree of a CD image's ISO 9660 volume, from its Joliet tree when it has one, and a
// readable, seekable stream over any one of its files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/stream.h"
#include "import/disc/container.h"
#include "import/disc/error.h"
#include "import/disc/image_file.h"

namespace kh::disc {

struct Extent {
    std::uint64_t first_sector = 0;  // logical sector number
    std::uint64_t length = 0;        // bytes

    bool operator==(const Extent&) const = default;
};

// One file of the disc; directories are walked but not listed.
struct DiscEntry {
    std::string path;  // from the root, components joined by "/", such as "DIR/SUB/FILE.EXT"
    std::vector<Extent> extents;  // in disc order
    std::uint64_t size = 0;       // the sum of the extents' lengths
};

struct DiscImage {
    std::filesystem::path path;      // the file holding the data track
    std::vector<DiscEntry> entries;  // sorted by the UTF-8 bytes of their paths
    SectorLayout layout;
    bool joliet = false;  // the listing comes from a Joliet descriptor
};

DiscResult<DiscImage> open_image(const std::filesystem::path& image);

// A directory's bytes: its sectors' user data cut to `length` (at most 16 MiB).
DiscResult<std::vector<std::uint8_t>> read_directory_extent(const ImageFile& file,
                                                            const SectorLayout& layout,
                                                            std::uint64_t first_sector,
                                                            std::uint64_t length);

// What one walk of the tree shares between its directories.
struct DirectoryWalk {
    const ImageFile& file;
    SectorLayout layout;
    bool joliet = false;
    std::unordered_set<std::uint64_t> visited;  // first sectors of the directories walked
    std::uint64_t directory_bytes = 0;          // read so far, bounded for crafted images
    std::vector<DiscEntry> entries;
};

// Lists the files below one directory into walk.entries; the root is depth 0.
DiscResult<void> walk_directory(DirectoryWalk& walk, std::uint64_t first_sector,
                                std::uint64_t length, const std::string& parent_path,
                                unsigned depth);

// A Joliet identifier's UTF-16BE bytes as UTF-8; unpaired surrogates become U+FFFD and an odd
// last byte is ignored.
std::string decode_joliet_name(std::span<const std::uint8_t> identifier);

// An identifier as a path component: decoded, without its ";1" version, without the trailing
// dot of a primary name, and with '/' and '\' turned into '_'.
std::string normalise_name(std::span<const std::uint8_t> identifier, bool joliet);

// One open file of an image, with its own handle on the image's data file.
class DiscFileReader final : public Stream {
  public:
    enum class SeekOrigin : std::uint8_t { Start, End, Current };

    static DiscResult<DiscFileReader> open(const DiscImage& image, const DiscEntry& entry);

    // Delivers up to out.size() bytes; 0 at the end. Fetches up to 32 sectors with one read.
    // A failed read delivers nothing and leaves the reader as it was.
    IoResult<std::size_t> read(std::span<std::uint8_t> out) override;
    // Moves to an absolute position; at or past the size, reads give 0.
    IoResult<void> seek(std::uint64_t position) override;
    IoResult<std::uint64_t> size() override { return size_; }

    // Moves relative to the end or the current position (or the start); a target before the
    // start, or past 64 bits, fails with "seek before the start of the file" and changes
    // nothing. Gives the new position.
    IoResult<std::uint64_t> seek(SeekOrigin origin, std::int64_t offset);
    std::uint64_t position() const { return position_; }

  private:
    DiscFileReader(ImageFile file, const DiscImage& image, const DiscEntry& entry)
        : file_(std::move(file)),
          layout_(image.layout),
          extents_(entry.extents),
          size_(entry.size) {}

    IoResult<void> fetch();
    void reposition(std::uint64_t target);

    ImageFile file_;
    SectorLayout layout_;
    std::vector<Extent> extents_;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
    std::size_t next_extent_ = 0;
    std::uint64_t current_sector_ = 0;
    std::uint64_t bytes_left_ = 0;      // of the current extent, from the current sector on
    std::uint64_t skip_ = 0;            // bytes to pass over at the start of the next fetch
    std::vector<std::uint8_t> buffer_;  // user data fetched
    std::size_t buffer_pos_ = 0;        // bytes of buffer_ delivered
    std::vector<std::uint8_t> raw_;     // the stored sectors of one fetch
};

}  // namespace kh::disc

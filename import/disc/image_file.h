// An image's data file, read at absolute positions: one system call per read, so probing
// hundreds of thousands of places and fetching 32 sectors at a time stay cheap.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "import/disc/error.h"

namespace kh::disc {

class ImageFile {
  public:
    static DiscResult<ImageFile> open(const std::filesystem::path& path);
    ImageFile(ImageFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    ImageFile& operator=(ImageFile&& other) noexcept;
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;
    ~ImageFile();

    DiscResult<std::uint64_t> size() const;
    // Fills as much of `out` as the file holds from `position` on (interrupted reads are
    // repeated); fewer bytes than asked mean the file ended.
    DiscResult<std::size_t> read_at(std::uint64_t position, std::span<std::uint8_t> out) const;
    // Fills all of `out`, or fails with "the image file ends early".
    DiscResult<void> read_exact_at(std::uint64_t position, std::span<std::uint8_t> out) const;

  private:
    explicit ImageFile(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace kh::disc

// Readable, seekable byte streams: an opened file or bytes in memory. Archives keep one
// for later reads, so a stream is owned through a unique_ptr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

namespace kh {

template <class T>
using IoResult = std::expected<T, std::error_code>;

// The error of a stream that ends before the bytes a reader needs ("unexpected end of file").
std::error_code unexpected_end_of_file();

class Stream {
  public:
    virtual ~Stream() = default;

    // Reads up to out.size() bytes at the current position; 0 means the end of the stream.
    virtual IoResult<std::size_t> read(std::span<std::uint8_t> out) = 0;
    // Moves to an absolute position (past the end is allowed; reads there give 0 bytes).
    virtual IoResult<void> seek(std::uint64_t position) = 0;
    // The length of the stream in bytes.
    virtual IoResult<std::uint64_t> size() = 0;
};

// Fills `out` whole, failing with unexpected_end_of_file() when the stream ends first.
IoResult<void> read_exact(Stream& stream, std::span<std::uint8_t> out);

// The rest of a stream, from its position to its end. Its size only hints the first
// allocation, and only up to a bound: a stream that claims more than it holds is harmless.
IoResult<std::vector<std::uint8_t>> read_to_end(Stream& stream);

// A file opened read-only; others may read, write and delete it meanwhile.
class FileStream final : public Stream {
  public:
    static IoResult<std::unique_ptr<FileStream>> open(const std::filesystem::path& path);
    // Like open, but only for a regular file (links followed): anything else (a folder, a
    // FIFO, a device, a socket) gives nullptr, and opening never waits on a FIFO or device.
    static IoResult<std::unique_ptr<FileStream>> open_regular(const std::filesystem::path& path);
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    IoResult<std::size_t> read(std::span<std::uint8_t> out) override;
    IoResult<void> seek(std::uint64_t position) override;
    IoResult<std::uint64_t> size() override;

  private:
    explicit FileStream(int fd) : fd_(fd) {}
    int fd_;
};

// Bytes held in memory.
class MemoryStream final : public Stream {
  public:
    explicit MemoryStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    IoResult<std::size_t> read(std::span<std::uint8_t> out) override;
    IoResult<void> seek(std::uint64_t position) override;
    IoResult<std::uint64_t> size() override { return bytes_.size(); }

  private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t pos_ = 0;
};

}  // namespace kh

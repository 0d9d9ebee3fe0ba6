/*
 * Reads bytes from files through POSIX calls, or from memory, behind one interface that returns
 * failures as error codes. A read may give fewer bytes than asked, so read_exact and read_to_end
 * loop over it until they have enough or get 0. Each stream has one position, which reads advance
 * and seek replaces; for a file the system keeps it.
 */
#include "base/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace kh {
namespace {

class StreamCategory final : public std::error_category {
  public:
    const char* name() const noexcept override { return "kh.stream"; }
    std::string message(int) const override { return "unexpected end of file"; }
};

std::error_code last_os_error() { return {errno, std::system_category()}; }

}  // namespace

std::error_code unexpected_end_of_file() {
    // Error categories compare by address, so one shared object is what makes two of these codes
    // equal.
    static const StreamCategory category;
    return {1, category};
}

IoResult<void> read_exact(Stream& stream, std::span<std::uint8_t> out) {
    while (!out.empty()) {
        auto n = stream.read(out);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) return std::unexpected(unexpected_end_of_file());
        out = out.subspan(*n);
    }
    return {};
}

IoResult<std::unique_ptr<FileStream>> FileStream::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_os_error());
    return std::unique_ptr<FileStream>(new FileStream(fd));
}

FileStream::~FileStream() { ::close(fd_); }

IoResult<std::size_t> FileStream::read(std::span<std::uint8_t> out) {
    for (;;) {
        const ssize_t n = ::read(fd_, out.data(), out.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        // A signal that interrupts the read before it got data is no failure, so the call is
        // repeated.
        if (errno != EINTR) return std::unexpected(last_os_error());
    }
}

IoResult<void> FileStream::seek(std::uint64_t position) {
    // off_t is signed, and a larger position would turn negative in the cast.
    if (position > static_cast<std::uint64_t>(INT64_MAX)) {
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    if (::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) {
        return std::unexpected(last_os_error());
    }
    return {};
}

IoResult<std::uint64_t> FileStream::size() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::unexpected(last_os_error());
    return static_cast<std::uint64_t>(st.st_size);
}

IoResult<std::size_t> MemoryStream::read(std::span<std::uint8_t> out) {
    // A seek may have put pos_ past the end; without this test the subtraction below would wrap to
    // a huge count.
    if (pos_ >= bytes_.size() || out.empty()) return 0;
    const auto n = std::min<std::uint64_t>(out.size(), bytes_.size() - pos_);
    std::memcpy(out.data(), bytes_.data() + pos_, static_cast<std::size_t>(n));
    pos_ += n;
    return static_cast<std::size_t>(n);
}

IoResult<void> MemoryStream::seek(std::uint64_t position) {
    pos_ = position;
    return {};
}


IoResult<std::unique_ptr<FileStream>> FileStream::open_regular(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open itself from waiting for a FIFO's writer or a device.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::unexpected(last_os_error());
    // Owned from here on, so that every return below closes the descriptor.
    auto stream = std::unique_ptr<FileStream>(new FileStream(fd));
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(last_os_error());
    if (!S_ISREG(st.st_mode)) return nullptr;
    // The flag was needed only for the open; clearing it gives later reads the same mode as after
    // a plain open.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return std::unexpected(last_os_error());
    }
    return stream;
}


IoResult<std::vector<std::uint8_t>> read_to_end(Stream& stream) {
    constexpr std::uint64_t kMaxReserve = 64u << 20;
    constexpr std::size_t kPiece = 64 * 1024;
    const auto size = stream.size();
    // A failed size query only means starting empty, and a stream claiming 1 GiB starts with 64
    // MiB.
    std::vector<std::uint8_t> bytes(size ? static_cast<std::size_t>(std::min(*size, kMaxReserve))
                                         : 0);
    std::size_t filled = 0;
    std::vector<std::uint8_t> probe;  // past the expected end, read in pieces
    for (;;) {
        if (filled < bytes.size()) {
            const auto n = stream.read(std::span(bytes).subspan(filled));
            if (!n) return std::unexpected(n.error());
            if (*n == 0) break;
            filled += *n;
            continue;
        }
        // The expected bytes are in; this read finds out whether more follow. If the size was
        // right it gets 0 and `bytes` never has to grow.
        probe.resize(kPiece);
        const auto n = stream.read(probe);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
        // Growing by exactly what was read keeps `filled` equal to the size, so the loop stays on
        // this path.
        bytes.insert(bytes.end(), probe.begin(), probe.begin() + static_cast<std::ptrdiff_t>(*n));
        filled += *n;
    }
    // Cuts off the unused zero bytes when the stream ended before its stated size.
    bytes.resize(filled);
    return bytes;
}

}  // namespace kh

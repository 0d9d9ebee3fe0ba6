/*
 * Owns one read-only file descriptor and reads from it at absolute positions. open() creates the
 * object, moves hand the descriptor on and leave -1 behind, and the destructor closes whatever is
 * still held. read_exact_at builds on read_at and turns a short count into an error.
 */
#include "import/disc/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "base/result.h"

namespace kh::disc {
namespace {

// Must be called right after the failing call, since a later one may overwrite errno.
std::error_code last_os_error() { return {errno, std::system_category()}; }

}  // namespace

// O_NONBLOCK: opening a FIFO or a device named like an image must not wait.
DiscResult<ImageFile> ImageFile::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(last_os_error());
    return ImageFile(fd);
}

ImageFile& ImageFile::operator=(ImageFile&& other) noexcept {
    // Without this test a self-move would close the descriptor and then lose it.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

ImageFile::~ImageFile() {
    if (fd_ >= 0) ::close(fd_);
}

DiscResult<std::uint64_t> ImageFile::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::unexpected(last_os_error());
    return static_cast<std::uint64_t>(st.st_size);
}

DiscResult<std::size_t> ImageFile::read_at(std::uint64_t position,
                                           std::span<std::uint8_t> out) const {
    std::size_t done = 0;
    while (done < out.size()) {
        // No file reaches past the largest offset the system can name.
        if (position > static_cast<std::uint64_t>(INT64_MAX) - done) break;
        // pread leaves the descriptor's own offset alone, so reads don't depend on earlier ones.
        // It may return less than asked, so the loop goes on from `done`.
        const ssize_t n =
            ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(position + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_os_error());
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

DiscResult<void> ImageFile::read_exact_at(std::uint64_t position,
                                          std::span<std::uint8_t> out) const {
    const auto n = KH_TRY(read_at(position, out));
    if (n < out.size()) return std::unexpected(DiscErrc::EndsEarly);
    return {};
}

}  // namespace kh::disc

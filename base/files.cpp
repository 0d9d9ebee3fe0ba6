/*
 * Replaces a file in two steps: stage writes and flushes a temporary file beside the target, and
 * commit renames it over the target. The old contents stay readable until that rename, so a
 * failure before it costs only the temporary file. Errors travel as error codes from the write
 * helpers and are paired with a stage before they leave; write_atomically passes the first one on.
 */
#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/result.h"

namespace kh::files {

namespace {

// Reads errno, so it must come right after the failed call, before another call can change it.
std::error_code last_os_error() { return {errno, std::system_category()}; }

std::unexpected<WriteError> fail(WriteError::Stage stage, std::error_code code) {
    return std::unexpected(WriteError{stage, code});
}

// Writes every byte, retrying interrupted writes; a write that takes nothing is a failure.
std::expected<void, std::error_code> write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(last_os_error());
        // Without this a write that keeps returning 0 would loop forever, since `bytes` would
        // never shrink.
        if (n == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<void, std::error_code> write_and_flush(int fd, std::span<const std::uint8_t> bytes) {
    if (auto written = write_all(fd, bytes); !written) return written;
    if (::fsync(fd) != 0) return std::unexpected(last_os_error());
    return {};
}

}  // namespace

bool is_single_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The explicit length 4 keeps the NUL in the set; taken as a C string, the literal would end
    // before it.
    return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::string message(const WriteError& e) {
    const char* what =
        e.stage == WriteError::Stage::NotCreated ? "can't create the file" : "can't write the file";
    return fmt::format("{}: {}", what, e.code.message());
}

std::expected<StagedFile, WriteError> stage(const std::filesystem::path& folder,
                                            std::string_view name,
                                            std::span<const std::uint8_t> bytes) {
    if (!is_single_name(name))
        return fail(WriteError::Stage::NotCreated,
                    std::make_error_code(std::errc::invalid_argument));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(WriteError::Stage::NotCreated, ec);

    // Both paths share one folder, so the rename stays within a directory. For "a.sav" they are
    // "a.sav.part" and "a.sav".
    StagedFile staged{folder / (std::string(name) + ".part"), folder / std::string(name)};
    const int fd = ::open(staged.temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(WriteError::Stage::NotCreated, last_os_error());
    auto written = write_and_flush(fd, bytes);
    // The descriptor is closed on success and failure alike. A close error counts only if the
    // write went well, so the first error is the one reported.
    if (::close(fd) != 0 && written) written = std::unexpected(last_os_error());
    if (!written) {
        ::unlink(staged.temporary.c_str());
        return fail(WriteError::Stage::Failed, written.error());
    }
    return staged;
}

std::expected<void, WriteError> commit(const StagedFile& staged) {
    if (::rename(staged.temporary.c_str(), staged.target.c_str()) != 0) {
        // Taken before unlink, which may overwrite errno.
        const auto code = last_os_error();
        ::unlink(staged.temporary.c_str());
        return fail(WriteError::Stage::Failed, code);
    }
    // The rename itself reaches the disk only with its folder.
    const auto folder = staged.target.parent_path();
    // A bare file name has an empty parent path, and open needs the current folder spelled ".".
    const int dir =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new file is already in place here, so failing to open or flush the folder doesn't make
    // commit fail.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

std::expected<void, WriteError> write_atomically(const std::filesystem::path& folder,
                                                 std::string_view name,
                                                 std::span<const std::uint8_t> bytes) {
    const auto staged = KH_TRY(stage(folder, name, bytes));
    return commit(staged);
}

}  // namespace kh::files

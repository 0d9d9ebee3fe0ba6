/*
 * Carries out the import's file operations with direct POSIX calls and hands a failing call's
 * errno back as an error code. PosixFileSystem keeps no state, so one shared object from
 * real_file_system serves the whole process. Opening a file through it gives a ReadFile or
 * PosixWriteFile, which owns its descriptor and closes it when destroyed. A single read or write
 * may move fewer bytes than asked, so write_all loops over a WriteFile until everything is taken.
 * Two free functions stand apart: one reads a process id out of a temporary folder's name, the
 * other tests whether that process exists.
 */
#include "import/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

namespace kh::import {
namespace {

namespace fs = std::filesystem;

// Must come right after the failing call: any later system call, even a close, may overwrite
// errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

// FIFOs, sockets and devices match no test and stay Other. Link can come out only when lstat or
// AT_SYMLINK_NOFOLLOW filled `st`; after a plain stat the target's type shows instead.
FileInfo info_of(const struct stat& st) {
    EntryType type = EntryType::Other;
    if (S_ISREG(st.st_mode)) type = EntryType::File;
    if (S_ISDIR(st.st_mode)) type = EntryType::Folder;
    if (S_ISLNK(st.st_mode)) type = EntryType::Link;
    return {type, static_cast<std::uint64_t>(st.st_size)};
}

// A read-only file whose reads are single system calls.
class ReadFile final : public Stream {
  public:
    // Takes ownership of an open descriptor. Copying is deleted because two copies would close the
    // same number twice, perhaps after another file had been given it.
    explicit ReadFile(int fd) : fd_(fd) {}
    ~ReadFile() override { ::close(fd_); }
    ReadFile(const ReadFile&) = delete;
    ReadFile& operator=(const ReadFile&) = delete;

    // May give fewer bytes than `out` holds; 0 for a non-empty span means the end of the file.
    IoResult<std::size_t> read(std::span<std::uint8_t> out) override {
        const ssize_t n = ::read(fd_, out.data(), out.size());
        if (n < 0) return std::unexpected(last_error());
        return static_cast<std::size_t>(n);
    }
    IoResult<void> seek(std::uint64_t position) override {
        // A position above INT64_MAX would turn negative in the cast to off_t, so it is refused
        // before lseek. A position past the end of the file is accepted, and a read there gives 0
        // bytes.
        if (position > static_cast<std::uint64_t>(INT64_MAX) ||
            ::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) {
            return std::unexpected(std::make_error_code(std::errc::invalid_argument));
        }
        return {};
    }
    IoResult<std::uint64_t> size() override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return std::unexpected(last_error());
        return static_cast<std::uint64_t>(st.st_size);
    }

  private:
    int fd_;
};

class PosixWriteFile final : public WriteFile {
  public:
    explicit PosixWriteFile(int fd) : fd_(fd) {}
    ~PosixWriteFile() override { ::close(fd_); }
    PosixWriteFile(const PosixWriteFile&) = delete;
    PosixWriteFile& operator=(const PosixWriteFile&) = delete;

    IoResult<std::size_t> write(std::span<const std::uint8_t> bytes) override {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) return std::unexpected(last_error());
        return static_cast<std::size_t>(n);
    }
    IoResult<void> flush() override {
        if (::fsync(fd_) != 0) return std::unexpected(last_error());
        return {};
    }
    void start_writeback(std::uint64_t offset, std::uint64_t length) override {
        (void)::sync_file_range(fd_, static_cast<off64_t>(offset), static_cast<off64_t>(length),
                                SYNC_FILE_RANGE_WRITE);
    }

  private:
    int fd_;
};

// Runs `call` on `path` opened read-only (a file or a folder), giving its failure.
template <class Call>
IoResult<void> with_descriptor(const fs::path& path, Call call) {
    // Read-only is enough for fsync and syncfs, and a folder can't be opened for writing at all.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::unexpected(last_error());
    const int result = call(fd);
    // Saved before close can change errno; it is used only when `call` failed, as errno means
    // nothing after a success.
    const auto error = last_error();
    ::close(fd);
    if (result != 0) return std::unexpected(error);
    return {};
}

class PosixFileSystem final : public FileSystem {
  public:
    IoResult<FileInfo> status(const fs::path& path) override {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return std::unexpected(last_error());
        return info_of(st);
    }

    IoResult<FileInfo> symlink_status(const fs::path& path) override {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return std::unexpected(last_error());
        return info_of(st);
    }

    IoResult<std::vector<FolderEntry>> list(const fs::path& folder) override {
        // O_NONBLOCK and O_DIRECTORY: a FIFO or device named as a folder fails at once.
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return std::unexpected(last_error());
        // On success `dir` owns `fd` and closedir closes it, so only the failure branch closes it
        // by hand. Until then `fd` stays usable for fstatat.
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            const auto error = last_error();
            ::close(fd);
            return std::unexpected(error);
        }
        std::vector<FolderEntry> entries;
        for (;;) {
            // readdir gives null both at the end and on a failure, and only errno tells them
            // apart. An fstatat for an earlier entry may have left a value there, so it is cleared
            // each time.
            errno = 0;
            const dirent* entry = ::readdir(dir);
            if (entry == nullptr) break;
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            // A folder's own size is never used: when the listing says it is one, that is
            // all its information, and the search over large trees saves a call per folder.
            if (entry->d_type == DT_DIR) {
                entries.push_back({name, FileInfo{EntryType::Folder, 0}});
                continue;
            }
            struct stat st {};
            // Also settles entries whose d_type is DT_UNKNOWN, which some file systems give even
            // for folders. A file deleted since readdir fails here, and the error goes into its
            // own entry without ending the listing.
            if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                entries.push_back({name, std::unexpected(last_error())});
            } else {
                entries.push_back({name, info_of(st)});
            }
        }
        // The loop is left straight after readdir, so errno still holds its answer: 0 for the end.
        // If reading broke off midway, the entries gathered are dropped, so a partial list isn't
        // taken for a whole one.
        const auto error = last_error();
        ::closedir(dir);
        if (error.value() != 0) return std::unexpected(error);
        return entries;
    }

    IoResult<std::unique_ptr<Stream>> open_read(const fs::path& path) override {
        // O_NONBLOCK keeps the open from waiting on a FIFO; only regular files are read.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return std::unexpected(last_error());
        // Wrapped at once, so that each early return below closes the descriptor through the
        // destructor.
        auto file = std::make_unique<ReadFile>(fd);
        struct stat st {};
        if (::fstat(fd, &st) != 0) return std::unexpected(last_error());
        // A read-only open of a folder succeeds, so the type has to be checked afterwards, on the
        // descriptor itself.
        if (S_ISDIR(st.st_mode)) {
            return std::unexpected(std::make_error_code(std::errc::is_a_directory));
        }
        if (!S_ISREG(st.st_mode)) {
            return std::unexpected(std::make_error_code(std::errc::invalid_argument));
        }
        // Only this one bit is cleared; the other status flags are written back as they were.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            return std::unexpected(last_error());
        }
        // Files are read from start to end: a larger read-ahead helps a cold cache.
        (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        return file;
    }

    IoResult<std::unique_ptr<WriteFile>> create_file(const fs::path& path) override {
        // The mode applies only to a new file, less the umask's bits; an existing file keeps its
        // permissions and loses its contents.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return std::unexpected(last_error());
        return std::make_unique<PosixWriteFile>(fd);
    }

    // For "/a/b", `built` becomes "/", "/a" and "/a/b" in turn. mkdir is tried without looking
    // first, so a folder that another process makes at the same moment ends in EEXIST and is
    // accepted.
    IoResult<void> create_folders(const fs::path& path) override {
        fs::path built;
        for (const auto& piece : path) {
            built /= piece;
            // The root needs no mkdir, and a path with a trailing slash ends in an empty piece.
            if (piece.empty() || piece == "/") continue;
            if (::mkdir(built.c_str(), 0755) == 0) continue;
            const auto error = last_error();
            if (error.value() != EEXIST) return std::unexpected(error);
            // EEXIST is also the answer when a file has that name. status follows links, so a link
            // to a folder passes and a dangling one fails.
            auto info = status(built);
            if (!info) return std::unexpected(info.error());
            if (info->type != EntryType::Folder) {
                return std::unexpected(std::make_error_code(std::errc::not_a_directory));
            }
        }
        return {};
    }

    IoResult<void> rename(const fs::path& from, const fs::path& to) override {
        // An existing file at `to` is replaced in one step; a move across file systems fails with
        // EXDEV.
        if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
        return {};
    }

    IoResult<void> link(const fs::path& from, const fs::path& to) override {
        if (::link(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
        return {};
    }

    IoResult<void> remove_all(const fs::path& path) override {
        // std::filesystem::remove_all removes links themselves and never follows them.
        std::error_code error;
        // A path that doesn't exist counts as removed and gives no error.
        fs::remove_all(path, error);
        if (error) return std::unexpected(error);
        return {};
    }

    IoResult<void> flush(const fs::path& path) override {
        return with_descriptor(path, [](int fd) { return ::fsync(fd); });
    }

    IoResult<void> flush_file_system(const fs::path& folder) override {
        return with_descriptor(folder, [](int fd) { return ::syncfs(fd); });
    }

    IoResult<fs::path> canonical(const fs::path& path) override {
        std::error_code error;
        auto result = fs::canonical(path, error);
        if (error) return std::unexpected(error);
        return result;
    }

    IoResult<fs::path> temp_folder() override {
        std::error_code error;
        auto result = fs::temp_directory_path(error);
        if (error) return std::unexpected(error);
        return result;
    }

    std::uint32_t process_id() override { return static_cast<std::uint32_t>(::getpid()); }
};

}  // namespace

bool process_running(std::uint32_t pid) {
    // kill takes 0 for the caller's own process group and negative numbers for other groups, which
    // larger values could become in the cast.
    if (pid == 0 || pid > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) {
        return false;
    }
    // Signal 0 delivers nothing and only makes the checks. EPERM means that the process exists
    // under another user, so only ESRCH counts as not running.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// With the prefix "x-", both "x-120" and "x-120-3" give 120, while "x-120-" and "x-120-3-4" give
// nothing, because all that follows the first dash must be digits.
std::optional<std::uint32_t> litter_process(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) return std::nullopt;
    name.remove_prefix(prefix.size());
    const auto dash = name.find('-');
    const std::string_view pid = name.substr(0, dash);
    if (dash != std::string_view::npos) {
        const std::string_view n = name.substr(dash + 1);
        if (n.empty() || !std::all_of(n.begin(), n.end(), is_digit)) return std::nullopt;
    }
    // The largest 32-bit value, 4294967295, has ten digits, so ten digits can't overflow the
    // 64-bit `value`; the check after the loop then refuses 4294967296 and above. Refusing a
    // leading zero also rules out process 0.
    if (pid.empty() || pid.front() == '0' || pid.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : pid) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// If a write takes 4 of 10 bytes, the next one offers the remaining 6. An empty span succeeds
// without a write call.
IoResult<void> write_all(WriteFile& file, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        auto wrote = file.write(bytes);
        if (!wrote) {
            if (wrote.error() == std::errc::interrupted) continue;
            return std::unexpected(wrote.error());
        }
        // Without this, a file that keeps taking nothing would hold the loop forever.
        if (*wrote == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
        bytes = bytes.subspan(*wrote);
    }
    return {};
}

FileSystem& real_file_system() {
    // Built on the first call, which the language makes safe between threads.
    static PosixFileSystem files;
    return files;
}

}  // namespace kh::import

/*
 * Reads and writes the game's files on disk within size limits and lists the saves and maps found
 * there. Reads open the file once, check its type on the open descriptor and load it in bounded
 * steps. Writes go to a temporary beside the target, are flushed and then renamed over it, so a
 * reader sees either the old file or the new one. DiskStorage puts these helpers behind its
 * folders, checking save, replay and user file names first. Errors travel as error codes, with a
 * category of their own for refusals that the system has no code for.
 */
#include "client/host/storage.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <csignal>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <set>
#include <unordered_set>
#include <utility>

#include <fmt/core.h>

#include "base/ascii.h"
#include "base/fnv.h"
#include "base/result.h"
#include "base/utf8.h"
#include "formats/install.h"
#include "formats/path_resolution.h"

namespace kh::storage {
namespace {

namespace fs = std::filesystem;

// The first piece of listed map names, however the folder is spelled on disk.
constexpr std::string_view kMapsFolder = "Maps";
constexpr std::size_t kMaxStem = 40;

// Gives the storage refusals their texts. The limits are written out in words, so a change to a
// size constant needs a change here as well.
class StorageCategory final : public std::error_category {
  public:
    const char* name() const noexcept override { return "kh.storage"; }
    std::string message(int code) const override {
        switch (static_cast<StorageErrc>(code)) {
            case StorageErrc::NotSingleName:
                return "not a single file name (no folders, \".\", \"..\" or \":\")";
            case StorageErrc::NotRegularFile:
                return "not a regular file";
            case StorageErrc::SaveTooLarge:
                return "larger than 64 MiB, the most a saved game or a replay may hold";
            case StorageErrc::MapTooLarge:
                return "larger than 4 MiB, the most a map may hold";
            case StorageErrc::SettingsTooLarge:
                return "larger than 1 MiB, the most a settings file may hold";
        }
        return "storage error";
    }
};

// Reads errno, so it has to be called straight after the failing call, before anything else can
// overwrite it.
std::error_code last_os_error() { return {errno, std::system_category()}; }

std::string text_of(const fs::path& path) { return utf8::lossy(path.native()); }

bool is_utf8(std::string_view name) {
    return utf8::is_valid({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()});
}

// Maps a limit to the refusal that names it, so the user reads which kind of file was too large.
StorageErrc too_large(ReadLimit limit) {
    switch (limit) {
        case ReadLimit::Save:
            return StorageErrc::SaveTooLarge;
        case ReadLimit::Map:
            return StorageErrc::MapTooLarge;
        case ReadLimit::Settings:
            return StorageErrc::SettingsTooLarge;
    }
    return StorageErrc::SaveTooLarge;
}

// Closes its descriptor when it goes.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The source is left with -1, so only one of the two closes the descriptor.
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// An open regular file and its length. O_NONBLOCK keeps the open from waiting for a FIFO's
// writer or a device; the type is taken from the opened file, so nothing swaps it between.
struct OpenFile {
    // Stays -1 when open_regular reports a folder, so such a result must not be read from.
    Fd fd{-1};
    std::uint64_t size = 0;
};
enum class Found : std::uint8_t { File, Folder };
// Opens first and asks for the type afterwards. With `found` given, a folder is a result of its
// own and not an error, which lets a caller treat it as absent; without it, a folder is refused
// like other files that are not regular.
IoResult<OpenFile> open_regular(const fs::path& path, Found* found = nullptr) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return std::unexpected(last_os_error());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(last_os_error());
    if (S_ISDIR(st.st_mode) && found) {
        *found = Found::Folder;
        return OpenFile{};
    }
    if (!S_ISREG(st.st_mode)) return std::unexpected(make_error_code(StorageErrc::NotRegularFile));
    if (found) *found = Found::File;
    return OpenFile{std::move(fd), static_cast<std::uint64_t>(st.st_size)};
}

// Up to `count` bytes from the start; fewer only at the end of the file.
IoResult<Bytes> read_up_to(int fd, std::size_t count) {
    Bytes bytes(count);
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t n = ::read(fd, bytes.data() + filled, count - filled);
        // A signal may interrupt the read before any byte arrives; the same read is then simply
        // repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(last_os_error());
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    return bytes;
}

// The whole file, refusing one over the limit, even one that grows while it is read. Room
// is taken for the file as it stands and a byte more, so that growth shows, and more only
// while it keeps growing: a small file never costs the limit's worth of memory.
IoResult<Bytes> read_bounded(const OpenFile& file, ReadLimit limit) {
    // A file of 10 bytes first gets room for 11. Reading 10 is fewer than wanted, so the end was
    // reached and the loop returns. Had 11 arrived, the file has grown, room becomes 22 and the
    // next round asks for 11 more.
    const std::uint64_t cap = max_bytes(limit);
    if (file.size > cap) return std::unexpected(make_error_code(too_large(limit)));
    std::uint64_t room = file.size + 1;
    Bytes bytes;
    for (;;) {
        const auto wanted = static_cast<std::size_t>(room - bytes.size());
        const Bytes more = KH_TRY(read_up_to(file.fd.get(), wanted));
        bytes.insert(bytes.end(), more.begin(), more.end());
        // Tested before the short read counts as the end, so a file that stops growing just above
        // the limit is still refused.
        if (bytes.size() > cap) return std::unexpected(make_error_code(too_large(limit)));
        if (more.size() < wanted) return bytes;
        // Never asks for more than one byte past the limit. That single byte is enough to fail the
        // test above, which also makes the loop end.
        room = std::min(cap + 1, 2 * room);
    }
}

IoResult<void> create_folder(const fs::path& folder) {
    // A target without a folder part lies in the current folder, which needs no making.
    if (folder.empty()) return {};
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(ec);
    return {};
}

// Where a write failed: the outcomes of saved games tell these apart.
enum class Stage : std::uint8_t { Create, Write };

struct WriteFailure {
    Stage stage;
    std::error_code error;
};

constexpr std::string_view kTemporaryStart = ".kh-";
constexpr std::string_view kTemporaryEnd = ".tmp";
// The parts add up to it: 4 for the start, 16 hash digits, a dash, 8 process id digits, a dash, 8
// random digits and 4 for the end. A change to the name's format must change this too, or
// leftovers are no longer recognised.
constexpr std::size_t kTemporaryLength = 42;

std::uint32_t random_word() {
    std::uint32_t word = 0;
    if (::getrandom(&word, sizeof word, 0) != static_cast<ssize_t>(sizeof word)) {
        // Without the system's randomness the clock still spreads the names; O_EXCL keeps
        // them apart either way.
        static std::atomic<std::uint32_t> counter{0};
        // The counter separates calls that read the same clock value; its multiplier is odd, so
        // different counts give different words.
        word = static_cast<std::uint32_t>(
                   std::chrono::steady_clock::now().time_since_epoch().count()) ^
               (counter.fetch_add(1) * 2654435761u);
    }
    return word;
}

// The temporary shares the target's folder because a rename works only within one file system. The
// process id in the name later tells whether its writer still lives.
fs::path temporary_for(const fs::path& target) {
    return target.parent_path() /
           fmt::format("{}{:08x}-{:08x}{}", temporary_prefix(target.filename().native()),
                       static_cast<std::uint32_t>(::getpid()), random_word(), kTemporaryEnd);
}

// The writer's process id of a temporary's name.
std::optional<pid_t> writer_of(std::string_view name, std::size_t prefix_length) {
    // The prefix ends with a dash, so the eight digits of the id follow directly. The name must be
    // at least that long, which is_temporary_name checks before this is reached.
    const std::string_view pid_text = name.substr(prefix_length, 8);
    std::uint32_t pid = 0;
    const auto [end, ec] =
        std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid, 16);
    // All eight characters must be hexadecimal digits; otherwise the name was not made here and
    // the file is left alone.
    if (ec != std::errc{} || end != pid_text.data() + pid_text.size()) return std::nullopt;
    return static_cast<pid_t>(pid);
}

// A temporary whose writer is gone: another process's, and that process has ended. A
// temporary of this process is a write in progress on another thread (a failed write
// removes its own); a living writer's is left alone.
bool is_leftover(std::string_view name, std::size_t prefix_length) {
    const auto pid = writer_of(name, prefix_length);
    if (!pid || *pid == ::getpid()) return false;
    // Signal 0 sends nothing and only asks whether the process exists. Only ESRCH means it is
    // gone; a refusal for lack of permission means it is alive under another user.
    return ::kill(*pid, 0) != 0 && errno == ESRCH;
}

// Removes the temporaries of interrupted earlier writes of the target's name. Removing a
// link removes only the link.
void remove_leftovers(const fs::path& target) {
    const std::string prefix = temporary_prefix(target.filename().native());
    // An empty path cannot be listed, so a bare file name means the current folder.
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (!name.starts_with(prefix) || !is_temporary_name(name)) continue;
        if (is_leftover(name, prefix.size())) ::unlink(it->path().c_str());
    }
}

IoResult<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(last_os_error());
        // No progress and no error would repeat for ever, so it counts as a failure.
        if (n == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    // The bytes must be on disk before the rename. Otherwise a crash could leave the final name
    // pointing at an empty or partial file.
    if (::fsync(fd) != 0) return std::unexpected(last_os_error());
    return {};
}

// A new temporary beside the target: O_EXCL and O_NOFOLLOW never open an existing file or
// a planted link, and a name already taken is tried again under another random number.
std::expected<std::pair<int, fs::path>, WriteFailure> create_temporary(const fs::path& target) {
    constexpr int kTries = 8;
    std::error_code error;
    for (int i = 0; i < kTries; ++i) {
        fs::path temporary = temporary_for(target);
        const int fd =
            ::open(temporary.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd >= 0) return std::pair{fd, std::move(temporary)};
        error = last_os_error();
        // Only a taken name is worth another try; a missing folder or lacking permission would
        // fail the same way again.
        if (errno != EEXIST) break;
    }
    return std::unexpected(WriteFailure{Stage::Create, error});
}

// The old file's permissions stay with the new one; a new file is the user's alone.
void keep_mode(int fd, const fs::path& target) {
    struct stat old {};
    // lstat looks at the name itself, so a link's target does not lend its permissions. Only the
    // nine permission bits are carried over.
    if (::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd, old.st_mode & 0777);
}

// The rename reaches the disk with the folder's entry.
void sync_folder(const fs::path& target) {
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

enum class Placing : std::uint8_t { Replace, Refuse };

// Puts the temporary in the target's place. Refusing, an existing target is never touched:
// the kernel's no-replace rename, or on file systems without it a hard link, fails with
// "exists" when the name is taken.
int place(const fs::path& temporary, const fs::path& target, Placing placing) {
    // An existing target is replaced in one step, so the name is never missing in between.
    if (placing == Placing::Replace) return ::rename(temporary.c_str(), target.c_str());
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // These two codes mean that the no-replace rename is not supported here. With others, such as
    // "exists", errno is left as it is for the caller to report.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // The link gives the file its final name, after which the temporary name is dropped.
    if (::link(temporary.c_str(), target.c_str()) != 0) return -1;
    ::unlink(temporary.c_str());
    return 0;
}

// A temporary written whole, flushed, put in the target's place and closed; on any failure
// it is removed and the target is left as it was.
std::expected<void, WriteFailure> write_safely(const fs::path& target,
                                               std::span<const std::uint8_t> bytes,
                                               Placing placing = Placing::Replace) {
    remove_leftovers(target);
    auto [fd, temporary] = KH_TRY(create_temporary(target));
    keep_mode(fd, target);
    auto written = write_all(fd, bytes);
    // The descriptor is closed whether or not the write worked. A failing close counts only if
    // nothing failed earlier, so the first cause is the one reported.
    if (::close(fd) != 0 && written) written = std::unexpected(last_os_error());
    if (written && place(temporary, target, placing) != 0) {
        written = std::unexpected(last_os_error());
    }
    if (!written) {
        ::unlink(temporary.c_str());
        return std::unexpected(WriteFailure{Stage::Write, written.error()});
    }
    sync_folder(target);
    return {};
}

// A folder that cannot be made is reported at the Create stage, like a temporary that cannot be
// made.
std::expected<void, WriteFailure> write_in_folder(const fs::path& folder, std::string_view name,
                                                  std::span<const std::uint8_t> bytes,
                                                  Placing placing = Placing::Replace) {
    if (auto made = create_folder(folder); !made) {
        return std::unexpected(WriteFailure{Stage::Create, made.error()});
    }
    return write_safely(folder / name, bytes, placing);
}

// Drops the stage for callers that only pass on the system's error.
IoResult<void> io_result(std::expected<void, WriteFailure> result) {
    if (!result) return std::unexpected(result.error().error);
    return {};
}

IoResult<void> refuse_name(std::string_view name) {
    if (!is_single_name(name)) return std::unexpected(not_a_single_name());
    return {};
}

// The letters, digits, blanks, "-" and "_" of the name's last path piece without its
// extension, at most 40 of them, trimmed; "map" when nothing is left.
std::string received_map_stem(std::string_view name) {
    if (const auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) {
        name.remove_prefix(slash + 1);
    }
    // Only the last dot ends the name. In "a.b.pud" the earlier one is dropped by the filter
    // below, leaving "ab".
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos) {
        name = name.substr(0, dot);
    }
    std::string stem;
    for (const char c : name) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '_';
        // Bytes outside ASCII fall out here, so a name made only of them ends as "map".
        if (kept && stem.size() < kMaxStem) stem += c;
    }
    const auto first = stem.find_first_not_of(' ');
    if (first == std::string::npos) return "map";
    // Trimming comes after the cut to 40, so a blank that ends up last at the cut goes as well.
    return stem.substr(first, stem.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::error_code make_error_code(StorageErrc e) {
    // An error code keeps a pointer to its category and compares by address, so there must be one
    // object that lives as long as the program.
    static const StorageCategory category;
    return {static_cast<int>(e), category};
}

std::error_code not_a_single_name() { return make_error_code(StorageErrc::NotSingleName); }

std::uint64_t max_bytes(ReadLimit limit) {
    switch (limit) {
        case ReadLimit::Save:
            return kMaxSaveBytes;
        case ReadLimit::Map:
            return kMaxMapBytes;
        case ReadLimit::Settings:
            return kMaxSettingsBytes;
    }
    return kMaxMapBytes;
}

bool is_single_name(std::string_view name) {
    // The explicit length of 4 brings the NUL into the set; without it the text would end before
    // that character. A NUL inside a name would cut the path short when it reaches the system.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

// The hash is padded to 16 digits: "Big Map.pud" with hash 255 gives "Big
// Map-00000000000000ff.pud". Saving and reading back both build the name here, so the same pair
// finds the same file.
std::string received_map_name(std::string_view name, std::uint64_t hash) {
    return fmt::format("{}-{:016x}.pud", received_map_stem(name), hash);
}

IoResult<void> write_replacing(const fs::path& target, std::span<const std::uint8_t> bytes) {
    KH_TRY(create_folder(target.parent_path()));
    return io_result(write_safely(target, bytes));
}

// Hashing the target's name keeps the prefix at 21 characters, however long that name is.
std::string temporary_prefix(std::string_view target_name) {
    return fmt::format("{}{:016x}-", kTemporaryStart, fnv::fnv1a64(target_name));
}

// Looks at the length and both ends only; the digits between are checked when the process id is
// read.
bool is_temporary_name(std::string_view name) {
    return name.size() == kTemporaryLength && name.starts_with(kTemporaryStart) &&
           name.ends_with(kTemporaryEnd);
}

IoResult<Bytes> read_regular_file(const fs::path& path, ReadLimit limit) {
    const auto file = KH_TRY(open_regular(path));
    return read_bounded(file, limit);
}

IoResult<Head> read_regular_head(const fs::path& path, std::size_t count) {
    const auto file = KH_TRY(open_regular(path));
    // Asking for no more than the file holds avoids reserving a large `count` for a small file.
    // The size returned is the whole file's, not the head's.
    auto bytes = KH_TRY(read_up_to(
        file.fd.get(), static_cast<std::size_t>(std::min<std::uint64_t>(count, file.size))));
    return Head{std::move(bytes), file.size};
}

IoResult<Head> Storage::read_data_head(std::string_view name, std::size_t count) const {
    auto bytes = KH_TRY(read_data_file(name));
    // Taken before the cut, so callers learn the full size even when they get fewer bytes.
    // DiskStorage overrides this to read just the head.
    const std::uint64_t size = bytes.size();
    if (bytes.size() > count) bytes.resize(count);
    return Head{std::move(bytes), size};
}

// Starts with an empty mod set, so list_maps can use the pointer before use_mods is called.
DiskStorage::DiskStorage(host::Folders folders)
    : folders_(std::move(folders)), mod_set_(std::make_shared<const mods::ModSet>()) {}

void DiskStorage::use_mods(fs::path mods_folder, std::shared_ptr<const mods::ModSet> set) {
    mods_folder_ = std::move(mods_folder);
    mod_set_ = std::move(set);
}

IoResult<std::unique_ptr<Stream>> DiskStorage::load_game_files(std::string_view name) const {
    return install::open_in_folder(folders_.game, name);
}

std::optional<std::vector<std::string>> DiskStorage::game_top_names() const {
    return install::entry_names(folders_.game);
}

// The general version reads first and checks the size afterwards. DiskStorage turns this round:
// its read_if_exists calls its own limited version. It must therefore keep overriding both, or the
// two would call each other without end.
IoResult<std::optional<Bytes>> Storage::read_if_exists_within(const fs::path& path,
                                                              ReadLimit limit) const {
    auto bytes = KH_TRY(read_if_exists(path));
    if (bytes && bytes->size() > max_bytes(limit)) {
        return std::unexpected(make_error_code(too_large(limit)));
    }
    return bytes;
}

IoResult<std::optional<Bytes>> DiskStorage::read_if_exists(const fs::path& path) const {
    return read_if_exists_within(path, ReadLimit::Map);
}

IoResult<std::optional<Bytes>> DiskStorage::read_if_exists_within(const fs::path& path,
                                                                  ReadLimit limit) const {
    Found found = Found::File;
    auto file = open_regular(path, &found);
    if (!file) {
        const auto e = file.error();
        // A missing file, or a path that leads through something that is not a folder, means "not
        // there"; other errors are passed on.
        if (e == std::errc::no_such_file_or_directory || e == std::errc::not_a_directory) {
            return std::nullopt;
        }
        return std::unexpected(e);
    }
    if (found == Found::Folder) return std::nullopt;
    return KH_TRY(read_bounded(*file, limit));
}

std::vector<std::string> DiskStorage::list_maps() const {
    std::vector<std::string> list;
    std::error_code ec;
    for (fs::directory_iterator it(folders_.game, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_directory(type_ec)) continue;
        // The folder may be spelled in any case. The first match is walked and the search stops,
        // so a second spelling beside it is not listed.
        if (!ascii::equal_ignoring_case(it->path().filename().native(), "maps")) continue;
        host::walk_maps(it->path(), kMapsFolder, list);
        break;
    }
    const auto mod_maps = mod_set_->map_names();
    if (mod_maps.empty()) return list;
    // Names are compared in lower case. A mod map that shares its name with a map of the game, or
    // with an earlier mod map, is listed once, in the spelling that came first.
    std::unordered_set<std::string> listed;
    for (const auto& name : list) listed.insert(ascii::to_lower(name));
    for (const auto& name : mod_maps) {
        if (listed.insert(ascii::to_lower(name)).second) list.push_back(name);
    }
    return list;
}

std::vector<mods::ModInfo> DiskStorage::mods() const {
    // Without a mods folder from use_mods there is nothing to list.
    if (!mods_folder_) return {};
    return mods::list_mods(*mods_folder_);
}

std::vector<std::string> DiskStorage::list_folder() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folders_.save, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec)) continue;
        const std::string name = it->path().filename().native();
        // Temporaries of writes in progress are hidden, and so are names that write_data_file
        // would refuse to write.
        if (is_utf8(name) && !is_temporary_name(name)) names.push_back(name);
    }
    return names;
}

IoResult<Bytes> DiskStorage::read_data_file(std::string_view name) const {
    // The check keeps the path inside the save folder: a name with a slash or ".." is refused
    // before it is joined.
    KH_TRY(refuse_name(name));
    return read_regular_file(folders_.save / name, ReadLimit::Save);
}

IoResult<Head> DiskStorage::read_data_head(std::string_view name, std::size_t count) const {
    KH_TRY(refuse_name(name));
    return read_regular_head(folders_.save / name, count);
}

WriteOutcome DiskStorage::write_data_file(std::string_view name,
                                          std::span<const std::uint8_t> bytes) const {
    // The listing shows UTF-8 names only, so every save written can be listed.
    if (!is_single_name(name) || !is_utf8(name)) return WriteOutcome::NotCreated;
    const auto written = write_in_folder(folders_.save, name, bytes);
    if (written) return WriteOutcome::Written;
    // Tells apart a save that never got started from one that broke off, after which an older save
    // of that name is still intact.
    return written.error().stage == Stage::Create ? WriteOutcome::NotCreated : WriteOutcome::Failed;
}

IoResult<void> DiskStorage::remove_data_file(std::string_view name) const {
    KH_TRY(refuse_name(name));
    if (::unlink((folders_.save / name).c_str()) != 0) {
        return std::unexpected(last_os_error());
    }
    return {};
}

IoResult<Bytes> DiskStorage::read_settings() const {
    // A missing settings file comes back as an error here, not as an empty value.
    return read_regular_file(folders_.settings_file, ReadLimit::Settings);
}

IoResult<void> DiskStorage::write_settings(std::span<const std::uint8_t> bytes) const {
    return write_replacing(folders_.settings_file, bytes);
}

std::filesystem::path DiskStorage::make_settings_folder() const {
    std::filesystem::path folder = folders_.settings_file.parent_path();
    std::error_code ignored;  // the shell is offered the folder all the same
    if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
    return folder;
}

bool DiskStorage::user_file_exists(std::string_view name) const {
    if (!is_single_name(name)) return false;
    std::error_code ec;
    // Asks about the name itself without following a link, so a dangling link counts as existing.
    // write_user_file would refuse that name as well.
    return fs::exists(fs::symlink_status(folders_.user / name, ec));
}

IoResult<void> DiskStorage::write_user_file(std::string_view name,
                                            std::span<const std::uint8_t> bytes) const {
    KH_TRY(refuse_name(name));
    // Refuse means an existing user file is never overwritten; the caller gets the "exists" error.
    return io_result(write_in_folder(folders_.user, name, bytes, Placing::Refuse));
}

IoResult<void> DiskStorage::write_replay(std::string_view name,
                                         std::span<const std::uint8_t> bytes) const {
    KH_TRY(refuse_name(name));
    return write_replacing(folders_.replays / name, bytes);
}

IoResult<std::string> DiskStorage::save_received_map(std::string_view name, std::uint64_t hash,
                                                     std::span<const std::uint8_t> bytes) const {
    // The sender's name only contributes cleaned characters to the file name, so it cannot lead
    // out of the folder and needs no refusal. The returned text may differ from the real path
    // where that is not UTF-8.
    const fs::path target = folders_.received_maps / received_map_name(name, hash);
    KH_TRY(write_replacing(target, bytes));
    return text_of(target);
}

// A storage that keeps no received maps simply has none to offer.
IoResult<std::optional<Bytes>> Storage::read_received_map(std::string_view, std::uint64_t) const {
    return std::nullopt;
}

IoResult<std::optional<Bytes>> DiskStorage::read_received_map(std::string_view name,
                                                              std::uint64_t hash) const {
    return read_if_exists_within(folders_.received_maps / received_map_name(name, hash),
                                 ReadLimit::Map);
}

std::uint64_t DiskStorage::now_unix() const {
    // A fixed time takes the place of the system clock, so a run can be repeated with the same
    // times.
    if (fixed_now_) return *fixed_now_;
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 gives 0; the conversion to unsigned would otherwise make a huge
    // number of it.
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace kh::storage

namespace kh::host {
namespace {

namespace fs = std::filesystem;

using Visited = std::set<std::pair<dev_t, ino_t>>;

bool is_map_name(std::string_view name) {
    constexpr std::string_view kEnding = ".pud";
    return name.size() >= kEnding.size() &&
           ascii::equal_ignoring_case(name.substr(name.size() - kEnding.size()), kEnding);
}

// False when the folder was walked before (or cannot be told apart).
bool first_visit(const fs::path& folder, Visited& visited) {
    struct stat st {};
    // stat follows links, so a link to a folder has the same identity as the folder and cannot
    // start an endless descent.
    if (::stat(folder.c_str(), &st) != 0) return false;
    return visited.emplace(st.st_dev, st.st_ino).second;
}

// What stays the same through the whole recursion; `list` refers to the caller's vector and is
// only appended to.
struct Walk {
    fs::path root;  // canonical
    Visited visited;
    std::vector<std::string>& list;
};

// Names join with a backslash whatever the system uses: a file "b.pud" in the folder "a" under the
// prefix "Maps" is listed as "Maps\a\b.pud". A folder that cannot be opened adds nothing and does
// not stop the rest.
void walk(const fs::path& folder, const std::string& prefix, Walk& w) {
    if (!first_visit(folder, w.visited)) return;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!install::stays_inside(*it, w.root)) continue;  // no link out of the tree
        // The entry's type comes with the listing; only links and unknown types cost a stat.
        std::error_code type_ec;
        const bool is_folder = it->is_directory(type_ec);
        if (type_ec) continue;
        const std::string& raw = it->path().native();
        // Works on the raw bytes of the path, so the ending is compared before a name that is not
        // UTF-8 gets its replacement characters.
        const std::string_view raw_name = std::string_view(raw).substr(raw.rfind('/') + 1);
        if (is_folder) {
            walk(it->path(), fmt::format("{}\\{}", prefix, utf8::lossy(raw_name)), w);
        } else if (is_map_name(raw_name) && it->is_regular_file(type_ec)) {
            w.list.push_back(fmt::format("{}\\{}", prefix, utf8::lossy(raw_name)));
        }
    }
}

}  // namespace

void walk_maps(const fs::path& folder, std::string_view prefix, std::vector<std::string>& list) {
    std::error_code ec;
    // The root is resolved first, as links inside the tree are judged against the real location.
    // When that fails, as for a missing folder, the list stays as it was.
    Walk w{fs::canonical(folder, ec), {}, list};
    if (ec) return;
    walk(folder, std::string(prefix), w);
}

}  // namespace kh::host

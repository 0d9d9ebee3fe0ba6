#include "client/host/storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <set>
#include <unordered_set>
#include <utility>

#include <fmt/core.h>

#include "base/ascii.h"
#include "base/utf8.h"
#include "formats/install.h"

namespace kh::storage {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMapsFolder = "Maps";
constexpr std::size_t kMaxStem = 40;

class StorageCategory final : public std::error_category {
  public:
    const char* name() const noexcept override { return "kh.storage"; }
    std::string message(int) const override {
        return "not a single file name (no folders, \".\", \"..\" or \":\")";
    }
};

std::error_code last_os_error() { return {errno, std::system_category()}; }

std::string text_of(const fs::path& path) { return utf8::lossy(path.native()); }

IoResult<Bytes> read_whole(const fs::path& path) {
    auto stream = KH_TRY(FileStream::open(path));
    return read_to_end(*stream);
}

IoResult<void> create_folder(const fs::path& folder) {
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

// A file name beside the target that no other writer of this process or another uses.
fs::path unique_temporary(const fs::path& target) {
    static std::atomic<std::uint64_t> counter{0};
    return target.parent_path() / fmt::format(".{}.{}-{}.tmp", target.filename().native(),
                                              ::getpid(), counter.fetch_add(1));
}

IoResult<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(last_os_error());
        if (n == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    if (::fsync(fd) != 0) return std::unexpected(last_os_error());
    return {};
}

// A fresh temporary file, written whole, flushed, closed and renamed over the target; on
// any failure it is removed and the target is left as it was.
std::expected<void, WriteFailure> write_safely(const fs::path& temporary, bool exclusive,
                                               const fs::path& target,
                                               std::span<const std::uint8_t> bytes) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    const int fd = ::open(temporary.c_str(), flags, 0666);
    if (fd < 0) return std::unexpected(WriteFailure{Stage::Create, last_os_error()});
    auto written = write_all(fd, bytes);
    if (::close(fd) != 0 && written) written = std::unexpected(last_os_error());
    if (written && ::rename(temporary.c_str(), target.c_str()) != 0) {
        written = std::unexpected(last_os_error());
    }
    if (!written) {
        ::unlink(temporary.c_str());
        return std::unexpected(WriteFailure{Stage::Write, written.error()});
    }
    return {};
}

std::expected<void, WriteFailure> write_in_folder(const fs::path& folder, std::string_view name,
                                                  std::span<const std::uint8_t> bytes) {
    if (auto made = create_folder(folder); !made) {
        return std::unexpected(WriteFailure{Stage::Create, made.error()});
    }
    const fs::path target = folder / name;
    return write_safely(unique_temporary(target), true, target, bytes);
}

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
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos) {
        name = name.substr(0, dot);
    }
    std::string stem;
    for (const char c : name) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '_';
        if (kept && stem.size() < kMaxStem) stem += c;
    }
    const auto first = stem.find_first_not_of(' ');
    if (first == std::string::npos) return "map";
    return stem.substr(first, stem.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::error_code not_a_single_name() {
    static const StorageCategory category;
    return {1, category};
}

bool is_single_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::string received_map_name(std::string_view name, std::uint64_t hash) {
    return fmt::format("{}-{:016x}.pud", received_map_stem(name), hash);
}

IoResult<void> write_replacing(const fs::path& temporary, const fs::path& target,
                               std::span<const std::uint8_t> bytes) {
    return io_result(write_safely(temporary, false, target, bytes));
}

DiskStorage::DiskStorage(host::Folders folders)
    : folders_(std::move(folders)), mod_set_(std::make_shared<const mods::ModSet>()) {}

void DiskStorage::use_mods(fs::path mods_folder, std::shared_ptr<const mods::ModSet> set) {
    mods_folder_ = std::move(mods_folder);
    mod_set_ = std::move(set);
}

IoResult<std::unique_ptr<Stream>> DiskStorage::load_game_files(std::string_view name) const {
    return install::open_in_folder(folders_.game, name);
}

IoResult<std::optional<Bytes>> DiskStorage::read_if_exists(const fs::path& path) const {
    auto stream = FileStream::open_regular(path);
    if (!stream) {
        const auto e = stream.error();
        if (e == std::errc::no_such_file_or_directory || e == std::errc::not_a_directory) {
            return std::nullopt;
        }
        return std::unexpected(e);
    }
    if (!*stream) return std::nullopt;
    return KH_TRY(read_to_end(**stream));
}

std::vector<std::string> DiskStorage::list_maps() const {
    std::vector<std::string> list;
    std::error_code ec;
    for (fs::directory_iterator it(folders_.game, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_directory(type_ec)) continue;
        if (!ascii::equal_ignoring_case(it->path().filename().native(), "maps")) continue;
        host::walk_maps(it->path(), kMapsFolder, list);
        break;
    }
    const auto mod_maps = mod_set_->map_names();
    if (mod_maps.empty()) return list;
    std::unordered_set<std::string> listed;
    for (const auto& name : list) listed.insert(ascii::to_lower(name));
    for (const auto& name : mod_maps) {
        if (listed.insert(ascii::to_lower(name)).second) list.push_back(name);
    }
    return list;
}

std::vector<mods::ModInfo> DiskStorage::mods() const {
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
        if (utf8::is_valid({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()})) {
            names.push_back(name);
        }
    }
    return names;
}

IoResult<Bytes> DiskStorage::read_data_file(std::string_view name) const {
    KH_TRY(refuse_name(name));
    return read_whole(folders_.save / name);
}

WriteOutcome DiskStorage::write_data_file(std::string_view name,
                                          std::span<const std::uint8_t> bytes) const {
    if (!is_single_name(name)) return WriteOutcome::NotCreated;
    const auto written = write_in_folder(folders_.save, name, bytes);
    if (written) return WriteOutcome::Written;
    return written.error().stage == Stage::Create ? WriteOutcome::NotCreated : WriteOutcome::Failed;
}

IoResult<void> DiskStorage::remove_data_file(std::string_view name) const {
    KH_TRY(refuse_name(name));
    if (::unlink((folders_.save / name).c_str()) != 0) {
        return std::unexpected(last_os_error());
    }
    return {};
}

IoResult<Bytes> DiskStorage::read_settings() const { return read_whole(folders_.settings_file); }

IoResult<void> DiskStorage::write_settings(std::span<const std::uint8_t> bytes) const {
    const fs::path& file = folders_.settings_file;
    return io_result(write_in_folder(file.parent_path(), file.filename().native(), bytes));
}

bool DiskStorage::user_file_exists(std::string_view name) const {
    if (!is_single_name(name)) return false;
    std::error_code ec;
    return fs::exists(fs::symlink_status(folders_.user / name, ec));
}

IoResult<void> DiskStorage::write_user_file(std::string_view name,
                                            std::span<const std::uint8_t> bytes) const {
    KH_TRY(refuse_name(name));
    return io_result(write_in_folder(folders_.user, name, bytes));
}

IoResult<void> DiskStorage::write_replay(std::string_view name,
                                         std::span<const std::uint8_t> bytes) const {
    KH_TRY(refuse_name(name));
    KH_TRY(create_folder(folders_.replays));
    const fs::path target = folders_.replays / name;
    return write_replacing(folders_.replays / fmt::format("{}.part", name), target, bytes);
}

IoResult<std::string> DiskStorage::save_received_map(std::string_view name, std::uint64_t hash,
                                                     std::span<const std::uint8_t> bytes) const {
    const fs::path& folder = folders_.received_maps;
    KH_TRY(create_folder(folder));
    const fs::path target = folder / received_map_name(name, hash);
    fs::path part = target;
    part.replace_extension(".part");
    KH_TRY(write_replacing(part, target, bytes));
    return text_of(target);
}

std::uint64_t DiskStorage::now_unix() const {
    if (fixed_now_) return *fixed_now_;
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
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
    if (::stat(folder.c_str(), &st) != 0) return false;
    return visited.emplace(st.st_dev, st.st_ino).second;
}

void walk(const fs::path& folder, const std::string& prefix, std::vector<std::string>& list,
          Visited& visited) {
    if (!first_visit(folder, visited)) return;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // The entry's type comes with the listing; only links and unknown types cost a stat.
        std::error_code type_ec;
        const bool is_folder = it->is_directory(type_ec);
        if (type_ec) continue;
        const std::string& raw = it->path().native();
        const std::string_view raw_name = std::string_view(raw).substr(raw.rfind('/') + 1);
        if (is_folder) {
            walk(it->path(), fmt::format("{}\\{}", prefix, utf8::lossy(raw_name)), list, visited);
        } else if (is_map_name(raw_name) && it->is_regular_file(type_ec)) {
            list.push_back(fmt::format("{}\\{}", prefix, utf8::lossy(raw_name)));
        }
    }
}

}  // namespace

void walk_maps(const fs::path& folder, std::string_view prefix, std::vector<std::string>& list) {
    Visited visited;
    walk(folder, std::string(prefix), list, visited);
}

}  // namespace kh::host

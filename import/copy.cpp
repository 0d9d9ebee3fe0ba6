/*
 * Copies the archives and maps of a game into a staging folder, records their sizes and digests in
 * a manifest there, and renames the folder into place as the game folder. copy_files sets the
 * order: sweep, list, place, flush and hash, write the manifest, swap. An error after the staging
 * folder is made returns through StagingFolder's destructor, which removes the folder. Copier
 * carries the source, the byte counts and one buffer through copying and then hashing. While the
 * calling thread hashes, BackgroundFlush has the disk flush the same files.
 */
#include "import/copy.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/result.h"
#include "base/sha256.h"
#include "base/utf8.h"

namespace kh::import {
namespace {

namespace fs = std::filesystem;

using Listing = std::vector<std::pair<std::string, std::uint64_t>>;

// The most one read takes. When reads fill the buffer, a file of 1,048,577 bytes goes through as a
// block of 1,048,576 and a block of 1, with a progress report after each.
constexpr std::size_t kBlockSize = 1'048'576;
// The process id follows both prefixes, as in ".import-4242", and sweep_data_folder reads it back
// to tell a dead import's folder from a running one's.
constexpr std::string_view kStagingPrefix = ".import-";
constexpr std::string_view kSetAsidePrefix = ".game-old-";
constexpr std::string_view kMapsPrefix = "Maps/";

// Whether the bytes of a name are valid UTF-8. Names end up in a JSON manifest, which is UTF-8
// text, so the listing leaves out a name that isn't.
bool is_text(std::string_view name) {
    return utf8::is_valid(
        std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
}

// Adds the files under `folder`, named below `prefix`, in byte order of their names.
IoResult<void> walk_maps(FileSystem& files, const fs::path& folder, const std::string& prefix,
                         Listing& out) {
    // A subfolder that can't be listed fails the whole listing, so an import can't silently lack
    // its maps.
    auto entries = KH_TRY(files.list(folder));
    // This sorts within one folder only; copy_files sorts the whole names again. Here the folder
    // "a" is walked before "a-b.pud", but as whole names "a-b.pud" comes before "a/x.pud", since
    // "-" sorts before "/".
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    for (const FolderEntry& entry : entries) {
        // An entry without info, or of a type other than folder or file, is passed over without an
        // error.
        if (!entry.info || !is_text(entry.name)) continue;
        const std::string name = prefix + "/" + entry.name;
        if (entry.info->type == EntryType::Folder) {
            KH_TRY(walk_maps(files, folder / entry.name, name, out));
        } else if (entry.info->type == EntryType::File) {
            out.emplace_back(name, entry.info->size);
        }
    }
    return {};
}

// Flushes the file system that holds the staging folder on a thread of its own, so that the
// disk works while the copies are hashed; without a thread the flush runs in wait().
class BackgroundFlush {
  public:
    // The flush starts here, so the files it is to cover must be written before the object is
    // made.
    BackgroundFlush(FileSystem& files, fs::path folder)
        : files_(files), folder_(std::move(folder)) {
        // std::thread throws system_error when no thread can be started. thread_ then stays
        // unjoinable, which is how wait() knows to flush by itself.
        try {
            thread_ = std::thread([this] { flushed_ = files_.flush_file_system(folder_); });
        } catch (const std::system_error&) {
        }
    }
    // Destroying a joinable std::thread ends the program, and the thread still uses the members,
    // so it is joined even when wait() was not reached.
    ~BackgroundFlush() {
        if (thread_.joinable()) thread_.join();
    }
    // The running thread holds `this`, so the object must stay where it was made.
    BackgroundFlush(const BackgroundFlush&) = delete;
    BackgroundFlush& operator=(const BackgroundFlush&) = delete;

    // Meant to be called once: after the join the thread is no longer joinable, and a second call
    // would flush again on the calling thread.
    IoResult<void> wait() {
        if (thread_.joinable()) {
            thread_.join();
        } else {
            flushed_ = files_.flush_file_system(folder_);
        }
        return flushed_;
    }

  private:
    FileSystem& files_;
    fs::path folder_;
    // Written by the thread and read after the join, which orders the two without a lock.
    IoResult<void> flushed_;
    std::thread thread_;
};

// What the files of one import share. The three references must outlive it.
struct Copier {
    Copier(ImportFiles& source, FileSystem& files, const ProgressCallback& progress)
        : source(source), files(files), progress(progress) {}

    ImportFiles& source;
    FileSystem& files;
    const ProgressCallback& progress;
    // The sum of the listed sizes, set by copy_files before the first file is placed. Progress
    // reports it, and a full disk's error names it as the space needed.
    std::uint64_t total = 0;
    // Counts bytes really placed, so it can end above total: a file listed with 100 bytes that has
    // grown to 104 brings it 4 higher.
    std::uint64_t done = 0;
    // Used by copy() and later by entry(), which don't overlap; the flush thread does not touch
    // it.
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kBlockSize);

    // Passes total along, unlike the reading errors of copy(), because running out of space
    // concerns what is written.
    ImportError write_error(const std::string& name, std::error_code e) const {
        return ImportError::from_io(fmt::format("writing {}", name), e, total);
    }

    // Puts one file at `target`, unflushed: a link to a file the import itself unpacked onto
    // the same disk, else a copy.
    std::expected<void, ImportError> place(const std::string& name, const fs::path& target) {
        if (auto made = files.create_folders(target.parent_path()); !made) {
            return std::unexpected(ImportError::from_io("creating a folder", made.error(), total));
        }
        // A failed link is no error: the copy that follows reports whatever is really wrong.
        if (link(name, target)) return {};
        return copy(name, target);
    }

    bool link(const std::string& name, const fs::path& target) {
        const std::optional<fs::path> own = source.own_file(name);
        if (!own || !files.link(*own, target)) return false;
        // The size comes from the placed file, not the listing. An empty file gives no report,
        // just as in copy(), and a failed status costs the progress its bytes but not the import
        // its link.
        const auto info = files.status(target);
        if (info && info->size > 0) {
            done += info->size;
            progress(ImportProgress{name, done, total, ImportStage::Copying});
        }
        return true;
    }

    std::expected<void, ImportError> copy(const std::string& name, const fs::path& target) {
        const auto reading = [&](std::error_code e) {
            return std::unexpected(ImportError::from_io(fmt::format("reading {}", name), e));
        };
        // The source is opened first, so one that can't be opened leaves no empty file in the
        // staging folder.
        auto in = source.open(name);
        if (!in) return reading(in.error());
        auto out = files.create_file(target);
        if (!out) return std::unexpected(write_error(name, out.error()));
        // The loop ends at the first empty read, not at the listed size, so a file that grew since
        // the listing is copied whole.
        for (std::uint64_t size = 0;;) {
            auto got = (*in)->read(buffer);
            if (!got) return reading(got.error());
            if (*got == 0) return {};
            if (auto wrote = write_all(**out, std::span(buffer).first(*got)); !wrote) {
                return std::unexpected(write_error(name, wrote.error()));
            }
            // The disk starts on the block at once, so that the flush waits for little more
            // than the last blocks.
            (*out)->start_writeback(size, *got);
            // Added after start_writeback, which takes the offset where the block begins: 0 for
            // the first block, 1,048,576 for the second if the first was full.
            size += *got;
            done += *got;
            progress(ImportProgress{name, done, total, ImportStage::Copying});
        }
    }

    // The entry of the file placed at `path`: its size and digest as it lies there.
    std::expected<FileEntry, ImportError> entry(const std::string& name, const fs::path& path) {
        // Failures here are reported as writing errors, though they come from reading, since the
        // file at fault is the copy and not the source.
        auto in = files.open_read(path);
        if (!in) return std::unexpected(write_error(name, in.error()));
        Sha256 digest;
        std::uint64_t size = 0;
        for (;;) {
            auto got = (*in)->read(buffer);
            if (!got) return std::unexpected(write_error(name, got.error()));
            if (*got == 0) break;
            digest.add(std::span(buffer).first(*got));
            size += *got;
        }
        return FileEntry{name, size, digest.hex_digest()};
    }
};

// What imports killed in other processes left in the data folder: their staging folders go,
// and an earlier import that one of them had set aside comes back while there is no game
// folder (a kill between the swap's two renames), so that the kill loses nothing.
void sweep_data_folder(const fs::path& data_dir, FileSystem& files) {
    auto entries = files.list(data_dir);
    // On a first import there is no data folder yet, so a failed listing means nothing to sweep.
    if (!entries) return;
    // The order settles which folder comes back if several were set aside: the first by bytes, so
    // ".game-old-10" goes before ".game-old-9".
    std::sort(entries->begin(), entries->end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    const fs::path game = game_dir(data_dir);
    // The link itself is looked at, so even a dangling link named like the game folder counts as
    // there. So does an error other than a missing file, and nothing is then renamed onto that
    // path.
    const auto game_info = files.symlink_status(game);
    bool game_there = game_info || game_info.error() != std::errc::no_such_file_or_directory;
    for (const FolderEntry& entry : *entries) {
        if (!entry.info || entry.info->type != EntryType::Folder) continue;
        const auto staging = litter_process(entry.name, kStagingPrefix);
        const auto set_aside = litter_process(entry.name, kSetAsidePrefix);
        const auto pid = staging ? staging : set_aside;
        // A running process may still be working in its folder, so those are left alone, as are
        // this process's own.
        if (!pid || *pid == files.process_id() || process_running(*pid)) continue;
        const fs::path path = data_dir / entry.name;
        // A folder counts as an earlier import only if its manifest loads. Once one is back,
        // game_there keeps the next from being renamed onto it.
        if (set_aside && !game_there && Manifest::load(path, files) && files.rename(path, game)) {
            game_there = true;
            continue;
        }
        (void)files.remove_all(path);
    }
}

// When the one flush of the file system failed: one flush of each copy names the one that
// failed, or else the staging folder is named.
ImportError failed_flush(const Copier& copier, const fs::path& staging,
                         const std::vector<std::string>& names, std::error_code error) {
    for (const std::string& name : names) {
        if (auto copy = copier.files.flush(staging / name); !copy) {
            return copier.write_error(name, copy.error());
        }
    }
    return copier.write_error(staging.string(), error);
}

// Every placed file's entry, once all are on the disk: the disk flushes them while the
// processor hashes them, and a failed flush comes before a failed hash.
std::expected<std::vector<FileEntry>, ImportError> flush_and_hash(
    Copier& copier, const fs::path& staging, const std::vector<std::string>& names) {
    std::vector<FileEntry> entries;
    std::expected<void, ImportError> hashed;
    // Made only now that all the files are placed, since this one flush has to cover them all.
    BackgroundFlush flush(copier.files, staging);
    for (const std::string& name : names) {
        auto entry = copier.entry(name, staging / name);
        if (!entry) {
            hashed = std::unexpected(std::move(entry.error()));
            // Leaves the loop without returning, so that the flush is still waited for and its
            // error can take precedence.
            break;
        }
        entries.push_back(std::move(*entry));
    }
    if (auto flushed = flush.wait(); !flushed) {
        return std::unexpected(failed_flush(copier, staging, names, flushed.error()));
    }
    if (!hashed) return std::unexpected(std::move(hashed.error()));
    return entries;
}

// Puts the staging folder in place of the game folder, keeping the earlier import until the
// new one is there.
std::expected<void, ImportError> swap_in(StagingFolder& staging, const fs::path& data_dir,
                                         FileSystem& files) {
    const fs::path game = game_dir(data_dir);
    const fs::path old = data_dir / fmt::format("{}{}", kSetAsidePrefix, files.process_id());
    (void)files.remove_all(old);
    // Looks at the link itself, so a link named like the game folder is moved aside as a link and
    // its target stays untouched.
    const bool earlier = files.symlink_status(game).has_value();
    if (earlier) {
        if (auto moved = files.rename(game, old); !moved) {
            return std::unexpected(
                ImportError::from_io("replacing the earlier import", moved.error()));
        }
    }
    if (auto moved = files.rename(staging.path(), game); !moved) {
        // Should this rename fail too, the earlier import stays in `old`, where a later process's
        // sweep can find it.
        if (earlier) (void)files.rename(old, game);
        return std::unexpected(ImportError::from_io("moving the import into place", moved.error()));
    }
    // The rename is on the disk only once the data folder's entries are.
    if (auto flushed = files.flush(data_dir); !flushed) {
        (void)files.rename(game, staging.path());
        // The new folder has to leave the name before the earlier one can return to it. Back at
        // the staging path, it is removed by StagingFolder's destructor.
        if (earlier) (void)files.rename(old, game);
        return std::unexpected(
            ImportError::from_io(fmt::format("writing {}", data_dir.string()), flushed.error()));
    }
    // Comes after the last step that can fail: until then the destructor must still clear the
    // staging path.
    staging.moved_into_place();
    if (earlier) (void)files.remove_all(old);
    return {};
}

}  // namespace

IoResult<Listing> GameFiles::list() {
    Listing out;
    for (const fs::path& archive : archives_) {
        const std::string name = archive.filename().native();
        if (!is_text(name)) continue;
        // An archive that is gone by now fails the listing instead of dropping out of the import.
        auto info = KH_TRY(files_.status(archive));
        out.emplace_back(name, info.size);
    }
    // The names begin with "Maps" however the folder is spelled on disk, which path_of relies on.
    if (maps_) KH_TRY(walk_maps(files_, *maps_, "Maps", out));
    return out;
}

// "Maps/sub/a.pud" gives "sub/a.pud" below maps_, and "War2Dat.mpq" the file of that name in
// folder_. An archive must therefore lie directly in folder_ to be opened by its listed name.
std::optional<fs::path> GameFiles::path_of(std::string_view name) const {
    if (!name.starts_with(kMapsPrefix)) return folder_ / name;
    if (!maps_) return std::nullopt;
    return *maps_ / name.substr(kMapsPrefix.size());
}

IoResult<std::unique_ptr<Stream>> GameFiles::open(std::string_view name) {
    const auto path = path_of(name);
    if (!path) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    return files_.open_read(*path);
}

std::optional<fs::path> GameFiles::own_file(std::string_view name) {
    if (!unpacked_) return std::nullopt;
    return path_of(name);
}

StagingFolder::~StagingFolder() {
    if (!moved_) (void)files_.remove_all(path_);
}

std::expected<Manifest, ImportError> run_import(const Source& source, const CheckReport& report,
                                                const fs::path& data_dir,
                                                const ProgressCallback& progress) {
    return run_import(source, report, data_dir, progress, real_file_system());
}

std::expected<Manifest, ImportError> run_import(const Source& source, const CheckReport& report,
                                                const fs::path& data_dir,
                                                const ProgressCallback& progress,
                                                FileSystem& files) {
    // GameFiles notes only whether there is an unpack folder, so `source` must hold on to that
    // folder until the copy is done.
    GameFiles game_files(source, files);
    return copy_files(game_files, manifest_name(source.kind), report, data_dir, progress, files);
}

std::expected<Manifest, ImportError> copy_files(ImportFiles& source, std::string_view kind_name,
                                                const CheckReport& report, const fs::path& data_dir,
                                                const ProgressCallback& progress) {
    return copy_files(source, kind_name, report, data_dir, progress, real_file_system());
}

std::expected<Manifest, ImportError> copy_files(ImportFiles& source, std::string_view kind_name,
                                                const CheckReport& report, const fs::path& data_dir,
                                                const ProgressCallback& progress,
                                                FileSystem& files) {
    // Comes before anything that can fail, so a set-aside import returns even if this one ends in
    // an error.
    sweep_data_folder(data_dir, files);
    auto listed = source.list();
    if (!listed) {
        return std::unexpected(ImportError::from_io("listing the game files", listed.error()));
    }
    // Dropped before the sizes are added up, so total counts just what will be copied.
    std::erase_if(*listed, [](const auto& file) { return !is_copied_name(file.first); });
    // Byte order of the whole names decides the order of copying, of the manifest's entries and of
    // the search for a failed flush.
    std::sort(listed->begin(), listed->end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    Copier copier(source, files, progress);
    for (const auto& file : *listed) copier.total += file.second;

    if (auto made = files.create_folders(data_dir); !made) {
        return std::unexpected(ImportError::from_io("creating the data folder", made.error()));
    }
    const fs::path staging_path =
        data_dir / fmt::format("{}{}", kStagingPrefix, files.process_id());
    (void)files.remove_all(staging_path);
    if (auto made = files.create_folders(staging_path); !made) {
        return std::unexpected(ImportError::from_io(
            fmt::format("creating the temporary folder {}", path_text(staging_path)),
            made.error()));
    }
    // From here on each return cleans up the staging folder, unless swap_in has moved it into
    // place.
    StagingFolder staging(staging_path, files);

    std::vector<std::string> names;
    for (const auto& [name, size] : *listed) {
        KH_TRY(copier.place(name, staging.path() / name));
        names.push_back(name);
    }
    std::vector<FileEntry> entries = KH_TRY(flush_and_hash(copier, staging.path(), names));
    Manifest manifest =
        Manifest::create(std::string(kind_name), report.edition, std::move(entries));
    // Written after the hashing that supplies its entries and before the swap, so the folder
    // already holds its manifest when it becomes the game folder.
    KH_TRY(manifest.write(staging.path(), files));
    KH_TRY(swap_in(staging, data_dir, files));
    return manifest;
}

// "maps/a.pud" and "x.MPQ" pass. "a/b.mpq" fails for its slash, and "Maps" alone because it has
// neither the slash nor the ending.
bool is_copied_name(std::string_view name) {
    const std::string lower = ascii::to_lower(name);
    if (lower.starts_with("maps/")) return true;
    return lower.find('/') == std::string::npos && lower.ends_with(".mpq");
}

}  // namespace kh::import

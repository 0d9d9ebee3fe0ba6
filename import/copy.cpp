#include "import/copy.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <semaphore>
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

constexpr std::size_t kBlockSize = 1'048'576;
constexpr std::string_view kMapsPrefix = "Maps/";

bool is_text(std::string_view name) {
    return utf8::is_valid(
        std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
}

// Adds the files under `folder`, named below `prefix`, in byte order of their names.
IoResult<void> walk_maps(FileSystem& files, const fs::path& folder, const std::string& prefix,
                         Listing& out) {
    auto entries = KH_TRY(files.list(folder));
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    for (const FolderEntry& entry : entries) {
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

// Writes each block on a thread of its own while the copier hashes the same block: both only
// read the buffer, and the next read waits for both. The hash stays with the thread that read
// the block, whose cache holds it. Without a thread the block is written where it is given.
class BlockWriter {
  public:
    BlockWriter() {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
        }
    }
    ~BlockWriter() {
        if (!thread_.joinable()) return;
        stopping_ = true;
        start_.release();
        thread_.join();
    }
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    // Starts writing `block`, which lies at `offset` of the copy; the block and the copy stay
    // untouched until wait() returns.
    void start(WriteFile& out, std::span<const std::uint8_t> block, std::uint64_t offset) {
        out_ = &out;
        block_ = block;
        offset_ = offset;
        if (thread_.joinable()) {
            start_.release();
        } else {
            write();
        }
    }
    IoResult<void> wait() {
        if (thread_.joinable()) done_.acquire();
        return wrote_;
    }

  private:
    void run() {
        for (;;) {
            start_.acquire();
            if (stopping_) return;
            write();
            done_.release();
        }
    }
    void write() {
        wrote_ = write_all(*out_, block_);
        // The disk starts on the block while the next is read and hashed, so the flush waits
        // only for the last blocks.
        if (wrote_) out_->start_writeback(offset_, block_.size());
    }

    std::binary_semaphore start_{0};
    std::binary_semaphore done_{0};
    WriteFile* out_ = nullptr;
    std::span<const std::uint8_t> block_;
    std::uint64_t offset_ = 0;
    IoResult<void> wrote_;
    bool stopping_ = false;
    std::thread thread_;
};

// A copy written and hashed, waiting for its flush.
struct Copied {
    std::unique_ptr<WriteFile> out;
    FileEntry entry;
};

// Copies flushed on threads of their own while the next files are copied, so that the disk
// and the processor both keep busy. An entry is taken only after its copy's flush succeeded,
// in the order copied, and the first failure in that order is the one reported.
class Flushes {
  public:
    explicit Flushes(std::uint64_t total) : total_(total) {}

    // Starts flushing `copied`; gives the failure of an earlier copy's flush, if any.
    std::expected<void, ImportError> add(Copied copied, std::vector<FileEntry>& entries) {
        if (pending_.size() == kMaxPending) KH_TRY(take_first(entries));
        auto& job = pending_.emplace_back(std::make_unique<Job>(std::move(copied)));
        try {
            job->thread = std::thread([&flushing = *job] { flushing.run(); });
        } catch (const std::system_error&) {
            job->run();
        }
        while (!pending_.empty() && pending_.front()->finished) KH_TRY(take_first(entries));
        return {};
    }

    // Waits for every flush, taking their entries.
    std::expected<void, ImportError> finish(std::vector<FileEntry>& entries) {
        while (!pending_.empty()) KH_TRY(take_first(entries));
        return {};
    }

  private:
    // Open copies at most, which bounds the threads and file descriptors held.
    static constexpr std::size_t kMaxPending = 8;

    struct Job {
        explicit Job(Copied copied) : copied(std::move(copied)) {}
        ~Job() {
            if (thread.joinable()) thread.join();
        }
        Job(const Job&) = delete;
        Job& operator=(const Job&) = delete;

        void run() {
            flushed = copied.out->flush();
            copied.out.reset();  // closed
            finished = true;
        }

        Copied copied;
        IoResult<void> flushed;
        std::atomic<bool> finished = false;
        std::thread thread;
    };

    std::expected<void, ImportError> take_first(std::vector<FileEntry>& entries) {
        const std::unique_ptr<Job> job = std::move(pending_.front());
        pending_.pop_front();
        if (job->thread.joinable()) job->thread.join();
        if (!job->flushed) {
            return std::unexpected(ImportError::from_io(
                fmt::format("writing {}", job->copied.entry.path), job->flushed.error(), total_));
        }
        entries.push_back(std::move(job->copied.entry));
        return {};
    }

    std::uint64_t total_;
    std::deque<std::unique_ptr<Job>> pending_;
};

struct Copier {
    Copier(ImportFiles& source, FileSystem& files, const ProgressCallback& progress)
        : source(source), files(files), progress(progress) {}

    ImportFiles& source;
    FileSystem& files;
    const ProgressCallback& progress;
    std::uint64_t total = 0;
    std::uint64_t done = 0;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kBlockSize);
    BlockWriter writer;

    // Copies one file to `target`, hashing it; the copy is left to be flushed.
    std::expected<Copied, ImportError> copy(const std::string& name, const fs::path& target) {
        const auto reading = [&](std::error_code e) {
            return ImportError::from_io(fmt::format("reading {}", name), e);
        };
        const auto writing = [&](std::error_code e) {
            return ImportError::from_io(fmt::format("writing {}", name), e, total);
        };
        if (auto made = files.create_folders(target.parent_path()); !made) {
            return std::unexpected(ImportError::from_io("creating a folder", made.error(), total));
        }
        auto in = source.open(name);
        if (!in) return std::unexpected(reading(in.error()));
        auto out = files.create_file(target);
        if (!out) return std::unexpected(writing(out.error()));
        Sha256 digest;
        std::uint64_t size = 0;
        for (;;) {
            auto got = (*in)->read(buffer);
            if (!got) return std::unexpected(reading(got.error()));
            if (*got == 0) break;
            const std::span<const std::uint8_t> block(buffer.data(), *got);
            writer.start(**out, block, size);
            digest.add(block);
            if (auto wrote = writer.wait(); !wrote) {
                return std::unexpected(writing(wrote.error()));
            }
            size += *got;
            done += *got;
            progress(ImportProgress{name, done, total, ImportStage::Copying});
        }
        return Copied{std::move(*out), FileEntry{name, size, digest.hex_digest()}};
    }
};

// Puts the staging folder in place of the game folder, keeping the earlier import until the
// new one is there.
std::expected<void, ImportError> swap_in(StagingFolder& staging, const fs::path& data_dir,
                                         FileSystem& files) {
    const fs::path game = game_dir(data_dir);
    const fs::path old = data_dir / fmt::format(".game-old-{}", files.process_id());
    (void)files.remove_all(old);
    const bool earlier = files.symlink_status(game).has_value();
    if (earlier) {
        if (auto moved = files.rename(game, old); !moved) {
            return std::unexpected(
                ImportError::from_io("replacing the earlier import", moved.error()));
        }
    }
    if (auto moved = files.rename(staging.path(), game); !moved) {
        if (earlier) (void)files.rename(old, game);
        return std::unexpected(ImportError::from_io("moving the import into place", moved.error()));
    }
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
        auto info = KH_TRY(files_.status(archive));
        out.emplace_back(name, info.size);
    }
    if (maps_) KH_TRY(walk_maps(files_, *maps_, "Maps", out));
    return out;
}

IoResult<std::unique_ptr<Stream>> GameFiles::open(std::string_view name) {
    if (name.starts_with(kMapsPrefix)) {
        if (!maps_)
            return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
        return files_.open_read(*maps_ / name.substr(kMapsPrefix.size()));
    }
    return files_.open_read(folder_ / name);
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
    auto listed = source.list();
    if (!listed) {
        return std::unexpected(ImportError::from_io("listing the game files", listed.error()));
    }
    std::erase_if(*listed, [](const auto& file) { return !is_copied_name(file.first); });
    std::sort(listed->begin(), listed->end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    Copier copier(source, files, progress);
    for (const auto& file : *listed) copier.total += file.second;

    if (auto made = files.create_folders(data_dir); !made) {
        return std::unexpected(ImportError::from_io("creating the data folder", made.error()));
    }
    const fs::path staging_path = data_dir / fmt::format(".import-{}", files.process_id());
    (void)files.remove_all(staging_path);
    if (auto made = files.create_folders(staging_path); !made) {
        return std::unexpected(ImportError::from_io(
            fmt::format("creating the temporary folder {}", path_text(staging_path)),
            made.error()));
    }
    StagingFolder staging(staging_path, files);

    std::vector<FileEntry> entries;
    {
        // Before the staging folder goes, every copy is flushed and closed.
        Flushes flushes(copier.total);
        for (const auto& [name, size] : *listed) {
            auto copied = copier.copy(name, staging.path() / name);
            if (!copied) {
                KH_TRY(flushes.finish(entries));  // an earlier copy's failure comes first
                return std::unexpected(std::move(copied.error()));
            }
            KH_TRY(flushes.add(std::move(*copied), entries));
        }
        KH_TRY(flushes.finish(entries));
    }
    Manifest manifest =
        Manifest::create(std::string(kind_name), report.edition, std::move(entries));
    KH_TRY(manifest.write(staging.path(), files));
    KH_TRY(swap_in(staging, data_dir, files));
    return manifest;
}

bool is_copied_name(std::string_view name) {
    const std::string lower = ascii::to_lower(name);
    if (lower.starts_with("maps/")) return true;
    return lower.find('/') == std::string::npos && lower.ends_with(".mpq");
}

}  // namespace kh::import

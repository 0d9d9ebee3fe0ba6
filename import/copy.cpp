#include "import/copy.h"

#include <algorithm>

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

struct Copier {
    ImportFiles& source;
    FileSystem& files;
    const ProgressCallback& progress;
    std::uint64_t total = 0;
    std::uint64_t done = 0;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kBlockSize);

    // Copies one file to `target`, hashing it, and gives its manifest entry.
    std::expected<FileEntry, ImportError> copy(const std::string& name, const fs::path& target) {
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
            digest.add(block);
            if (auto wrote = write_all(**out, block); !wrote) {
                return std::unexpected(writing(wrote.error()));
            }
            size += *got;
            done += *got;
            progress(ImportProgress{name, done, total, ImportStage::Copying});
        }
        if (auto flushed = (*out)->flush(); !flushed) {
            return std::unexpected(writing(flushed.error()));
        }
        return FileEntry{name, size, digest.hex_digest()};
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
    Copier copier{source, files, progress};
    for (const auto& file : *listed) copier.total += file.second;

    if (auto made = files.create_folders(data_dir); !made) {
        return std::unexpected(ImportError::from_io("creating the data folder", made.error()));
    }
    const fs::path staging_path = data_dir / fmt::format(".import-{}", files.process_id());
    (void)files.remove_all(staging_path);
    if (auto made = files.create_folders(staging_path); !made) {
        return std::unexpected(ImportError::from_io("creating the temporary folder", made.error()));
    }
    StagingFolder staging(staging_path, files);

    std::vector<FileEntry> entries;
    for (const auto& [name, size] : *listed) {
        entries.push_back(KH_TRY(copier.copy(name, staging.path() / name)));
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

// The import copier: the source's archives and maps copied and hashed into a staging folder
// in the data folder, recorded in manifest.json, and swapped in for the game folder, so that
// a failure never costs the player the earlier import.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/stream.h"
#include "import/check.h"
#include "import/fs.h"
#include "import/manifest.h"
#include "import/source.h"

namespace kh::import {

// How the copier reads the files of a source. A name is relative to the game folder with
// "/" between folders: "War2Dat.mpq", "Maps/sub/a.pud".
class ImportFiles {
  public:
    virtual ~ImportFiles() = default;
    // Each file's name and size.
    virtual IoResult<std::vector<std::pair<std::string, std::uint64_t>>> list() = 0;
    virtual IoResult<std::unique_ptr<Stream>> open(std::string_view name) = 0;
    // Where the file lies when the import itself unpacked it, so that the copier may link it
    // into the game folder in place of copying it; none for the player's own files.
    virtual std::optional<std::filesystem::path> own_file(std::string_view name) {
        (void)name;
        return std::nullopt;
    }
};

// The files of a Source: its archives by their file names, and its Maps folder's tree.
class GameFiles final : public ImportFiles {
  public:
    GameFiles(const Source& source, FileSystem& files)
        : folder_(source.folder),
          archives_(source.archives),
          maps_(source.maps),
          unpacked_(source.unpack_folder != nullptr),
          files_(files) {}

    IoResult<std::vector<std::pair<std::string, std::uint64_t>>> list() override;
    IoResult<std::unique_ptr<Stream>> open(std::string_view name) override;
    // The files of an installer's or a CD image's unpack folder.
    std::optional<std::filesystem::path> own_file(std::string_view name) override;

  private:
    // The file of a name, as open reads it; none for a name below Maps without a Maps folder.
    std::optional<std::filesystem::path> path_of(std::string_view name) const;

    std::filesystem::path folder_;
    std::vector<std::filesystem::path> archives_;
    std::optional<std::filesystem::path> maps_;
    bool unpacked_ = false;
    FileSystem& files_;
};

// The copier's temporary folder, ".import-<pid>" in the data folder: removed with everything
// in it, errors ignored, unless it was moved into place.
class StagingFolder {
  public:
    StagingFolder(std::filesystem::path path, FileSystem& files)
        : path_(std::move(path)), files_(files) {}
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // It became the game folder: nothing is left to remove.
    void moved_into_place() { moved_ = true; }

  private:
    std::filesystem::path path_;
    FileSystem& files_;
    bool moved_ = false;
};

// Copies the source into the game folder of `data_dir` and gives the manifest written there.
// The files of an unpack folder on the data folder's disk are linked rather than copied; every
// file is hashed as it lies in the staging folder while the disk flushes them all.
std::expected<Manifest, ImportError> run_import(const Source& source, const CheckReport& report,
                                                const std::filesystem::path& data_dir,
                                                const ProgressCallback& progress);
std::expected<Manifest, ImportError> run_import(const Source& source, const CheckReport& report,
                                                const std::filesystem::path& data_dir,
                                                const ProgressCallback& progress,
                                                FileSystem& files);

// The copy itself, over any ImportFiles; of the report only the edition is read.
std::expected<Manifest, ImportError> copy_files(ImportFiles& source, std::string_view kind_name,
                                                const CheckReport& report,
                                                const std::filesystem::path& data_dir,
                                                const ProgressCallback& progress);
std::expected<Manifest, ImportError> copy_files(ImportFiles& source, std::string_view kind_name,
                                                const CheckReport& report,
                                                const std::filesystem::path& data_dir,
                                                const ProgressCallback& progress,
                                                FileSystem& files);

// Whether the copier takes the name: "Maps/…" in any case, or an archive at the top.
bool is_copied_name(std::string_view name);

}  // namespace kh::import

// The game check: whether a detected source holds a usable copy of the game, as a report of
// the archives found and every problem as a finding; the texts around it (the report, the
// import's summary, sizes) and where the imported game lives.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/install.h"
#include "import/finding.h"
#include "import/fs.h"
#include "import/source.h"

namespace kh::import {

struct Manifest;

// One archive that opened during the check.
struct ArchiveInfo {
    std::string name;  // the path's last component as text
    std::filesystem::path path;
    std::uint64_t size = 0;
    std::uint64_t files = 0;  // block table entries that hold a file
};

struct CheckReport {
    std::vector<ArchiveInfo> archives;
    std::string edition;
    std::vector<Finding> findings;
    std::uint64_t maps = 0;

    // Whether an archive has this name, ASCII case ignored.
    bool has_file(std::string_view name) const;
    bool is_importable() const;
    // The report itself, or CheckFailed with its first error.
    std::expected<CheckReport, ImportError> into_importable() &&;
    // The report text the import mode prints, each line ending with a line feed.
    std::string fmt(const Source& source) const;
};

// One per-file check: the file named inside the messages, and a run over the game data that
// gives the error text when the file is unusable.
struct FileCheck {
    std::string_view what;
    std::expected<void, std::string> (*run)(install::GameData& data);
};

// The four checks in the order they run.
std::span<const FileCheck> file_checks();

// The archives that opened, for the game data: the first pair whose name matches, ASCII case
// ignored; no loose files.
class FoundArchives final : public install::FileSource {
  public:
    using Pair = std::pair<std::string, std::filesystem::path>;  // lower-cased name, path
    FoundArchives(std::vector<Pair> pairs, FileSystem& files)
        : pairs_(std::move(pairs)), files_(files) {}
    IoResult<std::unique_ptr<Stream>> open(std::string_view name) const override;

  private:
    std::vector<Pair> pairs_;
    FileSystem& files_;
};

CheckReport check_source(const Source& source);
CheckReport check_source(const Source& source, FileSystem& files);

// The .pud files under a Maps folder; links are neither followed nor counted.
std::uint64_t count_maps(const std::filesystem::path& maps);
std::uint64_t count_maps(const std::filesystem::path& maps, FileSystem& files);

struct ImportSummary {
    // The two lines printed after an import into `destination`.
    static std::string fmt(const Manifest& manifest, const CheckReport& report,
                           const std::filesystem::path& destination);
};

// "some space", "3 KB", "41 MB", "1.5 GB".
std::string size_text(std::uint64_t bytes);

// The imported game's folder inside the data folder.
std::filesystem::path game_dir(const std::filesystem::path& data_dir);
// Whether the game folder holds War2Dat.mpq (any case); false on any error.
bool is_imported(const std::filesystem::path& data_dir);

}  // namespace kh::import

// Where the first-run screen's import sources come from: the provider that scans for them
// and imports one, its disk and sample forms, the search of the usual install places, and
// the worker threads that carry the provider's calls off the main thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.h"
#include "client/host/folders.h"
#include "import/source.h"

namespace kh::firstrun {

// One source as the screen lists it, and the result of a successful import.
struct FoundSource {
    std::filesystem::path path;  // the found candidate, or the path chosen for an import
    std::string edition;
    std::uint64_t maps = 0;
    bool videos_and_music = false;  // Install.mpq is there
    friend bool operator==(const FoundSource&, const FoundSource&) = default;
};

FoundSource found_source(const host::ExampleSource& example);
std::vector<FoundSource> found_sources(std::span<const host::ExampleSource> examples);

using ImportResult = std::expected<FoundSource, std::string>;  // the error is the player's text

// The provider of sources. Both operations only read it, so the screen and a worker may
// use one at the same time.
class SourceScan {
  public:
    virtual ~SourceScan() = default;
    // The sources found, in search order; what cannot be read is skipped.
    virtual std::vector<FoundSource> scan() const = 0;
    // Imports the path, reporting progress on the calling thread.
    virtual ImportResult import(const std::filesystem::path& path,
                                const import::ProgressCallback& progress) const = 0;
};

enum class Platform : std::uint8_t { Windows, MacOs, Linux };

// The search of a real first run, importing into the data folder it holds.
class DiskSourceScan final : public SourceScan {
  public:
    // The environment of this machine and the build's platform.
    explicit DiskSourceScan(std::filesystem::path data_folder);
    DiskSourceScan(std::filesystem::path data_folder, host::ScanRoots roots, Platform platform)
        : data_folder_(std::move(data_folder)), roots_(std::move(roots)), platform_(platform) {}
    std::vector<FoundSource> scan() const override;
    ImportResult import(const std::filesystem::path& path,
                        const import::ProgressCallback& progress) const override;
    const std::filesystem::path& data_folder() const { return data_folder_; }

  private:
    std::filesystem::path data_folder_;
    host::ScanRoots roots_;
    Platform platform_;
};

// The scripted run's provider: the fixed examples, and an import that touches no disk.
class SampleSourceScan final : public SourceScan {
  public:
    std::vector<FoundSource> scan() const override;
    ImportResult import(const std::filesystem::path& path,
                        const import::ProgressCallback& progress) const override;
};

inline constexpr std::string_view kCdAdvice =
    "Found Install.mpq but not War2Dat.mpq. If this is the CD, choose the folder where the "
    "game was installed, not the disc.";

// The platform this program was built for.
Platform build_platform();

// Whether the name, ASCII letters lowered, holds "warcraft", "war2" or "war 2".
bool folder_name_match(std::string_view name);

// The folders to look in, in search order. Wine prefixes are listed on the disk.
std::vector<std::filesystem::path> search_roots(Platform platform, const host::ScanRoots& roots);

// The matching entries of each root (one level), sorted per root, each path once.
std::vector<std::filesystem::path> find_game_folders(std::span<const std::filesystem::path> roots);

struct FirstRunMessage;

}  // namespace kh::firstrun

namespace kh::source_scan {

// Scans and sends the list, then ends; a receiver that is gone is no error.
void scan_thread(std::shared_ptr<const firstrun::SourceScan> scan,
                 Sender<firstrun::FirstRunMessage> sender);

// Imports with the throttled progress forwarder and sends the result, then ends.
void import_thread(std::shared_ptr<const firstrun::SourceScan> scan, std::filesystem::path path,
                   Sender<firstrun::FirstRunMessage> sender);

}  // namespace kh::source_scan

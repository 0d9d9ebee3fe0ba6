// The first-run import screen's state held in the core, and its search for import sources.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.h"
#include "client/host/folders.h"

namespace kh::core {
class Core;
}

namespace kh::firstrun {

using FoundSources = std::vector<host::ExampleSource>;

// The first-run screen's source scan: a search for import sources, run on the scan thread,
// and a check of a folder the player chose.
class SourceScan {
  public:
    virtual ~SourceScan() = default;
    virtual FoundSources search() const = 0;
    // The line the screen shows for the chosen folder.
    virtual std::string check(const std::filesystem::path& folder) const = 0;
};

// The scan of a real first run, bound to the data folder. Stand-in: the first-run screen's
// issue brings the search of the disk; until then it finds nothing.
class DiskSourceScan final : public SourceScan {
  public:
    explicit DiskSourceScan(std::filesystem::path data_folder)
        : data_folder_(std::move(data_folder)) {}
    FoundSources search() const override { return {}; }
    std::string check(const std::filesystem::path&) const override { return {}; }
    const std::filesystem::path& data_folder() const { return data_folder_; }

  private:
    std::filesystem::path data_folder_;
};

// The scripted first run's scan: the fixed example sources, and fixed texts for a check.
// Stand-in for the check's texts until the first-run screen brings them.
class SampleSourceScan final : public SourceScan {
  public:
    FoundSources search() const override;
    std::string check(const std::filesystem::path& folder) const override;
};

// The first-run screen's state. The core holds it exactly while the shell's
// `first_run_dialogs` list is present. Stand-in: the first-run screen gives it its pages.
struct FirstRunState {
    std::shared_ptr<const SourceScan> scan;
    FoundSources found;
    std::optional<Receiver<FoundSources>> scan_results;  // while the scan thread runs
};

// Stands in until the first-run screen is built: its frame, run while FirstRun is the
// current screen.
void frame(core::Core& core);

// Starts the scan thread with the sending end of a new channel, keeping the receiving end
// in the state. A thread that cannot be started stops the program.
void start_scan(FirstRunState& state);

}  // namespace kh::firstrun

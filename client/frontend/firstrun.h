// The first-run import screen's state held in the core, and its search for import sources.
#pragma once

#include <cstdint>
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
    std::uint64_t top_row = 0;  // the first source shown in the list window
    std::optional<Receiver<FoundSources>> scan_results;  // while the scan thread runs
};

// Stands in until the first-run screen is built: its frame, run while FirstRun is the
// current screen.
void frame(core::Core& core);

// The screen's selectable items; the numbers are the kinds of their hit areas.
enum class ItemKind : std::uint8_t {
    Source = 0,
    ChooseFolder = 1,
    ChooseInstaller = 2,
    ChooseImage = 3,
    QuitOrBack = 5,
    Back = 6,
};

struct FirstRunItem {
    ItemKind kind = ItemKind::Source;
    std::uint64_t index = 0;  // the source's, for ItemKind::Source
    friend bool operator==(const FirstRunItem&, const FirstRunItem&) = default;
};

// An item's rectangle in picture pixels.
struct HitArea {
    FirstRunItem item;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const HitArea&, const HitArea&) = default;
};

// The rectangles of the list page: the visible source rows, then the four buttons. Stands
// in for the first-run screen's own, which also knows its other pages, until that screen
// lands.
std::vector<HitArea> hit_areas(const FirstRunState& state);

// Starts the scan thread with the sending end of a new channel, keeping the receiving end
// in the state. A thread that cannot be started stops the program.
void start_scan(FirstRunState& state);

}  // namespace kh::firstrun

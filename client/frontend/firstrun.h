// The first-run import screen: its state held in the core, its items and their areas, the
// messages of its workers, and its frame. It draws with none of the game's art.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "client/frontend/source_scan.h"

namespace kh::core {
class Core;
}

namespace kh::firstrun {

namespace phase {
struct List {
    friend bool operator==(const List&, const List&) = default;
};
struct Importing {
    std::string name;    // the chosen path's last component, or the whole path
    std::string status;  // the latest report's text
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    bool unpacked = false;     // a report of reading a CD image or unpacking an installer came
    std::uint8_t stage = 255;  // 255 until the first report
    friend bool operator==(const Importing&, const Importing&) = default;
};
struct Done {
    std::string summary;
    friend bool operator==(const Done&, const Done&) = default;
};
struct Failed {
    std::string error;
    friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace phase

using FirstRunPhase = std::variant<phase::List, phase::Importing, phase::Done, phase::Failed>;

namespace message {
struct Sources {
    std::vector<FoundSource> sources;
};
struct Progress {
    std::string text;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::uint8_t stage = 0;  // an import::ImportStage
};
struct Finished {
    ImportResult result;
};
}  // namespace message

// What a worker sends the screen: a scan one Sources, an import its Progress reports and one
// Finished.
struct FirstRunMessage {
    std::variant<message::Sources, message::Progress, message::Finished> value;
};

// The kinds keep the numbers the scene table knows the screen's regions by.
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
    std::uint64_t source = 0;  // the source's index, for Source alone
    friend bool operator==(const FirstRunItem&, const FirstRunItem&) = default;
};

struct HitArea {
    FirstRunItem item;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const HitArea&, const HitArea&) = default;
    bool contains(std::int32_t px, std::int32_t py) const {
        return x <= px && px < x + width && y <= py && py < y + height;
    }
};

// The byte the shell reads from the dialog requests.
enum class DialogKind : std::uint8_t { GameFolder = 0, Installer = 1, CdImage = 2 };

// The state of the screen. The core holds it exactly while the shell's `first_run_dialogs`
// list (the dialog requests) is present.
struct FirstRunState {
    std::optional<std::uint64_t> picture;  // its id in the core's picture table
    std::optional<Receiver<FirstRunMessage>> receiver;
    std::vector<FoundSource> sources;
    std::vector<std::uint8_t> dialog_requests;  // DialogKind values not yet taken by the shell
    FirstRunPhase phase;
    std::shared_ptr<const SourceScan> scan;
    std::uint64_t selected = 0;  // index into `items`
    std::uint64_t top_row = 0;   // the first source shown
    std::uint32_t pointer_known = 0;
    std::int32_t pointer_x = 0;
    std::int32_t pointer_y = 0;
    std::uint32_t done_frames = 0;
    std::uint32_t import_frames = 0;
    bool threaded = true;  // imports run on a worker thread, else inside the frame
    bool scanning = false;
    bool dialog_open = false;
    bool redraw = true;
    bool reimport = false;
};

// A state in the List phase over a fixed list of sources: no scan, inline imports.
FirstRunState preset_state(std::shared_ptr<const SourceScan> scan,
                           std::vector<FoundSource> sources);

// The per-frame step while FirstRun is the current screen.
void frame(core::Core& core);

// Sets `scanning` and starts the scan thread over a new channel, dropping the old receiver.
// A thread that cannot be started stops the program.
void start_scan(FirstRunState& state);

// The Importing phase for the path and its import, on a worker thread or inside this call.
void start_import(FirstRunState& state, const std::filesystem::path& path);

std::vector<FirstRunItem> items(const FirstRunState& state);
std::vector<HitArea> hit_areas(const FirstRunState& state);
void move_selection(FirstRunState& state, std::int64_t step);

// What the activation asks of the frame.
enum class Code : std::uint8_t { Quit = 0, GoOn = 1, BackToMenus = 2, Nothing = 255 };
Code activate(FirstRunState& state, const FirstRunItem& item);

std::string done_text(const FoundSource& source);

// What the progress forwarder remembers of the last report it sent.
struct ProgressThrottle {
    struct Sent {
        std::uint64_t per_mille = 0;
        import::ImportStage stage = import::ImportStage::Copying;
        std::string text;
    };
    std::optional<Sent> last;
};

// Sends a Progress message unless the per-mille, stage and text equal the last one sent.
void forward_progress(ProgressThrottle& throttle, Sender<FirstRunMessage>& sender,
                      const import::ImportProgress& report);

// done × 1000 (saturating) / max(total, 1).
std::uint64_t per_mille(std::uint64_t done, std::uint64_t total);

}  // namespace kh::firstrun

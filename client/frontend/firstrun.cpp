/*
 * Lists the game sources found on the machine, moves a selection over them and the buttons, and
 * imports the one chosen. The selection is an index into what `items` returns, so that order,
 * sources first and then the buttons, is shared by moving and drawing alike. Scans and imports
 * talk back only through a channel: starting either puts a new receiver in the state and gives the
 * sender to the work, so the state hears from the latest one alone. Activating an item changes the
 * phase, queues a dialog or returns a code for the caller to act on.
 */
#include "client/frontend/firstrun.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/core.h>

#include "base/utf8.h"

namespace kh::firstrun {

namespace fs = std::filesystem;

namespace {

// Four rows from 176, 28 apart, end at 286, above the first button at 300; a fifth would reach 314
// and overlap it.
constexpr std::uint64_t kRowsShown = 4;

// Detached: a slow disk never holds up the program's end; a receiver that went first only
// drops the result.
template <class F>
void spawn(F work) {
    // Covers only the start of the thread: an exception that escapes `work` on the new thread ends
    // the program through std::terminate.
    try {
        std::thread(std::move(work)).detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
        std::abort();
    }
}

// The path's last component; the whole path when it has none.
std::string import_name(const fs::path& path) {
    fs::path last;
    // Skipping empty and "." parts lets "games/disc/" and "games/disc/." both give "disc".
    for (const fs::path& part : path)
        if (!part.empty() && part != ".") last = part;
    // A bare root or a final ".." would say nothing as a name, so the whole path is shown.
    if (last.empty() || last.has_root_directory() || last == "..")
        return utf8::lossy(path.native());
    return utf8::lossy(last.native());
}

HitArea area(FirstRunItem item, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    return {item, x, y, w, h};
}

// The order is both that of the selection and that on the screen, from top to bottom.
constexpr FirstRunItem kButtons[] = {
    {ItemKind::ChooseFolder, 0},
    {ItemKind::ChooseInstaller, 0},
    {ItemKind::ChooseImage, 0},
    {ItemKind::QuitOrBack, 0},
};

}  // namespace

FirstRunState preset_state(std::shared_ptr<const SourceScan> scan,
                           std::vector<FoundSource> sources) {
    FirstRunState state;
    state.scan = std::move(scan);
    state.sources = std::move(sources);
    // start_import then returns only after the import has ended, its messages waiting in the
    // channel.
    state.threaded = false;
    return state;
}

void start_scan(FirstRunState& state) {
    state.scanning = true;
    state.redraw = true;
    auto [sender, receiver] = make_channel<FirstRunMessage>();
    state.receiver.emplace(std::move(receiver));
    spawn([scan = state.scan, sender = std::move(sender)]() mutable {
        source_scan::scan_thread(std::move(scan), std::move(sender));
    });
}

void start_import(FirstRunState& state, const fs::path& path) {
    state.phase = phase::Importing{import_name(path), {}, 0, 0, false, 255};
    state.redraw = true;
    // The scan's list is lost with its receiver: nothing is left to end a scan.
    state.scanning = false;
    auto [sender, receiver] = make_channel<FirstRunMessage>();
    state.receiver.emplace(std::move(receiver));
    if (state.threaded) {
        // The thread can outlive this call, so it takes its own copy of the path and a share of
        // the scan.
        spawn([scan = state.scan, path, sender = std::move(sender)]() mutable {
            source_scan::import_thread(std::move(scan), std::move(path), std::move(sender));
        });
    } else {
        source_scan::import_thread(state.scan, path, std::move(sender));
    }
}

std::vector<FirstRunItem> items(const FirstRunState& state) {
    std::vector<FirstRunItem> list;
    // Importing and Done have no items, so their list is empty and the selection cannot move.
    if (std::holds_alternative<phase::List>(state.phase)) {
        for (std::uint64_t i = 0; i < state.sources.size(); ++i)
            list.push_back({ItemKind::Source, i});
        list.insert(list.end(), std::begin(kButtons), std::end(kButtons));
    } else if (std::holds_alternative<phase::Failed>(state.phase)) {
        list.push_back({ItemKind::Back, 0});
    }
    return list;
}

std::vector<HitArea> hit_areas(const FirstRunState& state) {
    std::vector<HitArea> areas;
    if (std::holds_alternative<phase::List>(state.phase)) {
        // With 6 sources and top_row 2, sources 2 to 5 get rows 176, 204, 232 and 260. A top_row
        // past the end gives no rows.
        const std::uint64_t end =
            std::min<std::uint64_t>(state.sources.size(), state.top_row + kRowsShown);
        for (std::uint64_t j = state.top_row; j < end; ++j) {
            const auto k = static_cast<std::int32_t>(j - state.top_row);
            areas.push_back(area({ItemKind::Source, j}, 20, 176 + 28 * k, 600, 26));
        }
        std::int32_t f = 0;
        for (const FirstRunItem& button : kButtons)
            areas.push_back(area(button, 130, 300 + 34 * f++, 380, 28));
    } else if (std::holds_alternative<phase::Failed>(state.phase)) {
        areas.push_back(area({ItemKind::Back, 0}, 130, 400, 380, 28));
    }
    return areas;
}

void move_selection(FirstRunState& state, std::int64_t step) {
    const std::vector<FirstRunItem> list = items(state);
    // Also keeps the modulo below from dividing by zero.
    if (list.empty()) return;
    const auto count = static_cast<std::int64_t>(list.size());
    // The selection may be stale (past the end) after the list shrank; taken modulo first.
    const auto from = static_cast<std::int64_t>(state.selected % list.size());
    // The second modulo brings a negative remainder back into range: from 0 with step −1 of 6
    // items, −1 + 6 gives 5.
    state.selected = static_cast<std::uint64_t>((((from + step) % count) + count) % count);
    const FirstRunItem& now = list[state.selected];
    if (now.kind == ItemKind::Source) {
        // Scrolls just far enough to show the selected source: moving to source 4 with top_row 0
        // makes it 1. A button leaves the rows where they are.
        if (now.source < state.top_row) state.top_row = now.source;
        if (now.source >= state.top_row + kRowsShown) state.top_row = now.source - (kRowsShown - 1);
    }
    state.redraw = true;
}

Code activate(FirstRunState& state, const FirstRunItem& item) {
    switch (item.kind) {
        case ItemKind::ChooseFolder:
        case ItemKind::ChooseInstaller:
        case ItemKind::ChooseImage:
            // The kinds 1 to 3 less one are the DialogKind values 0 to 2, so the two enums must
            // keep their order.
            state.dialog_requests.push_back(static_cast<std::uint8_t>(item.kind) - 1);
            state.dialog_open = true;
            state.redraw = true;
            return Code::Nothing;
        case ItemKind::QuitOrBack:
            return state.reimport ? Code::BackToMenus : Code::Quit;
        case ItemKind::Back:
            state.phase = phase::List{};
            // The sources are kept; only the position in the list starts over.
            state.selected = state.top_row = 0;
            state.redraw = true;
            return Code::Nothing;
        case ItemKind::Source:
            // An item taken before the list shrank may point past its end; it then does nothing.
            if (item.source < state.sources.size()) {
                // A copy, so that the path does not live in the state that start_import changes.
                const fs::path path = state.sources[item.source].path;
                start_import(state, path);
            }
            return Code::Nothing;
    }
    return Code::Nothing;
}

std::string done_text(const FoundSource& source) {
    return fmt::format("Imported {}. {}", source.edition,
                       fmt::format("Videos and music: {}. Maps: {}.",
                                   source.videos_and_music ? "yes" : "no", source.maps));
}

std::uint64_t per_mille(std::uint64_t done, std::uint64_t total) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // Checked before multiplying, since the product would wrap. 1 of 3 gives 333, and a `done`
    // above `total` gives more than 1000.
    const std::uint64_t scaled = done > kMax / 1000 ? kMax : done * 1000;
    return scaled / std::max<std::uint64_t>(total, 1);
}

void forward_progress(ProgressThrottle& throttle, Sender<FirstRunMessage>& sender,
                      const import::ImportProgress& report) {
    const std::uint64_t now = per_mille(report.done, report.total);
    // Of a total of 1000000, a report at 999 after one at 500 is dropped, both being 0 per mille,
    // while 1000 goes through. The first report has nothing to match and is sent.
    if (throttle.last && throttle.last->per_mille == now && throttle.last->stage == report.stage &&
        throttle.last->text == report.file)
        return;
    throttle.last = ProgressThrottle::Sent{now, report.stage, report.file};
    sender.send({message::Progress{report.file, report.done, report.total,
                                   static_cast<std::uint8_t>(report.stage)}});
}

}  // namespace kh::firstrun

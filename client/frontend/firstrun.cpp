#include "client/frontend/firstrun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "base/utf8.h"

namespace kh::firstrun {

FoundSources SampleSourceScan::search() const {
    const auto candidates = host::game_folder_candidates();
    return {candidates.begin(), candidates.end()};
}

std::string SampleSourceScan::check(const std::filesystem::path& folder) const {
    return "Game files found in " + utf8::lossy(folder.native());
}

void frame(core::Core&) {}

std::vector<HitArea> hit_areas(const FirstRunState& state) {
    constexpr std::uint64_t kVisibleRows = 4;
    std::vector<HitArea> areas;
    const std::uint64_t end =
        std::min<std::uint64_t>(state.found.size(), state.top_row + kVisibleRows);
    for (std::uint64_t j = state.top_row; j < end; ++j) {
        const auto k = static_cast<std::int32_t>(j - state.top_row);
        areas.push_back({{ItemKind::Source, j}, 20, 176 + 28 * k, 600, 26});
    }
    constexpr ItemKind kButtons[] = {ItemKind::ChooseFolder, ItemKind::ChooseInstaller,
                                     ItemKind::ChooseImage, ItemKind::QuitOrBack};
    std::int32_t y = 300;
    for (const ItemKind kind : kButtons) {
        areas.push_back({{kind, 0}, 130, y, 380, 28});
        y += 34;
    }
    return areas;
}

void start_scan(FirstRunState& state) {
    auto [sender, receiver] = make_channel<FoundSources>();
    state.scan_results.emplace(std::move(receiver));
    try {
        // Detached: a slow disk never holds up the program's end; the receiver going first
        // only drops the result.
        std::thread([scan = state.scan, sender = std::move(sender)]() mutable {
            sender.send(scan->search());
        }).detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
        std::abort();
    }
}

}  // namespace kh::firstrun

#include "client/frontend/firstrun.h"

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

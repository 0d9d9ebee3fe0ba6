/*
 * Builds the core for a run that opens on the import screen. The settings are settled first, then
 * the first-run state is filled either from the preset list or by starting a scan, and it is moved
 * into the core once that exists.
 */
#include "client/host/session_start.h"

#include <utility>

#include "client/core/core.h"
#include "client/frontend/firstrun.h"  // upward: the first-run state the core holds
#include "client/frontend/flow.h"      // upward: the flow state the core holds
#include "client/host/start.h"
#include "client/script/scene_run.h"  // upward: the scene run the core holds

namespace kh::host {

std::unique_ptr<core::Core> session_start(cli::Args args,
                                          std::shared_ptr<const storage::Storage> storage,
                                          std::shared_ptr<const firstrun::SourceScan> scan,
                                          std::optional<std::vector<firstrun::FoundSource>> preset,
                                          std::optional<script::SceneRun> scene) {
    // A scene begins from the defaults, so the stored settings file has no influence on it.
    settings::Settings settings = scene ? settings::Settings::defaults() : load_settings(*storage);
    apply_setting_options(settings, args);

    firstrun::FirstRunState state;
    if (preset) {
        state = firstrun::preset_state(std::move(scan), std::move(*preset));
    } else {
        // The scan has to be in the state before start_scan, which is given nothing but that
        // state.
        state.scan = std::move(scan);
        firstrun::start_scan(state);
    }

    auto core =
        core::Core::create(std::move(args), std::move(storage), core::ResourceCache::create(),
                           frontend::FlowState{}, std::move(settings), std::move(scene));
    core->first_run = std::move(state);
    core->first_run_dialogs.emplace();
    core->requested_screen = core::Screen::FirstRun;
    return core;
}

}  // namespace kh::host

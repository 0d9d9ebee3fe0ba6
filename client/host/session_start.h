// The core of a run that begins on the first-run import screen: the real first run and the
// scripted "firstrun" scene.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "client/frontend/firstrun.h"  // upward: the first screen's records
#include "client/host/cli.h"
#include "client/host/folders.h"
#include "client/host/storage.h"
#include "client/script/scene_run.h"  // upward: the first screen's records

namespace kh::core {
class Core;
}

namespace kh::host {

// Without a preset list the scan thread starts at once; with one (the scripted run) it is
// the list of sources, no thread runs and imports run inside the frame. The first frame shows the
// first-run screen.
std::unique_ptr<core::Core> session_start(cli::Args args,
                                          std::shared_ptr<const storage::Storage> storage,
                                          std::shared_ptr<const firstrun::SourceScan> scan,
                                          std::optional<std::vector<firstrun::FoundSource>> preset,
                                          std::optional<script::SceneRun> scene);

}  // namespace kh::host

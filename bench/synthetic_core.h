// A core over the synthetic game data, written to a temporary folder and read from disk as
// the program reads it, for the benchmarks of game start and the game screen.
#pragma once

#include <memory>

#include "client/core/core.h"
#include "client/host/storage.h"
#include "testkit/folders.h"
#include "testkit/game_data.h"
#include "testkit/temp_dir.h"

namespace kh::bench {

struct SyntheticCore {
    testkit::TempDir dir;
    std::unique_ptr<core::Core> core;

    SyntheticCore() {
        testkit::write_game_folder(dir / "data" / "game");
        auto storage = std::make_shared<storage::DiskStorage>(testkit::folders_in(dir.path()));
        storage->fix_now(storage::kScriptedNow);
        cli::Args args;
        args.no_update_check = true;
        core =
            core::Core::create(std::move(args), std::move(storage), core::ResourceCache::create(),
                               frontend::FlowState{}, settings::Settings::defaults(), std::nullopt);
    }
};

}  // namespace kh::bench

// A core over the synthetic game data, written to a temporary folder and read from disk as
// the program reads it, for the benchmarks of game start and the game screen.
#pragma once

#include <cstdlib>
#include <memory>
#include <string_view>

#include "client/core/core.h"
#include "client/core/screen.h"
#include "client/frontend/flow.h"
#include "client/game/game_start.h"
#include "client/host/storage.h"
#include "client/script/scene_run.h"
#include "sim/units.h"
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

// Footmen of the eight players in turn on every free other tile until the table is full.
inline void crowd(world::World& w) {
    std::uint8_t owner = 0;
    for (std::int32_t y = 1; y < w.terrain.height; y += 2)
        for (std::int32_t x = 1; x < w.terrain.width; x += 2)
            if (w.units.size() < world::kEnhancedUnits && units::spawn_unit(w, 0, owner, x, y, 0))
                owner = static_cast<std::uint8_t>((owner + 1) % 8);
}

// A synthetic map's game (the large one unless named), started with its screen installed and
// crowded, as the game-screen benchmarks measure it.
inline void start_crowded_game(core::Core& core, std::string_view map = testkit::kLargeMapName) {
    if (game::session_start(core, map, std::nullopt)) std::abort();
    game::enter_install(core);
    core::drain_deferred(core);
    crowd(core.game->world);
}

}  // namespace kh::bench

// The minimap and the placement ghost on the synthetic 128 × 128 game, started headless and
// crowded to 1,600 units, every one of them in the viewer's sight. Aims: a build step of the
// minimap 0.2 ms or less, a build that also recomputes the terrain colours 1 ms, and the
// ghost of a 4 × 4 building 50 µs (it runs every frame while a building is placed).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/synthetic_core.h"
#include "client/core/core.h"
#include "client/core/screen.h"
#include "client/game/game_ghost.h"
#include "client/game/game_start.h"
#include "client/game/minimap.h"
#include "client/game/view.h"
#include "testkit/game_data.h"

namespace {

using namespace kh;

struct Game : bench::SyntheticCore {
    Game() {
        bench::start_crowded_game(*core);
        for (world::Unit& u : core->game->world.units) u.seen_by = 0xff, u.hidden_from = 0;
        game::MapView& v = *core->view;
        v.state = game::kMapAreaKnown;
        v.area_x = 176, v.area_y = 16, v.area_w = 672, v.area_h = 448;
    }

    bool tick() {
        return minimap::tick(*core->minimap, core->game->world, core->terrain->tileset,
                             {40, 40, 21, 14}, true);
    }
};

Game& game() {
    static Game g;
    return g;
}

// A step that builds the picture from the cached terrain.
void BM_MinimapBuildStep(benchmark::State& state) {
    Game& g = game();
    minimap::MinimapState& m = *g.core->minimap;
    m.countdown = 0;
    g.tick();  // the terrain cache
    for (auto _ : state) {
        m.countdown = 0;
        m.builds = 1;
        benchmark::DoNotOptimize(g.tick());
    }
    state.counters["units"] = static_cast<double>(g.core->game->world.units.size());
}
BENCHMARK(BM_MinimapBuildStep)->Unit(benchmark::kMicrosecond);

// A step whose build recomputes the terrain cells and colours too.
void BM_MinimapTerrainStep(benchmark::State& state) {
    Game& g = game();
    minimap::MinimapState& m = *g.core->minimap;
    for (auto _ : state) {
        m.countdown = 0;
        m.builds = 0;
        benchmark::DoNotOptimize(g.tick());
    }
}
BENCHMARK(BM_MinimapTerrainStep)->Unit(benchmark::kMicrosecond);

// The ghost of the viewer's 4 × 4 building under the pointer, over the view.
void BM_GhostStep(benchmark::State& state) {
    Game& g = game();
    core::Core& core = *g.core;
    const world::World& w = core.game->world;
    std::uint32_t worker = 0;
    std::uint8_t building = 0;
    for (const world::Unit& u : w.units) {
        if (u.owner != core.game->local_seat) continue;
        const udta::UnitType& t = w.unit_type(u.unit_type);
        if (u.is_building && t.size_w == 4 && t.size_h == 4) building = u.unit_type;
        if (!u.is_building && worker == 0) worker = u.id;
    }
    if (building == 0 || worker == 0) std::abort();
    core.game_screen->selection = {worker};
    core.panel->mode.kind = 11;
    core.panel->mode.arg = building;
    core.panel->placement_cursor = {true, 20, 20};
    core.input.metrics = {.window_w = 640,
                          .window_h = 480,
                          .density = 1,
                          .safe = {},
                          .picture_w = 640,
                          .picture_h = 480,
                          .scale_mode = sdl::kScaleAutomatic};
    core.input.pointer = input::PointerPos{300, 200};
    for (auto _ : state) game::ghost_step(core);
}
BENCHMARK(BM_GhostStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

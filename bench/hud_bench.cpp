// The HUD's draw pass on the synthetic 128 × 128 game, started headless and crowded to 1,600
// units, at 864 × 480. Aims: a frame in which nothing changed 30 µs or less (the view, seven
// region keys and the whole key, no pixel touched); a full repaint 1.5 ms; gold and the
// minimap changed 0.3 ms; and the whole game-screen frame with units moving (the terrain
// step, the map view, the placement ghost, the info panel and the HUD) 4 ms, a quarter of a
// 60 Hz frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench/synthetic_core.h"
#include "client/core/core.h"
#include "client/core/screen.h"
#include "client/game/game_draw.h"
#include "client/game/game_ghost.h"
#include "client/game/game_start.h"
#include "client/game/hud_fixture.h"
#include "client/game/info.h"
#include "client/game/mapview.h"
#include "client/game/terrain.h"
#include "client/game/view.h"
#include "testkit/game_data.h"

namespace {

using namespace kh;

struct Game : bench::SyntheticCore {
    std::vector<world::Unit*> in_view;  // the units that move

    Game() {
        bench::start_crowded_game(*core);
        core->picture_width = 864;
        game::MapView& v = *core->view;
        v.state = game::kMapAreaKnown, v.drawn = true;
        v.area_x = 176, v.area_y = 16, v.area_w = 672, v.area_h = 448;
        v.drawn_x = v.centre_x, v.drawn_y = v.centre_y;
        core->hud->layout = testing::hud_layout(864);
        // Nine of the local seat's units selected, the first one's panel shown.
        const std::uint8_t seat = core->game->local_seat;
        for (const world::Unit& u : core->game->world.units)
            if (u.owner == seat && core->game_screen->selection.size() < 12)
                core->game_screen->selection.push_back(u.id);
        const mapview::PixelBox box = mapview::visible_rect(v, 1u << 30, 1u << 30);
        for (world::Unit& u : core->game->world.units)
            if (!u.is_building && u.pixel.x() > box.x0 && u.pixel.x() < box.x1 &&
                u.pixel.y() > box.y0 && u.pixel.y() < box.y1)
                in_view.push_back(&u);
    }
};

Game& game_of() {
    static Game g;
    return g;
}

void settle(core::Core& core) {
    game::info_step(core);
    for (int i = 0; i < 3; ++i) game::draw(core);
}

void BM_HudUnchanged(benchmark::State& state) {
    core::Core& core = *game_of().core;
    settle(core);
    for (auto _ : state) game::draw(core);
}
BENCHMARK(BM_HudUnchanged)->Unit(benchmark::kMicrosecond);

void BM_HudFullRepaint(benchmark::State& state) {
    core::Core& core = *game_of().core;
    settle(core);
    for (auto _ : state) {
        core.hud->draw.whole_key.reset();
        game::draw(core);
    }
}
BENCHMARK(BM_HudFullRepaint)->Unit(benchmark::kMicrosecond);

void BM_HudGoldAndMinimap(benchmark::State& state) {
    core::Core& core = *game_of().core;
    settle(core);
    std::uint8_t shade = 0;
    for (auto _ : state) {
        core.game->shown_gold += 1;
        core.minimap->picture[200] = ++shade;
        game::draw(core);
    }
}
BENCHMARK(BM_HudGoldAndMinimap)->Unit(benchmark::kMicrosecond);

// A whole frame of the game screen's drawing with the units in view moving.
void BM_GameScreenFrame(benchmark::State& state) {
    Game& g = game_of();
    core::Core& core = *g.core;
    world::World& w = core.game->world;
    settle(core);
    for (int i = 0; i < 3; ++i) view::draw(core);
    int step = 1;
    for (auto _ : state) {
        for (world::Unit* u : g.in_view) w.units.set_pixel(*u, {u->pixel.x() + step, u->pixel.y()});
        step = -step;
        terrain::animate(core);
        game::view_update(core, 0);
        view::draw(core);
        game::ghost_step(core);
        game::info_step(core);
        game::draw(core);
    }
    state.counters["moving"] = static_cast<double>(g.in_view.size());
    state.counters["units"] = static_cast<double>(w.units.size());
}
BENCHMARK(BM_GameScreenFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

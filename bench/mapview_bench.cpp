// The map view's frame on the synthetic 64 × 64 and 128 × 128 games, started headless and
// crowded to 1,600 units, with an 864 × 480 picture (a 672 × 448 map area). Aims: a frame
// with units moving in view 2 ms or less, an unchanged frame 0.4 ms (no conversion), the
// fog alone 0.3 ms, the whole map at zoom 8 25 ms (the peak resident size is printed), and
// a colour-cycling frame of the terrain over water 1 ms.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "bench/synthetic_core.h"
#include "bench/whole_game_figures.h"
#include "client/core/core.h"
#include "client/core/screen.h"
#include "client/game/fog.h"
#include "client/game/game_start.h"
#include "client/game/terrain.h"
#include "client/game/view.h"
#include "testkit/game_data.h"

// Every allocation of the program is counted, so that a frame shows what it allocates. The
// replaced operators pair malloc with free themselves; g++ sees only the inlined halves.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<std::uint64_t> allocations{0};
}
void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace kh;

// view::draw, counting what it allocates.
std::uint64_t counted_draw(core::Core& core) {
    const std::uint64_t before = allocations.load(std::memory_order_relaxed);
    view::draw(core);
    return allocations.load(std::memory_order_relaxed) - before;
}

struct Game : bench::SyntheticCore {
    std::vector<world::Unit*> in_view;  // the units that move

    explicit Game(std::string_view map) {
        bench::start_crowded_game(*core, map);
        game::MapView& v = *core->view;
        v.state = game::kMapAreaKnown, v.drawn = true;
        v.area_x = 176, v.area_y = 16, v.area_w = 672, v.area_h = 448;
        core->input.focus = true;
        centre_on(v.centre_x, v.centre_y);
    }

    void centre_on(float x, float y) {
        game::MapView& v = *core->view;
        v.centre_x = v.drawn_x = x, v.centre_y = v.drawn_y = y;
        in_view.clear();
        const mapview::PixelBox box = mapview::visible_rect(v, 1u << 30, 1u << 30);
        for (world::Unit& u : core->game->world.units)
            if (!u.is_building && u.pixel.x() > box.x0 && u.pixel.x() < box.x1 &&
                u.pixel.y() > box.y0 && u.pixel.y() < box.y1)
                in_view.push_back(&u);
    }
};

Game& game_of(std::uint16_t side) {
    static Game small(testkit::kSmallMapName);
    static Game large(testkit::kLargeMapName);
    return side == 64 ? small : large;
}

void report(benchmark::State& state, Game& g) {
    state.counters["units"] = static_cast<double>(g.core->game->world.units.size());
    state.counters["moving"] = static_cast<double>(g.in_view.size());
}

void BM_DrawMoving(benchmark::State& state) {
    Game& g = game_of(static_cast<std::uint16_t>(state.range(0)));
    world::World& w = g.core->game->world;
    int step = 1;
    for (int i = 0; i < 3; ++i) view::draw(*g.core);  // the two buffers and the lists' room
    std::uint64_t allocated = 0;
    for (auto _ : state) {
        for (world::Unit* u : g.in_view) w.units.set_pixel(*u, {u->pixel.x() + step, u->pixel.y()});
        step = -step;
        allocated += counted_draw(*g.core);
    }
    report(state, g);
    state.counters["allocations"] = static_cast<double>(allocated);
}
BENCHMARK(BM_DrawMoving)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);

void BM_DrawUnchanged(benchmark::State& state) {
    Game& g = game_of(static_cast<std::uint16_t>(state.range(0)));
    for (int i = 0; i < 3; ++i) view::draw(*g.core);
    std::uint64_t allocated = 0;
    for (auto _ : state) allocated += counted_draw(*g.core);
    report(state, g);
    state.counters["allocations"] = static_cast<double>(allocated);
}
BENCHMARK(BM_DrawUnchanged)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);

// The fog of the whole map collected and painted over the view's canvas.
void BM_FogAlone(benchmark::State& state) {
    Game& g = game_of(128);
    view::draw(*g.core);
    view::MapCanvas canvas = g.core->view_frames.previous->canvas;
    fog::FogList list;
    for (auto _ : state) {
        fog::collect(g.core->game->world, list);
        fog::draw(canvas, list.row_length, list.pairs, *g.core->fog_pieces);
        benchmark::DoNotOptimize(canvas.pixels.data());
    }
}
BENCHMARK(BM_FogAlone)->Unit(benchmark::kMicrosecond);

// Zoomed out eight times the canvas is the whole map, converted whole every frame.
void BM_WholeMapAtZoom8(benchmark::State& state) {
    Game& g = game_of(128);
    game::MapView& v = *g.core->view;
    const float zoom = v.zoom;
    v.zoom = 8;
    for (auto _ : state) {
        g.core->view_frames.previous.reset();
        view::draw(*g.core);
    }
    v.zoom = zoom;
    g.core->view_frames = {};
    std::printf("peak memory %.1f MB\n", bench::peak_megabytes());
}
BENCHMARK(BM_WholeMapAtZoom8)->Unit(benchmark::kMillisecond);

// The palette step and the re-rendering of the view's dirty tiles, the view over the lake.
void BM_CyclingOverWater(benchmark::State& state) {
    Game& g = game_of(128);
    core::Core& core = *g.core;
    const float x = g.core->view->centre_x, y = g.core->view->centre_y;
    g.centre_on(2048, 2048);
    static std::uint64_t ms = 1000;  // on from run to run: the clock never goes back
    std::uint64_t rendered = 0, cycled = 0;
    for (auto _ : state) {
        ms += 20;
        core.clock.total = clock::Duration::from_nanos(ms * 1'000'000);
        const double last = core.display->last_cycle_ms;
        terrain::animate(core);
        const std::uint32_t dirty = core.terrain->dirty_count;
        game::view_update(core, 0);
        rendered += dirty - core.terrain->dirty_count;
        cycled += core.display->last_cycle_ms != last;
    }
    // The tiles drawn again per frame, and the share of frames that cycled.
    state.counters["rendered"] =
        benchmark::Counter(static_cast<double>(rendered), benchmark::Counter::kAvgIterations);
    state.counters["cycled"] =
        benchmark::Counter(static_cast<double>(cycled), benchmark::Counter::kAvgIterations);
    g.centre_on(x, y);
}
BENCHMARK(BM_CyclingOverWater)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

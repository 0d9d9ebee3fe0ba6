// The pointer's snapshot of the world on a 128 × 128 map crowded to 1,600 units of eight
// players (a tenth of them 2 × 2 buildings, a tenth flyers), with a view of 21 × 14 tiles.
// Aims: PointerContext::build 150 µs or less (it is built several times a frame), a point
// query (units_at) and an order target 1 µs or less each. Beside them the whole pointer
// dispatch of one frame with a right click, on the synthetic 128 × 128 game started headless
// and crowded to 1,600 units, in an 864 × 480 picture: 0.5 ms or less, since the cursor is
// chosen every frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench/synthetic_core.h"
#include "client/core/screen.h"
#include "client/game/game_layout.h"
#include "client/game/game_pointer.h"
#include "client/game/game_start.h"
#include "client/game/mouse.h"
#include "client/game/view.h"
#include "testkit/sim_world.h"

namespace {

using namespace kh;

constexpr std::uint8_t kFlyer = 40;
constexpr std::size_t kUnits = 1600;

struct Crowd {
    world::World world = testkit::sim_world(128, 128);
    view::TileBounds view{53.5f, 57, 74.5f, 71};
    std::vector<std::array<std::int32_t, 2>> points;  // box middles of the units in view

    Crowd() {
        for (auto& t : world.unit_types) t.box_w = t.box_h = 28;
        world.unit_types[kFlyer].flags = udta::kFlagAir;
        world.unit_types[kFlyer].rect_selectable = true;
        world.vision.explored.assign(world.vision.explored.size(), 0);
        // Every third tile of every third row holds a building or a unit, the flyers above.
        for (std::size_t i = 0; world.units.size() < kUnits; ++i) {
            const auto x = static_cast<std::int32_t>(i * 3 % 126);
            const auto y = static_cast<std::int32_t>(i * 3 / 126 * 3 % 126);
            const auto owner = static_cast<std::uint8_t>(i % 8);
            const std::uint8_t type = i % 10 == 0   ? testkit::kFarm
                                      : i % 10 == 5 ? kFlyer
                                      : i % 2       ? testkit::kFootman
                                                    : testkit::kWorker;
            const auto id = units::spawn_unit(world, type, owner, x, y, 0);
            if (!id) std::abort();
            world::Unit& u = testkit::unit_of(world, *id);
            u.hidden_from = 0;
            if (type == testkit::kFarm) u.is_building = true;
        }
        for (const world::Unit& u : world.units) {
            const std::int32_t x = u.pixel.x() + 16 * u.width, y = u.pixel.y() + 16 * u.height;
            if (x >= view.left * 32 && x < view.right * 32 && y >= view.top * 32 &&
                y < view.bottom * 32)
                points.push_back({x, y});
        }
        if (points.empty()) std::abort();
    }
    mouse::PointerContext context() const {
        return mouse::PointerContext::build(world, 0, view, nullptr);
    }
};

const Crowd& crowd() {
    static const Crowd c;
    return c;
}

void BM_PointerContextBuild(benchmark::State& state) {
    const Crowd& c = crowd();
    for (auto _ : state) {
        mouse::PointerContext context = c.context();
        benchmark::DoNotOptimize(context.views.data());
    }
    state.counters["units"] = static_cast<double>(c.world.units.size());
}
BENCHMARK(BM_PointerContextBuild)->Unit(benchmark::kMicrosecond);

void BM_UnitsAt(benchmark::State& state) {
    const Crowd& c = crowd();
    const mouse::PointerContext context = c.context();
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        const auto& [x, y] = c.points[i++ % c.points.size()];
        const std::vector<std::uint32_t> ids = context.units_at(x, y);
        found += ids.size();
        benchmark::DoNotOptimize(ids.data());
    }
    state.counters["found"] =
        benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UnitsAt);

void BM_OrderTarget(benchmark::State& state) {
    const Crowd& c = crowd();
    const mouse::PointerContext context = c.context();
    std::size_t i = 0;
    for (auto _ : state) {
        // Half the points hit a unit, the other half bare ground beside it.
        const auto& [x, y] = c.points[i / 2 % c.points.size()];
        const std::int32_t px = x + (i++ % 2) * 40;
        benchmark::DoNotOptimize(context.order_target(c.world, static_cast<float>(px),
                                                      static_cast<float>(y), px >> 5, y >> 5));
    }
}
BENCHMARK(BM_OrderTarget);

// The started game with nine of the local player's units selected and the pointer on units
// of the view in turn.
struct Game : bench::SyntheticCore {
    std::vector<std::array<float, 2>> pointers;  // picture points of the units in view

    Game() {
        bench::start_crowded_game(*core);
        core->picture_width = 864;
        core->hud->layout = game::compute_layout({176, 16, 24, 136, 170, 150}, {864, 480});
        core->hud->layout.valid = true;
        game::MapView& v = *core->view;
        v.state = game::kMapAreaKnown, v.drawn = true;
        v.area_x = 176, v.area_y = 16, v.area_w = 672, v.area_h = 448;
        v.centre_x = v.drawn_x = 64 * 32;
        v.centre_y = v.drawn_y = 24 * 32;  // the crowd fills the upper rows
        v.zoom = v.drawn_zoom = 1;
        sdl::WindowMetrics& m = core->input.metrics;
        m.window_w = m.picture_w = 864;
        m.window_h = m.picture_h = 480;
        m.scale_mode = sdl::kScaleWhole;
        const world::World& w = core->game->world;
        std::vector<std::uint32_t>& selection = core->game_screen->selection;
        selection.clear();
        const mapview::PixelBox box = mapview::visible_rect(v, 1u << 30, 1u << 30);
        for (const world::Unit& u : w.units) {
            const float x = static_cast<float>(u.pixel.x() + 16 * u.width);
            const float y = static_cast<float>(u.pixel.y() + 16 * u.height);
            if (x <= box.x0 || x >= box.x1 || y <= box.y0 || y >= box.y1) continue;
            if (u.owner == core->game->local_seat && selection.size() < 9)
                selection.push_back(u.id);
            pointers.push_back({x - v.drawn_x + 176 + 336, y - v.drawn_y + 16 + 224});
        }
        if (pointers.empty() || selection.empty()) std::abort();
        core->input.buttons_pressed = {input::Button{1, 0}};
    }
};

void BM_PointerInputRightClick(benchmark::State& state) {
    static Game g;
    core::Core& c = *g.core;
    std::size_t i = 0, sent = 0;
    for (auto _ : state) {
        const auto& [x, y] = g.pointers[i++ % g.pointers.size()];
        c.input.pointer = input::PointerPos{x, y};
        game::pointer_input(c);
        sent += c.game->commands.size();
        c.game->commands.clear();
        c.game->world.view.sound_events.clear();
    }
    state.counters["units"] = static_cast<double>(c.game->world.units.size());
    state.counters["sent"] =
        benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PointerInputRightClick)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

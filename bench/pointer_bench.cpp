// The pointer's snapshot of the world on a 128 × 128 map crowded to 1,600 units of eight
// players (a tenth of them 2 × 2 buildings, a tenth flyers), with a view of 21 × 14 tiles.
// Aims: PointerContext::build 150 µs or less (it is built several times a frame), a point
// query (units_at) and an order target 1 µs or less each.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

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

}  // namespace

BENCHMARK_MAIN();

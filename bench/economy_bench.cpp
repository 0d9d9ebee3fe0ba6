// The rules of the economy that look at every unit: the food test of a training command
// (its supply and its use), the construction pass of the tick with 100 sites standing, and
// the conversion of a player's units. A world of 1600 units, the Enhanced limit. The aims:
// at most 20 µs for the food test, 20 µs for the construction pass and 50 µs for a
// conversion and its reverse.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "sim/build.h"
#include "sim/economy.h"
#include "testkit/rules_world.h"

namespace {

using namespace kh;

constexpr std::int32_t kSide = 128;
constexpr int kSites = 100;
constexpr int kFarms = 400;

// 100 sites and 400 farms, then units until the table is full.
testkit::RulesWorld full_world() {
    testkit::RulesWorld r(kSide);
    r.world.unit_types[58].build_time = 200;
    for (int k = 0; k < kFarms + kSites; ++k) {
        const std::int32_t x = (k % 60) * 2;
        const std::int32_t y = (k / 60) * 2;
        if (k < kSites) {
            economy::begin_site(r.world, 58, 0, x, y);
        } else {
            r.spawn(58, 0, x, y);
        }
    }
    // Each player holds a share of the keys at most; the neutral slot fills the rest.
    constexpr std::uint8_t kOwners[3] = {0, 1, world::kNeutralSlot};
    for (std::int32_t k = 0; k < kSide * kSide && r.world.units.size() < world::kEnhancedUnits;
         ++k) {
        units::spawn_unit(r.world, 8, kOwners[k % 3], k % kSide, 20 + k / kSide, 0);
    }
    return r;
}

void BM_FoodCheck(benchmark::State& state) {
    const testkit::RulesWorld r = full_world();
    for (auto _ : state) {
        benchmark::DoNotOptimize(economy::check_cost(r.world, 0, {1, 1, 1}, true));
    }
    state.counters["units"] = static_cast<double>(r.world.units.size());
}
BENCHMARK(BM_FoodCheck)->Unit(benchmark::kMicrosecond);

// The sites start over now and then, so that every pass measures building, not standing.
void restart_sites(world::World& w) {
    for (world::Unit& u : w.units) {
        if (!u.construction) continue;
        u.build_progress = 0;
        u.construction->steps_done = 0;
        u.construction->hp_given = 0;
        u.hit_points = 10;
    }
}

void BM_ConstructionPass(benchmark::State& state) {
    testkit::RulesWorld r = full_world();
    std::uint32_t passes = 0;
    for (auto _ : state) {
        build::step_construction(r.world);
        if (++passes % 1000 != 0) continue;
        state.PauseTiming();
        restart_sites(r.world);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConstructionPass)->Unit(benchmark::kMicrosecond);

void BM_ConvertUnits(benchmark::State& state) {
    testkit::RulesWorld r = full_world();
    for (auto _ : state) {
        economy::convert_units(r.world, 0, 8, 18);
        economy::convert_units(r.world, 0, 18, 8);
    }
}
BENCHMARK(BM_ConvertUnits)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

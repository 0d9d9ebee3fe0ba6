// The game step's carrying pictures: rebuilt from the unit list once per game step, up to
// three times a frame. 1,600 units, half of them workers and tankers at work: aim for
// 50 µs or less a step.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <unordered_map>

#include "client/game/game_upkeep.h"
#include "sim/units.h"
#include "testkit/sim_world.h"

namespace {

using namespace kh;

constexpr std::uint16_t kMapSide = 128;
constexpr int kUnits = world::kEnhancedUnits;

// Footmen, workers and tankers in turn with every other unit a footman, scattered; the
// workers and tankers harvest or carry goods home.
world::World busy_world() {
    world::World w = testkit::sim_world(kMapSide, kMapSide);
    std::uint32_t seed = 7;
    for (int i = 0; i < kUnits; ++i) {
        seed = seed * 1103515245u + 12345u;
        const auto x = static_cast<std::int32_t>((seed >> 8) % kMapSide);
        const auto y = static_cast<std::int32_t>((seed >> 20) % kMapSide);
        const std::uint8_t type = i % 2 == 0   ? testkit::kFootman
                                  : i % 4 == 1 ? testkit::kWorker
                                               : testkit::kTanker;
        const auto id = units::spawn_unit(w, type, static_cast<std::uint8_t>(i % 4), x, y, 0);
        if (!id) std::abort();
        world::Unit& u = *w.find_unit(*id);
        u.order.tag = i % 3 == 0 ? 17 : 16;  // returning goods, or harvesting
        u.carrying = i % 3 != 2;
        u.anim_stage = static_cast<std::uint8_t>(i % 5);
    }
    return w;
}

// One game step's update, a tenth of the workers turning to another animation each step.
void BM_UnitStatesUpdate(benchmark::State& state) {
    world::World w = busy_world();
    std::unordered_map<std::uint32_t, game::UnitState> states;
    game::unit_states_update(states, w);
    std::size_t turn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = turn % 10; i < w.units.size(); i += 10) {
            world::Unit& u = w.units[i];
            u.anim_stage = static_cast<std::uint8_t>((u.anim_stage + 1) % 5);
        }
        ++turn;
        state.ResumeTiming();
        game::unit_states_update(states, w);
        benchmark::DoNotOptimize(states);
    }
    state.counters["entries"] = static_cast<double>(states.size());
}
BENCHMARK(BM_UnitStatesUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();

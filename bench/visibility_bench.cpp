// The second visibility pass, which runs every tick: hidden_from of 1,600 units for the 8
// player slots on a 128 × 128 map, buildings among them, remembered looks and flashes
// included. Aim for 0.3 ms or less per pass.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "sim/vision.h"
#include "testkit/sim_world.h"

namespace {

using namespace kh;

constexpr std::uint16_t kMapSide = 128;
constexpr int kColumns = 40;  // 40 × 40 units, three tiles apart

world::World crowded_world() {
    world::World w = testkit::sim_world(kMapSide, kMapSide);
    const std::uint8_t codes[] = {5, 4, 5, 4, 2, 3, 6, 5};
    for (std::uint8_t p = 0; p < world::kPlayableSlots; ++p) w.players[p].owner_code = codes[p];
    for (std::size_t i = 0; i < w.vision.unseen_by.size(); ++i) {
        w.vision.unseen_by[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
    }
    for (int i = 0; i < kColumns * kColumns; ++i) {
        const auto owner = static_cast<std::uint8_t>(i % world::kPlayableSlots);
        const std::uint8_t type = i % 5 == 0 ? testkit::kFarm : testkit::kFootman;
        testkit::add_unit(w, type, owner, (i % kColumns) * 3, (i / kColumns) * 3);
    }
    if (w.units.size() != world::kEnhancedUnits) std::abort();
    return w;
}

void BM_HiddenFrom(benchmark::State& state) {
    world::World w = crowded_world();
    for (auto _ : state) {
        vision::update_hidden_from(w);
        benchmark::DoNotOptimize(w.units[0].hidden_from);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(w.units.size()));
}
BENCHMARK(BM_HiddenFrom)->Unit(benchmark::kMicrosecond);

void BM_SeenBy(benchmark::State& state) {
    world::World w = crowded_world();
    for (auto _ : state) {
        vision::update_seen_by(w);
        benchmark::DoNotOptimize(w.units[0].seen_by);
    }
}
BENCHMARK(BM_SeenBy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

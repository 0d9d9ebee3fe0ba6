// A vision refresh tick: the countdown runs out, the grids go dark, and every one of 1,600
// units on a 128 x 128 map reveals around itself again, as the step's unit pass does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "sim/units.h"
#include "sim/vision.h"
#include "sim/world/world.h"

namespace {

using namespace kh;
using world::World;

constexpr std::uint16_t kSize = 128;
constexpr std::size_t kUnits = 1600;

// Two allied people and two computers sharing the map; the units' sights run from 1 to 9,
// some of them buildings.
World crowded_world() {
    std::vector<udta::UnitType> types(udta::kUnitTypeCount);
    for (std::uint8_t t = 0; t < 10; ++t) {
        types[t].size_w = types[t].size_h = 1;
        types[t].flags = 0x01;
        types[t].hit_points = 10;
        types[t].sight = 1u + t % 9;
    }
    types[58].size_w = types[58].size_h = 2;
    types[58].flags = 0x20;
    types[58].hit_points = 400;
    types[58].sight = 4;
    World w = World::with_tables(terrain::Terrain::blank(kSize, kSize), types, nullptr, 0);
    for (auto& p : w.players) p.owner_code = world::kComputer;
    w.players[0].owner_code = world::kPerson;
    w.players[1].owner_code = world::kPerson;
    w.players[0].vision_mask = 0b11;
    w.players[1].vision_mask = 0b11;
    std::uint32_t r = 7;
    while (w.units.size() < kUnits) {
        r = r * 22695477 + 1;
        const std::size_t n = w.units.size();
        const auto type = static_cast<std::uint8_t>(n % 11 == 10 ? 58 : n % 10);
        const auto owner = static_cast<std::uint8_t>(n % 4);
        const auto x = static_cast<std::int32_t>((r >> 8) % (kSize - 1));
        const auto y = static_cast<std::int32_t>((r >> 20) % (kSize - 1));
        (void)units::spawn_unit(w, type, owner, x, y, 0);
    }
    return w;
}

void BM_VisionRefreshTick(benchmark::State& state) {
    World w = crowded_world();
    for (auto _ : state) {
        w.vision.refresh_countdown = 1;
        w.vision.count_down_refresh(w.rules.enhanced, w.fog_of_war);
        for (std::size_t i = 0; i < w.units.size(); ++i) {
            const world::Unit& u = w.units[i];
            if (w.vision.refresh_now && (!u.quiet_removal || u.inside)) vision::update_vision(w, i);
        }
        benchmark::DoNotOptimize(w.vision.unseen_by.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(w.units.size()));
}
BENCHMARK(BM_VisionRefreshTick)->Unit(benchmark::kMicrosecond);

// One reveal of the largest shape, for the viewer.
void BM_RevealRadius9(benchmark::State& state) {
    World w = crowded_world();
    std::int32_t x = 0;
    for (auto _ : state) {
        vision::reveal_around(w, 0, 10 + x, 64, 9);
        x = (x + 1) % 100;
        benchmark::DoNotOptimize(w.vision.explored.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RevealRadius9);

}  // namespace

BENCHMARK_MAIN();

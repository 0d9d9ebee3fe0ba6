// Building a world from a full map: 1,500 map units placed on a 128 × 128 map (each spawn
// keeps the unit list and the draw order sorted), and the start-of-play pass over them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "formats/pud.h"
#include "formats/tileset.h"
#include "formats/ugrd.h"
#include "sim/setup.h"
#include "sim/start.h"
#include "sim/world/world.h"

namespace {

using namespace kh;

constexpr std::uint16_t kSide = 128;
constexpr int kUnits = 1500;

std::vector<udta::UnitType> unit_types() {
    std::vector<udta::UnitType> t(udta::kUnitTypeCount);
    for (std::size_t i = 0; i < t.size(); ++i) {
        t[i].hit_points = 100;
        t[i].size_w = t[i].size_h = i >= 58 ? 2 : 1;
        t[i].flags = i >= 58 ? 0x20 : 0x80000 | 0x01;
    }
    return t;
}

// Eight players, one person and seven computers, with units and buildings spread over the
// map. The default custom set-up keeps every one of these slots, so every unit is placed
// (person slots it leaves unfilled would stay empty, and their units unplaced).
pud::Pud full_map() {
    pud::Pud map;
    map.width = map.height = kSide;
    map.tiles.assign(std::size_t{kSide} * kSide, 0);
    map.sections.push_back({"OWNR", {5, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 2}});
    map.sections.push_back({"SIDE", {0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2}});
    std::uint32_t seed = 7;
    for (int i = 0; i < kUnits; ++i) {
        seed = seed * 1103515245u + 12345u;
        const auto type =
            static_cast<std::uint8_t>(i % 10 == 0 ? 58 + (seed >> 4) % 30 : (seed >> 4) % 20);
        map.units.push_back({static_cast<std::uint16_t>((seed >> 8) % (kSide - 1)),
                             static_cast<std::uint16_t>((seed >> 20) % (kSide - 1)), type,
                             static_cast<std::uint8_t>(i % 8), static_cast<std::uint16_t>(i % 2)});
    }
    return map;
}

void BM_WorldCreate(benchmark::State& state) {
    const pud::Pud map = full_map();
    const auto setup = *setup::spec_game_setup(map, setup::GameSpec::custom_default(), 1);
    const auto types = unit_types();
    const auto upgrades = ugrd::builtin_upgrades(0, ugrd::kUpgradeCount);
    const tileset::Tileset no_tileset{};
    std::size_t placed = 0;
    for (auto _ : state) {
        auto w = start::create(map, no_tileset, types, upgrades, nullptr, setup);
        placed = w->units.size();
        benchmark::DoNotOptimize(placed);
    }
    if (placed != kUnits) state.SkipWithError("not every map unit was placed");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(placed));
    state.counters["placed"] = static_cast<double>(placed);
}
BENCHMARK(BM_WorldCreate)->Unit(benchmark::kMillisecond);

void BM_BeginPlay(benchmark::State& state) {
    const pud::Pud map = full_map();
    const auto setup = *setup::spec_game_setup(map, setup::GameSpec::custom_default(), 1);
    const world::World built =
        *start::create(map, tileset::Tileset{}, unit_types(),
                       ugrd::builtin_upgrades(0, ugrd::kUpgradeCount), nullptr, setup);
    for (auto _ : state) {
        state.PauseTiming();
        world::World w = built;
        state.ResumeTiming();
        start::begin_play(w);
        benchmark::DoNotOptimize(w.draw_order.ids().data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(built.units.size()));
}
BENCHMARK(BM_BeginPlay)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

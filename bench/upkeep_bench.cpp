// The tick's upkeep of per-unit lists: the depth sort of the draw order and dropping the
// armed-sound entries of vanished units. Both run every tick: aim for 50 µs or less each.
// The unit table holds at most 1,600 units, so of the 2,000 ids 400 name vanished units.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "sim/terrain.h"
#include "sim/units.h"
#include "sim/world/upkeep.h"
#include "sim/world/world.h"

namespace {

using namespace kh;

constexpr std::uint16_t kMapSide = 128;
constexpr int kUnits = world::kEnhancedUnits;
constexpr int kIds = 2000;

// A world full of footmen at scattered rows, and kIds ids: theirs, then vanished ones.
world::World crowded_world(std::vector<std::uint32_t>& ids) {
    std::vector<world::UnitType> types(udta::kUnitTypeCount);
    types[0].flags = 0x01;
    world::World w = world::World::with_tables(terrain::Terrain::blank(kMapSide, kMapSide),
                                               std::move(types), nullptr, 1);
    std::uint32_t seed = 7;
    for (int i = 0; i < kUnits; ++i) {
        seed = seed * 1103515245u + 12345u;
        const auto x = static_cast<std::int32_t>((seed >> 8) % kMapSide);
        const auto y = static_cast<std::int32_t>((seed >> 20) % kMapSide);
        const auto id = units::spawn_unit(w, 0, static_cast<std::uint8_t>(i % 4), x, y, 0);
        if (!id) std::abort();
        ids.push_back(*id);
    }
    for (int i = kUnits; i < kIds; ++i) ids.push_back(100000 + i);
    return w;
}

std::vector<std::uint32_t> by_row(const world::World& w, std::vector<std::uint32_t> ids) {
    std::ranges::stable_sort(ids, {}, [&w](std::uint32_t id) {
        const world::Unit* u = w.find_unit(id);
        return u ? u->pixel.y() : world::kBackDepth;
    });
    return ids;
}

// One tick's sort of a list that a few moving units put out of order.
void BM_DepthSortNearlySorted(benchmark::State& state) {
    std::vector<std::uint32_t> ids;
    world::World w = crowded_world(ids);
    const std::vector<std::uint32_t> sorted = by_row(w, ids);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::uint32_t> list = sorted;
        for (std::size_t i = 0; i + 1 < list.size(); i += 97) std::swap(list[i], list[i + 1]);
        state.ResumeTiming();
        world::sort_ids_by_depth(list, w);
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_DepthSortNearlySorted)->Unit(benchmark::kMicrosecond);

// An already sorted list: the common tick.
void BM_DepthSortSorted(benchmark::State& state) {
    std::vector<std::uint32_t> ids;
    world::World w = crowded_world(ids);
    std::vector<std::uint32_t> list = by_row(w, ids);
    for (auto _ : state) {
        world::sort_ids_by_depth(list, w);
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_DepthSortSorted)->Unit(benchmark::kMicrosecond);

void BM_DepthSortReversed(benchmark::State& state) {
    std::vector<std::uint32_t> ids;
    world::World w = crowded_world(ids);
    std::vector<std::uint32_t> reversed = by_row(w, ids);
    std::ranges::reverse(reversed);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::uint32_t> list = reversed;
        state.ResumeTiming();
        world::sort_ids_by_depth(list, w);
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_DepthSortReversed)->Unit(benchmark::kMicrosecond);

// 400 armed-sound entries, a tenth of them naming vanished units.
void BM_RetainExistingUnits(benchmark::State& state) {
    std::vector<std::uint32_t> ids;
    const world::World w = crowded_world(ids);
    std::map<std::uint32_t, std::pair<std::uint8_t, std::uint8_t>> entries;
    for (int i = 0; i < 400; ++i) {
        const std::uint32_t id = i % 10 == 0 ? ids[kUnits + i] : ids[i * 4];
        entries[id] = {0, 1};
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto map = entries;
        state.ResumeTiming();
        world::retain_existing_units(map, w);
        benchmark::DoNotOptimize(map.size());
    }
}
BENCHMARK(BM_RetainExistingUnits)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

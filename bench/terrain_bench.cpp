// Felling storms: trees cleared one after another on a 128 x 128 map, each opening ground
// between stretches of land that still carry region codes of their own, so that nearly
// every felled tree rewrites the whole area grid once or more (merge_areas_at).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/terrain.h"

namespace {

using namespace kh;
using terrain::Terrain;

constexpr std::uint16_t kSize = 128;
constexpr std::uint16_t kTreeGraphic = 16;  // no wall table: the tree base

// Tree table: two tree graphics (rows 1 and 2); a felled tree becomes ground and its tree
// neighbours swap to the other graphic.
tileset::ChangeTable tree_table() {
    tileset::ChangeTable t{std::vector<std::uint16_t>(10 * 3), 10, 3};
    for (std::uint16_t c = 1; c < 10; ++c) {
        t.values[10 + c] = 2;
        t.values[20 + c] = 1;
    }
    t.values[10 + 5] = 0x1003;
    t.values[20 + 5] = 0x1003;
    return t;
}

// Every odd column is a column of trees; each even column is land of its own region.
Terrain striped_forest() {
    Terrain t = Terrain::blank(kSize, kSize);
    t.tables =
        std::make_shared<const terrain::TileTables>(terrain::TileTables{{}, tree_table(), {}});
    for (std::int32_t y = 0; y < kSize; ++y) {
        for (std::int32_t x = 0; x < kSize; ++x) {
            const std::size_t i = t.index(x, y);
            if (x % 2 == 1) {
                t.flags[i] = terrain::kLand | terrain::kObstacle;
                t.areas[i] = terrain::kTreeArea;
                t.graphics[i] = kTreeGraphic;
            } else {
                t.flags[i] = terrain::kLand;
                t.areas[i] = static_cast<std::uint16_t>(terrain::kLandArea + x / 2);
            }
        }
    }
    return t;
}

// Times `fell` (terrain → trees felled) on fresh copies of the striped forest.
template <class Fell>
void run_storm(benchmark::State& state, Fell fell) {
    const Terrain forest = striped_forest();
    std::int64_t felled = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Terrain t = forest;
        state.ResumeTiming();
        felled += fell(t);
        benchmark::DoNotOptimize(t.areas.data());
    }
    state.SetItemsProcessed(felled);
}

// Fells the tree in column x of row y with the area of the ground to its left.
void fell_tree(Terrain& t, std::int32_t x, std::int32_t y) {
    t.replace_tile(x, y, false, *t.area_at(x - 1, y));
}

// One tree in every tree column along one row, left to right: 64 trees, each joining the
// region to its right into the one to its left.
void BM_FellingStormAcrossTheMap(benchmark::State& state) {
    run_storm(state, [](Terrain& t) {
        for (std::int32_t x = 1; x < kSize; x += 2) fell_tree(t, x, kSize / 2);
        return kSize / 2;
    });
}
BENCHMARK(BM_FellingStormAcrossTheMap);

// merge_areas_at alone, on a tile between two regions that differ every time.
void BM_MergeAreasAt(benchmark::State& state) {
    Terrain t = striped_forest();
    std::uint32_t k = 0;
    for (auto _ : state) {
        // Codes that stay land regions.
        t.areas[t.index(1, 0)] = static_cast<std::uint16_t>(0x4100 + k++ % 0x3e00);
        t.merge_areas_at(1, 0);
        benchmark::DoNotOptimize(t.areas.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MergeAreasAt);

// Every tree of the striped map felled, row by row.
void BM_FellingStormWholeForest(benchmark::State& state) {
    run_storm(state, [](Terrain& t) {
        for (std::int32_t y = 0; y < kSize; ++y)
            for (std::int32_t x = 1; x < kSize; x += 2) fell_tree(t, x, y);
        return kSize * kSize / 2;
    });
}
BENCHMARK(BM_FellingStormWholeForest)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// One tick of a busy economy: 200 workers on a 128 × 128 map, half of them mining gold and
// half felling trees, walking, entering and leaving mines and depots, by their order steps
// alone and through the world's tick. The aim is at most 0.5 ms per tick.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/harvest.h"
#include "testkit/harvest_world.h"

namespace {

using namespace kh;
using world::World;

constexpr std::int32_t kSize = 128;
constexpr int kWorkersPerTrade = 100;
constexpr int kWarmUpTicks = 400;
constexpr int kTicksPerRun = 1500;  // then the world starts over, before the forest runs out

std::vector<std::size_t> workers_of(const World& w) {
    std::vector<std::size_t> list;
    for (std::size_t i = 0; i < w.units.size(); ++i)
        if (!w.units[i].is_building) list.push_back(i);
    return list;
}

void tick(World& w, const std::vector<std::size_t>& workers) {
    for (const std::size_t i : workers) testkit::harvest_tick(w, i, true);
}

// A forest along the top, mills below it; mines along the bottom, halls above them.
World economy() {
    std::vector<std::string> text(kSize, std::string(kSize, '.'));
    for (std::int32_t y = 0; y < 8; ++y) text[y] = std::string(kSize, 'T');
    const std::vector<std::string_view> rows(text.begin(), text.end());
    World w = testkit::harvest_world(rows);
    for (std::int32_t x = 8; x < kSize; x += 32) testkit::place(w, testkit::kMill, 0, x, 14);
    for (std::int32_t x = 10; x < kSize; x += 40) {
        const std::uint32_t mine = testkit::place(w, testkit::kMine, 15, x, 114);
        testkit::unit_of(w, mine).amount = 1000000;
        testkit::place(w, testkit::kHall, 0, x, 96);
    }
    std::vector<std::uint32_t> lumber, gold;
    for (int k = 0; k < kWorkersPerTrade; ++k) {
        const std::int32_t x = 2 + (k % 50) * 2;
        lumber.push_back(testkit::place(w, testkit::kWorker, 0, x, 9 + k / 50));
        gold.push_back(testkit::place(w, testkit::kWorker, 0, x, 104 + k / 50));
    }
    for (const std::uint32_t id : lumber) {
        const world::Unit& u = testkit::unit_of(w, id);
        const std::int32_t x = u.tile.x;
        const auto o = harvest::harvest_order(w, testkit::index_of(w, id), std::nullopt, x, 7);
        testkit::unit_of(w, id).order = *o;
    }
    for (std::size_t k = 0; k < gold.size(); ++k) {
        const std::uint32_t id = gold[k];
        const std::int32_t mine_x = 10 + 40 * static_cast<std::int32_t>(k % 3);
        const std::size_t i = testkit::index_of(w, id);
        const auto source = w.ground_occupants[w.terrain.index(mine_x, 114)];
        w.units[i].order = *harvest::harvest_order(w, i, source, mine_x + 1, 115);
    }
    const std::vector<std::size_t> workers = workers_of(w);
    for (int n = 0; n < kWarmUpTicks; ++n) tick(w, workers);
    return w;
}

// Runs `tick` once per iteration, starting over from `start` before the forest runs out.
template <class Tick>
void run_ticks(benchmark::State& state, const World& start, Tick tick) {
    World w = start;
    int ticks = 0;
    for (auto _ : state) {
        if (++ticks == kTicksPerRun) {
            state.PauseTiming();
            w = start;
            ticks = 0;
            state.ResumeTiming();
        }
        tick(w);
    }
    std::uint32_t stock = w.players[0].gold + w.players[0].lumber;
    benchmark::DoNotOptimize(stock);
    state.counters["stock"] = static_cast<double>(stock);
}

void BM_HarvestTick(benchmark::State& state) {
    const World start = economy();
    const std::vector<std::size_t> workers = workers_of(start);
    run_ticks(state, start, [&](World& w) { tick(w, workers); });
    state.counters["workers"] = static_cast<double>(workers.size());
}
BENCHMARK(BM_HarvestTick)->Unit(benchmark::kMicrosecond);

// The same economy through the world's whole tick: every unit's animation, the order update
// and the harvest steps the unit tick dispatches, vision and the rest of the tick's phases.
void BM_HarvestWorldStep(benchmark::State& state) {
    World start = economy();
    start.scripts = testkit::every_tick_scripts();
    for (int n = 0; n < kWarmUpTicks; ++n) start.step({});
    run_ticks(state, start, [](World& w) { w.step({}); });
}
BENCHMARK(BM_HarvestWorldStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

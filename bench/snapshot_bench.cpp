// The world snapshot and the state hash on a 128 × 128 map with 1,600 units and 400
// missiles in flight. Aims: state_hash 0.3 ms or less with no heap allocation (it runs at
// every turn of a network game and every 100 cycles of a replay); save_world and
// restore_world 10 ms or less each, with a peak of about twice the world.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "sim/save/snapshot.h"
#include "sim/save/state_hash.h"
#include "testkit/sim_world.h"

namespace {

using namespace kh;

constexpr std::uint16_t kMapSide = 128;
constexpr int kColumns = 40;  // 40 × 40 units, three tiles apart

// Heap use: allocations made while `counting` is set, and the live and peak heap bytes.
bool counting = false;
std::uint64_t allocations = 0;
std::size_t live_bytes = 0;
std::size_t peak_bytes = 0;

// The heap bytes `make` leaves allocated: the size of what it builds.
template <class F>
std::size_t heap_size_of(F make) {
    const std::size_t before = live_bytes;
    auto made = make();
    const std::size_t size = live_bytes - before;
    benchmark::DoNotOptimize(&made);
    return size;
}

world::World full_world() {
    world::World w = testkit::sim_world(kMapSide, kMapSide, 9);
    // A map's grids are rarely zero: megatile numbers, land flags and region codes.
    for (std::size_t i = 0; i < w.terrain.graphics.size(); ++i) {
        w.terrain.graphics[i] = static_cast<std::uint16_t>(0x0051 + (i * 37) % 0x600);
        w.terrain.flags[i] |= terrain::kLand;
        w.terrain.areas[i] = static_cast<std::uint16_t>(terrain::kLandArea | (i / 4096));
    }
    for (int i = 0; i < kColumns * kColumns; ++i) {
        const auto owner = static_cast<std::uint8_t>(i % world::kPlayableSlots);
        testkit::add_unit(w, i % 3 ? testkit::kFootman : testkit::kWorker, owner,
                          (i % kColumns) * 3, (i / kColumns) * 3);
    }
    if (w.units.size() != world::kEnhancedUnits) std::abort();
    for (std::size_t i = 0; i < w.missiles.size(); ++i) {
        world::Missile& m = w.missiles[i];
        m.state = world::MissileState::AtUnit;
        m.target = w.units[i].id;
        m.position = {static_cast<std::int32_t>(i * 7), static_cast<std::int32_t>(i * 3)};
        m.motion = world::Projectile{40, {1, 1, 30, 20, 3, 12, true}};
    }
    for (std::size_t i = 0; i < w.units.size(); i += 4) {
        w.units[i].order = world::Order::of_kind(world::OrderKind::Move);
        w.units[i].order.x = static_cast<std::int32_t>(i % kMapSide);
    }
    return w;
}

void BM_StateHash(benchmark::State& state) {
    const world::World w = full_world();
    allocations = 0;
    for (auto _ : state) {
        counting = true;
        benchmark::DoNotOptimize(save::state_hash(w));
        counting = false;
    }
    state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_StateHash)->Unit(benchmark::kMicrosecond);

void BM_SaveWorld(benchmark::State& state) {
    const world::World w = full_world();
    const std::size_t world_bytes = heap_size_of([&] { return w; });
    std::size_t bytes = 0;
    std::size_t peak = 0;
    for (auto _ : state) {
        peak_bytes = live_bytes;
        const std::size_t base = live_bytes;
        const save::Buffer out = save::save_world(w);
        peak = std::max(peak, peak_bytes - base);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["peak/world"] = static_cast<double>(peak) / static_cast<double>(world_bytes);
}
BENCHMARK(BM_SaveWorld)->Unit(benchmark::kMillisecond);

void BM_RestoreWorld(benchmark::State& state) {
    const world::World saved = full_world();
    const save::Buffer bytes = save::save_world(saved);
    const world::World fresh = testkit::sim_world(kMapSide, kMapSide, 9);
    const std::size_t world_bytes = heap_size_of([&] { return saved; });
    std::size_t peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        world::World w = fresh;
        state.ResumeTiming();
        peak_bytes = live_bytes;
        const std::size_t base = live_bytes;
        if (!save::restore_world(w, bytes, 1)) std::abort();
        peak = std::max(peak, peak_bytes - base);
        benchmark::DoNotOptimize(w.units.size());
        state.PauseTiming();
        { world::World gone = std::move(w); }
        state.ResumeTiming();
    }
    // What the restore needs beyond the fresh world it fills, against the saved world.
    state.counters["peak/world"] = static_cast<double>(peak) / static_cast<double>(world_bytes);
}
BENCHMARK(BM_RestoreWorld)->Unit(benchmark::kMillisecond);

void BM_TerrainHashGrids(benchmark::State& state) {
    const world::World w = full_world();
    for (auto _ : state) {
        fnv::Hasher h;
        w.terrain.hash_grids(h);
        benchmark::DoNotOptimize(h.value());
    }
}
BENCHMARK(BM_TerrainHashGrids)->Unit(benchmark::kMicrosecond);

}  // namespace

// Counts the allocations and the heap bytes. GCC takes the malloc/free pair behind a
// replaced new/delete for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    if (counting) ++allocations;
    void* p = std::malloc(n == 0 ? 1 : n);
    if (!p) throw std::bad_alloc();
    live_bytes += malloc_usable_size(p);
    peak_bytes = std::max(peak_bytes, live_bytes);
    return p;
}
void operator delete(void* p) noexcept {
    if (p) live_bytes -= malloc_usable_size(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

BENCHMARK_MAIN();

// Spawning a world full in one tick: every spawn keeps the unit list sorted by key,
// inserts into the draw order and hands the links of a key's old holder to the new one.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "sim/terrain.h"
#include "sim/units.h"
#include "sim/world/world.h"

namespace {

using namespace kh;

constexpr std::uint16_t kMapSide = 128;
constexpr std::uint8_t kFootman = 0;

world::World empty_world() {
    std::vector<world::UnitType> types(110);
    types[kFootman].flags = 0x01;
    types[kFootman].size_w = 1;
    types[kFootman].size_h = 1;
    types[kFootman].hit_points = 60;
    world::World w = world::World::with_tables(terrain::Terrain::blank(kMapSide, kMapSide),
                                               std::move(types), nullptr, 1);
    for (auto& p : w.players) p.owner_code = world::kComputer;
    w.in_unit_pass = true;
    return w;
}

// Spawns n footmen of four owners at scattered tiles.
void spawn_many(world::World& w, int n, std::uint32_t& seed) {
    for (int i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        const auto x = static_cast<std::int32_t>((seed >> 8) % kMapSide);
        const auto y = static_cast<std::int32_t>((seed >> 20) % kMapSide);
        auto id = units::spawn_unit(w, kFootman, static_cast<std::uint8_t>(i % 4), x, y, 0);
        if (!id) std::abort();
    }
}

// Times n spawns into the world `prepare` makes.
template <class Prepare>
void time_spawns(benchmark::State& state, Prepare prepare) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        world::World w = empty_world();
        std::uint32_t seed = 7;
        prepare(w, n, seed);
        state.ResumeTiming();
        spawn_many(w, n, seed);
        benchmark::DoNotOptimize(w.units.size());
        state.PauseTiming();
        w = world::World{};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// n spawns into an empty world.
void BM_SpawnIntoEmptyWorld(benchmark::State& state) {
    time_spawns(state, [](world::World&, int, std::uint32_t&) {});
}
BENCHMARK(BM_SpawnIntoEmptyWorld)->Arg(400)->Arg(800)->Arg(1600)->Unit(benchmark::kMillisecond);

// A world of n units that all died this tick (their keys back in the pool, their records
// still in the list, half of them remembered by another unit), refilled by n spawns: every
// spawn drops a stale id and retargets the links to it.
void BM_SpawnIntoAFullWorldOfTheDead(benchmark::State& state) {
    time_spawns(state, [](world::World& w, int n, std::uint32_t& seed) {
        spawn_many(w, n, seed);
        for (std::size_t i = 0; i < w.units.size(); ++i) {
            world::Unit& u = w.units[i];
            u.dying = true;
            if (i % 2 == 0) w.units.set_link(u, w.units[(i * 7 + 3) % w.units.size()].id);
            w.owner_lists.remove(u.key, u.owner);
        }
    });
}
BENCHMARK(BM_SpawnIntoAFullWorldOfTheDead)
    ->Arg(400)
    ->Arg(800)
    ->Arg(1600)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The build cursor's cells: every frame while the player places a building, the site check
// scans every unit for a gold mine near a hall, then each footprint tile is checked.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sim/tech.h"
#include "sim/terrain.h"
#include "sim/units.h"
#include "sim/world/world.h"

namespace {

using namespace kh;

constexpr std::uint16_t kMapSide = 128;
constexpr std::uint8_t kFootman = 0;
constexpr std::uint8_t kPeasant = 2;
constexpr std::uint8_t kFarm = 58;
constexpr std::uint8_t kTownHall = 74;
constexpr std::uint8_t kGoldMine = 92;

std::vector<world::UnitType> types() {
    std::vector<world::UnitType> t(110);
    auto set = [&](std::uint8_t type, std::uint32_t flags, std::uint16_t side) {
        t[type].flags = flags;
        t[type].size_w = side;
        t[type].size_h = side;
        t[type].hit_points = 60;
    };
    set(kFootman, 0x01, 1);
    set(kPeasant, 0x01 | 0x100, 1);
    set(kFarm, 0x20, 2);
    set(kTownHall, 0x20 | 0x1000, 4);
    set(kGoldMine, 0x20 | 0x400000, 3);
    return t;
}

// 1,600 units: the viewer's worker, gold mines in one corner, farms and footmen scattered
// over the rest of the map, so the scan never stops early.
world::World crowded_world() {
    world::World w =
        world::World::with_tables(terrain::Terrain::blank(kMapSide, kMapSide), types(), nullptr, 1);
    for (auto& p : w.players) p.owner_code = world::kComputer;
    w.players[0].owner_code = world::kPerson;
    std::fill(w.vision.explored.begin(), w.vision.explored.end(), 0);
    std::fill(w.vision.unseen_by.begin(), w.vision.unseen_by.end(), 0);
    if (!units::spawn_unit(w, kPeasant, 0, 64, 64, 0)) std::abort();
    for (int i = 0; i < 4; ++i) {
        if (!units::spawn_unit(w, kGoldMine, 15, 4 * i, 0, 0)) std::abort();
    }
    std::uint32_t seed = 7;
    while (w.units.size() < 1600) {
        seed = seed * 1103515245u + 12345u;
        const auto x = static_cast<std::int32_t>((seed >> 8) % (kMapSide - 2));
        const auto y = static_cast<std::int32_t>(16 + (seed >> 20) % (kMapSide - 18));
        const std::uint8_t type = (seed >> 4) % 4 == 0 ? kFarm : kFootman;
        if (!units::spawn_unit(w, type, 15, x, y, 0)) std::abort();
    }
    return w;
}

void BM_SiteCellsOfAHall(benchmark::State& state) {
    const world::World w = crowded_world();
    const std::uint32_t worker = 1;  // the first unit spawned
    std::int32_t x = 20;
    for (auto _ : state) {
        // The cursor moves about, as it does while the player looks for a site.
        x = x == 100 ? 20 : x + 1;
        benchmark::DoNotOptimize(tech::site_cells_for_cursor(w, kTownHall, x, 60, worker));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SiteCellsOfAHall)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

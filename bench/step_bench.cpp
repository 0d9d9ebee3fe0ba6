// The world step's own cost per tick on a 128 × 128 map with 1,600 idle units, the rules
// it calls being stand-ins where not built: the unit pass resuming by key, the animations,
// the selection upkeep of 16 players and the clean-up. Aim for 100 µs or less per tick.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "formats/script.h"
#include "sim/select.h"
#include "sim/start.h"
#include "testkit/script_bytes.h"
#include "testkit/sim_world.h"

namespace {

using namespace kh;

constexpr std::uint16_t kMapSide = 128;
constexpr int kColumns = 40;  // 40 × 40 units, two tiles apart

world::World idle_world() {
    world::World w = testkit::sim_world(kMapSide, kMapSide);
    w.scripts = std::make_shared<const script::UnitScripts>(
        *script::UnitScripts::parse(testkit::ScriptBytes().bytes()));
    kh::start::measure_type_tables(w);
    for (std::uint8_t t = 0; t < udta::kTypeFirstBuilding; ++t) w.move_steps[t] = 1;
    w.rules.extras.selection_limit = 255;
    std::vector<std::vector<std::uint16_t>> selected(world::kPlayerSlots);
    for (int i = 0; i < kColumns * kColumns; ++i) {
        const auto owner = static_cast<std::uint8_t>(i % world::kPlayableSlots);
        const auto id =
            testkit::add_unit(w, testkit::kFootman, owner, (i % kColumns) * 3, (i / kColumns) * 3);
        if (selected[owner].size() < 12) selected[owner].push_back(testkit::unit_of(w, id).key);
    }
    if (w.units.size() != world::kEnhancedUnits) std::abort();
    for (std::uint8_t p = 0; p < world::kPlayerSlots; ++p)
        select::set_selection(w, p, selected[p % world::kPlayableSlots]);
    return w;
}

void BM_StepIdleUnits(benchmark::State& state) {
    world::World w = idle_world();
    for (auto _ : state) {
        w.step({});
        benchmark::DoNotOptimize(w.tick);
    }
    state.counters["units"] = static_cast<double>(w.units.size());
}
BENCHMARK(BM_StepIdleUnits)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
